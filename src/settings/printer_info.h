// The printer information screen. Owns `g_ui_printer_info`.
#pragma once
#include "lvgl.h"

struct ui_printer_info_t {
    lv_obj_t *screen;
};
extern ui_printer_info_t g_ui_printer_info;

void setup_scr_screen_Printer_Info();
