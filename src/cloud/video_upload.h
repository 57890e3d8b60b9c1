// The cloud's side of a time-lapse video upload from the file screen: the "OK" and cancel
// handlers of the file screen's questions, the transfer thread the upload queue starts, and the
// abort of a running transfer.
#pragma once
#include <atomic>

#include "lvgl.h"

struct upload_task_t;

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
// first. Started only through video_upload_start.
void *video_upload_thread(void *arg);
// Starts video_upload_thread detached for `task` (handed over when it started): 0, or the
// thread-creation error.
int video_upload_start(upload_task_t *task);
// Waits until no transfer or progress thread of this unit runs; false when `timeout_ms` of real
// time passed first (shutdown, tests).
bool video_upload_wait_idle(unsigned timeout_ms);
// Stops every video transfer whose task the queue no longer has uploading (it was cancelled),
// wherever it is: waiting for its turn, asking for the URL, or in the PUT. Returns at once.
void drel_ota_upload_stop();
// The row's bar while a transfer runs: 0, then the cloud's progress every 200 ms until the
// transfer ends, then back to 0 (`arg`: the job, handed over by video_upload_thread).
void *upload_progress_thread(void *arg);

// The percentage shown in the uploading row's bar.
extern std::atomic<int> g_upload_progress;

// The print id of a time-lapse video's name: the number between the last '_' and the
// following '.', and the extension after it (at most 15 characters). False when either is
// missing; `ext` holds at least 16 bytes.
bool video_print_id_from_name(const char *path, int *print_id, char *ext);
// Print ids the cloud hands out.
constexpr int VIDEO_PRINT_ID_MIN = 1000000000;
constexpr int VIDEO_PRINT_ID_MAX = 1999999999;
