// The queue of time-lapse videos waiting for their upload to the cloud: five slots and one
// worker that hands them one by one to the cloud's transfer thread.
#pragma once
#include <atomic>

#include "files/file_list.h"

// 1 while a video upload runs, 2 when it has just ended, 0 once its progress was reset.
extern std::atomic<int> upload_file_done;

enum upload_state_t {
    UQ_IDLE = 0,
    UQ_PENDING = 1,
    UQ_UPLOADING = 2,
    UQ_DONE = 3,
    UQ_FAILED = 4,
    UQ_CANCELLED = 5,
};

// 0 queued, -1 for a null row or a full queue, -2 when the row's file is already queued.
int upload_queue_push(usb_fileList_t *row);
upload_state_t upload_queue_state_of(const usb_fileList_t *row);
// Slots waiting or uploading.
int upload_queue_pending_count();
int upload_queue_cancel(const usb_fileList_t *row);
void upload_queue_cancel_all();
void upload_queue_cancel_current_uploading();
// Greys a row for its upload and restores it (UI thread, or under `mutex`).
void row_lock_for_upload(usb_fileList_t *row);
void row_unlock_for_upload(usb_fileList_t *row);
