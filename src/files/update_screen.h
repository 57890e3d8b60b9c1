// The System Update screen and the update check: versions, the update button and the
// progress of an installing update. Owns `g_ui_update`.
#pragma once
#include "lvgl.h"

struct ui_update_t {
    lv_obj_t *screen;
};
extern ui_update_t g_ui_update;

void setup_scr_screen_System_Update();
// Any thread: the progress of an installing update in percent.
void ui_update_set_progress(int percent);
// Starts one update check.
void start_thread_update_checker();
