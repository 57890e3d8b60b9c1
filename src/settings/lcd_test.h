// The LCD test and first-start guide screen. Owns `g_ui_lcdtest`.
#pragma once
#include "lvgl.h"

struct ui_lcdtest_t {
    lv_obj_t *screen;
};
extern ui_lcdtest_t g_ui_lcdtest;

void setup_scr_screen_1();
