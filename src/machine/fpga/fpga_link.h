// The FPGA exposure link: readiness lines, version query, readiness check with its TE_OK
// gate, reset (direct and on a thread), exposure gate and full-screen patterns, the TE_OK
// monitor thread, and the panel and backlight lines. Owns `fpga_lock` (plain mutex around
// every transaction outside the layer stream), the reset and degraded-mode atomics, and the
// kept value files of the readiness check.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "base/shared_text.h"

// Version text "%02x.%02x", empty until a valid reply came; written by whichever thread holds
// `fpga_lock` for the query, read by the screens and the update check.
extern SharedText<10> fpga_version;
extern std::mutex fpga_lock;
extern std::atomic<int> fpga_reset_pending;
extern std::atomic<int> fpga_reset_active;
extern std::atomic<uint64_t> fpga_reset_release_ms;
extern std::atomic<int> fpga_te_degraded;

// Statistics of one TE_OK sampling run (runs in samples, one sample a millisecond).
struct fpga_teok_stat_t {
    uint32_t samples, ones, zeros, falls, max_run0, max_run1, first, last;
    uint32_t run;  // length of the current run of `last`
};
void fpga_teok_stat_add(fpga_teok_stat_t *s, uint32_t v);
// "UNREADABLE", "STEADY_HIGH", "STEADY_LOW" or "TOGGLING".
const char *fpga_teok_class(const fpga_teok_stat_t *s);

// Version query under `fpga_lock`.
void RequestedVersion();
// Version query; caller holds `fpga_lock`. True when a valid version was stored.
bool fpga_request_version_locked();
// Waits for the TE_OK line to stay 1 for 250 ms (3000 ms at most). True when it did.
bool fpga_wait_teok_stable(const char *tag);
// One readiness check; caller holds `fpga_lock`. 1 ready, 2 ready but TE_OK not stable,
// 0 not ready.
int fpga_check_ready_locked();
// Waits for pending asynchronous resets, then up to `max_attempts` readiness checks.
// 1 ready (possibly degraded), 0 not ready.
int fpga_check_ready(unsigned max_attempts);
// 300 ms reset pulse under `fpga_lock`. 1 done, 0 the reset line could not be written.
int fpga_reset();
// The reset on a detached thread. 1 started, 0 thread not created.
int fpga_reset_async();
// The exposure gate: 1 ready to expose, 0 blocked.
int fpga_prepare_exposure();
// Exposure gate, then the pattern: 0 full black, 1 full white, 2 grid. 1 shown, 0 failed.
int exposure_lcd_control(int type);
// "[ FPGA PINS ] ..." at info level; a line that cannot be read shows 9.
void fpga_log_pins(const char *tag);
// Non-zero: chip select low (selected); 0: high. False (logged) when the line did not move:
// nothing sent under it reaches the FPGA.
[[nodiscard]] bool fpga_send_data_enable(int enable);
// Starts the TE_OK monitor thread (once until stopped).
void fpga_teok_monitor_start();
// Stops and joins it (shutdown).
void fpga_teok_monitor_stop();
// Panel power off: line 17 to 0, line 41 to 1.
void panel_exit();
// Backlight line 40: 1 when `on` is non-zero, else 0.
void backlight_control(int on);

// Reads an FPGA input line through the kept value file `*fd` (opened on first use, reopened
// once on failure, then read through the sysfs path). 0 with `*value`, or -1.
int fpga_line_read(int gpio, int *fd, int *value);
// Drives an FPGA output line (chip select, reset) through its value file kept open from the
// first use on (reopened once when a write fails, then written through the sysfs path), so
// that a process short of descriptors still moves it. Any thread. 0, or -1 (logged).
int fpga_line_write(int gpio, int value);
// TE_OK as the layer cycle reads it during an exposure, through a value file of its own.
// Printing thread. 0 with `*value`, or -1.
int fpga_teok_read(int *value);
// Opens the value files the layer cycle uses at every layer (chip select, reset, the stream's
// BUSY and ERROR, the cycle's TE_OK) at start-up, before anything else can take the
// descriptors. Before any thread uses the lines.
void fpga_lines_open();
// Closes every line descriptor kept by fpga_line_read, fpga_line_write and fpga_teok_read (a
// new device root: tests).
void fpga_lines_forget();
// Waits until no asynchronous reset is pending, 1 ms polls, 3000 ms at most. True when none is.
bool fpga_wait_reset_idle();
// Closes every kept line file (the stream's and the readiness check's BUSY/ERROR, the output
// lines', the layer cycle's TE_OK), so the next use opens them anew, e.g. after the device
// root changed.
void fpga_close_kept_files();
