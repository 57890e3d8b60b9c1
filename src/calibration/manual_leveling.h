// The manual levelling wizard with its four-sensor pressure evaluation. Owns
// `manual_leveling`.
#pragma once
#include "lvgl.h"

struct ui_manual_leveling_t {
    lv_obj_t *screen;
    lv_obj_t *main_cont;
};
extern ui_manual_leveling_t manual_leveling;

void manual_leveling_ui_create();
// Any thread: the sensors' detection is done.
void ui_manual_leveling_detect_done_shade();
