// Cross-thread UI calls (see the header). A box request is filled into its slot and copied
// back out while `mutex` is held, so a concurrent caller cannot refill the slot between one
// call's fill and its display; the print-state lock guards the slot itself. The jobs handed to
// the UI thread stay owned here (under the UI access rule) until they run or the UI goes; jobs
// handed over while another thread holds `mutex` wait in their own queue (own lock, never held
// while waiting for `mutex`) for the one worker that takes the lock for them.
#include "ui/ui_async.h"

#include <pthread.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <mutex>
#include <vector>

#include "base/thread_name.h"
#include "base/worker_threads.h"
#include "core/print_state.h"
#include "core/ui_thread.h"
#include "machine/print/print_job.h"  // ui_print_update_timer
#include "machine/print/print_time.h"
#include "machine/print/standby.h"  // standby_preview_img
#include "ui/msgbox.h"
#include "ui/topbar.h"
#include "ui/ui_pictures.h"  // g_preview_img_dsc, Tremmix_preview

lv_timer_t *print_time_counter;

namespace {
msgbox_slot_t s_msgbox_slot;
msgbox_slot_t s_errbox_slot;
int s_standby_preview_kind;
// Jobs handed to the toolkit and not yet run; UI access rule.
std::vector<std::unique_ptr<ui_job_t>> s_jobs;

struct StateLock {
    StateLock() { print_state_lock(); }
    ~StateLock() { print_state_unlock(); }
};

void copy_text(char *dst, size_t size, const char *src) {
    snprintf(dst, size, "%s", src ? src : "");
}

const char *or_null(const char *s) {
    return s[0] ? s : nullptr;
}

msgbox_slot_t fill(msgbox_slot_t &slot, const char *title, const char *info, const char *tips,
                   const char *left, const char *right, lv_event_cb_t left_cb,
                   lv_event_cb_t right_cb, int alarm) {
    StateLock g;
    copy_text(slot.title, sizeof slot.title, title);
    copy_text(slot.info, sizeof slot.info, info);
    copy_text(slot.tips, sizeof slot.tips, tips);
    copy_text(slot.btn_left, sizeof slot.btn_left, left);
    copy_text(slot.btn_right, sizeof slot.btn_right, right);
    slot.left_cb = left_cb;
    slot.right_cb = right_cb;
    slot.alarm = alarm;
    return slot;
}

// Each call the toolkit makes runs the oldest job not yet run: calls due in the same pass run
// newest first, the jobs in the order they were handed over.
void job_run_cb(void *) {
    if (s_jobs.empty()) return;  // dropped meanwhile
    std::unique_ptr<ui_job_t> job = std::move(s_jobs.front());
    s_jobs.erase(s_jobs.begin());
    job->run();
}

// Under the UI access rule: `job` to the toolkit's next pass; false (the job left in `job`)
// when it cannot be queued.
bool queue_job(std::unique_ptr<ui_job_t> &job) {
    if (ui_is_down()) return false;
    ui_job_t *raw = job.get();
    s_jobs.push_back(std::move(job));
    if (lv_async_call(job_run_cb, raw) == LV_RES_OK) return true;
    job = std::move(s_jobs.back());
    s_jobs.pop_back();
    return false;
}

// Jobs handed over while `mutex` was held elsewhere, oldest first, and whether the worker that
// waits for the lock to queue them runs.
std::mutex s_waiting_m;
std::deque<std::unique_ptr<ui_job_t>> s_waiting;
bool s_waiter;

// With `mutex` held: queues every waiting job in order, until none is left (then the waiter's
// work is over). Those that cannot be queued go to `gone`, destroyed outside the lock.
void queue_waiting(std::vector<std::unique_ptr<ui_job_t>> &gone) {
    for (;;) {
        std::unique_ptr<ui_job_t> job;
        {
            std::lock_guard<std::mutex> lk(s_waiting_m);
            if (s_waiting.empty()) {
                s_waiter = false;
                return;
            }
            job = std::move(s_waiting.front());
            s_waiting.pop_front();
        }
        if (!queue_job(job)) gone.push_back(std::move(job));
    }
}

void *waiter_thread(void *) {
    thread_name_set("ui-handover");
    std::vector<std::unique_ptr<ui_job_t>> gone;
    pthread_mutex_lock(&mutex);
    queue_waiting(gone);
    ui_unlock();
    return nullptr;
}

struct FnJob final : ui_job_t {
    explicit FnJob(std::function<void()> f) : fn(std::move(f)) {}
    void run() override { fn(); }
    std::function<void()> fn;
};

}  // namespace

bool ui_async_job(std::unique_ptr<ui_job_t> job) {
    if (!job || ui_is_down()) return false;
    bool queued = false, waiting = false;
    {
        std::unique_lock<std::mutex> lk(s_waiting_m);
        if (s_waiter) {
            // Behind those already waiting for the lock.
            s_waiting.push_back(std::move(job));
            return true;
        }
        if (lv_is_on_ui_thread()) {
            lk.unlock();
            queued = queue_job(job);
        } else if (pthread_mutex_trylock(&mutex) == 0) {
            lk.unlock();
            queued = queue_job(job);
            ui_unlock();
        } else {
            s_waiting.push_back(std::move(job));
            s_waiter = waiting = true;
        }
    }
    if (waiting && worker_thread_start("ui hand-over", waiter_thread) != 0) {
        // No worker (the program is exiting): the jobs are queued here, waiting for the lock.
        std::vector<std::unique_ptr<ui_job_t>> gone;
        pthread_mutex_lock(&mutex);
        queue_waiting(gone);
        ui_unlock();
    }
    // Not queued: destroyed here, outside the UI lock.
    return queued || waiting;
}

void ui_dispatch_nowait(std::function<void()> fn) {
    if (lv_is_on_ui_thread()) {
        if (!ui_is_down()) fn();
        return;
    }
    {
        std::unique_lock<std::mutex> lk(s_waiting_m);
        if (!s_waiter && pthread_mutex_trylock(&mutex) == 0) {
            lk.unlock();
            if (!ui_is_down()) fn();
            ui_unlock();
            return;
        }
    }
    ui_async_job(std::make_unique<FnJob>(std::move(fn)));
}

void ui_async_jobs_drop() {
    std::vector<std::unique_ptr<ui_job_t>> gone;
    gone.swap(s_jobs);
    for (const std::unique_ptr<ui_job_t> &j : gone) lv_async_call_cancel(job_run_cb, j.get());
}

void ui_async_message_box(const char *title, const char *info, const char *tips,
                          const char *btn_left, const char *btn_right, lv_event_cb_t left_cb,
                          lv_event_cb_t right_cb) {
    ui_dispatch([&] {
        msgbox_slot_t a =
            fill(s_msgbox_slot, title, info, tips, btn_left, btn_right, left_cb, right_cb, 0);
        message_box_create(or_null(a.title), or_null(a.info), or_null(a.tips), or_null(a.btn_left),
                           or_null(a.btn_right), a.left_cb, a.right_cb, nullptr, nullptr);
    });
}

void ui_async_message_box_single_btn(const char *title, const char *info, const char *btn_label,
                                     lv_event_cb_t btn_cb) {
    ui_async_message_box(title, info, nullptr, btn_label, nullptr, btn_cb, nullptr);
}

namespace {
// Under the UI access rule: the error box through its request slot; its slot, or -1.
int error_box_now(const char *title, const char *info, const char *btn_label_left,
                  const char *btn_label_right, lv_event_cb_t left_cb, lv_event_cb_t right_cb,
                  int alarm) {
    msgbox_slot_t a = fill(s_errbox_slot, title, info, nullptr, btn_label_left, btn_label_right,
                           left_cb, right_cb, alarm);
    return error_msgbox_create(or_null(a.title), or_null(a.info), or_null(a.btn_left),
                               or_null(a.btn_right), a.left_cb, a.right_cb, a.alarm);
}
}  // namespace

void ui_async_error_box(const char *title, const char *info, const char *btn_label_left,
                        const char *btn_label_right, lv_event_cb_t left_cb, lv_event_cb_t right_cb,
                        int alarm) {
    ui_dispatch([&] {
        error_box_now(title, info, btn_label_left, btn_label_right, left_cb, right_cb, alarm);
    });
}

void ui_async_hardware_error_box(const char *title, const char *info, const char *btn_label,
                                 lv_event_cb_t btn_cb) {
    ui_dispatch([&] {
        message_box_set_hardware_fault(
            error_box_now(title, info, btn_label, nullptr, btn_cb, nullptr, 1));
    });
}

void ui_async_status_bar_opa(int opacity) {
    ui_dispatch([opacity] { status_bar_opa(opacity); });
}

void ui_async_print_time_timer_start() {
    ui_dispatch([] {
        if (!print_time_counter)
            print_time_counter = lv_timer_create(print_time_count_cb, 1000, nullptr);
    });
}

void ui_async_print_time_timer_pause() {
    ui_dispatch([] {
        if (print_time_counter) lv_timer_pause(print_time_counter);
    });
}

void ui_async_print_time_timer_resume() {
    ui_dispatch([] {
        if (print_time_counter) lv_timer_resume(print_time_counter);
    });
}

void ui_async_print_time_timer_stop() {
    ui_dispatch([] {
        if (print_time_counter) lv_timer_del(print_time_counter);
        print_time_counter = nullptr;
    });
}

void ui_async_ui_update_timer_stop() {
    ui_dispatch([] {
        if (ui_print_update_timer) lv_timer_del(ui_print_update_timer);
        ui_print_update_timer = nullptr;
    });
}

void ui_async_set_standby_preview_img(int kind) {
    {
        StateLock g;
        s_standby_preview_kind = kind;
    }
    ui_dispatch([kind] {
        if (standby_preview_img && lv_obj_is_valid(standby_preview_img))
            lv_img_set_src(standby_preview_img, kind ? &g_preview_img_dsc : &Tremmix_preview);
    });
}

int ui_standby_preview_kind() {
    StateLock g;
    return s_standby_preview_kind;
}
