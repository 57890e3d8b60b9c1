// The System Update screen and the update check: versions, the USB and online update buttons,
// the one-time update offer and the progress of an installing update. Owns `g_ui_update`,
// `update_state` and the setters' model.
#pragma once
#include "lvgl.h"

struct ui_update_t {
    lv_obj_t *screen;
};
extern ui_update_t g_ui_update;

// What the last check found: 1 the stick holds a newer version, 2 the cloud offers an update,
// 4 the cloud check failed.
extern int update_state;

void setup_scr_screen_System_Update();
// Starts one update check (detached thread).
void start_thread_update_checker();
void *update_check_thread(void *arg);

// Any thread: store into the model first, then change the widget when it exists.
// Progress in percent, clamped to 0..100.
void ui_update_set_progress(int percent);
// Label 1..6 of the screen shows `text` (63 characters); other numbers are ignored.
void ui_update_set_label(int idx, const char *text);
void ui_update_show_screen(bool show);
// The full-screen updating overlay.
void ui_update_show_updating_box(bool show);
