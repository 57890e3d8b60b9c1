// The Language screen and the naming step of the first start; its ten buttons are the
// language switch's `g_ui_language`. Owns `g_ui_language_screen`.
#pragma once
#include "lvgl.h"

struct ui_language_screen_t {
    lv_obj_t *screen;
};
extern ui_language_screen_t g_ui_language_screen;

void setup_scr_screen_Language();
// Re-translates the Language screen's labels; nothing while the screen does not exist.
void screen_language_text_update();
