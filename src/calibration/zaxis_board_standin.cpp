// Stand-ins of the Z-axis and levelling screen setters: remember, log at debug, show nothing.
#include "calibration/zaxis_board_standin.h"

#include <atomic>

#include "base/log.h"

// Gives the board replies a set of setters to call and shows nothing on the screen.
// ui_zaxis_set_location logs the height and keeps it for ui_zaxis_last_location. The other setters
// do nothing, except the time-out warning, which is logged.
lv_timer_t *Z_axis_timer;
int set_location_ignore_query;

namespace {
// Stays -1 until the first location arrives; atomic, so the setter and the reader may run on
// different threads.
std::atomic<int> g_last_location{-1};
}

void ui_zaxis_set_slider_locked(bool) {}
void ui_zaxis_set_location(int h, const char *text) {
    g_last_location = h;
    log_printf_lvl(LOG_LEVEL_DEBUG, "[ zaxis ] location %d (%s)\n", h, text ? text : "");
}
void ui_zaxis_set_btn_to_top_disabled(bool) {}
void ui_zaxis_set_btn_to_bottom_disabled(bool) {}
void ui_zaxis_set_location_min(const char *) {}
void ui_zaxis_set_slider_range(int, int) {}
void ui_zaxis_set_offset_label(const char *) {}
void ui_zaxis_set_btn_27_disabled(bool) {}
void ui_zaxis_set_location_enabled(bool) {}
void ui_zaxis_hide_step_6() {}
void ui_manual_leveling_detect_done_shade() {}
void smart_leveling_ui_detecting_start() {}
void z_axis_timeout_warning_show() {
    log_printf_lvl(LOG_LEVEL_WARN, "[ zaxis ] levelling time-out warning\n");
}
int ui_zaxis_last_location() {
    return g_last_location.load();
}
