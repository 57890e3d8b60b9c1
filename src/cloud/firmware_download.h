// The firmware download of a cloud update: the check for an update, the download overlay on
// the System Update screen, the download thread with its package checks and its hand-over to
// the update manager.
#pragma once
#include <cstdint>

#include "lvgl.h"

struct ota_ctx_t;

// Bits of the download's flag word.
enum : uint32_t {
    DL_FLAG_CANCEL = 0x1,    // cancel requested
    DL_FLAG_DONE = 0x4,      // package unpacked and handed over
    DL_FLAG_VERIFIED = 0x8,  // downloaded and its MD5 matched
};

// Asks the cloud for an update: 0 one is offered, -2 none, another value the check failed.
int drel_ota_update_check();
// 1: starts the download of the offered package (one thread at most; the thread shows the
// overlay). 0: asks a running download to stop and hides the overlay; never waits for the
// thread, which ends on its own.
void drel_ota_show(int show);
void drel_ota_show_download(int start);
// The System Update screen hands itself over: the overlay is built on the top layer, hidden.
void drel_ota_init_update_screen(lv_obj_t *screen);
// The screen is being left: the overlay is deleted.
void drel_ota_deinit_screen();
// An update run starts: the overlay is hidden.
void drel_ota_hide_system_update_shade();
// Re-translates the overlay's title and button; nothing while the overlay does not exist.
void drel_obj_update();
// Click handler of the overlay's Cancel button (user data: the library context): asks the
// download to stop and returns; the download thread hides the overlay.
void drel_ota_cancel(lv_event_t *e);
// The overlay's 200 ms timer (user data: the library context): follows the library's
// progress and passes a cancel on to it.
void download_stop_checker_timer(lv_timer_t *t);
// The download thread (argument: the library context).
void *ota_download_thread(void *arg);

// The download's flag word and whether its thread runs.
uint32_t drel_ota_download_flags();
bool drel_ota_download_running();
// The bar's value (0 to 100).
int drel_ota_download_progress();

// Overlay objects (UI thread or `mutex`); null while the overlay does not exist.
extern lv_obj_t *screen_System_Update_shade;
extern lv_obj_t *screen_System_Update_progress_table;
extern lv_obj_t *ota_title;
extern lv_obj_t *screen_System_Update_progress_bar;
extern lv_obj_t *button_cancel;
extern lv_obj_t *button_label;
extern lv_obj_t *rolling_img;

// The hand-over of an unpacked package, called with `mutex` held: firmware_update (refused, with
// the busy box, while another holds the printer) unless a test installs a recorder.
extern void (*drel_ota_hand_over)(int type);
