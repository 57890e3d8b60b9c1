// The Language screen's widget record and text refresh, as stand-ins until the settings
// screens land: only the language buttons the translation service styles and binds.
#pragma once
#include "lvgl.h"

struct ui_language_t {
    lv_obj_t *btn_10, *btn_10_label;
    lv_obj_t *btn_9, *btn_9_label;
    lv_obj_t *btn_8, *btn_8_label;
    lv_obj_t *btn_7, *btn_7_label;
    lv_obj_t *btn_6, *btn_6_label;
    lv_obj_t *btn_5, *btn_5_label;
    lv_obj_t *btn_4, *btn_4_label;
    lv_obj_t *btn_3, *btn_3_label;
    lv_obj_t *btn_2, *btn_2_label;
    lv_obj_t *btn_1, *btn_1_label;
};
extern ui_language_t g_ui_language;

// Re-translates the Language screen's labels; nothing while the screen does not exist.
void screen_language_text_update();
