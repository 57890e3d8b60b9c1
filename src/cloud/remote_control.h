// The remote control and binding screen. Owns `g_ui_remote_control`.
#pragma once
#include "lvgl.h"

struct ui_remote_control_t {
    lv_obj_t *screen;
};
extern ui_remote_control_t g_ui_remote_control;

void setup_scr_screen_Remote_Control();
