// Process-wide values owned by the start-up and main loop.
#pragma once
#include <atomic>
#include <cstdint>
#include <pthread.h>

// Exit request (0 or 1), set by the SIGINT/SIGTERM handler, read by every long-lived loop.
extern std::atomic<int> G_ThreadExitFlag;
// File named by --print / -p, empty when none.
extern char g_test_print_file[256];
// The program's firmware version text.
extern char lvgl_version[20];
extern int light_state;
extern int fan_state;
// Seconds since the heater board last answered (under temperature_mutex).
extern int heater_online;
extern std::atomic<bool> heater_alive;
extern float vat_is_valid;
extern int vat_offline_cnt;
extern bool vat_online;
extern std::atomic<int> resume_print_show;
extern std::atomic<int> start_up_done;
extern char temperature_static_text[32];
extern const char *temperature_Unit;

// Guards heater_online.
extern pthread_mutex_t temperature_mutex;
// Recursive; the print-file readers and the USB scan.
extern pthread_mutex_t reader_mutex;

// Monotonic milliseconds as u32, 0 replaced by 1 so that 0 can mean "never".
uint32_t Main_GetTime0();
// The network-connected flag kept by the supervision thread.
bool net_connected();

// Build identity (generated at build time).
const char *git_commit();
const char *git_branch();
const char *git_build_time();
