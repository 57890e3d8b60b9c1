// Stand-in: the notices log what they would show; no boxes, timers or countdown.
#include "printing/print_notices.h"

#include "base/log.h"

void temperature_check_timer_create() {}
void print_high_fail_risk_msgbox_create() {
    log_printf_lvl(LOG_LEVEL_WARN, "[ UI ] high failure risk box\n");
}
void print_high_fail_risk_msgbox_destroy() {}
void foreign_notice_create() {
    log_printf_lvl(LOG_LEVEL_WARN, "[ UI ] foreign-object notice\n");
}
void foreign_notice_destroy() {}
void dripping_timer_show_start() {
    log_printf_lvl(LOG_LEVEL_INFO, "[ printing screen ] resin dripping countdown\n");
}
void resin_dripping_notice_create() {}
void pressure_sensor_error_btn_event(lv_event_t *) {}
