// The firmware download of a cloud update: the check for an update, the download overlay on
// the System Update screen and its hand-over to the update manager.
#pragma once
#include "lvgl.h"

// Asks the cloud for an update: 0 one is offered, -2 none, another value the check failed.
int drel_ota_update_check();
// Shows the download overlay and starts (1) the download.
void drel_ota_show_download(int start);
// The System Update screen hands itself over: the overlay is added to it, hidden.
void drel_ota_init_update_screen(lv_obj_t *screen);
// The screen is being left: the overlay is deleted.
void drel_ota_deinit_screen();
// An update run starts: the overlay is hidden.
void drel_ota_hide_system_update_shade();
// Re-translates the overlay's title and button; nothing while the overlay does not exist.
void drel_obj_update();
