// The notices around a print: the high failure risk box, the foreign-object and chamber
// temperature-drop notices while it runs, the strain-sensor error's stop button, and the
// resin-dripping countdown after it.
#pragma once
#include "lvgl.h"

// UI thread or `mutex` held.
void temperature_check_timer_create();
void print_high_fail_risk_msgbox_create();
void print_high_fail_risk_msgbox_destroy();
void foreign_notice_create();
void foreign_notice_destroy();
void dripping_timer_show_start();
void resin_dripping_notice_create();
// The strain-sensor error box's Stop Printing button.
void pressure_sensor_error_btn_event(lv_event_t *e);

// Any thread: the same under the UI access rule.
void ui_async_show_foreign_notice();
void ui_async_close_foreign_notice();
void ui_async_show_high_fail_risk();
void ui_async_show_resin_dripping_notice();
