// The hand-off of a chosen file to the print engine (`printFilePath`, `g_print_type` and
// `timelapse_open` are set by the caller), with copying a stick file to local storage first.
#pragma once
#include "lvgl.h"

// Set from `Config.first_use` at each hand-off: the print is the first-use test print, whose
// completion page leads through the help pages. Consumed by the completion page.
extern int first_print_test;

// Starts the print of `printFilePath` (UI thread): the printing screen's load starts it.
void print_start();
// The cloud's start (UI thread): as print_start, but a printing screen still shown is closed
// first; a second start while that wait runs is ignored.
void print_start_remote();
// Decides where the print reads `printFilePath` from and, for a stick file, copies it to local
// storage first; then the printing screen is loaded (UI thread).
void print_prepare();
// "Print" of a detail popup; the user data is the row (usb_fileList *).
void usb_event_print(lv_event_t *e);

// The busy overlay of the file screen ("prepare_print", a spinner), built hidden on `screen`.
extern lv_obj_t *cont_file_updata;
void file_updata_overlay_create(lv_obj_t *screen);
