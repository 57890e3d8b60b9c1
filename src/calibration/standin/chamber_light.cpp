// Stand-in: the switch is only logged; no light command and no auto-off timer. The Tools tab
// only switches the window.
#include "calibration/chamber_light.h"
#include "printing/ui_mainpage.h"

#include "base/log.h"
#include "core/ui_thread.h"

lv_timer_t *light_on_timer = nullptr;

void ui_light_set(bool on) {
    log_printf_lvl(LOG_LEVEL_INFO, "[ CHAMBER LIGHT ] ui_light_set(on=%d) from %s thread\n",
                   on ? 1 : 0, lv_is_on_ui_thread() ? "UI" : "worker");
}

namespace {
void tools_tab_clicked(lv_event_t *e) {
    if (lv_event_get_code(e) == LV_EVENT_CLICKED) home_select_tab(HOME_TAB_TOOLS, true);
}
void light_button_changed(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_VALUE_CHANGED) return;
    ui_light_set(lv_obj_has_state(lv_event_get_target(e), LV_STATE_CHECKED));
}
}  // namespace

void ui_light_register() {
    ui_mainpage_t &u = g_ui_mainpage;
    if (u.screen_imgbtn_Tools_Default)
        lv_obj_add_event_cb(u.screen_imgbtn_Tools_Default, tools_tab_clicked, LV_EVENT_ALL,
                            nullptr);
    if (u.tool_page_btn_light)
        lv_obj_add_event_cb(u.tool_page_btn_light, light_button_changed, LV_EVENT_ALL, nullptr);
}
