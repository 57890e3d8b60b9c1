// The UI services the start-up, shutdown and timers call, until the display and UI land.
#pragma once
#include "lvgl.h"

// Display port: 0 on success.
int sstar_lv_init();
void sstar_lv_deinit();
int font_manager_init();
void global_ui_create();

int message_box_create(const char *title, const char *info, const char *tips, const char *left,
                       const char *right, lv_event_cb_t left_cb, lv_event_cb_t right_cb,
                       void *left_data, void *right_data);
int error_msgbox_create(const char *title, const char *info, const char *btn_label_left,
                        const char *btn_label_rigt, lv_event_cb_t left_cb, lv_event_cb_t right_cb,
                        int alarm);
// Closes every open box whose info text equals `info`.
void message_box_close_by_info(const char *info);
void light_set_event(lv_event_t *e);
void beep(int us);
void beep_event(int count, int us, int tone);

void ui_topbar_set_temperature(int temp, const char *unit, int heater_working);
void ui_topbar_set_temperature_offline(const char *unit);
void ui_topbar_set_heater_air_state(int heater_working);
void ui_printing_set_preheat_view(int online, const char *text);
void update_heater_temperature(int celsius);
void update_heater_ui();
void previous_print_resume_message_box_create();
