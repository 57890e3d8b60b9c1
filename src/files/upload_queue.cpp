// The upload queue: five slots under `g_lock`, one worker that hands the oldest waiting video to
// the transfer and waits for its end, the cancels, and the greyed look of a queued row. Rows are
// found by their video's path under `mutex` whenever the queue touches them.
#include "files/upload_queue.h"

#include <pthread.h>
#include <time.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/log.h"
#include "base/thread_name.h"
#include "cloud/video_upload.h"  // video_upload_start, drel_ota_upload_stop
#include "core/ui_thread.h"
#include "ui/msgbox.h"  // ui_upload_failed_msgbox_show

// Uploads run one at a time on a worker thread that the first push starts. A push fills an idle
// slot; the worker marks it as uploading, hands a copy to the transfer and sleeps until
// `upload_queue_task_end` or a cancel changes the slot's state, then has the row unlocked and
// frees the slot. Slot number and `gen` together identify a task, so a late report from an old
// transfer cannot end the slot's next task. `g_lock` guards the slots and is released around calls
// into the transfer and the UI.
std::atomic<int> upload_file_done{0};
char upload_path[1024];

namespace {
// Plain pthread objects: the worker may still wait on them while the process exits.
pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
// The worker is the one thread that waits here, so a signal is enough to reach it. Pushes, cancels
// and task ends share it, which is why the worker tests its condition again after each wake-up.
pthread_cond_t g_cond = PTHREAD_COND_INITIALIZER;       // the worker's wake-up
pthread_cond_t g_idle_cond = PTHREAD_COND_INITIALIZER;  // a slot became free
upload_task_t g_tasks[UPLOAD_QUEUE_SLOTS];
uint32_t g_next_gen = 1;
bool g_worker_running = false;
bool g_worker_stop = false;
pthread_t g_worker;

const upload_transfer_t k_cloud_transfer = {video_upload_start, drel_ota_upload_stop};
std::atomic<const upload_transfer_t *> g_transfer{&k_cloud_transfer};

void clear_slot(int i) {
    // The number survives the clearing. A late report then still matches `gen` but finds the slot
    // idle and is ignored; once the slot is reused, the number differs.
    uint32_t gen = g_tasks[i].gen;
    g_tasks[i] = upload_task_t{};
    g_tasks[i].gen = gen;
    g_tasks[i].slot = i;
    // Broadcast, as several callers may be in `upload_queue_wait_idle`.
    pthread_cond_broadcast(&g_idle_cond);
}

// The slot holding `path` in any state but UQ_IDLE, or -1. `g_lock` held.
int slot_of(const char *path) {
    for (int i = 0; i < UPLOAD_QUEUE_SLOTS; i++)
        if (g_tasks[i].state != UQ_IDLE && strcmp(g_tasks[i].path, path) == 0) return i;
    return -1;
}

// Goes by slot number: with slots 1 and 3 in the given state it returns 1. `g_lock` held.
int first_in(upload_state_t state) {
    for (int i = 0; i < UPLOAD_QUEUE_SLOTS; i++)
        if (g_tasks[i].state == state) return i;
    return -1;
}

// UQ_PENDING is dropped at once; UQ_UPLOADING becomes UQ_CANCELLED for the worker to clear.
// True when a running transfer must be told to stop. `g_lock` held.
bool cancel_slot(int i) {
    if (g_tasks[i].state == UQ_PENDING) {
        log_printf_lvl(LOG_LEVEL_INFO, "[ upload ] dropped from queue: %s\n", g_tasks[i].path);
        clear_slot(i);
        return false;
    }
    if (g_tasks[i].state == UQ_UPLOADING) {
        log_printf_lvl(LOG_LEVEL_INFO, "[ upload ] cancel running upload: %s\n", g_tasks[i].path);
        // The slot stays taken until the worker has dealt with the row, so a new push of the same
        // video gets -2 until then.
        g_tasks[i].state = UQ_CANCELLED;
        return true;
    }
    return false;
}

// Called without `g_lock`, because the transfer may take that lock itself when it reports its end.
void stop_transfers(int n) {
    const upload_transfer_t *t = g_transfer.load();
    for (int k = 0; k < n; k++)
        if (t->stop) t->stop();
}

void unlock_row_of(const char *path) {
    ui_dispatch([path] { row_unlock_for_upload(upload_row_find(path)); });
}

// One task from UQ_UPLOADING to its end. `g_lock` held on entry and on return.
void run_task(int i) {
    // A private copy, as the slot may be changed by others as soon as the lock is released.
    upload_task_t task = g_tasks[i];
    snprintf(upload_path, sizeof upload_path, "%s", task.path);
    // 1 while a transfer is under way, 2 after its end, whether it succeeded, failed or was
    // cancelled.
    upload_file_done = 1;
    pthread_mutex_unlock(&g_lock);

    // The transfer gets its own heap copy. When `start` returns nonzero the copy still belongs to
    // this function and is deleted below.
    auto *handed = new upload_task_t(task);
    int rc = g_transfer.load()->start(handed);
    pthread_mutex_lock(&g_lock);
    if (rc != 0) {
        delete handed;
        log_printf_lvl(LOG_LEVEL_ERROR, "[ upload ] transfer thread not started (%d): %s\n", rc,
                       task.path);
        // A cancel may have come in while the lock was open. It is kept as a cancel, so the user
        // gets no failure box for it.
        if (g_tasks[i].gen == task.gen && g_tasks[i].state == UQ_UPLOADING)
            g_tasks[i].state = UQ_FAILED;
    }
    // If the transfer ended before the lock was taken again, the state has already changed and the
    // loop does not wait at all.
    while (!g_worker_stop && g_tasks[i].gen == task.gen && g_tasks[i].state == UQ_UPLOADING)
        pthread_cond_wait(&g_cond, &g_lock);
    if (g_tasks[i].gen != task.gen || g_tasks[i].state == UQ_UPLOADING) return;  // stopping
    upload_state_t end = g_tasks[i].state;
    pthread_mutex_unlock(&g_lock);

    upload_file_done = 2;
    unlock_row_of(task.path);
    if (end == UQ_FAILED) {
        ui_dispatch([] { ui_upload_failed_msgbox_show(); });
        log_printf_lvl(LOG_LEVEL_ERROR, "[ upload ] failed: %s\n", task.path);
    } else {
        log_printf_lvl(LOG_LEVEL_INFO, "[ upload ] %s: %s\n", end == UQ_DONE ? "done" : "cancelled",
                       task.path);
    }

    pthread_mutex_lock(&g_lock);
    if (g_tasks[i].gen == task.gen) clear_slot(i);
}

void *worker(void *) {
    thread_name_set("upload-queue");
    pthread_mutex_lock(&g_lock);
    for (;;) {
        int i;
        // With the stop flag set, `i` may be left without a value, so the stop test has to stand
        // before its first use.
        while (!g_worker_stop && (i = first_in(UQ_PENDING)) < 0)
            pthread_cond_wait(&g_cond, &g_lock);
        if (g_worker_stop) break;
        // Set under the same lock that found the slot, so a cancel sees the task either as pending
        // or as running.
        g_tasks[i].state = UQ_UPLOADING;
        log_printf_lvl(LOG_LEVEL_INFO, "[ upload ] start slot %d: %s\n", i, g_tasks[i].path);
        run_task(i);
        if (g_worker_stop) break;
    }
    pthread_mutex_unlock(&g_lock);
    return nullptr;
}

lv_obj_t *valid(lv_obj_t *o) {
    return o && lv_obj_is_valid(o) ? o : nullptr;
}
}  // namespace

int upload_queue_push(usb_fileList_t *row) {
    if (!row || !row->filePath[0]) return -1;
    pthread_mutex_lock(&g_lock);
    // The worker starts with the first push and then stays until `upload_queue_stop`.
    if (!g_worker_running) {
        g_worker_stop = false;
        int rc = pthread_create(&g_worker, nullptr, worker, nullptr);
        if (rc != 0) {
            pthread_mutex_unlock(&g_lock);
            log_printf_lvl(LOG_LEVEL_ERROR, "[ upload ] worker not started (%d)\n", rc);
            return -1;
        }
        g_worker_running = true;
    }
    int rc = -1;
    // -2 means the video already has a slot, even one just being cancelled; -1 covers a missing
    // path, a full queue and a worker that did not start.
    if (slot_of(row->filePath) >= 0) {
        rc = -2;
    } else if (int i = first_in(UQ_IDLE); i >= 0) {
        upload_task_t &t = g_tasks[i];
        t.state = UQ_PENDING;
        t.gen = g_next_gen++;
        t.slot = i;
        snprintf(t.path, sizeof t.path, "%s", row->filePath);
        pthread_cond_signal(&g_cond);
        rc = 0;
    }
    pthread_mutex_unlock(&g_lock);
    return rc;
}

upload_state_t upload_queue_state_of(const usb_fileList_t *row) {
    if (!row) return UQ_IDLE;
    pthread_mutex_lock(&g_lock);
    int i = slot_of(row->filePath);
    upload_state_t s = i >= 0 ? g_tasks[i].state : UQ_IDLE;
    pthread_mutex_unlock(&g_lock);
    return s;
}

int upload_queue_pending_count() {
    pthread_mutex_lock(&g_lock);
    int n = 0;
    // Ended and cancelled tasks still waiting to be cleared are not counted, so 0 here does not
    // yet mean that every slot is free.
    for (const upload_task_t &t : g_tasks) n += t.state == UQ_PENDING || t.state == UQ_UPLOADING;
    pthread_mutex_unlock(&g_lock);
    return n;
}

int upload_queue_cancel(const usb_fileList_t *row) {
    if (!row) return -1;
    pthread_mutex_lock(&g_lock);
    int i = slot_of(row->filePath);
    int rc = -1;
    bool stop = false;
    if (i >= 0 && (g_tasks[i].state == UQ_PENDING || g_tasks[i].state == UQ_UPLOADING)) {
        stop = cancel_slot(i);
        rc = 0;
    }
    pthread_cond_signal(&g_cond);
    pthread_mutex_unlock(&g_lock);
    // The transfer's own lock may be held while it reports its end: asked outside `g_lock`.
    stop_transfers(stop ? 1 : 0);
    return rc;
}

void upload_queue_cancel_all() {
    pthread_mutex_lock(&g_lock);
    int stops = 0;
    // `cancel_slot` is true only for a running task: two pending and one running give a single
    // stop.
    for (int i = 0; i < UPLOAD_QUEUE_SLOTS; i++) stops += cancel_slot(i);
    pthread_cond_signal(&g_cond);
    pthread_mutex_unlock(&g_lock);
    stop_transfers(stops);
}

void upload_queue_cancel_current_uploading() {
    pthread_mutex_lock(&g_lock);
    int i = first_in(UQ_UPLOADING);
    bool stop = i >= 0 && cancel_slot(i);
    pthread_cond_signal(&g_cond);
    pthread_mutex_unlock(&g_lock);
    stop_transfers(stop ? 1 : 0);
}

// Changes no state: the worker wakes, tests its condition and sleeps on if nothing has happened.
void upload_queue_signal_task_done() {
    pthread_mutex_lock(&g_lock);
    pthread_cond_signal(&g_cond);
    pthread_mutex_unlock(&g_lock);
}

void upload_queue_task_end(const upload_task_t *task, bool ok) {
    if (!task || task->slot < 0 || task->slot >= UPLOAD_QUEUE_SLOTS) return;
    pthread_mutex_lock(&g_lock);
    upload_task_t &t = g_tasks[task->slot];
    // If slot 2 was cancelled as number 7 and reused as number 8, a report carrying 7 changes
    // nothing.
    if (t.gen == task->gen && t.state == UQ_UPLOADING) {
        t.state = ok ? UQ_DONE : UQ_FAILED;
    } else {
        log_printf_lvl(LOG_LEVEL_INFO, "[ upload ] late end of %s ignored\n", task->path);
    }
    pthread_cond_signal(&g_cond);
    pthread_mutex_unlock(&g_lock);
}

// Turns false as soon as the task is cancelled, ended or replaced in its slot.
bool upload_queue_task_running(const upload_task_t *task) {
    if (!task || task->slot < 0 || task->slot >= UPLOAD_QUEUE_SLOTS) return false;
    pthread_mutex_lock(&g_lock);
    const upload_task_t &t = g_tasks[task->slot];
    bool running = t.gen == task->gen && t.state == UQ_UPLOADING;
    pthread_mutex_unlock(&g_lock);
    return running;
}

// Null brings back the cloud transfer. Only the pointer is kept, so the struct must outlive its
// use.
void upload_queue_transfer_install(const upload_transfer_t *transfer) {
    g_transfer = transfer ? transfer : &k_cloud_transfer;
}

bool upload_queue_wait_idle(unsigned timeout_ms) {
    timespec until{};
    // The timed wait takes an absolute time, measured on this clock for a condition variable with
    // default attributes.
    clock_gettime(CLOCK_REALTIME, &until);
    until.tv_sec += time_t(timeout_ms / 1000);
    until.tv_nsec += long(timeout_ms % 1000) * 1000000L;
    // The nanoseconds must stay below one second. 2500 ms from a clock at .7 s adds 2 s and gives
    // 1,200,000,000 ns, which becomes one more second and 200,000,000 ns.
    if (until.tv_nsec >= 1000000000L) {
        until.tv_sec++;
        until.tv_nsec -= 1000000000L;
    }
    pthread_mutex_lock(&g_lock);
    auto busy = [] {
        for (const upload_task_t &t : g_tasks)
            if (t.state != UQ_IDLE) return true;
        return false;
    };
    int rc = 0;
    while (busy() && rc != ETIMEDOUT) rc = pthread_cond_timedwait(&g_idle_cond, &g_lock, &until);
    // Tested again, since the last slot may have become free just as the time ran out.
    bool idle = !busy();
    pthread_mutex_unlock(&g_lock);
    return idle;
}

void upload_queue_stop() {
    pthread_mutex_lock(&g_lock);
    if (!g_worker_running) {
        pthread_mutex_unlock(&g_lock);
        return;
    }
    g_worker_stop = true;
    pthread_cond_broadcast(&g_cond);
    pthread_mutex_unlock(&g_lock);
    // Joined without the lock, which the worker needs in order to wake up and leave.
    pthread_join(g_worker, nullptr);
    pthread_mutex_lock(&g_lock);
    // Reset only after the join, so a later push starts a fresh worker.
    g_worker_running = false;
    g_worker_stop = false;
    pthread_mutex_unlock(&g_lock);
}

// Row 0 is not searched, and both the current count and the array size limit the loop.
usb_fileList_t *upload_row_find(const char *path) {
    if (!path || !path[0]) return nullptr;
    for (int i = 1; i < usb_num && i < USB_LIST_ROWS; i++) {
        usb_fileList_t &row = usbList_array[i];
        if (valid(row.obj) && strcmp(row.filePath, path) == 0) return &row;
    }
    return nullptr;
}

void row_lock_for_upload(usb_fileList_t *row) {
    if (!row || !valid(row->obj)) return;
    lv_obj_clear_flag(row->obj, LV_OBJ_FLAG_CLICKABLE);
    lv_obj_add_state(row->obj, LV_STATE_DISABLED);
    if (lv_obj_t *icon = valid(row->icon)) lv_obj_add_state(icon, LV_STATE_CHECKED);
    if (lv_obj_t *btn = valid(row->close_btn)) lv_obj_clear_flag(btn, LV_OBJ_FLAG_HIDDEN);
    if (lv_obj_t *type = valid(row->type_lbl)) lv_obj_add_flag(type, LV_OBJ_FLAG_HIDDEN);
    if (lv_obj_t *bar = valid(row->slider))
        lv_obj_set_style_bg_img_opa(bar, 150, LV_PART_INDICATOR | LV_STATE_DEFAULT);
}

// Takes back what `row_lock_for_upload` changed and also sets the bar to 0. A null row is
// accepted, so the result of `upload_row_find` can be passed on even when the list no longer shows
// the video.
void row_unlock_for_upload(usb_fileList_t *row) {
    if (!row || !valid(row->obj)) return;
    lv_obj_add_flag(row->obj, LV_OBJ_FLAG_CLICKABLE);
    lv_obj_clear_state(row->obj, LV_STATE_DISABLED);
    if (lv_obj_t *icon = valid(row->icon)) lv_obj_clear_state(icon, LV_STATE_CHECKED);
    if (lv_obj_t *btn = valid(row->close_btn)) lv_obj_add_flag(btn, LV_OBJ_FLAG_HIDDEN);
    if (lv_obj_t *type = valid(row->type_lbl)) lv_obj_clear_flag(type, LV_OBJ_FLAG_HIDDEN);
    if (lv_obj_t *bar = valid(row->slider)) {
        lv_obj_set_style_bg_img_opa(bar, 0, LV_PART_INDICATOR | LV_STATE_DEFAULT);
        lv_bar_set_value(bar, 0, LV_ANIM_OFF);
    }
}
