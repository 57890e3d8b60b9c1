// The vat cleaning screen. Owns `g_ui_vat_cleaning`.
#pragma once
#include "lvgl.h"

struct ui_vat_cleaning_t {
    lv_obj_t *screen;
};
extern ui_vat_cleaning_t g_ui_vat_cleaning;

void setup_scr_screen_Vat_Cleaning();
// Binds the home page's Vat Cleaning tile (home page wiring).
void ui_vat_cleaning_entry_register();
