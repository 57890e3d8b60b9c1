// The remote control and binding screen: the device QR code the phone app scans to bind the
// printer, whether and to whom it is bound, the unbind button, and the app download codes;
// the first-use page with the same codes; and the binding setters the cloud calls. Owns
// `g_ui_remote_control`, the bound user's name and the kind of the pending result box.
#pragma once
#include "lvgl.h"

struct ui_remote_control_t {
    lv_obj_t *screen;
    lv_obj_t *main_bg_cont;
    lv_obj_t *left_bar;
    lv_obj_t *imgbtn_back;
    lv_obj_t *imgbtn_main_icon;
    lv_obj_t *orange_block;
    lv_obj_t *device_qrcode;
    lv_obj_t *label_device_qrcode;
    lv_obj_t *lable_title;
    lv_obj_t *screen_Remote_Control_label_info;
    lv_obj_t *screen_Remote_Control_qrcode_table;  // the app download box
    lv_obj_t *screen_Remote_Control_disconnect_btn;
    lv_obj_t *connect_mask;
    lv_obj_t *connect_mask_label_user;
};
extern ui_remote_control_t g_ui_remote_control;

// Where the two app download codes lead.
extern const char *const Android_url;
extern const char *const IOS_url;

// Builds the screen (registry builder) and starts its network check.
void setup_scr_screen_Remote_Control();
// Forgets the screen's objects (its delete event does this too).
void screen_remote_control_destroy();
// The network check (2000 ms): while the screen exists and its notice was not shown, a network
// found down shows the notice once, turns the screen to the unbound look and ends the timer.
void Remote_Control_flush(lv_timer_t *timer);

// The first-use remote-control page of the first-start wizard, as a full-screen child of
// `parent` (the active screen when `parent` is NULL or not valid).
void First_Use_RemoteControl_ui(lv_obj_t *parent);

// The binding state from the cloud, callable from any thread: bound (1) with the user's name,
// or not bound (0); the success pop-up after a binding; the notice that another user already
// bound the printer. Each stores its values first, so they hold for the screen built next;
// the boxes show on whatever screen is active.
void ui_remote_set_connected(int bound, const char *user);
void ui_remote_show_success(const char *user);
void ui_remote_show_notice(const char *user);
