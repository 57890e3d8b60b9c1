// The beeper (see the header). The workers' count and the tone holders are guarded by one lock,
// never held while a beep sounds or a worker sleeps.
#include "ui/beeper.h"

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "base/clock.h"
#include "base/log.h"
#include "base/thread_name.h"
#include "base/utils.h"
#include "base/worker_threads.h"
#include "core/config.h"
#include "platform/beeper_output.h"

namespace {
std::mutex s_lock;
std::condition_variable s_cv;
bool s_running = false;  // beeps sound
int s_active = 0;        // series playing
int s_tone_holders = 0;  // series that set their own tone and have not finished

// A series also ends at the program's exit, so the shutdown's join does not wait out its beeps.
bool stopping() {
    if (G_ThreadExitFlag.load()) return true;
    std::lock_guard<std::mutex> lk(s_lock);
    return !s_running;
}

// Sets the series' tone; overlapping series share the period, and the last one to finish
// puts the resting tone back.
void tone_take(int period) {
    std::lock_guard<std::mutex> lk(s_lock);
    ++s_tone_holders;
    beeper_output_set_period(period);
}

void tone_give_back() {
    std::lock_guard<std::mutex> lk(s_lock);
    if (--s_tone_holders == 0) beeper_output_set_period(BEEP_PWM_REST_PERIOD);
}

void *beep_thread(void *p) {
    const beep_arg arg = *static_cast<beep_arg *>(p);
    delete static_cast<beep_arg *>(p);
    thread_name_set("beeper");
    // The switch may have been turned off since the request.
    if (Config.status_beep) {
        log_printf_lvl(LOG_LEVEL_INFO, "[ beep ] status x%d (%d us, period %d)\n", arg.times,
                       arg.beep_us, arg.frequency);
        if (arg.frequency > 0) tone_take(arg.frequency);
        for (int i = 0; i < arg.times && !stopping(); i++) {
            beeper_output_sound(arg.beep_us);
            sleep_us(uint64_t(arg.beep_us > 0 ? arg.beep_us : 0) + 200000);
        }
        if (arg.frequency > 0) tone_give_back();
    }
    std::lock_guard<std::mutex> lk(s_lock);
    --s_active;
    s_cv.notify_all();
    return nullptr;
}
}  // namespace

void beep(int beep_us) {
    if (!Config.touch_beep || stopping()) return;
    beeper_output_sound(beep_us);
}

void beep_event(int times, int beep_us, int frequency) {
    if (!Config.status_beep) return;
    std::lock_guard<std::mutex> lk(s_lock);
    if (!s_running) {
        log_printf_lvl(LOG_LEVEL_WARN, "[ beep ] beeper not running, beeps dropped\n");
        return;
    }
    // Counted first: the worker's own count-down waits for this lock.
    ++s_active;
    // Recorded, so the shutdown joins it before the UI and the beeper output go down.
    auto *arg = new beep_arg{times, beep_us, frequency};
    int rc = worker_thread_start("beeper", beep_thread, arg);
    if (rc != 0) {
        delete arg;
        --s_active;
        // At the exit the record said so already.
        if (rc != ECANCELED)
            log_printf_lvl(LOG_LEVEL_ERROR, "[ beep ] worker thread failed: %s\n", strerror(rc));
    }
}

int beeper_start() {
    std::lock_guard<std::mutex> lk(s_lock);
    s_running = true;
    return 0;
}

void beeper_stop() {
    std::unique_lock<std::mutex> lk(s_lock);
    s_running = false;
    s_cv.wait(lk, [] { return s_active == 0; });
}

void beeper_drain() {
    std::unique_lock<std::mutex> lk(s_lock);
    s_cv.wait(lk, [] { return s_active == 0; });
}

int beeper_active_workers() {
    std::lock_guard<std::mutex> lk(s_lock);
    return s_active;
}
