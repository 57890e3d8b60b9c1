// The system settings screen and its panels. Owns `g_ui_system`.
#pragma once
#include "lvgl.h"

struct ui_system_t {
    lv_obj_t *screen;
};
extern ui_system_t g_ui_system;

void setup_scr_screen_System();
