// Stand-in: an empty titled screen; the switch only stores the configuration flag and the
// temperature views show nothing. The printing screen's heater switch and the print-options
// heating box are kept minimal.
#include "printing/heater_screen.h"

#include "base/log.h"
#include "core/config.h"
#include "core/ui_thread.h"
#include "machine/board/board_commands.h"  // PresetLights
#include "printing/ui_printing.h"
#include "ui/lv_i18n.h"
#include "ui/msgbox.h"
#include "ui/sidebar.h"  // light_set_event
#include "ui/ui_record.h"
#include "machine/board/board_replies.h"  // heater_alive
#include "ui/titled_screen.h"

// Turns the heater and preheat switches into configuration flags and keeps the widgets that
// display them in step. The heater switch asks ui_heater_set() first and then shows whatever the
// flag holds, while the preheat switch is accepted as it is, written out and mirrored to a
// checkbox. Changing the heater flag does not write the configuration; changing preheat does.
ui_heater_t g_ui_heater;

void setup_scr_screen_Heater() {
    ui_titled_screen(g_ui_heater, "Heater");
}

// Switching on is refused while `heater_alive` is false, and the flag then keeps its old value.
// Switching off is accepted either way.
bool ui_heater_set(int on) {
    if (on && !heater_alive.load()) return false;
    Config.Heater = on != 0;
    return true;
}
void ui_heater_enter_print_preheat_flow() {}
void update_heater_temperature(int) {}
void update_heater_ui() {}

// The switch's display follows `Config.Heater`: a refused switch-on snaps back.
void heater_switch_event_handler(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_VALUE_CHANGED) return;
    lv_obj_t *sw = lv_event_get_target(e);
    if (!sw || !lv_obj_is_valid(sw)) return;
    bool ok = ui_heater_set(lv_obj_has_state(sw, LV_STATE_CHECKED));
    if (Config.Heater)
        lv_obj_add_state(sw, LV_STATE_CHECKED);
    else
        lv_obj_clear_state(sw, LV_STATE_CHECKED);
    ui_printing_set_param_label(UI_PRINT_PARAM_HEATER_STATE,
                                lv_i18n_get_text(Config.Heater ? "ON" : "OFF"));
    // Past this point the user asked for on and the heater did not answer as alive.
    if (ok) return;
    PresetLights(0);
    message_box_create(lv_i18n_get_text("Notice"), lv_i18n_get_text("heater_error"), nullptr,
                       lv_i18n_get_text("OK"), nullptr, light_set_event, nullptr, nullptr, nullptr);
}

void preheat_switch_event_handler(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_VALUE_CHANGED) return;
    lv_obj_t *target = lv_event_get_target(e);
    if (!target || !lv_obj_is_valid(target)) return;
    bool on = lv_obj_has_state(target, LV_STATE_CHECKED);
    Config.Preheat = on ? 1 : 0;
    // A failed write is only logged; the new value stays in force in memory.
    if (Configuration_write() != 0)
        log_printf_lvl(LOG_LEVEL_ERROR, "[ heater ] preheat %d not written\n", int(on));
    // `on` is captured by value and the checkbox is looked up inside, so the lambda needs none of
    // the handler's locals.
    ui_dispatch([on] {
        lv_obj_t *cb = guider_ui.print_options_chkbox_heater;
        if (!cb || !lv_obj_is_valid(cb)) return;
        if (on)
            lv_obj_add_state(cb, LV_STATE_CHECKED);
        else
            lv_obj_clear_state(cb, LV_STATE_CHECKED);
    });
}
