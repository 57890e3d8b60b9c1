// The FPGA's lines and the panel lines: kept-file reads and writes with their fallbacks, the
// pin log, TE_OK statistics and the TE_OK stability gate. Owns the kept files of the output
// lines (shared by every thread, under their own lock) and the layer cycle's TE_OK file; the
// readiness lines' files belong to their callers.
#include <unistd.h>

#include <cstdio>
#include <mutex>

#include "base/clock.h"
#include "base/log.h"
#include "machine/fpga/fpga_image.h"  // the stream's BUSY and ERROR files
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

namespace {
// The output lines the layer cycle moves, each through one kept file shared by every thread
// that moves it: a reopen must not close a file another thread is writing through.
struct KeptOut {
    int gpio;
    int fd;
};
KeptOut s_out[] = {{GPIO_FPGA_CS, -1}, {GPIO_FPGA_RESET, -1}};
std::mutex s_out_lock;

int s_teok_fd = -1;  // the layer cycle's TE_OK file

// A kept file is given up only for a new one that opened: with no descriptor left, the old
// one is all the line has.
void reopen(int *fd, int fresh) {
    if (fresh < 0) return;
    if (*fd >= 0) ss_gpio_close(*fd);
    *fd = fresh;
}
}  // namespace

void fpga_lines_forget() {
    {
        std::lock_guard<std::mutex> lock(s_kept_lock);
        for (int *&k : s_kept) {
            if (k && *k >= 0) ss_gpio_close(*k);
            if (k) *k = -1;
            k = nullptr;
        }
    }
    std::lock_guard<std::mutex> lock(s_out_lock);
    for (KeptOut &o : s_out) {
        if (o.fd >= 0) ss_gpio_close(o.fd);
        o.fd = -1;
    }
}

int fpga_line_read(int gpio, int *fd, int *value) {
    keep(fd);
    if (*fd < 0) *fd = ss_gpio_open(gpio);
    if (ss_gpio_get_value_fd(*fd, value) == 0) return 0;
    if (*fd >= 0)
        log_printf_lvl(LOG_LEVEL_WARN, "[ FPGA ] gpio %u cached fd read failed, reopen\n",
                       unsigned(gpio));
    reopen(fd, ss_gpio_open(gpio));
    if (ss_gpio_get_value_fd(*fd, value) == 0) return 0;
    log_printf_lvl(LOG_LEVEL_WARN, "[ FPGA ] gpio %u new fd read failed, fallback to sysfs\n",
                   unsigned(gpio));
    return ss_gpio_get_value(gpio, value) == 0 ? 0 : -1;
}

int fpga_line_write(int gpio, int value) {
    std::lock_guard<std::mutex> lock(s_out_lock);
    int *fd = nullptr;
    for (KeptOut &o : s_out)
        if (o.gpio == gpio) fd = &o.fd;
    if (!fd) return ss_gpio_set_value(gpio, value) == 0 ? 0 : -1;
    // A file no longer in its place would take the level and move no line.
    if (*fd >= 0 && !ss_gpio_fd_in_place(*fd)) {
        log_printf_lvl(LOG_LEVEL_WARN, "[ FPGA ] gpio %u kept file replaced, reopen\n",
                       unsigned(gpio));
        ss_gpio_close(*fd);
        *fd = -1;
    }
    if (*fd < 0) *fd = ss_gpio_open_out(gpio);
    if (ss_gpio_set_value_fd(*fd, value) == 0) return 0;
    if (*fd >= 0)
        log_printf_lvl(LOG_LEVEL_WARN, "[ FPGA ] gpio %u kept fd write failed, reopen\n",
                       unsigned(gpio));
    reopen(fd, ss_gpio_open_out(gpio));
    if (ss_gpio_set_value_fd(*fd, value) == 0) return 0;
    log_printf_lvl(LOG_LEVEL_WARN, "[ FPGA ] gpio %u new fd write failed, fallback to sysfs\n",
                   unsigned(gpio));
    return ss_gpio_set_value(gpio, value) == 0 ? 0 : -1;
}

int fpga_teok_read(int *value) {
    return fpga_line_read(GPIO_FPGA_TE_OK, &s_teok_fd, value);
}

void fpga_lines_open() {
    int failed = 0;
    {
        std::lock_guard<std::mutex> lock(s_out_lock);
        for (KeptOut &o : s_out) {
            if (o.fd < 0) o.fd = ss_gpio_open_out(o.gpio);
            failed += o.fd < 0;
        }
    }
    const struct {
        int gpio;
        int *fd;
    } inputs[] = {{GPIO_FPGA_BUSY, &fpga_busy_fd},
                  {GPIO_FPGA_ERROR, &fpga_error_fd},
                  {GPIO_FPGA_TE_OK, &s_teok_fd}};
    for (auto in : inputs) {
        keep(in.fd);
        if (*in.fd < 0) *in.fd = ss_gpio_open(in.gpio);
        failed += *in.fd < 0;
    }
    if (failed)
        log_printf_lvl(LOG_LEVEL_ERROR,
                       "[ FPGA ] %d line file(s) could not be kept open; opened at first use\n",
                       failed);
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

bool fpga_send_data_enable(int enable) {
    if (fpga_line_write(GPIO_FPGA_CS, enable ? 0 : 1) == 0) return true;
    log_printf_lvl(LOG_LEVEL_ERROR, "[ FPGA ] chip select %s failed\n", enable ? "low" : "high");
    return false;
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
