// The file screen: the USB stick, local storage and history lists, file details, copying and
// deleting, and the hand-off of a file to the print engine. Owns `g_ui_file`.
#pragma once
#include "lvgl.h"

struct ui_file_t {
    lv_obj_t *screen;
};
extern ui_file_t g_ui_file;

void setup_scr_screen_File();
