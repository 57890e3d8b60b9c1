// The heater screen and the heater state: the chamber heater's switch, the preheat flow of a
// print and the shown temperatures. Owns `g_ui_heater`.
#pragma once
#include "lvgl.h"

struct ui_heater_t {
    lv_obj_t *screen;
};
extern ui_heater_t g_ui_heater;

void setup_scr_screen_Heater();
// The heater switch (any thread): true when it took (switching on needs a heater board that
// answers).
bool ui_heater_set(int on);
// A print's preheat flow begins.
void ui_heater_enter_print_preheat_flow();
// The shown temperature and the heater views (UI thread).
void update_heater_temperature(int celsius);
void update_heater_ui();
// The printing screen's heater switch (LV_EVENT_VALUE_CHANGED): switches the heaters; a
// refused switch-on shows "heater_error" with the alarm light.
void heater_switch_event_handler(lv_event_t *e);
// The print-options heating box (LV_EVENT_VALUE_CHANGED): `Config.Preheat`, written at once.
void preheat_switch_event_handler(lv_event_t *e);
