// The FPGA's readiness lines and the panel lines: kept-file reads with their fallbacks, the
// pin log, TE_OK statistics and the TE_OK stability gate. No state beyond the callers' files.
#include <unistd.h>

#include <cstdio>
#include <mutex>

#include "base/clock.h"
#include "base/log.h"
#include "machine/fpga/fpga_link.h"
#include "platform/gpio.h"

namespace {

constexpr uint32_t kTeokStableMs = 250;
constexpr uint32_t kTeokMaxMs = 3000;

uint32_t pin_or_9(int gpio) {
    int v = 0;
    return ss_gpio_get_value(gpio, &v) == 0 ? uint32_t(v) : 9u;
}

}  // namespace

namespace {
// The descriptors callers keep open for their lines, so that they can be given up together.
int *s_kept[8];
std::mutex s_kept_lock;

void keep(int *fd) {
    std::lock_guard<std::mutex> lock(s_kept_lock);
    for (int *&k : s_kept) {
        if (k == fd) return;
        if (!k) {
            k = fd;
            return;
        }
    }
}
}  // namespace

void fpga_lines_forget() {
    std::lock_guard<std::mutex> lock(s_kept_lock);
    for (int *&k : s_kept) {
        if (k && *k >= 0) ss_gpio_close(*k);
        if (k) *k = -1;
        k = nullptr;
    }
}

int fpga_line_read(int gpio, int *fd, int *value) {
    keep(fd);
    if (*fd < 0) *fd = ss_gpio_open(gpio);
    if (ss_gpio_get_value_fd(*fd, value) == 0) return 0;
    if (*fd >= 0) {
        ss_gpio_close(*fd);
        log_printf_lvl(LOG_LEVEL_WARN, "[ FPGA ] gpio %u cached fd read failed, reopen\n",
                       unsigned(gpio));
    }
    *fd = ss_gpio_open(gpio);
    if (ss_gpio_get_value_fd(*fd, value) == 0) return 0;
    log_printf_lvl(LOG_LEVEL_WARN, "[ FPGA ] gpio %u new fd read failed, fallback to sysfs\n",
                   unsigned(gpio));
    return ss_gpio_get_value(gpio, value) == 0 ? 0 : -1;
}

void fpga_log_pins(const char *tag) {
    log_printf_lvl(LOG_LEVEL_INFO, "[ FPGA PINS ] %s: TE_OK=%u BUSY=%u ERROR=%u degraded=%d\n",
                   tag ? tag : "-", pin_or_9(GPIO_FPGA_TE_OK), pin_or_9(GPIO_FPGA_BUSY),
                   pin_or_9(GPIO_FPGA_ERROR), fpga_te_degraded.load());
}

void fpga_teok_stat_add(fpga_teok_stat_t *s, uint32_t v) {
    v = v ? 1 : 0;
    if (s->samples == 0) {
        s->first = v;
        s->run = 0;
    } else if (v != s->last) {
        if (s->last == 1 && v == 0) s->falls++;
        s->run = 0;
    }
    s->samples++;
    (v ? s->ones : s->zeros)++;
    s->last = v;
    s->run++;
    uint32_t &max = v ? s->max_run1 : s->max_run0;
    if (s->run > max) max = s->run;
}

const char *fpga_teok_class(const fpga_teok_stat_t *s) {
    if (s->samples == 0) return "UNREADABLE";
    if (s->zeros == 0) return "STEADY_HIGH";
    if (s->ones == 0) return "STEADY_LOW";
    return "TOGGLING";
}

bool fpga_wait_teok_stable(const char *tag) {
    int fd = ss_gpio_open(GPIO_FPGA_TE_OK);
    fpga_teok_stat_t st{};
    uint64_t t0 = mono_ms();
    bool passed = false;
    for (;;) {
        int v = 0;
        int rc = fd >= 0 ? ss_gpio_get_value_fd(fd, &v) : -1;
        if (rc != 0) rc = ss_gpio_get_value(GPIO_FPGA_TE_OK, &v);
        if (rc != 0) {
            log_printf_lvl(LOG_LEVEL_ERROR, "[ FPGA TEOK ] %s: gpio%d unreadable\n", tag,
                           int(GPIO_FPGA_TE_OK));
            break;
        }
        fpga_teok_stat_add(&st, uint32_t(v));
        if (st.last == 1 && st.run >= kTeokStableMs) {
            passed = true;
            break;
        }
        if (mono_ms() - t0 >= kTeokMaxMs) break;
        sleep_ms(1);
    }
    if (fd >= 0) ss_gpio_close(fd);
    if (passed) {
        log_printf_lvl(LOG_LEVEL_INFO,
                       "[ FPGA TEOK ] %s: stable after %llums (%s samples=%u ones=%u zeros=%u "
                       "falls=%u max_run0=%ums "
                       "max_run1=%ums first=%u last=%u)\n",
                       tag, (unsigned long long)(mono_ms() - t0), fpga_teok_class(&st), st.samples,
                       st.ones, st.zeros, st.falls, st.max_run0, st.max_run1, st.first, st.last);
    } else if (st.samples > 0) {
        log_printf_lvl(
            LOG_LEVEL_ERROR,
            "[ FPGA TEOK ] %s: NOT stable within %ums (%s samples=%u ones=%u zeros=%u falls=%u "
            "max_run0=%ums max_run1=%ums first=%u last=%u)\n",
            tag, kTeokMaxMs, fpga_teok_class(&st), st.samples, st.ones, st.zeros, st.falls,
            st.max_run0, st.max_run1, st.first, st.last);
    }
    return passed;
}

void fpga_send_data_enable(int enable) {
    if (ss_gpio_set_value(GPIO_FPGA_CS, enable ? 0 : 1) < 0)
        log_printf_lvl(LOG_LEVEL_ERROR, "[ FPGA ] chip select %s failed\n",
                       enable ? "low" : "high");
}

void backlight_control(int on) {
    if (ss_gpio_set_value(GPIO_BACKLIGHT, on ? 1 : 0) < 0)
        log_printf_lvl(LOG_LEVEL_ERROR, "[ LCD ] backlight %d failed\n", on);
}

void panel_exit() {
    int a = ss_gpio_set_value(GPIO_PANEL_POWER, 0);
    int b = ss_gpio_set_value(GPIO_PANEL_PWDN, 1);
    if (a < 0 || b < 0)
        log_printf_lvl(LOG_LEVEL_ERROR, "[ LCD ] panel power down failed (power=%d pwdn=%d)\n", a,
                       b);
}
