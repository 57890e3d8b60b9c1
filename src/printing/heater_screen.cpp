// The heater screen and the heater state (see the header). `Config` heater fields are changed
// under Configuration_mutex; widgets and the idle timer only under the UI access rule.
#include "printing/heater_screen.h"

#include <pthread.h>

#include <cstdio>
#include <string>

#include "base/log.h"
#include "base/utils.h"  // CtoF
#include "cloud/cloud_app.h"
#include "core/config.h"
#include "core/ui_thread.h"
#include "machine/board/board_commands.h"
#include "machine/board/board_replies.h"  // heater_alive, vat_online
#include "machine/print/print_status.h"
#include "pictures.h"
#include "printing/ui_printing.h"
#include "ui/beeper.h"
#include "ui/font_manager.h"
#include "ui/lv_i18n.h"
#include "ui/msgbox.h"
#include "ui/screen_registry.h"
#include "ui/shared_styles.h"
#include "ui/sidebar.h"
#include "ui/titled_screen.h"
#include "ui/topbar.h"
#include "ui/ui_record.h"
#include "ui/value_text.h"

// Switches the air and vat heaters as one, shows their state and turns them off after five hours
// of idle counting. A change goes through ui_heater_set(), which checks the board, stores the
// switch in `Config`, sends it to the board and leaves the widgets and idle timer to the UI thread
// through ui_dispatch(). There ui_heater_apply_ui_impl() mirrors it in both switches, and
// update_heater_ui() draws the indicators from the reported heater activity. A print's preheat
// flow suspends the idle timer. The handles in `g_ui_heater` are filled when the screen is built
// and nulled when it is deleted.
ui_heater_t g_ui_heater;
lv_timer_t *timer_Heater;
int heater_timer_count;
bool heater_idle_timeout_suspended;
// Kept in Celsius whatever unit is shown; the conversion is made when the label is written, so a
// change of unit needs no change here.
int g_heater_air_temp_c = 25;

namespace {
constexpr uint32_t kPanel = 0x525962;
constexpr uint32_t kGrey = 0x929BA5;

// A copy of the heater fields taken in one locked read, so the three values belong together and
// can be used after the mutex is released.
struct heater_config_t {
    bool on;
    int work_temp;
    int temp_unit;
};

// The mutex is held for the copy alone. Callers can then call LVGL or the board without holding
// it, but the copy may be out of date by then, so code that runs later on the UI thread reads it
// again.
heater_config_t heater_config() {
    pthread_mutex_lock(&Configuration_mutex);
    heater_config_t c{Config.Heater, Config.work_temp, Config.temp_unit};
    pthread_mutex_unlock(&Configuration_mutex);
    return c;
}

bool valid(lv_obj_t *obj) {
    return obj && lv_obj_is_valid(obj);
}

// A null or deleted widget is skipped, so callers need not know which screens exist. Setting a
// state from code sends no LV_EVENT_VALUE_CHANGED, so mirroring a switch here does not call its
// handler and loop back into ui_heater_set().
void set_state(lv_obj_t *obj, lv_state_t state, bool on) {
    if (!valid(obj)) return;
    if (on)
        lv_obj_add_state(obj, state);
    else
        lv_obj_clear_state(obj, state);
}

void timer_Heater_event_handler(lv_timer_t *t);

// Nulling the pointer matters as much as the deletion: the start conditions elsewhere take a null
// `timer_Heater` to mean that no timer runs.
void idle_timer_delete() {
    if (timer_Heater) lv_timer_del(timer_Heater);
    timer_Heater = nullptr;
}

// The caller must have checked that `timer_Heater` is null; a second start would lose the handle
// of the first timer, which would go on ticking. Counting begins again from 0.
void idle_timer_start() {
    heater_timer_count = 0;
    timer_Heater = lv_timer_create(timer_Heater_event_handler, 1000, nullptr);
}

void timer_Heater_event_handler(lv_timer_t *t) {
    // The heaters are off already, so the timer ends itself, which LVGL allows inside the
    // callback. The shared pointer is nulled only if it still names this timer, so a newer one is
    // not forgotten.
    if (!heater_config().on) {
        lv_timer_del(t);
        if (timer_Heater == t) timer_Heater = nullptr;
        return;
    }
    // The test holds on the tick that brings the count to HEATER_IDLE_OFF_TICKS: at 17999 nothing
    // happens, at 18000 (18000 s, 5 hours) the heaters go off. The timer is then deleted by
    // ui_heater_apply_ui_impl(false).
    if (++heater_timer_count > HEATER_IDLE_OFF_TICKS - 1) {
        log_printf_lvl(LOG_LEVEL_INFO, "[ HEATER ] idle for %d s, heaters off\n",
                       heater_timer_count);
        ui_heater_set(0);
    }
}

// The switches and the state label follow `on` (UI thread or `mutex` held).
void ui_heater_apply_ui_impl(bool on) {
    // Switching off ends the idle timer here, but switching on does not start it: that depends on
    // the suspension by a print, which the callers check.
    if (!on) idle_timer_delete();
    set_state(g_ui_heater.screen_Heater_sw, LV_STATE_CHECKED, on);
    set_state(g_ui_printing.sw_heater, LV_STATE_CHECKED, on);
    ui_printing_set_param_label(UI_PRINT_PARAM_HEATER_STATE, lv_i18n_get_text(on ? "ON" : "OFF"));
    if (valid(g_ui_heater.screen)) update_heater_ui();
}

void show_temperature_label() {
    lv_obj_t *label = g_ui_heater.heater_label_air_temperature;
    if (!valid(label)) return;
    heater_config_t c = heater_config();
    // The unit texts are split after the degree sign because F and C are hex digits: written
    // together they would be read as part of the \xB0 escape. A nonzero `temp_unit` selects
    // Fahrenheit, so 25 is shown as 77.
    const std::string text = c.temp_unit ? ui_temperature_text(CtoF(g_heater_air_temp_c),
                                                               "\xC2\xB0"
                                                               "F")
                                         : ui_temperature_text(g_heater_air_temp_c,
                                                               "\xC2\xB0"
                                                               "C");
    lv_label_set_text(label, text.c_str());
    lv_obj_invalidate(label);
}

// A refused switch-on: the alarm light, the beeps when asked, and the notice.
void refused(bool beeps) {
    PresetLights(0);
    // Only the heater screen's switch asks for beeps; the printing screen's shows the notice and
    // the light without them.
    if (beeps) beep_event(3, 0, 0);
    message_box_create(lv_i18n_get_text("Notice"), lv_i18n_get_text("heater_error"), nullptr,
                       lv_i18n_get_text("OK"), nullptr, light_set_event, nullptr, nullptr, nullptr);
}

lv_obj_t *plain(lv_obj_t *parent, lv_coord_t x, lv_coord_t y, lv_coord_t w, lv_coord_t h) {
    lv_obj_t *o = lv_obj_create(parent);
    lv_obj_remove_style_all(o);
    lv_obj_set_pos(o, x, y);
    lv_obj_set_size(o, w, h);
    // A plain LVGL object takes presses by default; without the clickable flag these decorations
    // let them through to what lies beneath.
    lv_obj_clear_flag(o, LV_OBJ_FLAG_SCROLLABLE | LV_OBJ_FLAG_CLICKABLE);
    return o;
}

// A marker dot or line: grey normally, orange while its heater works, dark while disabled.
lv_obj_t *marker(lv_obj_t *parent, lv_coord_t x, lv_coord_t y, lv_coord_t w, lv_coord_t h,
                 lv_coord_t radius) {
    lv_obj_t *o = plain(parent, x, y, w, h);
    lv_obj_set_style_radius(o, radius, LV_PART_MAIN);
    lv_obj_set_style_bg_opa(o, LV_OPA_COVER, LV_PART_MAIN);
    lv_obj_set_style_bg_color(o, lv_color_hex(kGrey), LV_PART_MAIN);
    lv_obj_set_style_bg_color(o, lv_color_hex(UI_COLOR_ORANGE), LV_PART_MAIN | LV_STATE_CHECKED);
    // The vat markers can be checked and disabled at once. LVGL prefers the style of the higher
    // state value, and LV_STATE_DISABLED is above LV_STATE_CHECKED, so an absent vat stays dark
    // even if its heater is reported working.
    lv_obj_set_style_bg_color(o, lv_color_hex(0x3A4048), LV_PART_MAIN | LV_STATE_DISABLED);
    return o;
}

// A picture recoloured orange while checked and dimmed while disabled.
lv_obj_t *picture(lv_obj_t *parent, const void *src, lv_coord_t x, lv_coord_t y) {
    lv_obj_t *img = lv_img_create(parent);
    lv_img_set_src(img, src);
    lv_obj_set_pos(img, x, y);
    lv_obj_set_style_img_recolor(img, lv_color_hex(UI_COLOR_ORANGE),
                                 LV_PART_MAIN | LV_STATE_CHECKED);
    // The recolour has full opacity in the checked state only; in the normal state it stays at
    // LVGL's default of zero and the picture keeps its own colours.
    lv_obj_set_style_img_recolor_opa(img, LV_OPA_COVER, LV_PART_MAIN | LV_STATE_CHECKED);
    lv_obj_set_style_img_opa(img, 80, LV_PART_MAIN | LV_STATE_DISABLED);
    return img;
}

void build_switch(lv_obj_t *parent) {
    lv_obj_t *sw = lv_switch_create(parent);
    g_ui_heater.screen_Heater_sw = sw;
    lv_obj_set_pos(sw, 20, 20);
    lv_obj_set_size(sw, 178, 72);
    lv_obj_set_style_bg_color(sw, lv_color_hex(0x3A4048), LV_PART_MAIN);
    lv_obj_set_style_bg_opa(sw, LV_OPA_COVER, LV_PART_MAIN);
    lv_obj_set_style_bg_color(sw, lv_color_hex(UI_COLOR_ORANGE),
                              LV_PART_INDICATOR | LV_STATE_CHECKED);
    lv_obj_set_style_bg_color(sw, lv_color_white(), LV_PART_KNOB);
    // Negative padding shrinks the knob inside the track: 72 px of height less 6 on each side
    // leaves a knob of 60 px.
    lv_obj_set_style_pad_all(sw, -6, LV_PART_KNOB);
    // The switch starts from the stored state, since the heaters may have been switched while this
    // screen did not exist.
    if (heater_config().on) lv_obj_add_state(sw, LV_STATE_CHECKED);
    lv_obj_add_event_cb(sw, screen_Heater_sw_event_handler, LV_EVENT_ALL, nullptr);
}

void build_panel(lv_obj_t *page) {
    ui_heater_t &ui = g_ui_heater;
    lv_obj_t *panel = lv_obj_create(page);
    lv_obj_remove_style_all(panel);
    ui.right_cont = panel;
    lv_obj_set_pos(panel, 186, 168);
    lv_obj_set_size(panel, 1020, 520);
    lv_obj_set_style_bg_color(panel, lv_color_hex(kPanel), LV_PART_MAIN);
    lv_obj_set_style_bg_opa(panel, LV_OPA_COVER, LV_PART_MAIN);
    lv_obj_set_style_radius(panel, 13, LV_PART_MAIN);
    lv_obj_clear_flag(panel, LV_OBJ_FLAG_SCROLLABLE);

    build_switch(panel);

    ui.label_Heatering_Info =
        ui_text_label(panel, lv_i18n_get_text("Heating_Info"), Roboto_Medium_28, UI_COLOR_TIPS);
    lv_obj_set_pos(ui.label_Heatering_Info, 20, 366);
    lv_obj_set_width(ui.label_Heatering_Info, 340);
    lv_label_set_long_mode(ui.label_Heatering_Info, LV_LABEL_LONG_WRAP);
    lv_obj_set_style_text_color(ui.label_Heatering_Info, lv_color_white(),
                                LV_PART_MAIN | LV_STATE_CHECKED);

    ui.heater_img_printer = picture(panel, &heater_printer, 377, 0);
    // This picture and the vat's are children of the printer picture, so their positions are
    // relative to it: 122, 120 here is 499, 120 in the panel. Moving the printer moves both along.
    ui.heater_heating_air = picture(ui.heater_img_printer, &heater_heating_air, 122, 120);
    ui.heater_img_vat = picture(ui.heater_img_printer, &heater_vat_picture, 100, 300);

    // Air: a dot on the printer's chamber, a line over to the temperature label.
    ui.heater_dot_air = marker(panel, 620, 94, 16, 16, LV_RADIUS_CIRCLE);
    // The parts must meet: the dot ends at 620 + 16 = 636, where the line starts, and the line
    // ends at 636 + 140 = 776, the label's left edge. All three are centred on y 102 (94 + 8, 100
    // + 2, 52 + 50).
    ui.heater_line_air = marker(panel, 636, 100, 140, 4, 0);
    lv_obj_t *t = lv_label_create(panel);
    ui.heater_label_air_temperature = t;
    lv_obj_set_pos(t, 776, 52);
    lv_obj_set_size(t, 205, 100);
    lv_obj_set_style_text_font(t, ui_font(Roboto_Bold_48), LV_PART_MAIN);
    lv_obj_set_style_text_color(t, lv_color_white(), LV_PART_MAIN);
    lv_obj_set_style_text_align(t, LV_TEXT_ALIGN_CENTER, LV_PART_MAIN);
    lv_obj_set_style_pad_top(t, 22, LV_PART_MAIN);
    lv_obj_set_style_border_width(t, 4, LV_PART_MAIN);
    lv_obj_set_style_border_color(t, lv_color_white(), LV_PART_MAIN);
    lv_obj_set_style_border_color(t, lv_color_hex(UI_COLOR_ORANGE),
                                  LV_PART_MAIN | LV_STATE_CHECKED);
    lv_obj_set_style_radius(t, 12, LV_PART_MAIN);
    lv_obj_set_style_bg_color(t, lv_color_hex(kGrey), LV_PART_MAIN);
    lv_obj_set_style_bg_opa(t, 127, LV_PART_MAIN);
    lv_label_set_long_mode(t, LV_LABEL_LONG_CLIP);
    // The static text stands until the next update_heater_temperature() call; building the screen
    // does not itself write the last known temperature.
    lv_label_set_text(t, temperature_static_text);

    // Vat: a dot on the vat, a line over to the vat label with its icon.
    ui.heater_dot_vat = marker(panel, 620, 392, 16, 16, LV_RADIUS_CIRCLE);
    // Same joints as for the air: the line runs from 636 to the icon at 776, and dot and line
    // share the centre y 400 (392 + 8, 398 + 2).
    ui.heater_line_vat = marker(panel, 636, 398, 140, 4, 0);
    ui.heater_icon_vat = picture(panel, &heater_vat_icon, 776, 376);
    // 28 px: the longest language's one word still fits the line.
    ui.heater_label_vat =
        ui_text_label(panel, lv_i18n_get_text("Heated_Vat"), Roboto_Bold_28, 0xFFFFFF);
    lv_obj_set_pos(ui.heater_label_vat, 830, 372);
    lv_obj_set_width(ui.heater_label_vat, 180);
    lv_label_set_long_mode(ui.heater_label_vat, LV_LABEL_LONG_WRAP);
    lv_obj_set_style_text_color(ui.heater_label_vat, lv_color_hex(UI_COLOR_ORANGE),
                                LV_PART_MAIN | LV_STATE_CHECKED);
    lv_obj_set_style_text_color(ui.heater_label_vat, lv_color_hex(kGrey),
                                LV_PART_MAIN | LV_STATE_DISABLED);
}
}  // namespace

void setup_scr_screen_Heater() {
    ui_heater_t &ui = g_ui_heater;
    // All handles are cleared before the new ones are filled in, so none from an earlier screen
    // survives.
    ui = ui_heater_t{};
    ui_sub_screen_t frame = ui_sub_screen_create(&Icon_Heater_Default);
    lv_obj_t *scr = frame.screen;
    ui.screen = scr;
    lv_obj_t *page = frame.page;
    ui.main_cont = page;
    const ui_sidebar_parts_t &side = frame.side;
    ui.screen_Heater_left_bar = side.bar;
    ui.screen_Heater_imgbtn_back = side.back;
    ui.main_icon = side.icon;
    ui.screen_Heater_label_title = ui_screen_title(page, lv_i18n_get_text("Heating_system"),
                                                   Roboto_Bold_48, &ui.screen_Heater_orange_block);

    build_panel(page);

    // Registered for all events; the handler picks out loading, unloading and deletion by their
    // codes.
    lv_obj_add_event_cb(scr, screen_Heater_event_handler, LV_EVENT_ALL, nullptr);
    lv_obj_add_event_cb(ui.screen_Heater_imgbtn_back, screen_Heater_imgbtn_2_event_handler,
                        LV_EVENT_ALL, nullptr);
}

// Switching off is accepted even when the heater board does not answer; only switching on is
// refused, and then `Config` stays as it was. The result tells the caller whether to show the
// refusal, as this function shows no notice itself.
bool ui_heater_set(int on) {
    bool was_on = heater_config().on;
    bool alive = heater_alive.load();
    log_printf_lvl(LOG_LEVEL_INFO,
                   "[ HEATER ] ui_heater_set(on=%d) from %s thread (heater_alive=%d)\n", on,
                   lv_is_on_ui_thread() ? "UI" : "worker", int(alive));
    if (on && !alive) {
        log_printf_lvl(LOG_LEVEL_INFO, "[ HEATER ] enable ignored: heater not alive\n");
        // LVGL has already flipped a switch the user touched, so a refusal must put the widgets
        // back to the stored state. With the heaters off and the board silent, a touch to "on"
        // thus ends with both switches off again.
        heater_config_t c = heater_config();
        drel_ota_set_heater(c.on, c.work_temp);
        ui_dispatch([state = c.on] { ui_heater_apply_ui_impl(state); });
        return false;
    }
    bool now = on != 0;
    // Both heater fields change under one lock, so no reader that takes the mutex sees one heater
    // on and the other off. `work_temp` is copied in the same section for the call after the
    // unlock.
    pthread_mutex_lock(&Configuration_mutex);
    Config.Heater = now;
    Config.vat_heat = now;
    int work_temp = Config.work_temp;
    pthread_mutex_unlock(&Configuration_mutex);
    set_heat_sw(now, now);
    ui_dispatch([now, was_on] {
        if (!now) {
            // Switching off also ends a print's suspension, so the next switch-on counts idle time
            // again.
            heater_idle_timeout_suspended = false;
        } else if (!was_on && !heater_idle_timeout_suspended && !timer_Heater) {
            // Reached only on a change from off to on, with no suspension and no timer running.
            // Switching on heaters that are already on therefore does not restart the five hours.
            idle_timer_start();
        }
        ui_heater_apply_ui_impl(now);
    });
    drel_ota_set_heater(now, work_temp);
    return true;
}

void ui_heater_apply_at_start() {
    const bool on = heater_config().on;
    log_printf_lvl(LOG_LEVEL_INFO, "[ HEATER ] start-up: the user's switch %s applied\n",
                   on ? "on" : "off");
    // Sent for "off" too, because the board may still be heating from before the start. Here the
    // board and the widgets are handled directly, without ui_dispatch(), so the caller must be on
    // the UI thread.
    set_heat_sw(on, on);
    if (on && !timer_Heater && !heater_idle_timeout_suspended) idle_timer_start();
    ui_heater_apply_ui_impl(on);
}

void ui_heater_enter_print_preheat_flow() {
    ui_dispatch([] {
        heater_idle_timeout_suspended = true;
        // The timer is deleted, not paused: when counting resumes it starts from zero, and the
        // time before the print is not added.
        idle_timer_delete();
        heater_timer_count = 0;
    });
}

void ui_heater_leave_print_preheat_flow(bool was_on) {
    // Called only if the switch differs, to spare the board a needless command. When this turns
    // the heaters back on, the suspension can still be in force, so the timer is left to the step
    // below.
    if (heater_config().on != was_on) ui_heater_set(was_on ? 1 : 0);
    ui_dispatch([] {
        heater_idle_timeout_suspended = false;
        // `Config` is read again, not taken from `was_on`: if switching back on was refused
        // because the board did not answer, the heaters are off and no timer may start.
        if (heater_config().on && !timer_Heater) idle_timer_start();
    });
}

void update_heater_temperature(int celsius) {
    ui_dispatch([celsius] {
        // Stored even when the screen does not exist; show_temperature_label() then finds no label
        // and returns.
        g_heater_air_temp_c = celsius;
        show_temperature_label();
    });
}

void update_heater_ui() {
    const ui_heater_t &ui = g_ui_heater;
    if (!valid(ui.screen)) return;
    // Orange means that a heater is reported working, not that the switch is on: with the switch
    // on and nothing heating, the indicators stay in their normal colour.
    bool air = heater_air_working.load() != 0;
    bool vat = heater_vat_working.load() != 0;
    bool vat_here = vat_online;
    for (lv_obj_t *o : {ui.heater_heating_air, ui.label_Heatering_Info, ui.heater_dot_air,
                        ui.heater_line_air, ui.heater_label_air_temperature})
        set_state(o, LV_STATE_CHECKED, air);
    // The switch is taken from `Config` at this moment, so it wins over an older value that a
    // dispatched ui_heater_apply_ui_impl() set just before.
    set_state(ui.screen_Heater_sw, LV_STATE_CHECKED, heater_config().on);
    for (lv_obj_t *o :
         {ui.heater_img_vat, ui.heater_dot_vat, ui.heater_line_vat, ui.heater_label_vat}) {
        set_state(o, LV_STATE_CHECKED, vat);
        set_state(o, LV_STATE_DISABLED, !vat_here);
    }
    if (valid(ui.right_cont)) lv_obj_invalidate(ui.right_cont);
}

void screen_Heater_event_handler(lv_event_t *e) {
    switch (lv_event_get_code(e)) {
        case LV_EVENT_SCREEN_LOAD_START:
            update_heater_ui();
            // A print that suspended the auto-off keeps it suspended: a long print must not lose
            // its heat after 5 hours because the user looked at this screen.
            if (!timer_Heater && heater_config().on) {
                // Heaters on with no idle timer, as during a suspended print: the switch is sent
                // to the board once more, whether or not the timer may start.
                set_heat_sw(1, 1);
                if (!timer_Heater && !heater_idle_timeout_suspended) idle_timer_start();
            }
            break;
        case LV_EVENT_SCREEN_LOADED:
            if (valid(g_ui_heater.screen_Heater_left_bar))
                lv_obj_clear_flag(g_ui_heater.screen_Heater_left_bar, LV_OBJ_FLAG_SCROLLABLE);
            if (valid(g_ui_heater.screen)) lv_obj_invalidate(g_ui_heater.screen);
            break;
        case LV_EVENT_SCREEN_UNLOAD_START: {
            // Leaving the screen sends the working temperature for heaters that are on, but not
            // during an active print, whose temperatures are not changed from here. The
            // configuration is written in either case.
            heater_config_t c = heater_config();
            if (c.on && !zvq_dlp_print_is_active())
                Set_Heat_Temperature(float(c.work_temp), float(c.work_temp), float(c.work_temp));
            if (Configuration_write() != 0)
                log_printf_lvl(LOG_LEVEL_ERROR, "[ HEATER ] configuration not written\n");
            break;
        }
        case LV_EVENT_DELETE:
            log_printf_lvl(LOG_LEVEL_INFO, "[ %s : %d ]%s", "screen_heater_destroy", 620, "\n");
            // A new screen may have been built before the old one is deleted; the handles then
            // belong to the new one, and the comparison keeps them from being cleared.
            if (g_ui_heater.screen == lv_event_get_target(e)) g_ui_heater = ui_heater_t{};
            break;
        default:
            break;
    }
}

void screen_Heater_imgbtn_2_event_handler(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_CLICKED) return;
    ui_LoadScreen(SCREEN_MAINPAGE, true, LV_SCR_LOAD_ANIM_FADE_ON, 0, 0);
}

void screen_Heater_sw_event_handler(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_VALUE_CHANGED) return;
    lv_obj_t *sw = lv_event_get_target(e);
    if (!valid(sw)) return;
    // LVGL changes the switch before it sends the event, so its state is already the one the user
    // wants.
    if (!ui_heater_set(lv_obj_has_state(sw, LV_STATE_CHECKED))) refused(true);
}

void heater_switch_event_handler(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_VALUE_CHANGED) return;
    lv_obj_t *sw = lv_event_get_target(e);
    if (!valid(sw)) return;
    if (!ui_heater_set(lv_obj_has_state(sw, LV_STATE_CHECKED))) refused(false);
}

void preheat_switch_event_handler(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_VALUE_CHANGED) return;
    lv_obj_t *target = lv_event_get_target(e);
    if (!valid(target)) return;
    bool on = lv_obj_has_state(target, LV_STATE_CHECKED);
    // The lock covers the assignment alone and is released before the file is written. The heaters
    // are not touched: this stores the choice for prints.
    pthread_mutex_lock(&Configuration_mutex);
    Config.Preheat = on ? 1 : 0;
    pthread_mutex_unlock(&Configuration_mutex);
    if (Configuration_write() != 0)
        log_printf_lvl(LOG_LEVEL_ERROR, "[ HEATER ] preheat %d not written\n", int(on));
    // The print-options box may not exist; set_state() then does nothing.
    ui_dispatch([on] { set_state(guider_ui.print_options_chkbox_heater, LV_STATE_CHECKED, on); });
}
