// UI-thread registration: written once by the main thread before workers that touch the UI
// start, read by every thread afterwards (atomics, so a late reader never sees a torn id).
#include "core/ui_thread.h"

#include <atomic>

pthread_mutex_t mutex = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;

namespace {
std::atomic<int> g_registered{0};
std::atomic<pthread_t> g_ui_thread{};
std::atomic<bool> g_ui_down{false};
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

int ui_mutex_init() {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    int rc = pthread_mutex_init(&mutex, &attr);
    pthread_mutexattr_destroy(&attr);
    return rc;
}
