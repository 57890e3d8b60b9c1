// Cross-thread UI services the print engine calls, as stand-ins until the UI services land:
// the print-time counter runs as a real 1000 ms timer (it feeds the live estimate), the
// refresh-timer stop deletes the engine's timer, the boxes and notices log one line.
#pragma once
#include "lvgl.h"

void ui_async_print_time_timer_start();
void ui_async_print_time_timer_pause();
void ui_async_print_time_timer_resume();
void ui_async_print_time_timer_stop();
// Stops the print's 5 s screen refresh (`ui_print_update_timer`).
void ui_async_ui_update_timer_stop();
void ui_async_set_standby_preview_img(int kind);
void ui_async_close_foreign_notice();
void ui_async_message_box(const char *title, const char *info, const char *tips, const char *left,
                          const char *right, lv_event_cb_t left_cb, lv_event_cb_t right_cb);
// Top-bar opacity; caller holds `mutex`.
void status_bar_opa(int opacity);
