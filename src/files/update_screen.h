// The System Update screen and the update check: versions, the USB and online update buttons,
// the one-time update offer and the progress of an installing update. Owns `g_ui_update`,
// `update_state`, the check thread's flags and the setters' model `s_update` (print-state lock,
// taken inside `mutex`, held only for copies).
#pragma once
#include <atomic>

#include "lvgl.h"

struct ui_update_t {
    lv_obj_t *screen;  // screen_System_Update
    lv_obj_t *screen_System_Update_cont_1;
    lv_obj_t *screen_System_Update_imgbtn_2;
    lv_obj_t *screen_System_Update_imgbtn_1;
    lv_obj_t *screen_System_Update_cont_2;
    lv_obj_t *screen_System_Update_btn_1;
    lv_obj_t *screen_System_Update_img_usb_tip;
    lv_obj_t *screen_System_Update_label_1;
    lv_obj_t *screen_System_Update_label_2;
    lv_obj_t *screen_System_Update_btn_2;
    lv_obj_t *screen_System_Update_img_ota_tip;
    lv_obj_t *screen_System_Update_label_3;
    lv_obj_t *screen_System_Update_label_4;
    lv_obj_t *screen_System_Update_label_5;
    lv_obj_t *screen_System_Update_label_6;
    lv_obj_t *screen_System_Updating_cont;
    lv_obj_t *screen_System_Updating_cont_logo;
    lv_obj_t *screen_System_Update_bar_1;
};
extern ui_update_t g_ui_update;

// What the last check found: 1 the stick holds a newer version, 2 the cloud offers an update,
// 4 the cloud check failed. Written by the check thread, read on the UI thread.
enum {
    UPDATE_STATE_USB_NEWER = 1,
    UPDATE_STATE_OTA_NEWER = 2,
    UPDATE_STATE_OTA_FAILED = 4,
};
extern std::atomic<int> update_state;

void setup_scr_screen_System_Update();
void events_init_screen_System_Update();
// Starts one update check (detached thread).
void start_thread_update_checker();
// One check, then another for every request that came in meanwhile; returns at once when a
// check is already running (that one runs again).
void *update_check_thread(void *arg);
// The one-at-a-time rule of the check with the check given: runs `check`, and once more while
// requests came in during it; a call while another is running only marks its request.
void update_check_run(void (*check)());
// UI thread: the markers from `update_state` and the once-per-run offer.
void update_check_result_impl();

// Button handlers: a USB update run, the online download (user data 1: this screen is loaded
// first).
void usb_update_start_event_handler(lv_event_t *e);
void ota_start_update_event_handler(lv_event_t *e);

// Any thread: store into the model first, then change the widget when it exists.
// Progress in percent, clamped to 0..100.
void ui_update_set_progress(int percent);
// Label 1..6 of the screen shows `text` (63 characters); other numbers are ignored.
void ui_update_set_label(int idx, const char *text);
void ui_update_show_screen(bool show);
// The full-screen updating overlay.
void ui_update_show_updating_box(bool show);

// Tests: forgets the offer shown, the setters' model and `update_state`.
void update_screen_reset();
