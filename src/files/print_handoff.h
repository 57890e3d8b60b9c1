// The hand-off of a chosen file to the print engine (`printFilePath` and `g_print_type` are set
// by the caller; the start itself decides the time-lapse), with copying a stick file to local
// storage first.
#pragma once
#include <cstdint>

#include "lvgl.h"

// Set at each hand-off: 1 only for the first-use guide's own test print (print_start_guide_test),
// whose completion page leads through the guide's help pages; any other print, during the guide
// too, is an ordinary one. Consumed by the completion page, or by the home page's return after a
// stop or a failure.
extern int first_print_test;

// Starts the print of `printFilePath` (UI thread): the printing screen's load starts it.
void print_start();
// The same for the first-use guide's test print, which it marks as the guide's.
void print_start_guide_test();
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
// Shows the overlay above the list (the rows are built after it) or hides it.
void file_updata_overlay_show(bool on);

// Where a stick file is copied before it is printed (`g_print_type` 2); the folder is emptied
// before every copy.
constexpr const char PRINT_COPY_DIR[] = "/mnt/printpath";                 // logical path
constexpr const char PRINT_COPY_FILE[] = "/mnt/printpath/printfile.vxm";  // logical path
// A stick file larger than this is printed straight from the stick.
constexpr long long PRINT_COPY_MAX_SIZE = 0x60000000LL;
// Free space a local copy must leave on "/mnt".
constexpr unsigned long long PRINT_COPY_MARGIN = 104857600ULL;

// Start-up: the local copy of a stick print and its part file, left by a print or a copy the
// program did not finish (a resume reads the stick again), are removed: up to 1.5 GB.
void print_handoff_remove_leftovers();

// The pending `uiload_timer` of the local copy, null while none is armed.
extern lv_timer_t *ui_timer;
// The cloud start's wait for the old printing screen, null while none waits.
extern lv_timer_t *s_remote_print_enter_timer;

// The camera-error box's buttons: the camera test, or printing without a time-lapse.
void check_camera_event_handler(lv_event_t *e);
void goto_print_event_handler(lv_event_t *e);
// Restores the top bar and loads the printing screen once the local copy has ended.
void uiload_timer(lv_timer_t *t);
// The local copy of `printFilePath` into PRINT_COPY_FILE (a thread; `arg` unused).
void *USBFileList_ThreadUDiskPrintfileCopyToLocal(void *arg);
// True while that copy thread runs.
bool print_local_copy_running();

// Seams for the tests: the free-space reader (storage_read), the camera check
// (camera_is_valid) and the start of the local-copy thread (0 started, else an error number).
extern int (*print_handoff_storage_read)(const char *mnt_path, uint64_t *total, uint64_t *used,
                                         uint64_t *avail);
extern int (*print_handoff_camera_valid)();
extern int (*print_local_copy_start)();
