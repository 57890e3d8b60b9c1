// The heater screen and the heater state: the air and vat heaters' switch (they are switched
// together), the 5-hour idle auto-off, the preheat flow of a print and the shown temperatures.
// Owns `g_ui_heater`, the idle timer and its count (UI thread or `mutex` held).
#pragma once
#include "lvgl.h"

// Every handle is null while the screen does not exist.
struct ui_heater_t {
    lv_obj_t *screen;
    lv_obj_t *main_cont;
    lv_obj_t *screen_Heater_left_bar;
    lv_obj_t *screen_Heater_imgbtn_back;
    lv_obj_t *main_icon;
    lv_obj_t *right_cont;
    lv_obj_t *screen_Heater_sw;
    lv_obj_t *label_Heatering_Info;
    lv_obj_t *heater_img_printer;
    lv_obj_t *heater_img_vat;
    lv_obj_t *heater_dot_air;
    lv_obj_t *heater_heating_air;
    lv_obj_t *heater_line_air;
    lv_obj_t *heater_label_air_temperature;
    lv_obj_t *heater_dot_vat;
    lv_obj_t *heater_line_vat;
    lv_obj_t *heater_label_vat;
    lv_obj_t *heater_icon_vat;
    lv_obj_t *screen_Heater_label_title;
    lv_obj_t *screen_Heater_orange_block;
};
extern ui_heater_t g_ui_heater;

// Seconds of the idle timer after which the heaters switch off (5 hours).
constexpr int HEATER_IDLE_OFF_TICKS = 18000;
// The idle auto-off timer (1 s), null while none runs; seconds it has counted.
extern lv_timer_t *timer_Heater;
extern int heater_timer_count;
// A print suspended the auto-off; cleared when the heaters are next switched off.
extern bool heater_idle_timeout_suspended;
// The last temperature shown on the heater screen (°C).
extern int g_heater_air_temp_c;

void setup_scr_screen_Heater();
// The heater switch (any thread): true when it took (switching on needs a heater board that
// answers).
bool ui_heater_set(int on);
// The start-up's, once the heater board answers (UI thread): the heaters as the switch has them
// (off at every start: the switch is not among the saved settings), with the idle auto-off for
// heaters on. A heater board that kept heating through a crash or a kill is switched off.
void ui_heater_apply_at_start();
// A print's preheat flow begins (any thread): the idle auto-off is suspended until the heaters
// are next switched off.
void ui_heater_enter_print_preheat_flow();
// A start that ended before its print (any thread): the heaters go back to `was_on`, the switch
// they had before the start, and the idle auto-off runs again for heaters left on.
void ui_heater_leave_print_preheat_flow(bool was_on);
// Any thread: the resin temperature in °C, shown on the heater screen.
void update_heater_temperature(int celsius);
// Refreshes the heater screen's indicators when it exists (UI thread or `mutex` held).
void update_heater_ui();
// The heater screen's handlers.
void screen_Heater_event_handler(lv_event_t *e);
void screen_Heater_imgbtn_2_event_handler(lv_event_t *e);
void screen_Heater_sw_event_handler(lv_event_t *e);
// The printing screen's heater switch (LV_EVENT_VALUE_CHANGED): switches the heaters; a
// refused switch-on shows "heater_error" with the alarm light.
void heater_switch_event_handler(lv_event_t *e);
// The print-options heating box (LV_EVENT_VALUE_CHANGED): `Config.Preheat`, written at once.
void preheat_switch_event_handler(lv_event_t *e);
