// The chamber light: the one switch the whole program uses. It keeps the light buttons of the
// home page and the printing screen in step, sends the board command, tells the cloud, and
// runs the one-hour auto-off while no print is active. Owns `light_on_timer` (UI thread or
// `mutex`).
#include "calibration/chamber_light.h"

#include <pthread.h>

#include "base/log.h"
#include "cloud/cloud_app.h"  // drel_ota_set_chamber_light
#include "core/ui_thread.h"
#include "machine/board/board_commands.h"
#include "machine/print/print_status.h"
#include "printing/ui_mainpage.h"
#include "printing/ui_printing.h"
#include "settings/hardware_test.h"  // the camera test keeps the light on
#include "ui/font_manager.h"
#include "ui/lv_i18n.h"
#include "ui/obj_util.h"

lv_timer_t *light_on_timer = nullptr;

namespace {
constexpr uint32_t AUTO_OFF_MS = 3'600'000;

using ui_obj::set_state;
using ui_obj::valid;

const char *thread_name() {
    return lv_is_on_ui_thread() ? "UI" : "worker";
}

void log_set(bool on) {
    log_printf_lvl(LOG_LEVEL_INFO, "[ CHAMBER LIGHT ] ui_light_set(on=%d) from %s thread\n",
                   on ? 1 : 0, thread_name());
}

// The Tools tile: checked button and picture with "Light_ON", or neither with "Light_OFF".
void show_tools_button(bool on) {
    ui_mainpage_t &u = g_ui_mainpage;
    if (!valid(u.tool_page_btn_light)) return;
    set_state(u.tool_page_btn_light, LV_STATE_CHECKED, on);
    set_state(u.tool_page_img_light, LV_STATE_CHECKED, on);
    if (valid(u.tool_page_light_label)) {
        lv_label_set_text(u.tool_page_light_label, lv_i18n_get_text(on ? "Light_ON" : "Light_OFF"));
        home_tile_caption_fit(u.tool_page_light_label, Roboto_Bold_28, Roboto_Bold_26);
    }
}

void show_printing_button(bool on) {
    set_state(g_ui_printing.btn_light, LV_STATE_CHECKED, on);
}

void delete_auto_off() {
    if (!light_on_timer) return;
    lv_timer_del(light_on_timer);
    light_on_timer = nullptr;
}

void ui_light_auto_off_cb(lv_timer_t *) {
    if (zvq_dlp_print_is_active()) {
        log_printf_lvl(LOG_LEVEL_INFO, "[ CHAMBER LIGHT ] auto-off skipped (printing), keep on\n");
        return;
    }
    // The camera test films the vat by this light; its overlay lives as long as the
    // hardware-testing screen, which stands in for it here.
    if (valid(g_ui_hardware_test.screen)) {
        log_printf_lvl(LOG_LEVEL_INFO,
                       "[ CHAMBER LIGHT ] auto-off skipped (camera test), keep on\n");
        return;
    }
    log_printf_lvl(LOG_LEVEL_INFO, "[ CHAMBER LIGHT ] auto-off (1h timeout)\n");
    show_tools_button(false);
    // A finished print's screen may still show its light button: it must not stay lit.
    show_printing_button(false);
    chamber_light_set(0);
    drel_ota_set_chamber_light(light_state);
    delete_auto_off();
}

// Applies a switch; UI thread or `mutex` held.
void ui_light_set_impl(bool on) {
    log_printf_lvl(LOG_LEVEL_INFO, "[ CHAMBER LIGHT ] apply on=%d (fan_state=%d)\n", on ? 1 : 0,
                   fan_state);
    if (!ui_is_down()) {
        show_tools_button(on);
        show_printing_button(on);
        if (!on || zvq_dlp_print_is_active())
            delete_auto_off();
        else if (!light_on_timer)  // a running timer keeps counting from the first switch-on
            light_on_timer = lv_timer_create(ui_light_auto_off_cb, AUTO_OFF_MS, nullptr);
    }
    chamber_light_set(on ? 1 : 0);
    drel_ota_set_chamber_light(light_state);
}

void tools_tab_clicked(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_CLICKED) return;
    lv_obj_t *btn = g_ui_mainpage.tool_page_btn_light;
    if (valid(btn)) {
        bool checked = lv_obj_has_state(btn, LV_STATE_CHECKED);
        if (light_state && !checked)
            show_tools_button(true);
        else if (!light_state && checked)
            show_tools_button(false);
    }
    home_select_tab(HOME_TAB_TOOLS, true);
}

void light_button_changed(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_VALUE_CHANGED) return;
    bool on = lv_obj_has_state(lv_event_get_target(e), LV_STATE_CHECKED);
    log_set(on);
    ui_light_set_impl(on);
}
}  // namespace

void ui_light_set(bool on) {
    log_set(on);
    // The command goes under the lock too, so concurrent callers leave the buttons and the
    // light in the same state.
    if (lv_is_on_ui_thread()) {
        ui_light_set_impl(on);
        return;
    }
    pthread_mutex_lock(&mutex);
    ui_light_set_impl(on);
    ui_unlock();
}

void ui_light_register() {
    ui_mainpage_t &u = g_ui_mainpage;
    if (valid(u.screen_imgbtn_Tools_Default))
        lv_obj_add_event_cb(u.screen_imgbtn_Tools_Default, tools_tab_clicked, LV_EVENT_ALL,
                            nullptr);
    if (valid(u.tool_page_btn_light))
        lv_obj_add_event_cb(u.tool_page_btn_light, light_button_changed, LV_EVENT_ALL, nullptr);
}
