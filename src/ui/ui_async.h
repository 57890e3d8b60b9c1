// Cross-thread UI calls: any thread may open a box, dim the top bar, drive the print-time
// counter, change the standby preview or hand the UI thread a job that owns its data.
// Each follows the UI access rule (at once on the UI thread, otherwise under `mutex`) and
// does nothing once the UI is down. Owns the two request slots and the standby preview
// choice (under the print-state lock), `print_time_counter` and the jobs not yet run.
#pragma once
#include <functional>
#include <memory>

#include "lvgl.h"

// The arguments of one box request, carried across threads by value.
struct msgbox_slot_t {
    char title[64];
    char info[256];
    char tips[128];
    char btn_left[32];
    char btn_right[32];
    lv_event_cb_t left_cb;
    lv_event_cb_t right_cb;
    int alarm;  // error boxes: light the alarm and beep
};

// The print's seconds counter (1000 ms, `print_time_count_cb`); NULL while not running.
extern lv_timer_t *print_time_counter;

void ui_async_message_box(const char *title, const char *info, const char *tips,
                          const char *btn_left, const char *btn_right, lv_event_cb_t left_cb,
                          lv_event_cb_t right_cb);
void ui_async_message_box_single_btn(const char *title, const char *info, const char *btn_label,
                                     lv_event_cb_t btn_cb);
void ui_async_error_box(const char *title, const char *info, const char *btn_label_left,
                        const char *btn_label_right, lv_event_cb_t left_cb, lv_event_cb_t right_cb,
                        int alarm);
// An error box with the alarm that asks the user to act on the hardware (a board's fault): it
// belongs to the machine and holds every new print start until it is answered.
void ui_async_hardware_error_box(const char *title, const char *info, const char *btn_label,
                                 lv_event_cb_t btn_cb);
void ui_async_status_bar_opa(int opacity);
// Creates the counter unless it exists; counting goes on from the current `print_time_used`.
void ui_async_print_time_timer_start();
void ui_async_print_time_timer_pause();
void ui_async_print_time_timer_resume();
void ui_async_print_time_timer_stop();
// Stops the printing screen's value refresh (`ui_print_update_timer`).
void ui_async_ui_update_timer_stop();
// Stores the choice; sets the standby preview to the file's preview (kind != 0) or the
// calibration model's when the overlay's picture exists.
void ui_async_set_standby_preview_img(int kind);
// The stored standby preview choice.
int ui_standby_preview_kind();

// A job for the UI thread's next pass that owns what it carries: run once there, or destroyed
// unrun when the UI goes down first (its destructor frees what it holds and gives back what it
// took, since the toolkit's teardown drops a pending asynchronous call with its data).
class ui_job_t {
  public:
    virtual ~ui_job_t() = default;
    virtual void run() = 0;
};
// Any thread, never waiting for `mutex`: hands `job` to the toolkit's next pass under the UI
// access rule (while another thread holds the lock, a worker of this unit waits for it and hands
// the job over then; jobs keep the order they were handed in). False when the UI is down: the
// job is destroyed unrun before this returns.
bool ui_async_job(std::unique_ptr<ui_job_t> job);
// Any thread, never waiting for `mutex`: runs `fn` under the UI access rule at once when it can
// (on the UI thread, or when the lock is free and no job handed over earlier still waits for
// it), else as a job on the UI thread's next pass. For a link that answers its peers while the
// screens hold the lock; `fn` must hold up when it runs later (look again at what it acts on).
void ui_dispatch_nowait(std::function<void()> fn);
// The UI's teardown, just before lv_deinit (UI thread or `mutex` held): destroys every job not
// yet run.
void ui_async_jobs_drop();
