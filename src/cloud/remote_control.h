// The remote control and binding screen. Owns `g_ui_remote_control`.
#pragma once
#include "lvgl.h"

struct ui_remote_control_t {
    lv_obj_t *screen;
};
extern ui_remote_control_t g_ui_remote_control;

void setup_scr_screen_Remote_Control();

// The first-use remote-control page of the first-start wizard, as a full-screen child of
// `parent` (the active screen when `parent` is NULL or not valid).
void First_Use_RemoteControl_ui(lv_obj_t *parent);
