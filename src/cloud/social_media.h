// The social media page. Owns `g_ui_social_media`.
#pragma once
#include "lvgl.h"

struct ui_social_media_t {
    lv_obj_t *screen;
};
extern ui_social_media_t g_ui_social_media;

void setup_scr_screen_Social_Media();
// Binds the screen's own handlers (its wiring entry point forwards here).
void ui_social_media_register();
// Binds the home page's Social Media tile (home page wiring).
void ui_social_media_entry_register();
