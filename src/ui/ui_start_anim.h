// The boot screen: the background, the logo and a looping frame animation, shown first; one
// second after it is loaded it hands over, once, to the home page or, while the first-use
// guide is under way, to the Language screen. Owns `g_ui_start_anim` and its switch timer.
// UI thread.
#pragma once
#include "lvgl.h"

struct ui_start_anim_t {
    lv_obj_t *screen_2;
    lv_obj_t *screen_2_animimg_1;
};
extern ui_start_anim_t g_ui_start_anim;

void setup_scr_screen_2();
void events_init_screen_2();
// Loaded: starts the switch timer; deleted: clears the record.
void screen_2_event_handler(lv_event_t *e);
void screen_2_destroy();
// The boot switch (first run of the 1000 ms timer).
void start_ui_timer_cb(lv_timer_t *t);
