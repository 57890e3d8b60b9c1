// The record of worker threads (see the header): a list under one lock, each entry marked done
// by its thread as the last thing it does, then joined by whoever comes next.
#include "base/worker_threads.h"

#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <list>
#include <mutex>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/log.h"
#include "base/thread_name.h"
#include "base/utils.h"

namespace {

struct Worker {
    pthread_t tid{};
    const char *name = "";
    bool done = false;  // under g_lock
};

// Never destroyed: a worker still running when the process exits (a detached test, a quit
// alarm) marks its entry after the static destructors ran.
std::mutex &g_lock = *new std::mutex;
std::condition_variable &g_done = *new std::condition_variable;
std::list<Worker> &g_workers = *new std::list<Worker>;  // entries keep their address while the
                                                        // thread runs

struct Start {
    void *(*fn)(void *);
    void *arg;
    Worker *w;
};

void *trampoline(void *p) {
    Start s = *static_cast<Start *>(p);
    delete static_cast<Start *>(p);
    thread_name_set(s.w->name);  // a worker may name itself more closely
    s.fn(s.arg);
    {
        std::lock_guard<std::mutex> lock(g_lock);
        s.w->done = true;
    }
    g_done.notify_all();
    return nullptr;
}

// Takes the finished entries out of the record (caller holds g_lock); the caller joins them.
std::vector<pthread_t> take_done() {
    std::vector<pthread_t> out;
    for (auto it = g_workers.begin(); it != g_workers.end();) {
        if (it->done) {
            out.push_back(it->tid);
            it = g_workers.erase(it);
        } else {
            ++it;
        }
    }
    return out;
}

bool any_done() {
    for (const Worker &w : g_workers)
        if (w.done) return true;
    return false;
}

void join(const std::vector<pthread_t> &tids) {
    for (pthread_t t : tids) pthread_join(t, nullptr);
}

}  // namespace

int worker_thread_start(const char *name, void *(*fn)(void *), void *arg) {
    std::vector<pthread_t> finished;
    int rc;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        finished = take_done();
        if (G_ThreadExitFlag.load()) {
            rc = ECANCELED;
        } else {
            g_workers.push_back(Worker{{}, name ? name : "", false});
            Worker *w = &g_workers.back();
            auto *s = new Start{fn, arg, w};
            rc = pthread_create(&w->tid, nullptr, trampoline, s);
            if (rc != 0) {
                delete s;
                g_workers.pop_back();
            }
        }
    }
    join(finished);
    if (rc == ECANCELED)
        log_printf_lvl(LOG_LEVEL_WARN, "[ worker ] %s not started: the program is exiting\n",
                       name ? name : "");
    else if (rc != 0)
        log_printf_lvl(LOG_LEVEL_ERROR, "[ worker ] %s not started: %s\n", name ? name : "",
                       strerror(rc));
    return rc;
}

int worker_threads_join_all(uint64_t report_ms) {
    auto report_at = std::chrono::steady_clock::now() + std::chrono::milliseconds(report_ms);
    bool reported = false;
    int joined = 0;
    std::unique_lock<std::mutex> lock(g_lock);
    for (;;) {
        std::vector<pthread_t> finished = take_done();
        if (!finished.empty()) {
            lock.unlock();
            join(finished);
            joined += int(finished.size());
            lock.lock();
            continue;
        }
        if (g_workers.empty()) break;
        if (!reported && !g_done.wait_until(lock, report_at, any_done)) {
            std::string names;
            for (const Worker &w : g_workers)
                names += std::string(names.empty() ? "" : ", ") + w.name;
            log_printf_lvl(LOG_LEVEL_WARN, "[ worker ] still running after %llu ms: %s\n",
                           static_cast<unsigned long long>(report_ms), names.c_str());
            reported = true;
        } else if (reported) {
            g_done.wait(lock, any_done);
        }
    }
    return joined;
}

namespace {
// One wake-up for the whole sleep, not ten a second: the exit request makes the descriptor
// readable. An event left from an exit request that was taken back (tests) is drained.
bool sleep_until_exit_event(uint64_t ms, int fd) {
    constexpr uint64_t kLongestWaitMs = 1000;
    const uint64_t end = mono_ms() + ms;
    for (;;) {
        if (G_ThreadExitFlag.load()) return false;
        const uint64_t now = mono_ms();
        if (now >= end) return true;
        pollfd p{fd, POLLIN, 0};
        const int r = poll(&p, 1, int(std::min(end - now, kLongestWaitMs)));
        if (r > 0 && !G_ThreadExitFlag.load()) {
            uint64_t count = 0;
            ssize_t got = read(fd, &count, sizeof count);
            (void)got;  // another sleeper may have drained it first
        }
    }
}
}  // namespace

bool worker_sleep_ms(uint64_t ms) {
    const int fd = clock_is_system() ? thread_exit_event_fd() : -1;
    if (fd >= 0) return sleep_until_exit_event(ms, fd);
    constexpr uint64_t kSliceMs = 100;
    for (uint64_t left = ms; left > 0;) {
        if (G_ThreadExitFlag.load()) return false;
        uint64_t slice = left < kSliceMs ? left : kSliceMs;
        sleep_ms(slice);
        left -= slice;
    }
    return !G_ThreadExitFlag.load();
}

int worker_threads_running(const char *name) {
    std::lock_guard<std::mutex> lock(g_lock);
    int n = 0;
    for (const Worker &w : g_workers)
        if (!w.done && (!name || strcmp(w.name, name) == 0)) ++n;
    return n;
}
