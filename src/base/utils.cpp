// Small helpers of every layer (see the header).
#include "base/utils.h"

#include <sys/eventfd.h>
#include <sys/time.h>
#include <unistd.h>

#include <climits>
#include <mutex>

std::atomic<int> G_ThreadExitFlag{0};

namespace {
std::atomic<int> g_exit_event{-1};
}  // namespace

// The flag first, the descriptor after: a sleeper that made the descriptor too late for this
// write reads the flag after making it, and sees it.
void thread_exit_request() {
    G_ThreadExitFlag.store(1);
    const int fd = g_exit_event.load();
    if (fd < 0) return;
    const uint64_t one = 1;
    ssize_t w = write(fd, &one, sizeof one);
    (void)w;  // a full counter is readable already
}

int thread_exit_event_fd() {
    static std::once_flag made;
    std::call_once(made, [] { g_exit_event.store(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)); });
    return g_exit_event.load();
}

uint32_t get_tick_count() {
    timeval tv{};
    gettimeofday(&tv, nullptr);
    return uint32_t(uint64_t(tv.tv_sec) * 1000u + uint64_t(tv.tv_usec) / 1000u);
}

int CtoF(int celsius) {
    double f = 32 + celsius * 1.8;
    // Converting an out-of-range double to int is undefined; a corrupt reading must not be.
    if (f >= double(INT_MAX)) return INT_MAX;
    if (f <= double(INT_MIN)) return INT_MIN;
    return int(f);
}
