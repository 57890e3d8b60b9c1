// The engineering test screen. Owns `g_ui_test`.
#pragma once
#include "lvgl.h"

struct ui_test_t {
    lv_obj_t *screen;
};
extern ui_test_t g_ui_test;

void setup_scr_screen_test();
