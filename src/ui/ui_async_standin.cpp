// Stand-ins of the cross-thread UI requests: a log line each until the screens land.
#include "ui/ui_async_standin.h"

#include "core/log.h"
#include "ui/i18n_services.h"
#include "ui/ui_standin.h"

// Serves the UI requests on the calling thread, with no queue in between. The error box passes its
// arguments unchanged to error_msgbox_create, and the overpressure box goes through it with
// translated texts; the two notices and the opacity request leave only a log line.
void ui_async_error_box(const char *title, const char *info, const char *btn_label_left,
                        const char *btn_label_right, lv_event_cb_t left_cb, lv_event_cb_t right_cb,
                        int alarm) {
    error_msgbox_create(title, info, btn_label_left, btn_label_right, left_cb, right_cb, alarm);
}
void ui_async_show_foreign_notice() {
    log_printf_lvl(LOG_LEVEL_WARN, "[ UI ] foreign-object notice\n");
}
void ui_async_show_high_fail_risk() {
    log_printf_lvl(LOG_LEVEL_WARN, "[ UI ] high failure risk box\n");
}
void ui_async_status_bar_opa(int opacity) {
    log_printf_lvl(LOG_LEVEL_DEBUG, "[ UI ] top bar opacity %d\n", opacity);
}
// One button only: the right label and both callbacks are null, and the closing 1 is the alarm
// argument.
void overpressure_error_msgbox() {
    ui_async_error_box(lv_i18n_get_text("overpressure"), lv_i18n_get_text("overpressure_info"),
                       lv_i18n_get_text("OK"), nullptr, nullptr, nullptr, 1);
}
