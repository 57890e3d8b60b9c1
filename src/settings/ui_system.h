// The system settings screen and its panels. Owns `g_ui_system`.
#pragma once
#include "lvgl.h"

struct ui_system_t {
    lv_obj_t *screen;
    lv_obj_t *label_printer_name_val;  // the printer name's value
    lv_obj_t *switch_timelapse;        // the time-lapse switch
    lv_obj_t *label_timelapse_state;   // "ON" / "OFF" beside it
};
extern ui_system_t g_ui_system;

void setup_scr_screen_System();
