// TE_OK monitor: a detached thread that samples the TE_OK line every 30 s while the FPGA is
// idle and logs its class. It only reads the line and logs; it meets the reset path through
// the reset atomics.
#include <pthread.h>

#include <cerrno>
#include <cstring>

#include "base/clock.h"
#include "base/log.h"
#include "base/utils.h"
#include "machine/fpga/fpga_link.h"
#include "platform/gpio.h"

namespace {

constexpr uint32_t kPeriodS = 30;
constexpr uint32_t kSamples = 400;
constexpr uint64_t kSettleMs = 3000;

bool in_reset_window() {
    uint64_t released = fpga_reset_release_ms.load();
    return fpga_reset_active.load() != 0 || fpga_reset_pending.load() != 0 ||
           (released != 0 && mono_ms() - released < kSettleMs);
}

bool sample_teok(int *fd, fpga_teok_stat_t *st) {
    for (uint32_t i = 0; i < kSamples; ++i) {
        int v = 0;
        int rc = *fd >= 0 ? ss_gpio_get_value_fd(*fd, &v) : -1;
        if (rc != 0) rc = ss_gpio_get_value(GPIO_FPGA_TE_OK, &v);
        if (rc != 0) return false;
        fpga_teok_stat_add(st, uint32_t(v));
        sleep_ms(1);
    }
    return true;
}

void *monitor_thread(void *) {
    sleep_ms(20000);
    fpga_log_pins("monitor-start");
    int fd = ss_gpio_open(GPIO_FPGA_TE_OK);
    unsigned steady_cycles = 0;
    bool last_steady = false;
    while (!G_ThreadExitFlag.load()) {
        if (in_reset_window()) {
            sleep_ms(kPeriodS * 1000);
            continue;
        }
        fpga_teok_stat_t st{};
        if (!sample_teok(&fd, &st)) {
            log_printf_lvl(LOG_LEVEL_ERROR, "[ FPGA MON ] gpio%d unreadable\n",
                           int(GPIO_FPGA_TE_OK));
            last_steady = false;
            sleep_ms(kPeriodS * 1000);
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
        sleep_ms(kPeriodS * 1000);
    }
    if (fd >= 0) ss_gpio_close(fd);
    return nullptr;
}

}  // namespace

void fpga_teok_monitor_start() {
    pthread_t t;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    int rc = pthread_create(&t, &attr, monitor_thread, nullptr);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ FPGA MON ] thread create failed: %s\n", strerror(rc));
        return;
    }
    log_printf_lvl(LOG_LEVEL_INFO,
                   "[ TE-DIAG ] test build: te_ok gate (%ums stable / %ums max) + pin logging + "
                   "idle monitor (%us "
                   "period, %ums @1ms)\n",
                   250u, 3000u, kPeriodS, kSamples);
}
