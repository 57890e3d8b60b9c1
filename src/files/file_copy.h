// The user's copies between the USB stick and local storage on the file screen: free-space
// check, confirm and overwrite questions, the copy thread with a progress bar per row, pause
// while a cancel question is open, and per-row cancel.
#pragma once
#include <atomic>

#include "lvgl.h"

// Row index of the row being copied, -1 while no copy runs.
extern std::atomic<int> copy_active_index;

// The copy button of the selection mode.
void usb_event_copy(lv_event_t *e);
// A row's cancel button; the user data is the row (usb_fileList *).
void usb_event_copy_btn(lv_event_t *e);
