// The zonal exposure screen's keypad panel: opened for what `setting_flag` names, it checks the
// typed text on every change (a refused value disables Enter and shows why) and stores it on
// Enter through the data rules. Values read and are typed with the language's decimal mark.
// UI thread.
#include <cstdio>
#include <string>

#include "base/log.h"
#include "calibration/zonal_exposure.h"
#include "calibration/zonal_exposure_parts.h"
#include "calibration/zonal_values.h"
#include "ui/font_manager.h"
#include "ui/keyboard.h"
#include "ui/lv_i18n.h"
#include "ui/obj_util.h"
#include "ui/shared_styles.h"
#include "ui/ui_record.h"
#include "ui/value_text.h"

using namespace zonal_ui;

namespace {
// References to the shared screen record and test data, so a value stored through `D` is what the
// pages read when they are redrawn.
ui_zonal_exposure_t &Z = zonal_exposure;
ui_zonal_exposure_data_t &D = zonal_exposure_data;

// The look of the print's parameter keypad, so the program's number keypads read as one.
constexpr uint32_t HEAD = UI_COLOR_MSGBOX, FIELD = UI_COLOR_BG_TOP;
// As high as the layout miniature beside it.
constexpr lv_coord_t FIELD_H = 100, FIELD_BORDER = 3;

// Indexed by `setting_flag - ZONAL_FLAG_CUSTOM_BOTTOM_EXPOSURE`, so the order here must follow the
// order of the custom flags, and the range up to `ZONAL_FLAG_CUSTOM_RETRACT_SPEED` must not
// outgrow the table.
const char *const kCustomTitles[6] = {"sentence_44", "sentence_57", "sentence_60",
                                      "sentence_62", "sentence_64", "sentence_65"};

// Sets border, hint and Enter together so they can't disagree. An accepted value gives the border
// the field's own colour instead of removing it, so the text doesn't shift. `hint` is used only
// when `refused` is true.
void refused_look(bool refused, const char *hint) {
    lv_obj_set_style_border_color(Z.kb_ta, lv_color_hex(refused ? REFUSED : FIELD), MAIN);
    lv_label_set_text(Z.kb_hint, refused ? hint : "");
    show(Z.kb_hint, refused);
    ui_obj::set_state(Z.kb_enter, LV_STATE_DISABLED, refused);
}
}  // namespace

// Builds the panel once, hidden and with empty texts; `keyboard_show` fills in whatever depends on
// the value being edited.
void zonal_keypad_create(lv_obj_t *scr) {
    Z.keyboard_page = ui_plain_obj(scr);
    lv_obj_t *k = Z.keyboard_page;
    lv_obj_set_pos(k, PAGE_X, 0);
    lv_obj_set_size(k, UI_SCREEN_W - PAGE_X, UI_SCREEN_H);
    lv_obj_set_style_bg_color(k, lv_color_hex(DARK), MAIN);
    lv_obj_set_style_bg_opa(k, UI_INPUT_OVERLAY_OPA, MAIN);
    lv_obj_add_flag(k, LV_OBJ_FLAG_HIDDEN);
    lv_obj_t *head = box(k, 38, 120, 1054, 110, HEAD);
    Z.kb_heading = label(head, "", Roboto_Bold_36);
    lv_obj_set_width(Z.kb_heading, 760);
    lv_label_set_long_mode(Z.kb_heading, LV_LABEL_LONG_DOT);
    lv_obj_align(Z.kb_heading, LV_ALIGN_LEFT_MID, 30, 0);
    Z.kb_value = label(head, "", Roboto_Bold_36, ORANGE);
    lv_obj_align(Z.kb_value, LV_ALIGN_RIGHT_MID, -30, 0);

    Z.kb_ta = lv_textarea_create(k);
    lv_obj_set_pos(Z.kb_ta, 38, 250);
    lv_textarea_set_one_line(Z.kb_ta, true);
    // After one-line mode, which sizes the field to its text.
    lv_obj_set_size(Z.kb_ta, 800, FIELD_H);
    // The decimal mark counts towards the five characters: "12.50" fits, "120.55" doesn't.
    lv_textarea_set_max_length(Z.kb_ta, 5);
    lv_textarea_set_accepted_chars(Z.kb_ta, kb_decimal_chars());
    lv_obj_set_style_bg_color(Z.kb_ta, lv_color_hex(FIELD), MAIN);
    lv_obj_set_style_bg_opa(Z.kb_ta, LV_OPA_COVER, MAIN);
    lv_obj_set_style_radius(Z.kb_ta, 13, MAIN);
    lv_obj_set_style_border_width(Z.kb_ta, FIELD_BORDER, MAIN);
    lv_obj_set_style_border_color(Z.kb_ta, lv_color_hex(FIELD), MAIN);
    lv_obj_set_style_text_font(Z.kb_ta, ui_font(Roboto_Bold_48), MAIN);
    lv_obj_set_style_text_color(Z.kb_ta, lv_color_white(), MAIN);
    lv_obj_set_style_pad_left(Z.kb_ta, 30, MAIN);
    // Centres the single line by splitting the height left inside both borders: with a line height
    // of 54, (100 - 6 - 54) / 2 gives 20 above and below.
    lv_coord_t pad = lv_coord_t(
        (FIELD_H - 2 * FIELD_BORDER - lv_font_get_line_height(ui_font(Roboto_Bold_48))) / 2);
    lv_obj_set_style_pad_top(Z.kb_ta, pad, MAIN);
    lv_obj_set_style_pad_bottom(Z.kb_ta, pad, MAIN);
    lv_obj_add_state(Z.kb_ta, LV_STATE_FOCUSED);
    lv_obj_add_event_cb(Z.kb_ta, textarea_input_event, LV_EVENT_VALUE_CHANGED, nullptr);
    Z.kb_hint = label(Z.kb_ta, "", Roboto_Bold_36, REFUSED);
    // A child of the field, kept out of any layout so that it stays at the right edge beside the
    // typed text.
    lv_obj_add_flag(Z.kb_hint, LV_OBJ_FLAG_IGNORE_LAYOUT);
    lv_obj_align(Z.kb_hint, LV_ALIGN_RIGHT_MID, -20, 0);
    lv_obj_add_flag(Z.kb_hint, LV_OBJ_FLAG_HIDDEN);

    Z.kb_mini = ui_plain_obj(k);
    lv_obj_set_style_bg_opa(Z.kb_mini, LV_OPA_TRANSP, MAIN);
    lv_obj_clear_flag(Z.kb_mini, LV_OBJ_FLAG_CLICKABLE);

    create_keyboard kb{};
    kb.obj = k;
    kb.ka = Z.kb_ta;
    kb.x = 38;
    // The cast wraps -40 to 65496, which is -40 again once read as a signed 16-bit coordinate: 40
    // pixels up from the bottom edge.
    kb.y = uint16_t(-40);
    kb.w = 1054;
    kb.h = 200;
    kb.space = 13;
    kb.fon = ui_font(Roboto_Bold_48);
    kb.align = LV_ALIGN_BOTTOM_LEFT;
    kb.event = keyboard_enter_event;
    Z.kb = lv_Create_number_Keyboard(kb, KB_NUMBER_FLOAT);
    Z.kb_enter = kb_number_enter_btn(Z.kb);
    lv_obj_set_style_bg_opa(Z.kb_enter, LV_OPA_40, LV_PART_MAIN | LV_STATE_DISABLED);
}

// The caller sets `setting_flag` first. It must stay unchanged while the panel is open, because
// the check on typing and the store on Enter both read it again.
void keyboard_show() {
    if (!ui_obj::valid(Z.keyboard_page)) return;
    uint8_t f = setting_flag;
    char heading[128];
    // Flags below `ZONAL_ZONES_MAX` are zone indexes from 0, so flag 2 is headed with "3".
    if (f < ZONAL_ZONES_MAX)
        snprintf(heading, sizeof heading, "%d %s", f + 1, lv_i18n_get_text("Base_Exposure_Time"));
    else if (f >= ZONAL_FLAG_CUSTOM_BOTTOM_EXPOSURE && f <= ZONAL_FLAG_CUSTOM_RETRACT_SPEED)
        snprintf(heading, sizeof heading, "%s",
                 lv_i18n_get_text(kCustomTitles[f - ZONAL_FLAG_CUSTOM_BOTTOM_EXPOSURE]));
    else
        snprintf(
            heading, sizeof heading, "%s",
            lv_i18n_get_text(f == ZONAL_FLAG_INCREMENT ? "Zone_Increment" : "Base_Exposure_Time"));
    lv_label_set_text(Z.kb_heading, heading);
    const std::string value =
        ui_decimal_text(double(zonal_current_value(D, f)), zonal_keypad_decimals(f));
    lv_label_set_text(Z.kb_value, value.c_str());
    // Only the base time and the increment show the miniature; for other values the field takes
    // its space and widens from 800 to 1054, the width of the heading box.
    bool mini = f == ZONAL_FLAG_BASE || f == ZONAL_FLAG_INCREMENT;
    if (mini) {
        layout_fill(Z.kb_mini, zonal_zone_count(D), LAYOUT_KEYPAD,
                    f == ZONAL_FLAG_BASE ? SHADE_FIRST : SHADE_EACH);
        lv_obj_align(Z.kb_mini, LV_ALIGN_TOP_RIGHT, -38, 250);
    }
    show(Z.kb_mini, mini);
    lv_obj_set_width(Z.kb_ta, mini ? 800 : 1054);
    // Must come before the text is set: `textarea_input_event` ignores changes while the panel is
    // hidden.
    show(Z.keyboard_page, true);
    lv_obj_move_foreground(Z.keyboard_page);
    // Setting the text sends the change that checks it.
    lv_textarea_set_text(Z.kb_ta, value.c_str());
    // Checks the stored value directly, so the look at opening also replaces one left by the
    // previous edit.
    zonal_check_t c = zonal_check_value(D, f, value.c_str(), ui_decimal_mark());
    refused_look(!c.ok, c.hint);
}

// Hides first, so that emptying the field isn't checked as if the user had typed it.
void zonal_keypad_hide() {
    show(Z.keyboard_page, false);
    if (ui_obj::valid(Z.kb_ta)) lv_textarea_set_text(Z.kb_ta, "");
}

void textarea_input_event(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_VALUE_CHANGED || !shown(Z.keyboard_page)) return;
    zonal_check_t c =
        zonal_check_value(D, setting_flag, lv_textarea_get_text(Z.kb_ta), ui_decimal_mark());
    refused_look(!c.ok, c.hint);
}

// Acts on press, not on release. The panel closes only after a successful store.
void keyboard_enter_event(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_PRESSED || !shown(Z.keyboard_page)) return;
    if (lv_obj_has_state(Z.kb_enter, LV_STATE_DISABLED)) return;
    // Copied out of the field, so the text used for the store, the hint and the log doesn't depend
    // on the field's buffer; five digits or marks fit easily.
    char text[16];
    snprintf(text, sizeof text, "%s", lv_textarea_get_text(Z.kb_ta));
    uint8_t f = setting_flag;
    // The store can refuse too; the check is then run only for its hint, and the panel stays open
    // with the typed text.
    if (!zonal_store_value(D, f, text, ui_decimal_mark())) {
        zonal_check_t c = zonal_check_value(D, f, text, ui_decimal_mark());
        refused_look(true, c.hint);
        return;
    }
    log_printf("[ Zonal Exposure ] %u = %s\n", unsigned(f), text);
    if (f >= ZONAL_FLAG_CUSTOM_BOTTOM_EXPOSURE && f <= ZONAL_FLAG_CUSTOM_RETRACT_SPEED) {
        // An edited row reads as the rows do when the page opens (a count has no decimals).
        zonal_custom_rows_show();
    } else {
        // Zone times, base time and increment all belong to the data page, so it is redrawn for
        // each of them.
        zonal_data_show();
    }
    zonal_keypad_hide();
}
