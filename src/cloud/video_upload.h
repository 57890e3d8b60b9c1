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
// "Yes" of the question asked while only a transfer still runs: cancels that upload, then the
// same leave as above.
void video_upload_cancel_current_event_handler(lv_event_t *e);
// "Yes" of the question asked when leaving the file screen with uploads queued: cancels all of
// them, then the same leave as above.
void video_upload_cancel_all_event_handler(lv_event_t *e);
// The transfer of one queued video; `arg` is the task (upload_task_t *, upload_queue.h), owned
// and deleted by the thread. Ends with upload_queue_task_end, which keeps a cancel that came
// first.
void *video_upload_thread(void *arg);
// Asks the running transfer to stop.
void drel_ota_upload_stop();
