// The download's hash and write stages: full blocks are hashed and written in the order they
// were filled, while the receiving thread fills the next ones.
#include "cloud/ota/ota_download_sink.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "base/log.h"
#include "base/thread_name.h"

ota_download_sink::ota_download_sink(int fd, EVP_MD_CTX *md) : fd_(fd), md_(md) {
    // The threads start in the constructor body, when m_, cv_ and the counters declared after
    // stages_ are already initialised, because a worker may take the lock at once.
    for (int s = 0; s < kStages; ++s) {
        if (s == kHash && !md_) continue;  // nothing to hash: no thread
        try {
            stages_[s].thread = std::thread([this, s] { worker(s); });
        } catch (const std::system_error &e) {
            // Slower, but the download still works: the receiving thread takes this stage.
            log_printf_lvl(LOG_LEVEL_WARN, "[ vxm-ota ] no %s thread (%s), working inline\n",
                           s == kHash ? "hash" : "write", e.what());
        }
    }
}

ota_download_sink::~ota_download_sink() {
    // Destroying a std::thread that is still joinable ends the program, so the threads are joined
    // here when neither finish() nor abandon() ran.
    if (!stopped_) abandon();
}

bool ota_download_sink::run(int stage, const block_t &b) {
    if (stage == kHash) return !md_ || EVP_DigestUpdate(md_, b.data.get(), b.used) == 1;
    for (size_t off = 0; off < b.used;) {
        ssize_t n = write(fd_, b.data.get() + off, b.used - off);
        if (n < 0 && errno == EINTR) continue;
        // A write of 0 bytes sets no errno, so EIO is recorded and error() does not read 0 for it.
        if (n <= 0) {
            error_ = n < 0 ? errno : EIO;
            return false;
        }
        off += size_t(n);
    }
    return true;
}

void ota_download_sink::worker(int stage) {
    thread_name_set(stage == kHash ? "ota-hash" : "ota-write");
    stage_t &me = stages_[stage];
    std::unique_lock<std::mutex> lk(m_);
    for (;;) {
        cv_.wait(lk, [&] { return me.done < filled_ || closing_ || dropping_; });
        // closing_ lets the loop go on until done reaches filled_, so queued blocks still get
        // their turn; dropping_ leaves at once.
        if (dropping_ || me.done == filled_) return;
        const block_t &b = blocks_[me.done % kBlocks];
        // After a failure, blocks are still counted but no longer run, so done keeps advancing.
        const bool skip = failed_;
        lk.unlock();
        const bool ok = skip || run(stage, b);
        lk.lock();
        if (!ok) failed_ = true;
        ++me.done;
        cv_.notify_all();
    }
}

// Example: with filled_ at 9 and the stages at 9 and 1, the result is 1 and 9 - 1 = 8, so
// pass_current() waits, because slot 9 % 8 = 1 still holds block 1. Once the slower stage reaches
// 2, the slot is free.
uint64_t ota_download_sink::least_done() const {
    uint64_t least = filled_;
    for (const stage_t &s : stages_) least = std::min(least, s.done);
    return least;
}

bool ota_download_sink::pass_current() {
    const block_t &b = blocks_[filled_ % kBlocks];
    bool inline_stage[kStages] = {};
    for (int s = 0; s < kStages; ++s) {
        inline_stage[s] = !stages_[s].thread.joinable();
        if (inline_stage[s] && !failed_ && !run(s, b)) failed_ = true;
    }
    {
        std::unique_lock<std::mutex> lk(m_);
        for (int s = 0; s < kStages; ++s)
            if (inline_stage[s]) ++stages_[s].done;
        ++filled_;
        cv_.notify_all();
        // The next block is free once every stage has taken its turn on its last use.
        cv_.wait(lk, [this] { return failed_ || filled_ - least_done() < kBlocks; });
    }
    blocks_[filled_ % kBlocks].used = 0;
    return !failed_;
}

bool ota_download_sink::put(const char *data, size_t len) {
    if (stopped_) return false;
    while (len > 0) {
        block_t &b = blocks_[filled_ % kBlocks];
        size_t n = std::min(len, kBlockSize - b.used);
        memcpy(b.data.get() + b.used, data, n);
        b.used += n;
        data += n;
        len -= n;
        if (b.used == kBlockSize && !pass_current()) return false;
    }
    return !failed_;
}

void ota_download_sink::stop(bool keep_queued) {
    if (stopped_) return;
    stopped_ = true;
    {
        // The flag changes under the lock, so a worker between testing its condition and going to
        // sleep cannot miss the wake-up.
        std::lock_guard<std::mutex> lk(m_);
        (keep_queued ? closing_ : dropping_) = true;
    }
    cv_.notify_all();
    for (stage_t &s : stages_)
        if (s.thread.joinable()) s.thread.join();
}

bool ota_download_sink::finish() {
    if (stopped_) return false;
    // The result is ignored because a queued block can still fail later; failed_ is final only
    // after stop() has joined the threads.
    if (blocks_[filled_ % kBlocks].used > 0) pass_current();
    stop(true);
    return !failed_;
}

void ota_download_sink::abandon() {
    stop(false);
}
