// The UI thread's identity and the UI lock `mutex` (recursive; guards every toolkit object,
// timer and animation). Code off the UI thread takes `mutex` around its toolkit calls.
#pragma once
#include <pthread.h>

extern pthread_mutex_t mutex;

// Records the calling thread as the UI thread; called once by main.
void lv_thread_register_main();
// True before registration on any thread, afterwards only on the registered thread.
bool lv_is_on_ui_thread();

// The UI is down: set (with `mutex` held) just before the toolkit is torn down, so workers
// that outlive the UI (detached threads) find it gone instead of touching freed objects.
void ui_set_down(bool down);
bool ui_is_down();

// Releases `mutex`. Off the UI thread it also wakes the UI loop, which sleeps until its next
// timer or input: what the caller changed is drawn at once, not at the loop's next timer.
void ui_unlock();
// Wakes the UI loop from its wait between passes (any thread; async-signal-safe).
void ui_loop_wake();
// The descriptor the UI loop waits on for wakes (readable once woken; the loop drains it),
// -1 when it could not be made (the loop then wakes every pass time).
int ui_loop_wake_fd();

// Runs `fn` under the UI access rule: at once on the UI thread, else with `mutex` held.
// Does nothing once the UI is down.
template <class Fn>
void ui_dispatch(Fn &&fn) {
    if (lv_is_on_ui_thread()) {
        if (!ui_is_down()) fn();
        return;
    }
    pthread_mutex_lock(&mutex);
    if (!ui_is_down()) fn();
    ui_unlock();
}

// Initialises `mutex` as a recursive mutex (start-up); returns 0 or the pthread error.
int ui_mutex_init();
