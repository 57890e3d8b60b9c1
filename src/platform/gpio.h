// Sysfs GPIO lines: the `ss_gpio_` helpers and the lines the program uses. Each helper opens
// and closes its file per call, except the value descriptor kept by `ss_gpio_open` for polling.
// Owns no state; results are 0 for success and negative on failure (system error printed).
#pragma once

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

// Start-up sequence of the lines: export, directions, idle levels. 0, or -1 when any step
// failed (each failure already printed).
int gpio_lines_setup();
