// Sysfs GPIO lines: the `ss_gpio_` helpers and the lines the program uses. Each helper opens
// and closes its file per call, except the value descriptors kept by `ss_gpio_open` (polling)
// and `ss_gpio_open_out` (an output changed often). Owns only the system-call table below;
// results are 0 for success and negative on failure (system error printed).
#pragma once
#include <poll.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/types.h>

#include <cstddef>

enum GpioLine {
    GPIO_FPGA_TE_OK = 12,   // in, 1 = healthy
    GPIO_FPGA_ERROR = 14,   // in, 1 = no error, 0 = error
    GPIO_PANEL_POWER = 17,  // out, 1 at start, 0 when the panel is switched off
    GPIO_BACKLIGHT = 40,    // out, 1 = on
    GPIO_PANEL_PWDN = 41,   // out, 0 at start, 1 when the panel is switched off
    GPIO_MCU_RESET = 43,    // out, exported only while the motion board is reset
    GPIO_FPGA_BUSY = 87,    // in, 1 = busy
    GPIO_FPGA_CS = 88,      // out, 0 = selected, idle 1
    GPIO_FPGA_RESET = 89,   // out, idle 1, reset = 300 ms at 0
};

int ss_gpio_export(int gpio);
int ss_gpio_unexport(int gpio);
// Direction "out" when `out` is non-zero, else "in".
int ss_gpio_set_dir(int gpio, int out);
// Any non-zero value is written as 1.
int ss_gpio_set_value(int gpio, int value);
// `*value` = 0 when the file starts with '0', else 1; -1 when nothing could be read.
int ss_gpio_get_value(int gpio, int *value);
// The value file opened read-only and non-blocking for repeated reads; negative on failure.
int ss_gpio_open(int gpio);
// Reads one character at offset 0 of an open value file, as `ss_gpio_get_value`; -1 for a
// negative descriptor or a failed read. Silent: it sits in busy-wait loops whose callers log.
int ss_gpio_get_value_fd(int fd, int *value);
int ss_gpio_close(int fd);
// The value file of an output line opened write-only, kept for repeated level changes;
// negative on failure.
int ss_gpio_open_out(int gpio);
// Writes the level as `ss_gpio_set_value` does, at offset 0 of a kept value file. 0, or -1 for
// a negative descriptor or a write that did not go through whole (silent: the caller logs).
int ss_gpio_set_value_fd(int fd, int value);
// True while a kept value file is still in its place: not removed or replaced since it was
// opened (a line unexported, a simulator that laid out its files anew).
bool ss_gpio_fd_in_place(int fd);
// Has the kernel report the edges `edge` ("falling", "rising", "both", "none") of an input line
// to poll() on its value file, through the line's edge file. 0; -1 when the line has no edge
// file (a line without an interrupt, the simulator's plain files: silent) or the write failed.
int ss_gpio_set_edge(int gpio, const char *edge);
// Whether poll() on an open value file reports the line's edges: a sysfs value file does once
// its edge is set; a plain file never does.
bool ss_gpio_fd_reports_edges(int fd);
// Waits up to `timeout_ms` (0: only looks) for an edge reported on an open value file (poll for
// POLLPRI | POLLERR). 1 an edge came (read the value to take it), 0 none, -1 error.
int ss_gpio_wait_edge(int fd, int timeout_ms);

// The system calls under every helper above, replaceable so that tests make a line fail as a
// device would (a refused write, an unreadable line, no descriptor left). `path` is the full
// path below the device root.
struct gpio_sys {
    int (*open)(const char *path, int flags);
    ssize_t (*pread)(int fd, void *buf, size_t len, off_t offset);
    ssize_t (*pwrite)(int fd, const void *buf, size_t len, off_t offset);
    int (*close)(int fd);
    int (*fstat)(int fd, struct stat *st);
    int (*fstatfs)(int fd, struct statfs *st);
    int (*poll)(struct pollfd *fds, nfds_t n, int timeout_ms);
};
// Installs `sys` (nullptr restores the system calls); before any thread uses a line.
void gpio_sys_install(const gpio_sys *sys);

// Start-up sequence of the lines: export, directions, idle levels. 0, or -1 when any step
// failed (each failure already printed).
int gpio_lines_setup();
