// The System settings screen (see the header): builder, wiring and the handlers of the rows
// this unit owns. The detection rows, the status light and the wear counters are built and
// wired by their own units on this screen's behalf. UI thread.
#include "settings/ui_system.h"

#include <cstring>

#include "base/log.h"
#include "core/config.h"
#include "machine/board/board_commands.h"
#include "pictures.h"
#include "settings/detection_switches.h"
#include "settings/maintenance_counters.h"
#include "settings/settings_store.h"
#include "settings/status_light.h"
#include "settings/system_rows.h"
#include "settings/system_storage.h"
#include "ui/beeper.h"
#include "ui/font_manager.h"
#include "ui/keyboard.h"
#include "ui/lv_i18n.h"
#include "ui/msgbox.h"
#include "ui/obj_util.h"
#include "ui/screen_registry.h"
#include "ui/shared_handlers.h"
#include "ui/shared_styles.h"
#include "ui/sidebar.h"
#include "ui/topbar.h"
#include "ui/ui_record.h"
#include "ui/value_text.h"

// Keeps the System screen's widgets in one global record, through which builders and handlers
// reach them. setup_scr_screen_System empties the record, builds the row list and the hidden
// panels above it, then binds the handlers; the loaded event fills in names, times and switches
// that the builders left empty or off. Handlers change Config first and then repaint the widget
// concerned. Timelapse, vat stirring and the printer name go through calls that report a failed
// write, while sounds, light power, standby time and file check change only memory until the back
// button writes the configuration. Deleting the screen empties the record again.
ui_system_t g_ui_system;

namespace {
// Floor of the minus button alone: light_value lets a stored power below 40 through, and the plus
// button steps up from there.
constexpr int kLightMin = 40;
constexpr int kLightMax = 100;
// Percent points for each held repeat, where a short click moves by 1. Both step handlers also
// derive from it the point at which a repeat goes straight to the bound.
constexpr int kLightHeldStep = 5;
constexpr uint32_t kSymbolGrey = 0x857D87;
constexpr uint32_t kBoxDark = 0x313840;
// Same order as the boxes and numbers in standby_show_choice, which walks all three lists with one
// index. A further choice needs an entry in each list, a higher loop bound, a box and a handler.
constexpr int kStandbyChoices[] = {10, 30, 60};

using ui_obj::set_hidden;
using ui_obj::valid;

// Does nothing for an object that fails valid, so handlers can pass fields of the record without
// testing them first.
void set_text(lv_obj_t *label, const char *text) {
    if (valid(label)) lv_label_set_text(label, text);
}

// Changes the state only. LVGL sends no LV_EVENT_VALUE_CHANGED for a state set from code, so a
// handler can put a switch back or untick a partner button without being called again.
void set_checked(lv_obj_t *obj, bool checked) {
    if (!valid(obj)) return;
    if (checked)
        lv_obj_add_state(obj, LV_STATE_CHECKED);
    else
        lv_obj_clear_state(obj, LV_STATE_CHECKED);
}

// An object that fails valid reads as not checked.
bool checked(lv_obj_t *obj) {
    return valid(obj) && lv_obj_has_state(obj, LV_STATE_CHECKED);
}

// The light power as the board runs it: the stored value, which may lie below the screen's
// 40 (the light calibration stores what it measured), shown and sent as it is so the screen
// never shows one power while the board runs another; never beyond full power.
int light_value() {
    int v = Config.PWM_value;
    // For example -5 gives 0, 30 stays 30 and 120 gives 100. The step handlers start from this
    // clamped value, so their first step also brings an out-of-range Config.PWM_value back into
    // range.
    return v < 0 ? 0 : v > kLightMax ? kLightMax : v;
}

// The orange block and the page title, at the shared place.
lv_obj_t *page_title(lv_obj_t *parent, const char *id) {
    lv_obj_t *block = ui_plain_obj(parent);
    lv_obj_set_pos(block, orange_block_x, orange_block_y);
    lv_obj_set_size(block, orange_block_w, orange_block_h);
    lv_obj_set_style_bg_color(block, lv_color_hex(UI_COLOR_ORANGE), LV_PART_MAIN);
    lv_obj_set_style_bg_opa(block, LV_OPA_COVER, LV_PART_MAIN);
    lv_obj_t *title = ui_text_label(parent, lv_i18n_get_text(id), Roboto_Bold_48, 0xFFFFFF);
    lv_obj_set_pos(title, title_x, title_y);
    return title;
}

// A side bar with the back button and the System icon shown pressed.
lv_obj_t *side_bar(lv_obj_t *parent, lv_obj_t **icon) {
    // Returns the back button and hands the icon out through the pointer, which must not be null:
    // build_standby_panel has no use for the icon and still passes a local for it.
    ui_sidebar_parts_t side = ui_sidebar_sub_screen(parent, &Icon_Settings_Default);
    *icon = side.icon;
    return side.back;
}

// Base of the main view, the standby panel and the reset shade. They are siblings of equal size,
// so the one created later covers the earlier ones when it is shown.
lv_obj_t *full_screen(lv_obj_t *parent) {
    lv_obj_t *o = ui_plain_obj(parent);
    lv_obj_set_pos(o, 0, 0);
    lv_obj_set_size(o, UI_SCREEN_W, UI_SCREEN_H);
    return o;
}

// A row with a switch and its state label.
void switch_row(lv_obj_t *list, lv_style_t *style, const char *title_id, lv_obj_t **row,
                lv_obj_t **title, lv_obj_t **state, lv_obj_t **sw) {
    *row = system_row_create(list, style);
    *title = system_row_title(*row, lv_i18n_get_text(title_id), 37, 29);
    *state = system_row_line2(*row, system_on_off(false), 37, 78);
    *sw = system_row_switch(*row);
}

// from_right is the distance from the row's right edge to the button's right edge; it is negated
// because LVGL offsets grow to the right. The symbol's label is handed out because
// step_button_state colours it separately from the button.
lv_obj_t *step_button(lv_obj_t *row, const char *symbol, lv_coord_t from_right, lv_obj_t **label) {
    lv_obj_t *b = lv_btn_create(row);
    lv_obj_set_size(b, 80, 80);
    lv_obj_align(b, LV_ALIGN_RIGHT_MID, -from_right, 0);
    lv_obj_set_style_bg_color(b, lv_color_hex(kBoxDark), LV_PART_MAIN);
    lv_obj_set_style_bg_opa(b, LV_OPA_COVER, LV_PART_MAIN);
    lv_obj_set_style_radius(b, 15, LV_PART_MAIN);
    lv_obj_set_style_border_width(b, 0, LV_PART_MAIN);
    lv_obj_set_style_shadow_width(b, 0, LV_PART_MAIN);
    // Same colour as the enabled state, so the theme's own disabled background does not show
    // through. What tells the user that the step is spent is the grey symbol.
    lv_obj_set_style_bg_color(b, lv_color_hex(kBoxDark), LV_PART_MAIN | LV_STATE_DISABLED);
    *label = ui_text_label(b, symbol, Roboto_Bold_48, 0xFFFFFF);
    lv_obj_center(*label);
    return b;
}

// The label is given no colour of its own, so it inherits the button's text colour and turns white
// together with the orange background when the button is checked.
lv_obj_t *unit_button(lv_obj_t *row, const char *unit, lv_coord_t from_right) {
    lv_obj_t *b = lv_btn_create(row);
    lv_obj_set_size(b, 79, 79);
    lv_obj_align(b, LV_ALIGN_RIGHT_MID, -from_right, 0);
    // LVGL toggles the checked state itself on a tap and then sends LV_EVENT_VALUE_CHANGED, which
    // is the event temperature_unit_changed waits for.
    lv_obj_add_flag(b, LV_OBJ_FLAG_CHECKABLE);
    lv_obj_set_style_radius(b, LV_RADIUS_CIRCLE, LV_PART_MAIN);
    lv_obj_set_style_border_width(b, 0, LV_PART_MAIN);
    lv_obj_set_style_shadow_width(b, 0, LV_PART_MAIN);
    lv_obj_set_style_bg_opa(b, LV_OPA_COVER, LV_PART_MAIN);
    lv_obj_set_style_bg_color(b, lv_color_hex(kBoxDark), LV_PART_MAIN);
    lv_obj_set_style_text_color(b, lv_color_hex(0x6A727B), LV_PART_MAIN);
    lv_obj_set_style_bg_color(b, lv_color_hex(UI_COLOR_ORANGE), LV_PART_MAIN | LV_STATE_CHECKED);
    lv_obj_set_style_text_color(b, lv_color_white(), LV_PART_MAIN | LV_STATE_CHECKED);
    lv_obj_t *l = lv_label_create(b);
    lv_label_set_text(l, unit);
    lv_obj_set_style_text_font(l, ui_font(Roboto_Bold_36), LV_PART_MAIN);
    lv_obj_center(l);
    return b;
}

// Declared early because build_list needs it for the start state of the light buttons.
void step_button_state(lv_obj_t *btn, lv_obj_t *label, bool enabled);

// Rows stand in the order they are created, since the list is a flex column; moving a call moves
// the row. Names, times and switch states are only placeholders here and are filled by
// screen_loaded, but the light power and the temperature unit are set at once.
void build_list(lv_obj_t *list) {
    ui_system_t &ui = g_ui_system;
    lv_style_t *style = system_row_style();

    ui.btn_printer_name = system_row_create(list, style);
    ui.label_printer_name =
        system_row_title(ui.btn_printer_name, lv_i18n_get_text("Printer_Name"), 37, 29);
    ui.label_printer_name_val = system_row_line2(ui.btn_printer_name, "", 37, 78);
    // The dots mode needs a fixed width: a label that sizes itself to its text would simply grow
    // with a long name and have nothing to cut against.
    lv_obj_set_width(ui.label_printer_name_val, SYSTEM_ROW_W - 133 - 37 - 20);
    lv_label_set_long_mode(ui.label_printer_name_val, LV_LABEL_LONG_DOT);
    system_row_divider(ui.btn_printer_name);
    ui.img_printer_name_edit = system_row_picture(ui.btn_printer_name, &sys_edit);

    switch_row(list, style, "touch_sound", &ui.btn_touch_sound, &ui.label_touch_sound,
               &ui.label_touch_sound_state, &ui.switch_touch_sound);
    switch_row(list, style, "alert_sound", &ui.btn_alert, &ui.label_alert, &ui.label_alert_state,
               &ui.swtich_alert);

    // Rows owned by other units are created from here so that they land at this place in the
    // column. Their handlers are attached later by the matching register calls in
    // events_init_screen_System.
    ui_release_film_create(list, style, 37, 29, 37, 78);
    ui_lcd_panel_create(list, style);
    ui_status_light_create(list, style);

    lv_obj_t *light = system_row_create(list, style);
    system_row_title(light, lv_i18n_get_text("Light_Intensity"), 37, 29);
    system_row_line2(light, lv_i18n_get_text("Light_Intensity_Recommend"), 37, 78);
    ui.btn_light_intensity_up = step_button(light, "+", 37, &ui.System_spinbox_btn_up_label);
    ui.System_spinbox = ui_text_label(light, "", Roboto_Bold_36, 0xFFFFFF);
    lv_obj_set_width(ui.System_spinbox, 120);
    lv_obj_set_style_text_align(ui.System_spinbox, LV_TEXT_ALIGN_CENTER, LV_PART_MAIN);
    // Counted from the right edge, plus takes 37 to 117, this 120 wide label 127 to 247 and minus
    // 257 to 337, which leaves 10 pixels on either side of the number. The fixed width with
    // centred text keeps the number in place between 9% and 100%.
    lv_obj_align(ui.System_spinbox, LV_ALIGN_RIGHT_MID, -127, 0);
    lv_label_set_text(ui.System_spinbox, ui_percent_text(light_value()).c_str());
    ui.btn_light_intensity_down =
        step_button(light, "\xE2\x88\x92", 257, &ui.System_spinbox_btn_down_label);
    // A step that cannot act looks it from the start, not only after a press at the bound.
    step_button_state(ui.btn_light_intensity_up, ui.System_spinbox_btn_up_label,
                      light_value() < kLightMax);
    step_button_state(ui.btn_light_intensity_down, ui.System_spinbox_btn_down_label,
                      light_value() > kLightMin);

    ui.btn_standby_time = system_row_create(list, style);
    ui.label_standby_time =
        system_row_title(ui.btn_standby_time, lv_i18n_get_text("Standby_Time"), 37, 29);
    ui.label_standby_time_val = system_row_line2(ui.btn_standby_time, "", 37, 78);
    system_row_divider(ui.btn_standby_time);
    ui.img_standby_time_edit = system_row_picture(ui.btn_standby_time, &sys_edit);

    ui.btn_temperature_unit = system_row_create(list, style);
    ui.label_temperature_unit =
        system_row_title(ui.btn_temperature_unit, lv_i18n_get_text("Temperature_Unit"), 37, 29);
    // Replaces the two-line position given at creation: the row has no second line, so its title
    // is centred vertically.
    lv_obj_align(ui.label_temperature_unit, LV_ALIGN_LEFT_MID, 37, 0);
    ui.btn_fahrenheit = unit_button(ui.btn_temperature_unit,
                                    "\xC2\xB0"
                                    "F",
                                    37);
    // 146 from the right edge: the other button's margin of 37, its width of 79 and a gap of 30.
    ui.btn_celsius = unit_button(ui.btn_temperature_unit,
                                 "\xC2\xB0"
                                 "C",
                                 37 + 79 + 30);
    // Exactly one of the two starts checked. A unit of 1 lights Fahrenheit, any other stored value
    // lights Celsius.
    set_checked(Config.temp_unit == 1 ? ui.btn_fahrenheit : ui.btn_celsius, true);

    switch_row(list, style, "Timelapse_Video", &ui.btn_timelapse, &ui.label_timelapse,
               &ui.label_timelapse_state, &ui.switch_timelapse);
    switch_row(list, style, "File_Check", &ui.btn_file_check, &ui.label_file_check,
               &ui.label_file_check_state, &ui.switch_file_check);

    ui_residue_detection_create(list, style, 37, 29, 37, 78);
    ui_print_risk_alert_create(list, style, 37, 29, 37, 78);
    ui_temperature_alert_create(list, style, 37, 29, 37, 78);
    // Called after the three detection rows above exist.
    ui_detection_tips_fit();

    // Rows that only open a question. The table holds the addresses of the record's fields, so the
    // loop below stores the created objects straight into g_ui_system.
    struct action_t {
        const char *id;
        lv_obj_t **row, **label;
    } actions[] = {
        {"Initial_Setup", &ui.btn_initial_setup, &ui.label_initial_setup},
        {"sentence_13", &ui.btn_format_local_storage, &ui.label_format_local_storage},
        {"sentence_14", &ui.btn_restore_factory_settings, &ui.label_restore_factory_settings},
    };
    for (const action_t &a : actions) {
        *a.row = system_row_create(list, style);
        *a.label = system_row_title(*a.row, lv_i18n_get_text(a.id), 37, 29);
        lv_obj_align(*a.label, LV_ALIGN_LEFT_MID, 37, 0);
    }
}

lv_obj_t *standby_choice(lv_obj_t *panel_box, lv_coord_t x, const char *minutes,
                         lv_obj_t **number) {
    // The box is not made checkable here: its checked state, and with it the orange border, is set
    // by standby_show_choice, because only one of the three may be lit at a time.
    lv_obj_t *c = ui_plain_obj(panel_box);
    lv_obj_set_pos(c, x, 250);
    lv_obj_set_size(c, 305, 232);
    lv_obj_set_style_radius(c, 15, LV_PART_MAIN);
    lv_obj_set_style_bg_color(c, lv_color_hex(kBoxDark), LV_PART_MAIN);
    lv_obj_set_style_bg_opa(c, LV_OPA_COVER, LV_PART_MAIN);
    lv_obj_set_style_border_color(c, lv_color_hex(UI_COLOR_ORANGE),
                                  LV_PART_MAIN | LV_STATE_CHECKED);
    lv_obj_set_style_border_width(c, 4, LV_PART_MAIN | LV_STATE_CHECKED);
    lv_obj_set_style_border_opa(c, LV_OPA_COVER, LV_PART_MAIN | LV_STATE_CHECKED);
    // Needed for the box to receive the clicked event that standby_choose acts on.
    lv_obj_add_flag(c, LV_OBJ_FLAG_CLICKABLE);
    *number = ui_text_label(c, minutes, Medium_TestSiez_93, 0xFFFFFF);
    lv_obj_align(*number, LV_ALIGN_CENTER, 0, -22);
    lv_obj_t *unit =
        ui_text_label(c, ui_minutes_unit_text().c_str(), Roboto_Medium_32, SYSTEM_COLOR_GREY);
    lv_obj_align(unit, LV_ALIGN_BOTTOM_MID, 0, -24);
    return c;
}

// The panel covers the main view and has its own side bar and back button, so leaving it goes
// through imgbtn_standby_back_event and not through the handler that saves and leaves the screen.
void build_standby_panel(lv_obj_t *scr) {
    ui_system_t &ui = g_ui_system;
    lv_obj_t *panel = full_screen(scr);
    ui.standby_setting_main_cont = panel;
    ui_screen_style(panel);
    lv_obj_t *icon = nullptr;
    ui.imgbtn_standby_settings_back = side_bar(panel, &icon);
    ui.label_standby_settings_main_title = page_title(panel, "Standby_Time");

    lv_obj_t *panel_box = ui_plain_obj(panel);
    ui.standby_setting_info_cont = panel_box;
    lv_obj_set_size(panel_box, 1020, 520);
    lv_obj_align(panel_box, LV_ALIGN_BOTTOM_RIGHT, -54, -24);
    lv_obj_set_style_radius(panel_box, 15, LV_PART_MAIN);
    lv_obj_set_style_bg_color(panel_box, lv_color_hex(UI_COLOR_MSGBOX), LV_PART_MAIN);
    lv_obj_set_style_bg_opa(panel_box, LV_OPA_COVER, LV_PART_MAIN);
    ui.label_standby_setting_small_title =
        ui_text_label(panel_box, lv_i18n_get_text("Set_Time"), Roboto_Bold_36, 0xFFFFFF);
    lv_obj_set_pos(ui.label_standby_setting_small_title, 40, 30);
    ui.label_standby_settings_tips = ui_text_label(panel_box, lv_i18n_get_text("sentence_94"),
                                                   Roboto_Medium_32, SYSTEM_COLOR_GREY);
    lv_obj_set_pos(ui.label_standby_settings_tips, 40, 88);
    lv_obj_set_width(ui.label_standby_settings_tips, 940);
    lv_label_set_long_mode(ui.label_standby_settings_tips, LV_LABEL_LONG_WRAP);
    // Boxes are 305 wide with gaps of 12: 40 to 345, 357 to 662 and 674 to 979 inside the 1020
    // wide panel_box. The number labels are handed out because the chosen one is coloured too.
    ui.cont_standby_time_10min = standby_choice(panel_box, 40, "10", &ui.label_standby_set_10);
    ui.cont_standby_time_30min = standby_choice(panel_box, 357, "30", &ui.label_standby_set_30);
    ui.cont_standby_time_60min = standby_choice(panel_box, 674, "60", &ui.label_standby_set_60);
    // Built hidden with the screen and afterwards only shown or hidden, so its widgets live as
    // long as the screen does.
    lv_obj_add_flag(panel, LV_OBJ_FLAG_HIDDEN);
}

// The text beside the keep-offset box belongs to its row: a tap on it toggles the box as a tap
// on the box does, so the choice before an irreversible reset is not a small target.
void keep_offset_text_event(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_CLICKED) return;
    lv_obj_t *box = static_cast<lv_obj_t *>(lv_event_get_user_data(e));
    if (!valid(box) || lv_obj_has_state(box, LV_STATE_DISABLED)) return;
    if (lv_obj_has_state(box, LV_STATE_CHECKED))
        lv_obj_clear_state(box, LV_STATE_CHECKED);
    else
        lv_obj_add_state(box, LV_STATE_CHECKED);
    // Changing the state from code sends nothing by itself, so the event that a tap on the box
    // would cause is sent by hand.
    lv_event_send(box, LV_EVENT_VALUE_CHANGED, nullptr);
}

// Builds the question hidden. The heights given here are start values: fit_reset_box moves the
// keep-offset row and has the box fitted again each time the question is opened, once the length
// of the translated text counts.
void build_reset_overlay(lv_obj_t *scr) {
    ui_system_t &ui = g_ui_system;
    lv_obj_t *shade = full_screen(scr);
    ui.cont_restore_to_factory_settings = shade;
    lv_obj_set_style_bg_color(shade, lv_color_hex(UI_COLOR_BG_BOTTOM), LV_PART_MAIN);
    // 205 of 255 is about 80 percent, so the list stays faintly visible behind the question.
    lv_obj_set_style_bg_opa(shade, 205, LV_PART_MAIN);
    lv_obj_add_flag(shade, LV_OBJ_FLAG_CLICKABLE);  // nothing below it takes a touch

    lv_obj_t *panel_box = ui_plain_obj(shade);
    ui.box_restore_to_factory_settings = panel_box;
    lv_obj_add_style(panel_box, &guider_ui.mes_box_bg_style, LV_PART_MAIN);
    lv_obj_center(panel_box);
    ui.label_restore_to_factory_settings_title = lv_label_create(panel_box);
    lv_obj_add_style(ui.label_restore_to_factory_settings_title, &guider_ui.mes_box_title_style,
                     LV_PART_MAIN);
    lv_label_set_text(ui.label_restore_to_factory_settings_title, lv_i18n_get_text("sentence_14"));
    lv_obj_align(ui.label_restore_to_factory_settings_title, LV_ALIGN_TOP_MID, 0, 48);
    ui.label_restore_to_factory_settings_tips = lv_label_create(panel_box);
    lv_obj_add_style(ui.label_restore_to_factory_settings_tips, &guider_ui.mes_box_info_style,
                     LV_PART_MAIN);
    lv_label_set_long_mode(ui.label_restore_to_factory_settings_tips, LV_LABEL_LONG_WRAP);
    lv_label_set_text(ui.label_restore_to_factory_settings_tips, lv_i18n_get_text("sentence_96"));
    lv_obj_align(ui.label_restore_to_factory_settings_tips, LV_ALIGN_TOP_MID, 0, 137);

    lv_obj_t *chk = lv_checkbox_create(panel_box);
    ui.chheckbox_restore_to_factory_settings = chk;
    lv_checkbox_set_text(chk, "");
    lv_obj_set_pos(chk, 100, 262);
    lv_obj_set_style_text_font(chk, ui_font(Roboto_Medium_32), LV_PART_MAIN);
    ui_checkbox_look(chk);
    // Ticked from the start: the offset is kept unless the user unticks the box before confirming.
    lv_obj_add_state(chk, LV_STATE_CHECKED);
    // German runs longer: a size smaller keeps it within the panel_box.
    const lv_font_t *info_font = Config.language == 5 ? Roboto_Medium_28 : Roboto_Medium_32;
    ui.lable_restore_to_factory_settings_chbox_info =
        ui_text_label(panel_box, lv_i18n_get_text("sentence_97"), info_font, 0xFFFFFF);
    lv_obj_set_pos(ui.lable_restore_to_factory_settings_chbox_info, 160, 262);
    lv_obj_set_width(ui.lable_restore_to_factory_settings_chbox_info, 760);
    lv_label_set_long_mode(ui.lable_restore_to_factory_settings_chbox_info, LV_LABEL_LONG_WRAP);
    // LVGL labels take no touches by default; without this flag the callback below would not be
    // reached.
    lv_obj_add_flag(ui.lable_restore_to_factory_settings_chbox_info, LV_OBJ_FLAG_CLICKABLE);
    // The checkbox travels as user data, so the handler does not depend on the record to find it.
    lv_obj_add_event_cb(ui.lable_restore_to_factory_settings_chbox_info, keep_offset_text_event,
                        LV_EVENT_CLICKED, chk);

    // The two buttons differ only in text, side and look. primary picks solid orange; the other
    // one is white at 51 of 255, about 20 percent, over the box.
    struct button_t {
        lv_obj_t **btn, **label;
        const char *id;
        lv_align_t align;
        lv_coord_t x;
        bool primary;
    } buttons[] = {
        {&ui.btn_restore_to_factory_settings_cancel, &ui.label_restore_to_factory_settings_cancel,
         "Cancel", LV_ALIGN_BOTTOM_LEFT, 100, false},
        {&ui.btn_restore_to_factory_settings_confirm, &ui.label_restore_to_factory_settings_confirm,
         "Restore", LV_ALIGN_BOTTOM_RIGHT, -100, true},
    };
    for (const button_t &b : buttons) {
        lv_obj_t *btn = lv_btn_create(panel_box);
        *b.btn = btn;
        lv_obj_add_style(btn, &guider_ui.first_use_btn_style, LV_PART_MAIN);
        if (b.primary) {
            lv_obj_set_style_bg_color(btn, lv_color_hex(UI_COLOR_ORANGE), LV_PART_MAIN);
            lv_obj_set_style_bg_opa(btn, LV_OPA_COVER, LV_PART_MAIN);
            lv_obj_set_style_border_width(btn, 0, LV_PART_MAIN);
        } else {
            lv_obj_set_style_bg_color(btn, lv_color_white(), LV_PART_MAIN);
            lv_obj_set_style_bg_opa(btn, 51, LV_PART_MAIN);
        }
        lv_obj_align(btn, b.align, b.x, -54);
        *b.label = lv_label_create(btn);
        lv_label_set_text(*b.label, lv_i18n_get_text(b.id));
        lv_obj_center(*b.label);
    }
    lv_obj_add_flag(shade, LV_OBJ_FLAG_HIDDEN);
}

// The panel starts at x 151 and leaves the strip to its left uncovered, so the back button there
// can still be pressed; imgbtn_back_event then closes the keyboard instead of leaving the screen.
void build_keyboard_panel(lv_obj_t *scr) {
    ui_system_t &ui = g_ui_system;
    lv_obj_t *panel = ui_plain_obj(scr);
    ui.cont_keyboard = panel;
    lv_obj_set_pos(panel, 151, 0);
    lv_obj_set_size(panel, UI_SCREEN_W - 151, UI_SCREEN_H);
    lv_obj_set_style_bg_color(panel, lv_color_hex(UI_COLOR_BG_BOTTOM), LV_PART_MAIN);
    lv_obj_set_style_bg_opa(panel, UI_INPUT_OVERLAY_OPA, LV_PART_MAIN);
    // Makes the panel take the touches that miss the keyboard, so the rows underneath do not react
    // while a name is typed.
    lv_obj_add_flag(panel, LV_OBJ_FLAG_CLICKABLE);

    lv_obj_t *holder = ui_plain_obj(panel);
    ui.cont_printer_name_set = holder;
    lv_obj_set_size(holder, 1010, 70);
    lv_obj_align(holder, LV_ALIGN_TOP_MID, 0, 170);
    lv_obj_t *ta = lv_textarea_create(holder);
    ui.textarea_printer_name_set = ta;
    lv_textarea_set_one_line(ta, true);
    lv_obj_set_size(ta, 1010, 70);  // after one-line mode, which sizes the field to its text
    lv_textarea_set_max_length(ta, 32);
    lv_textarea_set_placeholder_text(ta, "");
    lv_textarea_set_text(ta, Config.PrinterName);
    lv_obj_set_style_text_align(ta, LV_TEXT_ALIGN_CENTER, LV_PART_MAIN);
    lv_obj_set_style_text_font(ta, ui_font(Roboto_Medium_36), LV_PART_MAIN);
    // A text area puts its text at the top, so the space left over is split evenly above and
    // below. A line height of 42 would give (70 - 42) / 2 = 14 on each side.
    lv_obj_set_style_pad_ver(
        ta, lv_coord_t((70 - lv_font_get_line_height(ui_font(Roboto_Medium_36))) / 2),
        LV_PART_MAIN);
    lv_obj_set_style_text_color(ta, lv_color_white(), LV_PART_MAIN);
    lv_obj_set_style_bg_color(ta, lv_color_hex(UI_COLOR_MSGBOX), LV_PART_MAIN);
    lv_obj_set_style_bg_opa(ta, LV_OPA_COVER, LV_PART_MAIN);
    lv_obj_set_style_border_width(ta, 0, LV_PART_MAIN);
    lv_obj_set_style_radius(ta, 15, LV_PART_MAIN);

    create_keyboard kb{panel,
                       ta,
                       0,
                       21,
                       1060,
                       408,
                       13,
                       ui_font(Roboto_Bold_48),
                       LV_ALIGN_BOTTOM_MID,
                       screen_System_kb_event_handler,
                       nullptr};
    // Replaces the 21 from the initialiser. As 16 bits, -21 is stored as 65515, which reads as -21
    // again when taken as a signed 16-bit coordinate, so the keyboard sits 21 above the bottom
    // edge.
    kb.y = uint16_t(-21);
    lv_obj_t *keyboard = lv_Create_Keyboard(kb);
    lv_obj_add_event_cb(keyboard, keyboard_beep_event_handler, LV_EVENT_ALL, nullptr);
    lv_obj_add_flag(panel, LV_OBJ_FLAG_HIDDEN);
}

// After a step: a button at its end is greyed and disabled, the other one enabled again.
void step_button_state(lv_obj_t *btn, lv_obj_t *label, bool enabled) {
    // The label is an object of its own and does not take the button's disabled state, so its
    // colour is set by hand.
    if (valid(label))
        lv_obj_set_style_text_color(label, lv_color_hex(enabled ? 0xFFFFFF : kSymbolGrey),
                                    LV_PART_MAIN);
    // LVGL sends no press events to a disabled object, so a button held down at its bound also
    // stops repeating. The step handlers still check the bounds themselves.
    if (!valid(btn)) return;
    if (enabled)
        lv_obj_clear_state(btn, LV_STATE_DISABLED);
    else
        lv_obj_add_state(btn, LV_STATE_DISABLED);
}

// Shows what light_value makes of the stored power, so Config must be changed before the call.
void light_show() {
    if (valid(g_ui_system.System_spinbox))
        lv_label_set_text(g_ui_system.System_spinbox, ui_percent_text(light_value()).c_str());
}

// Lights the box whose minutes match and clears the others. A stored time outside the list, say
// 20, leaves all three unlit, which shows that none of the offered choices is in effect.
void standby_show_choice(int minutes) {
    ui_system_t &ui = g_ui_system;
    lv_obj_t *boxes[] = {ui.cont_standby_time_10min, ui.cont_standby_time_30min,
                         ui.cont_standby_time_60min};
    lv_obj_t *numbers[] = {ui.label_standby_set_10, ui.label_standby_set_30,
                           ui.label_standby_set_60};
    for (int i = 0; i < 3; ++i) {
        bool on = kStandbyChoices[i] == minutes;
        set_checked(boxes[i], on);
        if (valid(numbers[i]))
            lv_obj_set_style_text_color(numbers[i], lv_color_hex(on ? UI_COLOR_ORANGE : 0xFFFFFF),
                                        LV_PART_MAIN);
    }
}

// Shared by the three choice handlers. The new time is only in memory at this point, and the row
// in the list keeps its old text until imgbtn_standby_back_event refreshes it.
void standby_choose(lv_event_t *e, int minutes) {
    if (lv_event_get_code(e) != LV_EVENT_CLICKED) return;
    beep();  // the choice boxes are no buttons, so the theme does not beep for them
    standby_show_choice(minutes);
    Config.Standby_Time = minutes;
}

void show_on_off(lv_obj_t *label, bool on) {
    set_text(label, system_on_off(on));
}

// The pointer to member names the Config flag to set, which lets both sound switches share one
// body. The flag is not written to storage here; that happens with Configuration_write when the
// screen is left.
void sound_changed(lv_event_t *e, bool AllocationStructure::*field, lv_obj_t *label) {
    if (lv_event_get_code(e) != LV_EVENT_VALUE_CHANGED) return;
    bool on = checked(lv_event_get_target(e));
    Config.*field = on;
    if (valid(g_ui_system.screen_System)) lv_obj_invalidate(g_ui_system.screen_System);
    show_on_off(label, on);
}

// A message with a single OK button and no handler of its own, for results the user only has to
// read.
void notice(const char *info_id) {
    message_box_create(lv_i18n_get_text("Notice"), lv_i18n_get_text(info_id), nullptr,
                       lv_i18n_get_text("OK"), nullptr, nullptr, nullptr, nullptr, nullptr);
}

// Work that needs the local files runs: a notice instead of pulling them away.
bool refused_while_busy(const char *what) {
    // A null answer means that nothing is running. Otherwise the text names the work and goes into
    // the log, while the user sees the general notice.
    const char *busy = storage_work_running();
    if (!busy) return false;
    log_printf_lvl(LOG_LEVEL_WARN, "[ ui_system ] %s refused: %s\n", what, busy);
    notice("storage_busy");
    return true;
}

// Attached to the OK button when a reset could not clear the storage, so the restart waits until
// the message was acknowledged.
void reboot_after_notice(lv_event_t *e) {
    if (lv_event_get_code(e) == LV_EVENT_CLICKED) factory_reset_reboot();
}

// Keeps exactly one unit checked. Tapping Fahrenheit (unit 1) while Celsius is lit checks it,
// clears Celsius and stores 1. Tapping it again unchecks it, so Celsius is lit and 1 - 1 = 0 is
// stored. The formula holds only while the units are 0 and 1.
void temperature_unit_changed(lv_event_t *e, lv_obj_t *self, lv_obj_t *other, int self_unit) {
    if (lv_event_get_code(e) != LV_EVENT_VALUE_CHANGED) return;
    bool on = checked(self);
    set_checked(other, !on);
    Config.temp_unit = on ? self_unit : 1 - self_unit;
    // Comes after the new unit is in Config, so whatever reads it from there during the call finds
    // the new value.
    ui_temperature_unit_changed();
}

// Subscribes to all events, so a handler bound this way has to check the event code before it does
// anything. LVGL keeps one entry for each call; binding a pair twice would run the handler twice.
void bind(lv_obj_t *obj, lv_event_cb_t cb) {
    if (valid(obj)) lv_obj_add_event_cb(obj, cb, LV_EVENT_ALL, nullptr);
}

// Runs when the screen has become the active one and brings the rows in line with Config.
void screen_loaded() {
    ui_system_t &ui = g_ui_system;
    lv_obj_invalidate(ui.screen_System);
    lv_obj_clear_flag(ui.main_cont, LV_OBJ_FLAG_SCROLLABLE);
    set_text(ui.label_printer_name_val, Config.PrinterName);
    set_text(ui.label_standby_time_val, ui_minutes_text(Config.Standby_Time).c_str());
    standby_show_choice(Config.Standby_Time);
    ui_residue_detection_apply_config();
    ui_print_risk_alert_apply_config();
    ui_temperature_alert_apply_config();
    struct on_row_t {
        bool on;
        lv_obj_t *sw, *label;
    };
    // The switches were built off with the off text, so only those that are on need a change. This
    // relies on a freshly built screen: it would not turn a switch off again.
    const on_row_t sounds[] = {
        {Config.touch_beep, ui.switch_touch_sound, ui.label_touch_sound_state},
        {Config.status_beep, ui.swtich_alert, ui.label_alert_state}};
    for (const on_row_t &r : sounds)
        if (r.on) {
            set_checked(r.sw, true);
            show_on_off(r.label, true);
        }
    ui_status_light_update();
    const on_row_t prints[] = {
        {Config.Timelapse_Video, ui.switch_timelapse, ui.label_timelapse_state},
        {Config.File_Check, ui.switch_file_check, ui.label_file_check_state}};
    for (const on_row_t &r : prints)
        if (r.on) {
            set_checked(r.sw, true);
            show_on_off(r.label, true);
        }
    maintenance_record_read_start();
}
}  // namespace

// Creates a fresh screen and leaves loading it to the caller. The order matters: the record is
// emptied before any builder writes to it, and the handlers are bound last because bind skips
// objects that do not exist yet.
void setup_scr_screen_System() {
    ui_system_t &ui = g_ui_system;
    // A group is not part of the widget tree and is not freed with a screen. One left from an
    // earlier build has to go before the record, which holds the only pointer to it here, is
    // overwritten.
    if (ui.led_group) lv_group_del(ui.led_group);
    ui = ui_system_t{};
    ui.led_group = lv_group_create();

    lv_obj_t *scr = lv_obj_create(nullptr);
    ui.screen_System = scr;
    lv_obj_set_size(scr, UI_SCREEN_W, UI_SCREEN_H);
    lv_obj_set_style_bg_opa(scr, LV_OPA_TRANSP, LV_PART_MAIN);
    lv_obj_set_scrollbar_mode(scr, LV_SCROLLBAR_MODE_OFF);

    ui.main_cont = full_screen(scr);
    ui_screen_style(ui.main_cont);
    ui.imgbtn_back = side_bar(ui.main_cont, &ui.main_icon);
    ui.main_title = page_title(ui.main_cont, "System");

    ui.tileview = lv_tileview_create(ui.main_cont);
    lv_obj_set_pos(ui.tileview, 207, 166);
    lv_obj_set_size(ui.tileview, 1025, 520);
    lv_obj_set_style_bg_opa(ui.tileview, LV_OPA_TRANSP, LV_PART_MAIN);
    lv_obj_set_scrollbar_mode(ui.tileview, LV_SCROLLBAR_MODE_OFF);
    // A single tile with no swipe direction: the view cannot be paged sideways, and the rows
    // scroll vertically inside the tile.
    ui.tileview_list = lv_tileview_add_tile(ui.tileview, 0, 0, LV_DIR_NONE);
    lv_obj_set_flex_flow(ui.tileview_list, LV_FLEX_FLOW_COLUMN);
    lv_obj_set_style_pad_row(ui.tileview_list, 13, LV_PART_MAIN);
    // Sets the four outer paddings only; the gap of 13 between rows is a separate property in LVGL
    // and stays.
    lv_obj_set_style_pad_all(ui.tileview_list, 0, LV_PART_MAIN);
    lv_obj_set_scroll_dir(ui.tileview_list, LV_DIR_VER);
    lv_obj_set_scrollbar_mode(ui.tileview_list, LV_SCROLLBAR_MODE_OFF);
    build_list(ui.tileview_list);

    // These are created after main_cont on the same parent, so they are drawn over the list when
    // shown.
    build_standby_panel(scr);
    build_reset_overlay(scr);
    build_keyboard_panel(scr);
    // LVGL computes positions lazily; this settles sizes and places now instead of at the first
    // drawing.
    lv_obj_update_layout(scr);
    events_init_screen_System();
}

// Must run once for each built screen, after all builders. Rows of other units are bound by their
// own register calls, so each of those needs its create call in build_list to have run before.
void events_init_screen_System() {
    ui_system_t &ui = g_ui_system;
    bind(ui.screen_System, screen_System_event_handler);
    bind(ui.imgbtn_back, imgbtn_back_event);
    bind(ui.btn_standby_time, btn_standby_settings_event);
    bind(ui.btn_celsius, btn_temperature_unit_set_celsius_event);
    bind(ui.btn_fahrenheit, btn_temperature_unit_set_fahrenheit_event);
    bind(ui.btn_format_local_storage, format_local_storage_confirm_event);
    bind(ui.btn_restore_factory_settings, btn_restore_facoty_settings_event);
    ui_print_risk_alert_register();
    ui_residue_detection_register();
    bind(ui.switch_timelapse, timelapse_video_switch_event_handler);
    ui_temperature_alert_register();
    bind(ui.switch_file_check, file_check_switch_event_handler);
    bind(ui.switch_touch_sound, switch_touch_sound_event);
    bind(ui.swtich_alert, switch_alert_event);
    bind(ui.imgbtn_standby_settings_back, imgbtn_standby_back_event);
    bind(ui.cont_standby_time_10min, standby_set_10_min_event);
    bind(ui.cont_standby_time_30min, standby_set_30_min_event);
    bind(ui.cont_standby_time_60min, standby_set_60_min_event);
    bind(ui.btn_restore_to_factory_settings_confirm, restore_to_factory_settings_confirm_event);
    bind(ui.btn_restore_to_factory_settings_cancel, btn_restore_to_factory_settings_cancel_event);
    ui_release_film_register();
    ui_lcd_panel_register();
    bind(ui.btn_printer_name, btn_printer_name_event);
    bind(ui.btn_initial_setup, btn_initial_setup_event);
    bind(ui.btn_light_intensity_down, System_spinbox_btn_down_event_handler);
    bind(ui.btn_light_intensity_up, btn_light_intensity_up_event);
    ui_status_light_event_register();
}

void screen_system_destroy() {
    log_printf_lvl(LOG_LEVEL_INFO, "[ %s : %d ]%s", __func__, __LINE__, "\n");
    // The group is deleted by hand because LVGL does not delete it together with the screen.
    if (g_ui_system.led_group) lv_group_del(g_ui_system.led_group);
    // Every widget goes with the screen; nobody may reach them through the record afterwards.
    g_ui_system = ui_system_t{};
}

void screen_System_event_handler(lv_event_t *e) {
    lv_event_code_t code = lv_event_get_code(e);
    // Ignores events from other objects. It also covers a rebuild: if a new screen is already in
    // the record when the old one is deleted, the old one's delete event no longer matches and the
    // new record is left alone.
    if (lv_event_get_target(e) != g_ui_system.screen_System) return;
    if (code == LV_EVENT_SCREEN_LOADED)
        screen_loaded();
    else if (code == LV_EVENT_DELETE)
        screen_system_destroy();
}

// Does one of two things: with the name keyboard open it only closes that, otherwise it leaves the
// screen and stores the settings changed on it.
void imgbtn_back_event(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_CLICKED) return;
    lv_obj_t *kb = g_ui_system.cont_keyboard;
    if (valid(kb) && !lv_obj_has_flag(kb, LV_OBJ_FLAG_HIDDEN)) {
        lv_obj_add_flag(kb, LV_OBJ_FLAG_HIDDEN);  // the typed name is dropped
        status_bar_opa(255);
        return;
    }
    // What follows reads Config and not the widgets, so it does not depend on the screen still
    // existing after the change. The light power reaches the board only here; the step buttons
    // change just the stored number.
    ui_LoadScreen(SCREEN_MAINPAGE, true, LV_SCR_LOAD_ANIM_FADE_ON, 0, 0);
    Configuration_write();  // a failure is logged there; the values stay for the next write
    SetExposurePower(float(light_value()));
}

void btn_printer_name_event(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_CLICKED) return;
    ui_system_t &ui = g_ui_system;
    if (valid(ui.textarea_printer_name_set)) {
        // Loaded anew at each opening, so text abandoned earlier with the back button does not
        // come back.
        lv_textarea_set_text(ui.textarea_printer_name_set, Config.PrinterName);
        kb_textarea_focus(ui.textarea_printer_name_set);
    }
    set_hidden(ui.cont_keyboard, false);
    status_bar_opa(TOPBAR_DIMMED_OPA);
    log_printf_lvl(LOG_LEVEL_INFO, "[ui_system] name keyboard open\n");
}

// Acts on Enter alone. It reacts to the press and not to the release, and leaves typing itself to
// the keyboard.
void screen_System_kb_event_handler(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_PRESSED) return;
    lv_obj_t *kb = lv_event_get_target(e);
    if (!valid(kb)) return;
    // The text is null when no key is selected, which is why it is tested before the comparison.
    const char *key = lv_btnmatrix_get_btn_text(kb, lv_btnmatrix_get_selected_btn(kb));
    if (!key || strcmp(key, "Enter") != 0) return;
    ui_system_t &ui = g_ui_system;
    set_hidden(ui.cont_keyboard, true);
    if (valid(ui.textarea_printer_name_set)) {
        if (printer_name_store(lv_textarea_get_text(ui.textarea_printer_name_set),
                               "printer_name") != 0)
            notice("settings_write_failed");
        // Cleared only after the store: lv_textarea_get_text returns the field's own buffer, which
        // this call overwrites.
        lv_textarea_set_text(ui.textarea_printer_name_set, "");
    }
    // Both labels take the name from Config and not from the field, so after a failed store they
    // show what Config holds and not what was typed.
    set_text(ui.label_printer_name_val, Config.PrinterName);
    set_text(g_ui_topbar.printer_name, Config.PrinterName);
    log_printf("printer_name = %s\n", Config.PrinterName);
    status_bar_opa(255);
}

void switch_touch_sound_event(lv_event_t *e) {
    sound_changed(e, &AllocationStructure::touch_beep, g_ui_system.label_touch_sound_state);
}

void switch_alert_event(lv_event_t *e) {
    sound_changed(e, &AllocationStructure::status_beep, g_ui_system.label_alert_state);
}

// A short click adds 1, each held repeat adds 5, and other events are ignored. Steps start from
// the shown value even below the floor: 30 becomes 31 by a click or 35 by a repeat.
void btn_light_intensity_up_event(lv_event_t *e) {
    lv_event_code_t code = lv_event_get_code(e);
    ui_system_t &ui = g_ui_system;
    int v = light_value();
    if (code == LV_EVENT_SHORT_CLICKED) {
        if (v >= kLightMax) return;
        Config.PWM_value = v + 1;
    } else if (code == LV_EVENT_LONG_PRESSED_REPEAT) {
        // Less than a full step, or exactly one, is left: 95 to 99 go straight to 100 and the
        // button is disabled. From 94 the normal step leads to 99.
        if (v >= kLightMax - kLightHeldStep) {
            Config.PWM_value = kLightMax;
            light_show();
            step_button_state(ui.btn_light_intensity_up, ui.System_spinbox_btn_up_label, false);
            return;
        }
        beep();  // held repeats are no clicks: the theme does not beep for them
        Config.PWM_value = v + kLightHeldStep;
    } else {
        return;
    }
    light_show();
    if (Config.PWM_value >= kLightMax)
        step_button_state(ui.btn_light_intensity_up, ui.System_spinbox_btn_up_label, false);
    // Minus comes back only above the floor: from 40 to 41 it is enabled, while from 30 to 31 it
    // stays disabled because it could not act.
    if (Config.PWM_value > kLightMin)
        step_button_state(ui.btn_light_intensity_down, ui.System_spinbox_btn_down_label, true);
}

// Mirrors the plus handler with the floor of 40 as its end.
void System_spinbox_btn_down_event_handler(lv_event_t *e) {
    lv_event_code_t code = lv_event_get_code(e);
    ui_system_t &ui = g_ui_system;
    int v = light_value();
    // At or below the screen's floor (a calibrated power) the minus changes nothing; it never
    // raises the power to the floor.
    if (v <= kLightMin) return;
    if (code == LV_EVENT_SHORT_CLICKED) {
        Config.PWM_value = v - 1;
    } else if (code == LV_EVENT_LONG_PRESSED_REPEAT) {
        // The limit is 46: 41 to 45 go straight to 40, while 46 takes the full step to 41, so a
        // held repeat cannot pass the floor.
        if (v < kLightMin + kLightHeldStep + 1) {
            Config.PWM_value = kLightMin;
            light_show();
            step_button_state(ui.btn_light_intensity_down, ui.System_spinbox_btn_down_label, false);
            return;
        }
        beep();
        Config.PWM_value = v - kLightHeldStep;
    } else {
        return;
    }
    light_show();
    if (Config.PWM_value <= kLightMin)
        step_button_state(ui.btn_light_intensity_down, ui.System_spinbox_btn_down_label, false);
    // Leaving full power makes plus usable again, for example on the step from 100 to 99.
    if (Config.PWM_value < kLightMax)
        step_button_state(ui.btn_light_intensity_up, ui.System_spinbox_btn_up_label, true);
}

void btn_standby_settings_event(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_CLICKED) return;
    set_hidden(g_ui_system.standby_setting_main_cont, false);
    log_printf_lvl(LOG_LEVEL_INFO, "[ui_system] standby panel open\n");
}

void standby_set_10_min_event(lv_event_t *e) {
    standby_choose(e, 10);
}
void standby_set_30_min_event(lv_event_t *e) {
    standby_choose(e, 30);
}
void standby_set_60_min_event(lv_event_t *e) {
    standby_choose(e, 60);
}

// Only closes the panel and refreshes the row's text. The choice was already put into Config by
// the tap, so there is no way to cancel it from here.
void imgbtn_standby_back_event(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_CLICKED) return;
    set_hidden(g_ui_system.standby_setting_main_cont, true);
    set_text(g_ui_system.label_standby_time_val, ui_minutes_text(Config.Standby_Time).c_str());
}

void btn_temperature_unit_set_celsius_event(lv_event_t *e) {
    temperature_unit_changed(e, g_ui_system.btn_celsius, g_ui_system.btn_fahrenheit, 0);
}

void btn_temperature_unit_set_fahrenheit_event(lv_event_t *e) {
    temperature_unit_changed(e, g_ui_system.btn_fahrenheit, g_ui_system.btn_celsius, 1);
}

// Stores the choice at once, unlike the sound and file check switches. If the write fails the old
// value stays in effect, and switch and label are both set from Config afterwards.
void timelapse_video_switch_event_handler(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_VALUE_CHANGED) return;
    lv_obj_t *target = lv_event_get_target(e);
    if (!valid(target)) return;
    bool on = lv_obj_has_state(target, LV_STATE_CHECKED);
    // Taken before the write for the log only; the rollback itself is done by
    // config_write_or_rollback.
    int before = Config.Timelapse_Video;
    if (config_write_or_rollback([on](AllocationStructure &cfg) { cfg.Timelapse_Video = on; }) !=
        0) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ui_system] timelapse write %s failed, rollback to %d\n",
                       "/customer/config.txt", before);  // logical path, for the log
        set_checked(target, Config.Timelapse_Video);     // the switch shows what is in effect
        notice("settings_write_failed");
    }
    show_on_off(g_ui_system.label_timelapse_state, Config.Timelapse_Video);
}

// Changes memory only; the value is stored by Configuration_write when the screen is left with the
// back button.
void file_check_switch_event_handler(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_VALUE_CHANGED) return;
    lv_obj_t *target = lv_event_get_target(e);
    if (!valid(target)) return;
    bool on = lv_obj_has_state(target, LV_STATE_CHECKED);
    Config.File_Check = on;
    show_on_off(g_ui_system.label_file_check_state, on);
}

// Works as the timelapse handler does, with an immediate write and the switch put back on failure,
// but has no state label to update.
void vat_stir_switch_event_handler(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_VALUE_CHANGED) return;
    lv_obj_t *target = lv_event_get_target(e);
    if (!valid(target)) return;
    bool on = lv_obj_has_state(target, LV_STATE_CHECKED);
    int before = Config.VatStir;
    if (config_write_or_rollback([on](AllocationStructure &cfg) { cfg.VatStir = on; }) != 0) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ui_system] vat_stir write %s failed, rollback to %d\n",
                       "/customer/config.txt", before);  // logical path, for the log
        set_checked(target, Config.VatStir);
        notice("settings_write_failed");
    }
    log_printf_lvl(LOG_LEVEL_INFO, "[ui_system] 料槽搅拌 %s\n", Config.VatStir ? "ON" : "OFF");
}

// Only asks. The callbacks follow the order of the button texts, so No gets none and Yes gets
// init_setup_confirm_event.
void btn_initial_setup_event(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_CLICKED) return;
    message_box_create(lv_i18n_get_text("Initial_Setup"), lv_i18n_get_text("start_initial_setup"),
                       nullptr, lv_i18n_get_text("No"), lv_i18n_get_text("Yes"), nullptr,
                       init_setup_confirm_event, nullptr, nullptr);
}

void init_setup_confirm_event(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_CLICKED) return;
    // The flag is set before the language screen is loaded.
    Configuration_set_first_use(1);
    ui_LoadScreen(SCREEN_LANGUAGE, true, LV_SCR_LOAD_ANIM_FADE_ON, 0, 0);
}

void format_local_storage_confirm_event(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_CLICKED) return;
    message_box_create(lv_i18n_get_text("sentence_13"), lv_i18n_get_text("sentence_95"), nullptr,
                       lv_i18n_get_text("No"), lv_i18n_get_text("Yes"), nullptr,
                       format_local_storage_confirm, nullptr, nullptr);
}

void format_local_storage_confirm(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_CLICKED) return;
    // Checked when the user confirms and not when the question opens, because work on the files
    // may have started in between.
    if (refused_while_busy("format")) return;
    if (format_local_storage() != 0) notice("storage_clear_failed");
}

namespace {
// The reset question as high as its texts take: the keep-offset row below the question, the
// buttons a band below that row.
void fit_reset_box() {
    ui_system_t &ui = g_ui_system;
    if (!valid(ui.box_restore_to_factory_settings)) return;
    // The text's height is read below, so pending size changes have to be applied first.
    lv_obj_update_layout(ui.box_restore_to_factory_settings);
    lv_obj_t *info = ui.label_restore_to_factory_settings_tips;
    // The row starts 24 below the text but not above 262, its place at build time. A text ending
    // at 200 keeps 262, one ending at 260 moves the row to 284.
    lv_coord_t row = valid(info) ? LV_MAX(262, lv_obj_get_y2(info) + 24) : 262;
    lv_obj_set_y(ui.chheckbox_restore_to_factory_settings, row);
    lv_obj_set_y(ui.lable_restore_to_factory_settings_chbox_info, row);
    // Presents the widgets in the form the message box code works on; fields not set here stay
    // zero.
    ui_msgbox_t parts{};
    parts.box = ui.box_restore_to_factory_settings;
    parts.title = ui.label_restore_to_factory_settings_title;
    parts.info = info;
    parts.btn_left = ui.btn_restore_to_factory_settings_cancel;
    parts.btn_right = ui.btn_restore_to_factory_settings_confirm;
    message_box_fit_parts(&parts);
}
}  // namespace

void btn_restore_facoty_settings_event(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_CLICKED) return;
    set_hidden(g_ui_system.cont_restore_to_factory_settings, false);
    // Comes after the overlay is shown and on each opening, so the box is measured with its
    // current texts.
    fit_reset_box();
    status_bar_opa(TOPBAR_DIMMED_OPA);
    log_printf_lvl(LOG_LEVEL_INFO, "[ui_system] factory reset box open\n");
}

// Hides the question and restores the top bar. The tick in the keep-offset box is left as the user
// set it.
void btn_restore_to_factory_settings_cancel_event(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_CLICKED) return;
    set_hidden(g_ui_system.cont_restore_to_factory_settings, true);
    status_bar_opa(255);
}

void restore_to_factory_settings_confirm_event(lv_event_t *e) {
    // LVGL sends this event only if the press was released before the long-press time, so resting
    // a finger on the button does not start the reset.
    if (lv_event_get_code(e) != LV_EVENT_SHORT_CLICKED) return;
    ui_system_t &ui = g_ui_system;
    bool keep_offset = checked(ui.chheckbox_restore_to_factory_settings);
    if (refused_while_busy("factory reset")) {
        set_hidden(ui.cont_restore_to_factory_settings, true);
        status_bar_opa(255);
        return;
    }
    // The result separates three endings: below zero the settings were not written and the screen
    // stays in use, above zero the settings are reset but the storage was not cleared, and zero
    // means both worked.
    int failed = factory_reset_apply(keep_offset);
    if (failed < 0) {
        set_hidden(ui.cont_restore_to_factory_settings, true);
        status_bar_opa(255);
        notice("settings_write_failed");
        return;
    }
    // The reset box stays open beneath the message, since the only way on from here is the reboot
    // behind OK.
    if (failed > 0) {
        // The settings are already the defaults: the reboot follows once the user has read it.
        message_box_create(lv_i18n_get_text("Notice"), lv_i18n_get_text("storage_clear_failed"),
                           nullptr, lv_i18n_get_text("OK"), nullptr, reboot_after_notice, nullptr,
                           nullptr, nullptr);
        return;
    }
    factory_reset_reboot();
}
