// The factory panel's own state beside the shared factory_test.h: the display and Z-cycle
// globals, the round-count rule, the mask-file check, the Wi-Fi signal reader the panel's worker
// calls, and the readers of the two factory files on an open stream (for tests and fuzzing).
// UI thread unless noted.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

#include "lvgl.h"

extern lv_timer_t *factorytest_timer;  // the 500 ms display timer, null while closed
extern lv_timer_t *test_timer;         // the Z cycle's timer, null while no cycle runs
extern int z_test_block_rounds;        // 1..999, kept across openings
extern uint32_t test_cnt;              // Z rounds done
extern uint8_t test_step;              // Z leg
extern bool z_test_running;

// The round count after one press of minus (`up` false) or plus: a short click steps by 1, a
// long-press repeat by 5; the result stays within 1..999.
int z_test_rounds_step(int rounds, bool up, bool repeat);

// The heights of the Z cycle (mm, absolute).
constexpr float Z_TEST_LOW_MM = 1.0f;
constexpr float Z_TEST_HIGH_MM = 310.0f;

// Whether a mask file of `size` bytes fits the FPGA's mask area (not empty, not past the flash).
bool fpga_mask_file_size_ok(int64_t size);
// The mask file on the stick (logical path), "" when no stick is mounted or it is too long.
const char *factory_mask_path(char *buf, size_t len);

// What the panel's signal worker calls to measure the Wi-Fi signal into `signal_val`
// (start-up wiring; without it the worker only logs). Any thread.
void factory_panel_set_signal_reader(int (*reader)());

// The heater target range an ini's `heat_work_temp` is clamped to (°C).
constexpr int FACTORY_HEAT_TARGET_MIN_C = 20;
constexpr int FACTORY_HEAT_TARGET_MAX_C = 60;

// The factory ini's lines from `f` into `check_status` (the work of `test_ini_parse` once the
// file is open, without closing it). Any thread.
void factory_ini_read(FILE *f);
// The result file's lines from `f` into `check_status` (adds bits).
void factorytest_record_read(FILE *f);
// The 27 result lines as the result file holds them.
std::string factorytest_record_text();
// The limits a panel opening without an ini sets.
void factory_limits_default();

// Logical paths of the two files.
constexpr const char FACTORY_RECORD_PATH[] = "/customer/factory_test.dat";  // logical path
constexpr const char FACTORY_INI_FORMAT[] =
    "/vendor/udisk_%s/factorytest/vexmora_q9x_factory.ini";  // logical path
