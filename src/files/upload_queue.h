// The queue of time-lapse videos waiting for their upload to the cloud: five slots and one
// worker that hands them one by one to the cloud's transfer thread. Owns the slots and their
// lock `g_lock` (never held while `mutex` is taken), the worker, `upload_path` and
// `upload_file_done`.
#pragma once
#include <atomic>
#include <cstdint>

#include "files/file_list.h"

// 1 while a video upload runs, 2 when it has just ended, 0 once its progress was reset.
extern std::atomic<int> upload_file_done;
// The video being uploaded (logical path); read and written under the queue's lock.
extern char upload_path[1024];

enum upload_state_t {
    UQ_IDLE = 0,
    UQ_PENDING = 1,
    UQ_UPLOADING = 2,
    UQ_DONE = 3,
    UQ_FAILED = 4,
    UQ_CANCELLED = 5,
};

constexpr int UPLOAD_QUEUE_SLOTS = 5;

// One slot, and the copy of it a transfer is handed. A slot is keyed by its video's path, never
// by a row (rows die with the file screen); `gen` is new for every push, so the late end of a
// cancelled transfer cannot touch the next task of the same slot.
struct upload_task_t {
    upload_state_t state;
    uint32_t gen;
    int slot;
    char path[1024];  // logical path of the video
};

// 0 queued, -1 for a null row or a full queue, -2 when the row's file is already queued.
int upload_queue_push(usb_fileList_t *row);
upload_state_t upload_queue_state_of(const usb_fileList_t *row);
// Slots waiting or uploading.
int upload_queue_pending_count();
int upload_queue_cancel(const usb_fileList_t *row);
void upload_queue_cancel_all();
void upload_queue_cancel_current_uploading();
// Wakes the worker.
void upload_queue_signal_task_done();
// The end of a transfer: its slot becomes UQ_DONE (`ok`) or UQ_FAILED, only while that slot
// still holds the same task uploading; then the worker is woken. Any thread.
void upload_queue_task_end(const upload_task_t *task, bool ok);
// True while the slot of `task` still holds that task uploading (not cancelled meanwhile).
bool upload_queue_task_running(const upload_task_t *task);

// Greys a row for its upload and restores it (UI thread, or under `mutex`). Nothing for a null
// row or one whose widgets are gone.
void row_lock_for_upload(usb_fileList_t *row);
void row_unlock_for_upload(usb_fileList_t *row);
// The listed row of a video, or null (UI thread, or under `mutex`).
usb_fileList_t *upload_row_find(const char *path);

// Who carries the videos: `start` hands a task over (the transfer owns `task`, frees it with
// delete, and ends with upload_queue_task_end; 0 when it was started), `stop` asks the running
// transfer to abort and returns at once. By default the cloud's `video_upload_thread` and
// `drel_ota_upload_stop`; tests install a scripted transfer, nullptr restores the default.
struct upload_transfer_t {
    int (*start)(upload_task_t *task);
    void (*stop)();
};
void upload_queue_transfer_install(const upload_transfer_t *transfer);

// Waits until every slot is free; false when `timeout_ms` passed first.
bool upload_queue_wait_idle(unsigned timeout_ms);
// Stops and joins the worker (shutdown, tests); slots still queued stay, and the next push starts
// a new worker.
void upload_queue_stop();
