// Sysfs GPIO helpers. Files are opened without truncation: sysfs ignores it, and on a desktop
// the simulator keeps the same value files and reads their first character.
#include "platform/gpio.h"

#include <fcntl.h>
#include <linux/magic.h>  // SYSFS_MAGIC: the file system whose value files report edges
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/log.h"
#include "base/clock.h"
#include "base/dev_path.h"

namespace {

int sys_open(const char *path, int flags) {
    return open(path, flags);
}
int sys_fstat(int fd, struct stat *st) {
    return fstat(fd, st);
}
int sys_fstatfs(int fd, struct statfs *st) {
    return fstatfs(fd, st);
}
const gpio_sys k_system = {sys_open, pread, pwrite, close, sys_fstat, sys_fstatfs, poll};
std::atomic<const gpio_sys *> s_sys{&k_system};

const gpio_sys &sys() {
    return *s_sys.load();
}

// Every transfer is one positioned call at offset 0: sysfs takes a value whole, and the
// simulator's files are rewritten in place.
ssize_t pread_all(int fd, void *buf, size_t len) {
    ssize_t r;
    do {
        r = sys().pread(fd, buf, len, 0);
    } while (r < 0 && errno == EINTR);
    return r;
}
ssize_t pwrite_all(int fd, const void *buf, size_t len) {
    ssize_t w;
    do {
        w = sys().pwrite(fd, buf, len, 0);
    } while (w < 0 && errno == EINTR);
    return w;
}

std::string line_file(int gpio, const char *leaf) {
    return dev_path("/sys/class/gpio/gpio" + std::to_string(gpio) + "/" + leaf);
}

// Writes `len` bytes to `path` from offset 0; prints the system error with `tag` on failure.
// `benign_errno` is a refusal that still leaves the line as asked.
int write_file(const std::string &path, const char *buf, size_t len, const char *tag,
               int benign_errno = 0) {
    int fd = sys().open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        perror(tag);
        return -1;
    }
    ssize_t w = pwrite_all(fd, buf, len);
    int rc = 0;
    if (w < 0 && benign_errno != 0 && errno == benign_errno) w = ssize_t(len);
    // A refused write (a line set while it is an input) must not read as success.
    if (w != ssize_t(len)) {
        if (w < 0) perror(tag);
        log_printf_lvl(LOG_LEVEL_ERROR, "[ GPIO ] write %s failed: %zd of %zu bytes\n",
                       path.c_str(), w, len);
        rc = -1;
    }
    sys().close(fd);
    return rc;
}

int write_number(const std::string &path, int gpio, int benign_errno) {
    char buf[16];
    int n = snprintf(buf, sizeof buf, "%d", gpio);
    return write_file(path, buf, size_t(n), "gpio/export", benign_errno);
}

int char_to_value(char c) {
    return c == '0' ? 0 : 1;
}

// The terminating NUL goes along, as the driver has always been written to.
const char *level_text(int value) {
    return value ? "1" : "0";
}

}  // namespace

// EBUSY: the line was exported already (a restart of the program), which is what was asked.
int ss_gpio_export(int gpio) {
    return write_number(dev_path("/sys/class/gpio/export"), gpio, EBUSY);
}

int ss_gpio_unexport(int gpio) {
    return write_number(dev_path("/sys/class/gpio/unexport"), gpio, 0);
}

int ss_gpio_set_dir(int gpio, int out) {
    // The terminating NUL goes along, as the driver has always been written to.
    if (out) return write_file(line_file(gpio, "direction"), "out", 4, "gpio/direction");
    return write_file(line_file(gpio, "direction"), "in", 3, "gpio/direction");
}

int ss_gpio_set_value(int gpio, int value) {
    return write_file(line_file(gpio, "value"), level_text(value), 2, "gpio/set-value");
}

int ss_gpio_get_value(int gpio, int *value) {
    std::string path = line_file(gpio, "value");
    int fd = sys().open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        perror("gpio/get-value");
        return -1;
    }
    char c = 0;
    ssize_t r = pread_all(fd, &c, 1);
    sys().close(fd);
    if (r != 1) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ GPIO ] read %s failed: got %zd bytes\n", path.c_str(),
                       r);
        return -1;
    }
    if (value) *value = char_to_value(c);
    return 0;
}

int ss_gpio_open(int gpio) {
    int fd = sys().open(line_file(gpio, "value").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) perror("gpio/fd_open");
    return fd;
}

int ss_gpio_get_value_fd(int fd, int *value) {
    if (fd < 0) return -1;
    char c = 0;
    if (pread_all(fd, &c, 1) != 1) return -1;
    if (value) *value = char_to_value(c);
    return 0;
}

int ss_gpio_close(int fd) {
    return sys().close(fd);
}

int ss_gpio_open_out(int gpio) {
    int fd = sys().open(line_file(gpio, "value").c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) perror("gpio/fd_open");
    return fd;
}

int ss_gpio_set_value_fd(int fd, int value) {
    if (fd < 0) return -1;
    return pwrite_all(fd, level_text(value), 2) == 2 ? 0 : -1;
}

bool ss_gpio_fd_in_place(int fd) {
    struct stat st {};
    return fd >= 0 && sys().fstat(fd, &st) == 0 && st.st_nlink > 0;
}

int ss_gpio_set_edge(int gpio, const char *edge) {
    const std::string path = line_file(gpio, "edge");
    int fd = sys().open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno != ENOENT) perror("gpio/edge");
        return -1;
    }
    const size_t len = strlen(edge);
    const ssize_t w = pwrite_all(fd, edge, len);
    if (w != ssize_t(len)) {
        if (w < 0) perror("gpio/edge");
        log_printf_lvl(LOG_LEVEL_ERROR, "[ GPIO ] write %s failed: %zd of %zu bytes\n",
                       path.c_str(), w, len);
    }
    sys().close(fd);
    return w == ssize_t(len) ? 0 : -1;
}

bool ss_gpio_fd_reports_edges(int fd) {
    struct statfs st {};
    return fd >= 0 && sys().fstatfs(fd, &st) == 0 && st.f_type == SYSFS_MAGIC;
}

int ss_gpio_wait_edge(int fd, int timeout_ms) {
    if (fd < 0) return -1;
    pollfd p{fd, POLLPRI | POLLERR, 0};
    int r;
    do {
        r = sys().poll(&p, 1, timeout_ms);
    } while (r < 0 && errno == EINTR);
    if (r < 0 || (p.revents & POLLNVAL)) return -1;
    return (p.revents & (POLLPRI | POLLERR)) ? 1 : 0;
}

void gpio_sys_install(const gpio_sys *s) {
    s_sys.store(s ? s : &k_system);
}

int gpio_lines_setup() {
    static const int exported[] = {GPIO_FPGA_BUSY,  GPIO_FPGA_ERROR, GPIO_FPGA_CS,
                                   GPIO_FPGA_RESET, GPIO_FPGA_TE_OK, GPIO_PANEL_POWER,
                                   GPIO_BACKLIGHT,  GPIO_PANEL_PWDN};
    static const struct {
        int gpio, out;
    } dirs[] = {{GPIO_FPGA_BUSY, 0},  {GPIO_FPGA_CS, 1},    {GPIO_FPGA_ERROR, 0},
                {GPIO_FPGA_TE_OK, 0}, {GPIO_FPGA_RESET, 1}, {GPIO_PANEL_POWER, 1},
                {GPIO_BACKLIGHT, 1},  {GPIO_PANEL_PWDN, 1}};
    static const struct {
        int gpio, value;
    } levels[] = {
        {GPIO_FPGA_CS, 1}, {GPIO_FPGA_RESET, 1}, {GPIO_PANEL_PWDN, 0}, {GPIO_PANEL_POWER, 1}};

    int failed = 0;
    for (int g : exported) failed += ss_gpio_export(g) != 0;
    sleep_us(100);  // the kernel creates the line folders after the export
    for (auto d : dirs) failed += ss_gpio_set_dir(d.gpio, d.out) != 0;
    for (auto l : levels) failed += ss_gpio_set_value(l.gpio, l.value) != 0;
    sleep_ms(1);
    if (failed) log_printf_lvl(LOG_LEVEL_ERROR, "[ GPIO ] line set-up: %d steps failed\n", failed);
    return failed ? -1 : 0;
}
