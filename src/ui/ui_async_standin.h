// Cross-thread UI requests the board replies raise, as stand-ins until the message-box and
// notice screens land: each logs one line and shows nothing.
#pragma once
#include "lvgl.h"

void ui_async_error_box(const char *title, const char *info, const char *btn_label_left,
                        const char *btn_label_right, lv_event_cb_t left_cb, lv_event_cb_t right_cb,
                        int alarm);
void ui_async_show_foreign_notice();
void ui_async_show_high_fail_risk();
void ui_async_status_bar_opa(int opacity);
void overpressure_error_msgbox();
