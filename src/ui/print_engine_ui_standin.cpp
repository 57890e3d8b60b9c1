// Stand-ins of the UI services the print engine calls (see the header).
#include "ui/print_engine_ui_standin.h"

#include "core/log.h"
#include "core/ui_thread.h"
#include "machine/print_job.h"  // ui_print_update_timer
#include "ui/print_preview_standin.h"
#include "ui/ui_standin.h"

namespace {
// Runs the print-time counter and a few small UI services by handing timer and message-box work to
// ui_dispatch. The counter adds one to print_time_used per 1000 ms tick; pause and resume act only
// while its timer exists, and stop deletes it, so a later start builds a new one. The opacity call
// only logs, and two of the services do nothing.
lv_timer_t *s_time_timer;

void count_second(lv_timer_t *) { print_time_used.fetch_add(1); }
}  // namespace

void ui_async_print_time_timer_start() {
    ui_dispatch([] {
        print_time_used = 0;
        // A timer left by an earlier start is reused, so two starts do not count each second
        // twice; the resume below then wakes it if it was paused.
        if (!s_time_timer) s_time_timer = lv_timer_create(count_second, 1000, nullptr);
        lv_timer_resume(s_time_timer);
    });
}
void ui_async_print_time_timer_pause() {
    ui_dispatch([] {
        if (s_time_timer) lv_timer_pause(s_time_timer);
    });
}
void ui_async_print_time_timer_resume() {
    ui_dispatch([] {
        if (s_time_timer) lv_timer_resume(s_time_timer);
    });
}
void ui_async_print_time_timer_stop() {
    ui_dispatch([] {
        if (s_time_timer) lv_timer_del(s_time_timer);
        s_time_timer = nullptr;
    });
}
void ui_async_ui_update_timer_stop() {
    ui_dispatch([] {
        if (ui_print_update_timer) lv_timer_del(ui_print_update_timer);
        ui_print_update_timer = nullptr;
    });
}
void ui_async_set_standby_preview_img(int) {}
void ui_async_close_foreign_notice() {}
void ui_async_message_box(const char *title, const char *info, const char *tips, const char *left,
                          const char *right, lv_event_cb_t left_cb, lv_event_cb_t right_cb) {
    ui_dispatch([&] { message_box_create(title, info, tips, left, right, left_cb, right_cb, nullptr, nullptr); });
}
void status_bar_opa(int opacity) { log_printf_lvl(LOG_LEVEL_DEBUG, "[ UI ] top bar opacity %d\n", opacity); }
