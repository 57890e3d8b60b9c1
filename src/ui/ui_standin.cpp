// Stand-ins: the display is headless and a message box is a log line until the UI lands.
#include "ui/ui_standin.h"

#include "core/log.h"

int sstar_lv_init() {
    lv_init();
    return 0;
}
void sstar_lv_deinit() { lv_deinit(); }
int font_manager_init() { return 0; }
void global_ui_create() {}

int message_box_create(const char *title, const char *info, const char *, const char *, const char *,
                       lv_event_cb_t, lv_event_cb_t, void *, void *) {
    log_printf_lvl(LOG_LEVEL_WARN, "[ MESSAGE_BOX ] %s: %s\n", title ? title : "", info ? info : "");
    return 0;
}
int error_msgbox_create(const char *title, const char *info, const char *, const char *, lv_event_cb_t,
                        lv_event_cb_t, int) {
    log_printf_lvl(LOG_LEVEL_WARN, "[ MESSAGE_BOX ] error %s: %s\n", title ? title : "", info ? info : "");
    return 0;
}
void message_box_close_by_info(const char *) {}
void light_set_event(lv_event_t *) {}
void beep(int) {}
void beep_event(int, int, int) {}
void ui_topbar_set_temperature(int, const char *, int) {}
void ui_topbar_set_temperature_offline(const char *) {}
void ui_topbar_set_heater_air_state(int) {}
void ui_printing_set_preheat_view(int, const char *) {}
void update_heater_temperature(int) {}
void update_heater_ui() {}
void previous_print_resume_message_box_create() {
    log_printf_lvl(LOG_LEVEL_INFO, "[ resume ] power-loss resume offer\n");
}
