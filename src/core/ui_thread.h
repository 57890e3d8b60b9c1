// The UI thread's identity and the UI lock `mutex` (recursive; guards every toolkit object,
// timer and animation). Code off the UI thread takes `mutex` around its toolkit calls.
#pragma once
#include <pthread.h>

extern pthread_mutex_t mutex;

// Records the calling thread as the UI thread; called once by main.
void lv_thread_register_main();
// True before registration on any thread, afterwards only on the registered thread.
bool lv_is_on_ui_thread();

// Runs `fn` under the UI access rule: at once on the UI thread, else with `mutex` held.
template <class Fn>
void ui_dispatch(Fn &&fn) {
    if (lv_is_on_ui_thread()) {
        fn();
        return;
    }
    pthread_mutex_lock(&mutex);
    fn();
    pthread_mutex_unlock(&mutex);
}

// Initialises `mutex` as a recursive mutex (start-up); returns 0 or the pthread error.
int ui_mutex_init();
