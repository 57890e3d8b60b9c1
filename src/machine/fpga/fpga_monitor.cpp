// TE_OK monitor: a thread that samples the TE_OK line every 30 s while the FPGA is idle and
// logs its class; stopped and joined at shutdown. It only reads the line and logs; it meets the
// reset path through the reset atomics.
#include <time.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "base/clock.h"
#include "base/log.h"
#include "base/thread_name.h"
#include "base/utils.h"
#include "machine/fpga/fpga_link.h"
#include "platform/gpio.h"

namespace {

constexpr uint32_t kPeriodS = 30;
constexpr uint32_t kSamples = 400;
constexpr uint64_t kSettleMs = 3000;

std::thread s_monitor;
std::mutex s_stop_lock;
std::condition_variable s_stop_wake;
bool s_stop = false;  // under s_stop_lock

// Waits `ms` of real time, or less when a stop is asked: false then. Real time, so a test clock
// cannot make the monitor spin.
bool wait_period(uint32_t ms) {
    std::unique_lock<std::mutex> lock(s_stop_lock);
    s_stop_wake.wait_for(lock, std::chrono::milliseconds(ms), [] { return s_stop; });
    return !s_stop && !G_ThreadExitFlag.load();
}

bool in_reset_window() {
    uint64_t released = fpga_reset_release_ms.load();
    return fpga_reset_active.load() != 0 || fpga_reset_pending.load() != 0 ||
           (released != 0 && mono_ms() - released < kSettleMs);
}

// Sleeps until `deadline` on the monotonic clock: a sample costs one read and one sleep, and the
// samples keep their millisecond steps instead of drifting by each wake-up's lateness.
void sleep_until(const timespec &deadline) {
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
}

bool before(const timespec &a, const timespec &b) {
    return a.tv_sec != b.tv_sec ? a.tv_sec < b.tv_sec : a.tv_nsec < b.tv_nsec;
}

void add_ms(timespec *t, long ms) {
    t->tv_nsec += ms * 1'000'000L;
    while (t->tv_nsec >= 1'000'000'000L) {
        t->tv_nsec -= 1'000'000'000L;
        ++t->tv_sec;
    }
}

// One read of the line, through the kept descriptor where there is one.
bool read_teok(int fd, int *v) {
    if (fd >= 0 && ss_gpio_get_value_fd(fd, v) == 0) return true;
    return ss_gpio_get_value(GPIO_FPGA_TE_OK, v) == 0;
}

// Real time, as the period's wait: a test clock cannot make the sampling spin.
bool sample_teok(int fd, fpga_teok_stat_t *st) {
    timespec due{};
    clock_gettime(CLOCK_MONOTONIC, &due);
    for (uint32_t i = 0; i < kSamples; ++i) {
        int v = 0;
        if (!read_teok(fd, &v)) return false;
        fpga_teok_stat_add(st, uint32_t(v));
        add_ms(&due, 1);
        // Woken late: the next sample now, never a burst of samples to catch up.
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        if (before(due, now)) due = now;
        sleep_until(due);
    }
    return true;
}

void monitor_thread() {
    thread_name_set("fpga-monitor");
    if (!wait_period(20000)) return;
    fpga_log_pins("monitor-start");
    int fd = ss_gpio_open(GPIO_FPGA_TE_OK);  // kept open: a sample is then one read
    unsigned steady_cycles = 0;
    bool last_steady = false;
    for (bool go_on = true; go_on; go_on = wait_period(kPeriodS * 1000)) {
        if (in_reset_window()) continue;
        if (fd < 0) fd = ss_gpio_open(GPIO_FPGA_TE_OK);
        fpga_teok_stat_t st{};
        if (!sample_teok(fd, &st)) {
            log_printf_lvl(LOG_LEVEL_ERROR, "[ FPGA MON ] gpio%d unreadable\n",
                           int(GPIO_FPGA_TE_OK));
            last_steady = false;
            continue;
        }
        const char *cls = fpga_teok_class(&st);
        bool steady = strcmp(cls, "STEADY_HIGH") == 0;
        int level = LOG_LEVEL_WARN;
        bool log_now = true;
        if (steady && last_steady) {
            log_now = ++steady_cycles % 20 == 0;
            level = LOG_LEVEL_INFO;
        } else {
            steady_cycles = 0;
        }
        if (log_now) {
            log_printf_lvl(level,
                           "[ FPGA MON ] TE_OK %s samples=%u ones=%u zeros=%u falls=%u "
                           "max_run0=%ums max_run1=%ums "
                           "first=%u last=%u\n",
                           cls, st.samples, st.ones, st.zeros, st.falls, st.max_run0, st.max_run1,
                           st.first, st.last);
            if (level == LOG_LEVEL_INFO) steady_cycles = 0;
        }
        last_steady = steady;
    }
    if (fd >= 0) ss_gpio_close(fd);
}

}  // namespace

void fpga_teok_monitor_start() {
    if (s_monitor.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(s_stop_lock);
        s_stop = false;
    }
    try {
        s_monitor = std::thread(monitor_thread);
    } catch (const std::system_error &e) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ FPGA MON ] thread create failed: %s\n", e.what());
        return;
    }
    log_printf_lvl(LOG_LEVEL_INFO,
                   "[ TE-DIAG ] test build: te_ok gate (%ums stable / %ums max) + pin logging + "
                   "idle monitor (%us "
                   "period, %ums @1ms)\n",
                   250u, 3000u, kPeriodS, kSamples);
}

void fpga_teok_monitor_stop() {
    {
        std::lock_guard<std::mutex> lock(s_stop_lock);
        s_stop = true;
    }
    s_stop_wake.notify_all();
    if (s_monitor.joinable()) s_monitor.join();
}
