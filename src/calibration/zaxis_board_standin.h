// The Z-axis and levelling screen setters the board replies call, as stand-ins until those
// screens land: they keep the last values for inspection and show nothing.
#pragma once
#include "lvgl.h"

extern lv_timer_t *Z_axis_timer;
extern int set_location_ignore_query;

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
void ui_manual_leveling_detect_done_shade();
void smart_leveling_ui_detecting_start();
void z_axis_timeout_warning_show();
// Last location shown (stand-in only).
int ui_zaxis_last_location();
