// Cross-thread UI calls (see the header). A box request is filled into its slot and copied
// back out while `mutex` is held, so a concurrent caller cannot refill the slot between one
// call's fill and its display; the print-state lock guards the slot itself. The jobs handed to
// the UI thread stay owned here (under the UI access rule) until they run or the UI goes.
#include "ui/ui_async.h"

#include <algorithm>
#include <cstdio>
#include <vector>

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

void job_run_cb(void *p) {
    auto it = std::find_if(s_jobs.begin(), s_jobs.end(),
                           [p](const std::unique_ptr<ui_job_t> &j) { return j.get() == p; });
    if (it == s_jobs.end()) return;  // dropped meanwhile
    std::unique_ptr<ui_job_t> job = std::move(*it);
    s_jobs.erase(it);
    job->run();
}

}  // namespace

bool ui_async_job(std::unique_ptr<ui_job_t> job) {
    if (!job) return false;
    bool queued = false;
    ui_dispatch([&] {
        ui_job_t *raw = job.get();
        s_jobs.push_back(std::move(job));
        queued = lv_async_call(job_run_cb, raw) == LV_RES_OK;
        if (queued) return;
        job = std::move(s_jobs.back());
        s_jobs.pop_back();
    });
    // Not queued: destroyed here, outside the UI lock.
    return queued;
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

void ui_async_error_box(const char *title, const char *info, const char *btn_label_left,
                        const char *btn_label_right, lv_event_cb_t left_cb, lv_event_cb_t right_cb,
                        int alarm) {
    ui_dispatch([&] {
        msgbox_slot_t a = fill(s_errbox_slot, title, info, nullptr, btn_label_left, btn_label_right,
                               left_cb, right_cb, alarm);
        error_msgbox_create(or_null(a.title), or_null(a.info), or_null(a.btn_left),
                            or_null(a.btn_right), a.left_cb, a.right_cb, a.alarm);
    });
}

void ui_async_hardware_error_box(const char *title, const char *info, const char *btn_label,
                                 lv_event_cb_t btn_cb) {
    ui_dispatch([&] {
        msgbox_slot_t a =
            fill(s_errbox_slot, title, info, nullptr, btn_label, nullptr, btn_cb, nullptr, 1);
        message_box_set_hardware_fault(error_msgbox_create(or_null(a.title), or_null(a.info),
                                                           or_null(a.btn_left), nullptr, a.left_cb,
                                                           nullptr, a.alarm));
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
