// Stand-ins of the later screens' services (see the header): each does what can be done
// without its screen, or logs one line.
#include "ui/ui_standin.h"

#include "base/log.h"
#include "ui/print_preview_standin.h"  // print_time_used

lv_obj_t *standby_preview_img;
lv_img_dsc_t g_preview_img_dsc;

void ui_printing_set_preheat_view(int, const char *) {}
void update_heater_temperature(int) {}
void update_heater_ui() {}
void previous_print_resume_message_box_create() {
    log_printf_lvl(LOG_LEVEL_INFO, "[ resume ] power-loss resume offer\n");
}
void print_option_create() {}
void resin_dripping_notice_create() {}
void Printing_complete_show() {
    log_printf_lvl(LOG_LEVEL_INFO, "[ UI ] print-complete page\n");
}
void foreign_notice_create() {
    log_printf_lvl(LOG_LEVEL_WARN, "[ UI ] foreign-object notice\n");
}
void foreign_notice_destroy() {}
void print_high_fail_risk_msgbox_create() {
    log_printf_lvl(LOG_LEVEL_WARN, "[ UI ] high failure risk box\n");
}
void print_time_count_cb(lv_timer_t *) {
    print_time_used.fetch_add(1);
}
void ui_zaxis_hide_step_panels() {}
