// The file end of a package download: the bytes are hashed and written in order, each on a
// thread of its own, so that neither the MD5 nor the disk paces the transfer. Owns those two
// threads (joined by finish() or abandon()) and a ring of fixed blocks; the caller owns the
// file descriptor and the digest.
#pragma once
#include <openssl/evp.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

class ota_download_sink {
  public:
    // Bytes go to `fd` in order; `md` (none: no hash) is fed the same bytes in the same order.
    ota_download_sink(int fd, EVP_MD_CTX *md);
    // Abandons what is still queued unless finish() ran.
    ~ota_download_sink();
    ota_download_sink(const ota_download_sink &) = delete;
    ota_download_sink &operator=(const ota_download_sink &) = delete;

    // Queues a copy of the bytes (waits while every block is queued); false once a write or a
    // digest update failed, which is to end the transfer.
    bool put(const char *data, size_t len);
    // Hashes and writes what is queued and waits for both: true when every byte put reached
    // the file and the digest.
    bool finish();
    // Drops what is queued and waits for the threads: a stopped or failed transfer.
    void abandon();
    // After finish() or abandon(): the errno of the failed write, 0 for none (also for a failed
    // digest update).
    int error() const { return error_; }

  private:
    static constexpr size_t kBlockSize = 256 * 1024;
    static constexpr uint64_t kBlocks = 8;
    enum stage_id { kHash, kWrite, kStages };

    struct block_t {
        std::unique_ptr<char[]> data{new char[kBlockSize]};
        size_t used = 0;
    };
    // A stage runs on its thread, or on the caller's when that thread could not be started.
    struct stage_t {
        std::thread thread;
        uint64_t done = 0;  // blocks it has taken its turn on
    };

    // One stage's turn on one block; false on the first failure.
    bool run(int stage, const block_t &b);
    void worker(int stage);
    // Hands the block being filled to the stages and waits until the next one is free; false
    // once failed.
    bool pass_current();
    uint64_t least_done() const;
    void stop(bool keep_queued);

    int fd_;
    EVP_MD_CTX *md_;
    // Block n of the download is blocks_[n % kBlocks]: the caller fills block filled_; blocks
    // below it are the stages' until each stage's `done` passes them. The counters and flags
    // are under m_, the bytes belong to whoever holds the block.
    block_t blocks_[kBlocks];
    stage_t stages_[kStages];
    std::mutex m_;
    std::condition_variable cv_;
    uint64_t filled_ = 0;
    bool closing_ = false, dropping_ = false, stopped_ = false;
    std::atomic<bool> failed_{false};  // read by put() without the lock
    int error_ = 0;                    // the write stage's until it is joined
};
