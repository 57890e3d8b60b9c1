// The notices around a print: the high failure risk box, the foreign-object and chamber
// temperature-drop notices while it runs, the strain-sensor error's stop button, and the
// resin-dripping countdown after it. The boxes this unit closes again are remembered by the
// slot they opened in, so a language change in between cannot strand them. Owns `g_dripbox`
// and `temperature_drop_timer` (UI thread or `mutex` held).
#pragma once
#include "lvgl.h"

// The dripping overlay; all zero while it does not exist.
struct ui_drip_box_t {
    lv_obj_t *shade, *box, *title, *info, *time;
    lv_timer_t *timer;  // the 1 s countdown, paused between countdowns
    int cnt;            // seconds since the countdown started
};
extern ui_drip_box_t g_dripbox;
// Seconds the platform stays down while the resin drips off.
constexpr int DRIPPING_SECONDS = 300;
// Height the platform lifts to after the countdown (mm, absolute).
constexpr float DRIPPING_LIFT_MM = 314.0f;

// The chamber temperature check (every 5 minutes), null while none runs.
extern lv_timer_t *temperature_drop_timer;
constexpr uint32_t TEMPERATURE_CHECK_MS = 300000;
// Whether a chamber at `now_c` after a start at `start_c` (°C) warrants the warning: the chamber
// at or below 15 °C and at least 8 °C colder than at the start; NaN never warns.
bool temperature_drop_warns(float start_c, float now_c);

// UI thread or `mutex` held. The check warns only while a print is under way; the risk box
// offers Ignore and Stop Printing only then, else it only tells, with an OK.
void temperature_check_timer_create();
void print_high_fail_risk_msgbox_create();
void print_high_fail_risk_msgbox_destroy();
void foreign_notice_create();
void foreign_notice_destroy();
void dripping_timer_show_start();
void resin_dripping_notice_create();
// The strain-sensor error box's Stop Printing button.
void pressure_sensor_error_btn_event(lv_event_t *e);

// The buttons of the notices.
void high_fail_risk_stop_event_handler(lv_event_t *e);
void high_fail_risk_ignore_event_handler(lv_event_t *e);
void screen_Printing_btn_40_event_handler(lv_event_t *e);  // foreign object, Ignore
void printing_ignore_event_handel(lv_event_t *e);          // temperature drop, Ignore
void dripping_skip_event_handler(lv_event_t *e);

// Starts a worker thread (joined at shutdown) running `fn`: 0, or the error. The thread seam of the
// foreign-object Ignore (replaced by tests).
extern int (*foreign_ignore_thread_spawn)(void *(*fn)(void *));

// The end of a print closes every question that would act on it: pause, stop, the parameter
// panel with its editors and the temperature-drop warning (the risk and foreign-object boxes
// have their own closing), and the pressure-sensor box keeps only its OK. UI thread or `mutex`
// held; the second form from any thread.
void print_questions_close();
void ui_async_close_print_questions();

// Any thread: the same under the UI access rule.
void ui_async_show_foreign_notice();
void ui_async_close_foreign_notice();
void ui_async_show_high_fail_risk();
void ui_async_show_resin_dripping_notice();
