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

// The binding state from the cloud, callable from any thread: bound (1) with the user's name,
// or not bound (0); the success pop-up after a binding; the notice that another user already
// bound the printer.
void ui_remote_set_connected(int bound, const char *user);
void ui_remote_show_success(const char *user);
void ui_remote_show_notice(const char *user);
