// The cloud's side of a time-lapse video upload from the file screen: the "OK" and cancel
// handlers of the file screen's questions, the transfer thread the upload queue starts, and the
// abort of a running transfer.
#pragma once
#include "lvgl.h"

// "OK" of the upload question: queues the row (user data, usb_fileList *) and greys it.
void video_upload_event_handler(lv_event_t *e);
// "Yes" of the cancel question: cancels the row's upload (user data, usb_fileList *), restores
// the row, and loads the home page when leaving the file screen waited for the answer.
void video_upload_cancel_event_handler(lv_event_t *e);
// "Yes" of the question asked while only a transfer still runs: cancels that upload.
void video_upload_cancel_current_event_handler(lv_event_t *e);
// The transfer of one queued video; `arg` is the queue slot. Sets the slot's final state under
// the queue's lock while it is still uploading, then wakes the queue's worker.
void *video_upload_thread(void *arg);
// Asks the running transfer to stop.
void drel_ota_upload_stop();
