#include "app/main_loop.h"

#include <poll.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "lvgl.h"
#include "base/clock.h"
#include "base/log.h"
#include "base/utils.h"
#include "core/timezone.h"
#include "core/ui_thread.h"
#include "platform/touch_input.h"

namespace {
constexpr uint32_t kPassMs = 10;
// Longest wait between passes when no timer is due sooner: the exit flag is looked at then.
constexpr uint32_t kMaxWaitMs = 1000;
// The pointer is left unread this long after its last touch (long press, click, a scroll that
// coasts out) before its read timer rests.
constexpr uint32_t kInputSettleMs = 500;
// The tick thread steps the tick this often while a pass runs.
constexpr uint32_t kTickAlarmMs = 50;

long g_lowest_available = LONG_MAX;

std::mutex g_tick_lock;  // the tick thread and the loop both step the tick
main_tick_state g_tick;

// Armed while a pass runs: the tick thread sleeps on it, and is woken only by a long pass.
int tick_alarm_fd() {
    static const int fd = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC);
    return fd;
}

lv_indev_t *pointer() {
    for (lv_indev_t *i = lv_indev_get_next(nullptr); i; i = lv_indev_get_next(i))
        if (lv_indev_get_type(i) == LV_INDEV_TYPE_POINTER) return i;
    return nullptr;
}

lv_timer_t *pointer_reader() {
    lv_indev_t *indev = pointer();
    return indev ? lv_indev_get_read_timer(indev) : nullptr;
}

uint32_t g_last_input;  // when the pointer last had something (UI thread)

// The pointer's read timer runs while the panel is touched and rests afterwards (the loop then
// sleeps on the touch device). True when it was just paused. UI lock held.
bool pointer_rest(uint32_t now) {
    lv_indev_t *indev = pointer();
    lv_timer_t *reader = indev ? lv_indev_get_read_timer(indev) : nullptr;
    if (!reader || reader->paused) return false;
    const bool at_rest = evdev_at_rest();
    if (!at_rest) g_last_input = now;
    if (!main_loop_input_may_rest(at_rest, lv_indev_get_scroll_obj(indev) != nullptr,
                                  now - g_last_input))
        return false;
    lv_timer_pause(reader);
    return true;
}

// A touch arrived while the read timer rested: it reads at the next pass. UI lock held.
void pointer_wake(uint32_t now) {
    lv_timer_t *reader = pointer_reader();
    if (!reader || !reader->paused) return;
    lv_timer_resume(reader);
    lv_timer_ready(reader);
    g_last_input = now;
}

// Milliseconds until the next toolkit timer that is not paused is due (LV_NO_TIMER_READY:
// none). UI lock held.
uint32_t next_timer_due() {
    uint32_t next = LV_NO_TIMER_READY;
    for (lv_timer_t *t = lv_timer_get_next(nullptr); t; t = lv_timer_get_next(t)) {
        if (t->paused) continue;
        const uint32_t elapsed = lv_tick_elaps(t->last_run);
        next = std::min(next, elapsed >= t->period ? 0 : t->period - elapsed);
    }
    return next;
}

// Between passes: sleeps until the rest of the 10 ms pass is over and then until the next
// toolkit timer is due, a touch arrives or another thread changed the UI (ui_unlock wakes it).
void wait_for_work(uint32_t start, uint32_t next_timer, bool pointer_resting) {
    const uint32_t wait = main_loop_wait_ms(start, Main_GetTime0(), next_timer);
    const int wake_fd = ui_loop_wake_fd(), touch_fd = evdev_wait_fd();
    if (wait > main_loop_sleep_ms(start, Main_GetTime0()) && wake_fd >= 0) {
        pollfd fds[2] = {{wake_fd, POLLIN, 0}, {touch_fd, POLLIN, 0}};
        // The touch device matters only while the pointer's read timer rests.
        const nfds_t n = pointer_resting && touch_fd >= 0 ? 2 : 1;
        const int ready = poll(fds, n, int(wait));
        if (ready > 0 && (fds[0].revents & POLLIN)) {
            uint64_t count;
            ssize_t r = read(wake_fd, &count, sizeof count);
            (void)r;
        }
        if (ready > 0 && n == 2 && (fds[1].revents & POLLIN)) {
            pthread_mutex_lock(&mutex);
            pointer_wake(Main_GetTime0());
            ui_unlock();
        }
    }
    // Passes stay at least 10 ms apart, however soon the work came.
    const uint32_t left = main_loop_sleep_ms(start, Main_GetTime0());
    if (left) sleep_us(uint64_t(left) * 1000);
}
}  // namespace

uint32_t main_tick_step(main_tick_state *s, uint64_t now_ns) {
    constexpr uint64_t kNsPerMs = 1'000'000;
    if (s->last_ns == 0 || now_ns < s->last_ns) {
        s->last_ns = now_ns;
        return 0;
    }
    uint64_t passed = now_ns - s->last_ns + s->carry_ns;
    s->last_ns = now_ns;
    uint64_t ms = passed / kNsPerMs;
    // A gap too long for one step keeps its excess for the next ones.
    if (ms > UINT32_MAX) ms = UINT32_MAX;
    s->carry_ns = passed - ms * kNsPerMs;
    return uint32_t(ms);
}

void main_tick_catch_up() {
    std::lock_guard<std::mutex> lock(g_tick_lock);
    uint32_t ms = main_tick_step(&g_tick, mono_ns());
    if (ms) lv_tick_inc(ms);
}

uint32_t main_loop_sleep_ms(uint32_t start_ms, uint32_t now_ms) {
    uint32_t elapsed = now_ms - start_ms;
    return elapsed < kPassMs ? kPassMs - elapsed : 0;
}

uint32_t main_loop_wait_ms(uint32_t start_ms, uint32_t now_ms, uint32_t next_timer_ms) {
    const uint32_t rest = main_loop_sleep_ms(start_ms, now_ms);
    return std::max(rest, std::min(next_timer_ms, kMaxWaitMs));
}

bool main_loop_input_may_rest(bool at_rest, bool scrolling, uint32_t quiet_ms) {
    return at_rest && !scrolling && quiet_ms >= kInputSettleMs;
}

void main_tick_alarm_arm(bool armed) {
    const int fd = tick_alarm_fd();
    if (fd < 0) return;
    itimerspec when{};
    if (armed) when.it_value.tv_nsec = when.it_interval.tv_nsec = long(kTickAlarmMs) * 1'000'000;
    timerfd_settime(fd, 0, &when, nullptr);
}

bool main_tick_alarm_wait() {
    const int fd = tick_alarm_fd();
    if (fd < 0) {
        // Without the alarm the tick thread falls back to stepping the tick at its period.
        sleep_ms(kTickAlarmMs);
        return true;
    }
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, -1) <= 0) return false;
    uint64_t expirations;
    return read(fd, &expirations, sizeof expirations) == sizeof expirations;
}

void main_tick_alarm_fire() {
    const int fd = tick_alarm_fd();
    if (fd < 0) return;
    itimerspec when{};
    when.it_value.tv_nsec = 1;
    timerfd_settime(fd, 0, &when, nullptr);
}

void Main_PrintMemoryInfo() {
    FILE *f = fopen("/proc/meminfo", "r");
    if (!f) {
        log_printf_lvl(LOG_LEVEL_ERROR, "无法打开 /proc/meminfo: %s\n", strerror(errno));
        return;
    }
    long total = 0, free_kb = 0, avail = 0;
    char line[256];
    while (fgets(line, sizeof line, f)) {
        if (!strncmp(line, "MemTotal:", 9))
            sscanf(line, "MemTotal: %ld kB", &total);
        else if (!strncmp(line, "MemFree:", 8))
            sscanf(line, "MemFree: %ld kB", &free_kb);
        else if (!strncmp(line, "MemAvailable:", 13))
            sscanf(line, "MemAvailable: %ld kB", &avail);
    }
    fclose(f);
    if (avail < g_lowest_available) {
        g_lowest_available = avail;
        log_printf_lvl(LOG_LEVEL_DEBUG,
                       "可用内存(最低): %ld KB (%.2f MB); 总内存: %ld KB (%.2f GB)\n", avail,
                       avail / 1024.0, total, total / 1024.0 / 1024.0);
    }
    log_printf_lvl(
        LOG_LEVEL_DEBUG,
        "总内存: %ld KB (%.2f MB)  空闲内存: %ld KB (%.2f MB)  可用内存: %ld KB (%.2f MB)\n", total,
        total / 1024.0, free_kb, free_kb / 1024.0, avail, avail / 1024.0);
}

void main_loop_run() {
    uint32_t last_report = Main_GetTime0();
    g_last_input = last_report;
    bool first_pass = true;
    while (!G_ThreadExitFlag.load()) {
        uint32_t start = Main_GetTime0();
        timezone_apply_pending();
        main_tick_catch_up();
        main_tick_alarm_arm(true);
        pthread_mutex_lock(&mutex);
        if (first_pass) {
            first_pass = false;
            log_printf_lvl(LOG_LEVEL_INFO, "[ TS ] lv_task_handler #1: %u ms\n", start);
        }
        uint32_t next = lv_timer_handler();
        if (pointer_rest(Main_GetTime0())) next = next_timer_due();
        lv_timer_t *reader = pointer_reader();
        const bool resting = reader && reader->paused;
        ui_unlock();
        main_tick_alarm_arm(false);
        wait_for_work(start, next, resting);
        if (start - last_report > 59999u) {
            Main_PrintMemoryInfo();
            last_report = start;
        }
    }
}
