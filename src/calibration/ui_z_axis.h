// The Z-axis control screen: jog, home and Z offset, and the levelling steps it shows. Its
// setters may be called from the serial receive thread. Owns `g_ui_z_axis` and `Z_axis_timer`.
#pragma once
#include "lvgl.h"

struct ui_z_axis_t {
    lv_obj_t *screen;
};
extern ui_z_axis_t g_ui_z_axis;

void setup_scr_Control();
// The levelling time-out timer, null while none runs.
extern lv_timer_t *Z_axis_timer;

// Any thread.
void ui_zaxis_set_slider_locked(bool locked);
void ui_zaxis_set_location(int h, const char *text);
void ui_zaxis_set_btn_to_top_disabled(bool disabled);
void ui_zaxis_set_btn_to_bottom_disabled(bool disabled);
void ui_zaxis_set_location_min(const char *text);
void ui_zaxis_set_slider_range(int min, int max);
void ui_zaxis_set_offset_label(const char *text);
void ui_zaxis_set_btn_27_disabled(bool disabled);
void ui_zaxis_set_location_enabled(bool enabled);
void ui_zaxis_hide_step_6();
// Deletes `Z_axis_timer` on the UI thread (deferred).
void z_axis_timer_stop();
// UI thread or `mutex` held.
void z_axis_timeout_warning_show();
void ui_zaxis_hide_step_panels();
