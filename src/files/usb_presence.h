// Where the UI follows the USB stick: the file screen's presence timer and its three-shot wait
// for a stick, the look-ups of a list's source, and the home page's USB button with its
// insertion animation. Owns `file_usb_state` and the timers. UI thread (`mutex` held).
#pragma once
#include "lvgl.h"

// The file screen's presence state: 1 waiting for a source, 2 list shown.
extern int file_usb_state;

// 0 when the logical folder has an entry (other than "." and "..") whose name contains "sd",
// -1 otherwise or when it cannot be opened (logged).
int USBFileList_GetFileListInit(const char *folder);
// 0 when the source of the list kind `u_type` is present: for the stick a mounted stick (its
// block device and its mount folder), for the other lists an entry in local storage; else -1.
int usb_get_fileList_init();
// New string (free() it): for the stick list the mount folder's name under "/vendor"
// ("udisk_<dev>"), empty when none is mounted; empty for the other lists; NULL when "/vendor"
// or local storage cannot be opened.
char *usb_fileList_path();
// New string (free() it) with the logical folder's first entry other than "." and "..", empty
// when there is none; NULL when it cannot be opened.
char *usb_fileList_path_(const char *folder);

// File screen load start: runs the presence timer at once, every 1000 ms after; for the stick
// list without a stick also the three-shot wait.
void usb_presence_enter();
// File screen unload start: deletes both timers (asynchronously) and goes back to waiting.
void usb_presence_leave();
void ui_event_usb_init_timer(lv_timer_t *t);
void usb_init_loading_timer_cb(lv_timer_t *t);

// The home page's USB button: the button, its picture and its label. The page calls this when
// it builds them, and binds `homepage_usb_init` to its screen.
void homepage_usb_bind(lv_obj_t *btn, lv_obj_t *img, lv_obj_t *label);
// Home page load start (state from "/dev", 1000 ms timer) and unload start (timer deleted).
void homepage_usb_init(lv_event_t *e);
void homepage_usb_init_event(lv_timer_t *t);
void anim_ready_cb(lv_anim_t *a);
