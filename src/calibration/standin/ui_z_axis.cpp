// Stand-in: an empty titled screen; the setters log the location and keep nothing.
#include "calibration/ui_z_axis.h"

#include "base/log.h"
#include "ui/titled_screen.h"

// Backs the Z-axis page's functions without moving a plate: the setters with empty bodies drop
// their arguments, while the location and the time-out warning go to the log. Stopping the timer
// is the exception and does real work on the shared Z_axis_timer.
ui_z_axis_t g_ui_z_axis;

void setup_scr_Control() {
    ui_titled_screen(g_ui_z_axis, "Z-Axis_Control");
}

lv_timer_t *Z_axis_timer;

void ui_zaxis_set_slider_locked(bool) {}
void ui_zaxis_set_location(int h, const char *text) {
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
void z_axis_timer_stop() {
    if (!Z_axis_timer) return;
    lv_async_call(
        [](void *) {
            // Checked again here because two stop requests can be queued before the first runs;
            // the second then finds null.
            if (Z_axis_timer) lv_timer_del(Z_axis_timer);
            Z_axis_timer = nullptr;
        },
        nullptr);
}
void z_axis_timeout_warning_show() {
    log_printf_lvl(LOG_LEVEL_WARN, "[ zaxis ] levelling time-out warning\n");
}
void ui_zaxis_hide_step_panels() {}
