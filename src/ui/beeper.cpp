// The beeper worker (see the header). The queue is guarded by its own lock; the worker holds
// no lock while the output sounds or it sleeps.
#include "ui/beeper.h"

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#include "base/clock.h"
#include "base/log.h"
#include "base/thread_name.h"
#include "core/config.h"
#include "platform/beeper_output.h"

namespace {
constexpr size_t kQueueMax = 16;  // a burst of touches beyond this is not worth queueing

struct Request {
    beep_arg arg;
    bool touch;  // a touch beep: one script run, no pause after it
};

std::mutex s_lock;
std::condition_variable s_cv;
std::deque<Request> s_queue;
bool s_stop = false;
bool s_busy = false;
bool s_running = false;  // the worker accepts requests
std::thread s_worker;    // touched only by start and stop (the start-up and shutdown)

void play(const Request &r) {
    if (r.touch) {
        log_printf_lvl(LOG_LEVEL_INFO, "[ beep ] touch\n");
        beeper_output_sound(r.arg.beep_us);
        return;
    }
    // The switch may have been turned off while the request waited.
    if (!Config.status_beep) return;
    log_printf_lvl(LOG_LEVEL_INFO, "[ beep ] status x%d (%d us, period %d)\n", r.arg.times,
                   r.arg.beep_us, r.arg.frequency);
    if (r.arg.frequency > 0) beeper_output_set_period(r.arg.frequency);
    for (int i = 0; i < r.arg.times; i++) {
        beeper_output_sound(r.arg.beep_us);
        sleep_us(uint64_t(r.arg.beep_us > 0 ? r.arg.beep_us : 0) + 200000);
    }
    if (r.arg.frequency > 0) beeper_output_set_period(BEEP_PWM_REST_PERIOD);
}

void worker() {
    thread_name_set("beeper");
    std::unique_lock<std::mutex> lk(s_lock);
    for (;;) {
        s_cv.wait(lk, [] { return s_stop || !s_queue.empty(); });
        if (s_stop) break;
        Request r = s_queue.front();
        s_queue.pop_front();
        s_busy = true;
        lk.unlock();
        play(r);
        lk.lock();
        s_busy = false;
        s_cv.notify_all();
    }
    s_queue.clear();
    s_busy = false;
    s_cv.notify_all();
}

void enqueue(const Request &r) {
    std::lock_guard<std::mutex> lk(s_lock);
    if (!s_running) {
        log_printf_lvl(LOG_LEVEL_WARN, "[ beep ] beeper not running, beep dropped\n");
        return;
    }
    if (s_queue.size() >= kQueueMax) {
        log_printf_lvl(LOG_LEVEL_WARN, "[ beep ] queue full (%zu), beep dropped\n", s_queue.size());
        return;
    }
    s_queue.push_back(r);
    s_cv.notify_all();
}
}  // namespace

void beep(int beep_us) {
    if (!Config.touch_beep) return;
    enqueue({{1, beep_us, 0}, true});
}

void beep_event(int times, int beep_us, int frequency) {
    if (!Config.status_beep) return;
    enqueue({{times, beep_us, frequency}, false});
}

int beeper_start() {
    std::lock_guard<std::mutex> lk(s_lock);
    if (s_running) return 0;
    s_stop = false;
    try {
        s_worker = std::thread(worker);
    } catch (const std::system_error &e) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ beep ] worker thread failed: %s\n", e.what());
        return -1;
    }
    s_running = true;
    return 0;
}

void beeper_stop() {
    {
        std::lock_guard<std::mutex> lk(s_lock);
        if (!s_running) return;
        s_running = false;
        s_stop = true;
        s_cv.notify_all();
    }
    s_worker.join();
}

void beeper_drain() {
    std::unique_lock<std::mutex> lk(s_lock);
    s_cv.wait(lk, [] { return (s_queue.empty() && !s_busy) || !s_running; });
}
