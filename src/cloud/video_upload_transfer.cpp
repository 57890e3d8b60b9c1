// The transfer of one queued time-lapse video to the cloud and the row's progress bar. Every
// transfer is a job with its own stop record, listed while it runs, so a cancel reaches it
// wherever it is (waiting for the one upload at a time, asking for the URL, in the PUT) and
// never reaches another video's transfer.
#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "base/clock.h"
#include "base/dev_path.h"
#include "base/log.h"
#include "base/thread_name.h"
#include "base/worker_threads.h"
#include "cloud/cloud_app.h"
#include "cloud/ota/ota.h"  // ota_transfer_t
#include "cloud/video_upload.h"
#include "core/ui_thread.h"
#include "files/upload_queue.h"

std::atomic<int> g_upload_progress{0};

namespace {
struct video_job_t {
    upload_task_t task;
    ota_transfer_t xfer;              // its stop ends this transfer only
    std::atomic<bool> running{true};  // until the cloud call returned
};

// Threads of this unit still running; counted by their creator, so a thread handed over but
// not yet scheduled counts too.
std::mutex s_live_lock;
std::condition_variable s_live_cv;
int s_live = 0;  // under s_live_lock

void live_add() {
    std::lock_guard<std::mutex> lk(s_live_lock);
    s_live++;
}

void live_done() {
    {
        std::lock_guard<std::mutex> lk(s_live_lock);
        s_live--;
    }
    s_live_cv.notify_all();
}

std::mutex s_jobs_lock;
std::vector<std::shared_ptr<video_job_t>> s_jobs;  // under s_jobs_lock

// Stops the listed jobs the queue no longer has uploading. s_jobs_lock held.
void stop_cancelled_locked() {
    for (const auto &job : s_jobs)
        if (!upload_queue_task_running(&job->task)) job->xfer.stop = true;
}

void job_add(const std::shared_ptr<video_job_t> &job) {
    std::lock_guard<std::mutex> lk(s_jobs_lock);
    s_jobs.push_back(job);
    // A cancel that came before the job was listed found nothing to stop.
    stop_cancelled_locked();
}

void job_remove(const std::shared_ptr<video_job_t> &job) {
    std::lock_guard<std::mutex> lk(s_jobs_lock);
    s_jobs.erase(std::remove(s_jobs.begin(), s_jobs.end(), job), s_jobs.end());
}

lv_obj_t *valid(lv_obj_t *o) {
    return o && lv_obj_is_valid(o) ? o : nullptr;
}

// The row's looks, found again by path each time (the file screen may have been rebuilt).
void video_upload_ui_begin_impl(const char *path) {
    ui_dispatch([path] {
        usb_fileList_t *row = upload_row_find(path);
        if (row && valid(row->slider)) row_lock_for_upload(row);
    });
}

void video_upload_ui_end_impl(const char *path) {
    ui_dispatch([path] {
        usb_fileList_t *row = upload_row_find(path);
        if (row && valid(row->slider)) row_unlock_for_upload(row);
    });
}

void upload_progress_apply_impl(const char *path, int percent) {
    ui_dispatch([path, percent] {
        usb_fileList_t *row = upload_row_find(path);
        if (lv_obj_t *bar = row ? valid(row->slider) : nullptr)
            lv_bar_set_value(bar, percent, LV_ANIM_ON);
    });
}

bool upload_video(const std::shared_ptr<video_job_t> &job) {
    const char *path = job->task.path;
    if (!path[0]) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ VIDEO UPLOAD ] empty path, abort\n");
        return false;
    }
    int print_id = 0;
    char ext[16] = "";
    if (!video_print_id_from_name(path, &print_id, ext)) {
        log_printf_lvl(LOG_LEVEL_ERROR,
                       "[ VIDEO UPLOAD ] cannot parse print_id from name, abort: %s\n", path);
        return false;
    }
    if (print_id < VIDEO_PRINT_ID_MIN || print_id > VIDEO_PRINT_ID_MAX)
        log_printf_lvl(LOG_LEVEL_WARN,
                       "[ VIDEO UPLOAD ] print_id=%d out of range (legacy name?), upload anyway: "
                       "%s\n",
                       print_id, path);
    log_printf_lvl(LOG_LEVEL_INFO, "[ VIDEO UPLOAD ] start: path=%s, print_id=%d, ext=%s\n", path,
                   print_id, ext);
    auto *handed = new std::shared_ptr<video_job_t>(job);
    live_add();
    if (worker_thread_start("video upload progress", upload_progress_thread, handed) != 0) {
        live_done();
        delete handed;
        log_printf_lvl(LOG_LEVEL_WARN, "[ VIDEO UPLOAD ] progress thread not started\n");
    }
    int ret = drel_ota_video_upload(path, print_id, &job->xfer);
    if (ret == 0) {
        log_printf_lvl(LOG_LEVEL_INFO, "[ VIDEO UPLOAD ] success: %s\n", path);
        return true;
    }
    log_printf_lvl(LOG_LEVEL_ERROR, "[ VIDEO UPLOAD ] failed: %s (print_id=%d)\n", path, print_id);
    return false;
}
}  // namespace

void drel_ota_upload_stop() {
    std::lock_guard<std::mutex> lk(s_jobs_lock);
    stop_cancelled_locked();
}

void *upload_progress_thread(void *arg) {
    thread_name_set("upload-progress");
    std::unique_ptr<std::shared_ptr<video_job_t>> handed(
        static_cast<std::shared_ptr<video_job_t> *>(arg));
    if (!handed) {
        live_done();
        return nullptr;
    }
    std::shared_ptr<video_job_t> job = *handed;
    const char *path = job->task.path;
    g_upload_progress = 0;
    upload_progress_apply_impl(path, 0);
    // This transfer's own progress: a cancelled one may still be stopping while the next runs.
    while (job->running.load()) {
        int percent = std::clamp(job->xfer.progress.load(), 0, 100);
        g_upload_progress = percent;
        upload_progress_apply_impl(path, percent);
        log_printf_lvl(LOG_LEVEL_TRACE, "[ VIDEO UPLOAD ] progress %d%%\n", percent);
        sleep_ms(200);
    }
    sleep_ms(100);
    g_upload_progress = 0;
    upload_progress_apply_impl(path, 0);
    // Only the end of this upload is reset; a next one may already have begun.
    int ended = 2;
    upload_file_done.compare_exchange_strong(ended, 0);
    log_printf_lvl(LOG_LEVEL_DEBUG, "[ VIDEO UPLOAD ] progress thread exit\n");
    job.reset();
    handed.reset();
    live_done();
    return nullptr;
}

int video_upload_start(upload_task_t *task) {
    live_add();
    int rc = worker_thread_start("video upload", video_upload_thread, task);
    if (rc != 0) live_done();
    return rc;
}

bool video_upload_wait_idle(unsigned timeout_ms) {
    std::unique_lock<std::mutex> lk(s_live_lock);
    return s_live_cv.wait_for(lk, std::chrono::milliseconds(timeout_ms),
                              [] { return s_live == 0; });
}

void *video_upload_thread(void *arg) {
    thread_name_set("video-upload");
    std::unique_ptr<upload_task_t> task(static_cast<upload_task_t *>(arg));
    if (!task) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ VIDEO UPLOAD ] invalid task (task=%p)\n", arg);
        live_done();
        return nullptr;
    }
    auto job = std::make_shared<video_job_t>();
    job->task = *task;
    job_add(job);
    video_upload_ui_begin_impl(job->task.path);
    bool ok = upload_video(job);
    job->running = false;
    job_remove(job);
    video_upload_ui_end_impl(job->task.path);
    // The queue sets `upload_file_done` (it also ends a cancelled video before its thread).
    upload_queue_signal_task_done();
    // Keeps a cancel that came first; wakes the queue's worker again.
    upload_queue_task_end(task.get(), ok);
    task.reset();
    job.reset();
    live_done();
    return nullptr;
}
