// UI-thread registration: written once by the main thread before workers that touch the UI
// start, read by every thread afterwards (atomics, so a late reader never sees a torn id).
// Also the UI loop's wake descriptor (an eventfd, made on first use and kept for the process).
#include "core/ui_thread.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

pthread_mutex_t mutex = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;

namespace {
std::atomic<int> g_registered{0};
std::atomic<pthread_t> g_ui_thread{};
std::atomic<bool> g_ui_down{false};
// Made before main runs, so a signal handler can wake the loop without a first-use guard.
const int g_wake_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}  // namespace

void ui_set_down(bool down) {
    g_ui_down.store(down);
}

bool ui_is_down() {
    return g_ui_down.load();
}

void lv_thread_register_main() {
    g_ui_thread.store(pthread_self());
    g_registered.store(1);
}

bool lv_is_on_ui_thread() {
    if (!g_registered.load()) return true;
    return pthread_equal(g_ui_thread.load(), pthread_self()) != 0;
}

int ui_loop_wake_fd() {
    return g_wake_fd;
}

void ui_loop_wake() {
    const int fd = g_wake_fd;
    if (fd < 0) return;
    const uint64_t one = 1;
    // A full counter already wakes the loop: a failed write loses nothing.
    ssize_t w = write(fd, &one, sizeof one);
    (void)w;
}

void ui_unlock() {
    const bool off_ui = !lv_is_on_ui_thread();
    pthread_mutex_unlock(&mutex);
    if (off_ui) ui_loop_wake();
}

int ui_mutex_init() {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    int rc = pthread_mutex_init(&mutex, &attr);
    pthread_mutexattr_destroy(&attr);
    return rc;
}
