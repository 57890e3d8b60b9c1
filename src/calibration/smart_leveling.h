// The automatic levelling check. Owns `smart_leveling`.
#pragma once
#include "lvgl.h"

struct ui_smart_leveling_t {
    lv_obj_t *screen;
    lv_obj_t *main_shade;
    lv_obj_t *deteting_page;
};
extern ui_smart_leveling_t smart_leveling;

void smart_leveling_screen_create();
// UI thread or `mutex` held: the board started detecting.
void smart_leveling_ui_detecting_start();
