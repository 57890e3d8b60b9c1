/*
 * Gives the process-wide status values and the two mutexes static storage, initialised before main
 * runs, and derives a millisecond clock.
 */
#include "core/app_globals.h"

#include "base/clock.h"

std::atomic<int> G_ThreadExitFlag{0};
char g_test_print_file[256];
char lvgl_version[20];
int light_state;
int fan_state;
int heater_online;
std::atomic<bool> heater_alive{false};
float vat_is_valid = -30.0f;
int vat_offline_cnt;
bool vat_online;
std::atomic<int> resume_print_show{0};
std::atomic<int> start_up_done{0};
char temperature_static_text[32];
const char *temperature_Unit = "°C";
pthread_mutex_t temperature_mutex = PTHREAD_MUTEX_INITIALIZER;
pthread_mutex_t reader_mutex = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;

uint32_t Main_GetTime0() {
    // The cast keeps the low 32 bits, so the count wraps after about 49.7 days.
    uint32_t ms = uint32_t(mono_ns() / 1'000'000ull);
    return ms == 0 ? 1 : ms;
}
