// The zonal exposure test screen (see the header): its build, the zone-count, resin, Custom
// parameter and zone-time pages, the back button and the delete step. The keypad and the model
// pages live in their own units; the data rules in zonal_values.
#include "calibration/zonal_exposure.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "base/log.h"
#include "calibration/zonal_exposure_parts.h"
#include "calibration/zonal_print_para.h"
#include "calibration/zonal_values.h"
#include "machine/print/print_zonal.h"
#include "pictures.h"
#include "printing/print_options.h"
#include "ui/beeper.h"
#include "ui/font_manager.h"
#include "ui/lv_i18n.h"
#include "ui/msgbox.h"
#include "ui/obj_util.h"
#include "ui/qr_help.h"
#include "ui/screen_registry.h"
#include "ui/shared_handlers.h"
#include "ui/shared_styles.h"
#include "ui/sidebar.h"
#include "ui/titled_screen.h"
#include "ui/topbar.h"
#include "ui/ui_record.h"
#include "ui/value_text.h"

// Builds one LVGL screen of pages that are shown in turn: zone count, resin, zone times and
// models, with a side page for the Custom resin's parameters. zonal_show_page puts a page on view,
// and the back handler leads the same way back. Handlers change D, the show functions copy D to
// the labels, and `setting_flag` names the value the keypad edits. Z holds the screen's objects.
// Creation empties Z and loads the presets before the pages are built; deletion saves the presets,
// deletes the groups and empties Z again.
ui_zonal_exposure_t zonal_exposure;

using namespace zonal_ui;

namespace {
ui_zonal_exposure_t &Z = zonal_exposure;
ui_zonal_exposure_data_t &D = zonal_exposure_data;

constexpr int CUSTOM_ROWS = 6;
// One row of the Custom page. The table below is indexed by `setting_flag` - 16, so flag 17 is row
// 1, shown without decimals; rows and flags must keep the same order.
struct CustomRow {
    const char *title;
    int decimals;
    bool seconds;  // the caption names no unit: the value carries it
};
// In the order of `setting_flag` 16 ... 21.
const CustomRow kCustomRows[CUSTOM_ROWS] = {
    // The precision of each kind of value as the print's parameter panel shows it.
    {"sentence_44", 2, true},  {"sentence_57", 0, false}, {"sentence_60", 2, false},
    {"sentence_62", 2, false}, {"sentence_64", 1, false}, {"sentence_65", 1, false},
};
constexpr uint32_t TYPE_SLIDE_MS = 150;
constexpr lv_coord_t TYPE_BTN_W = 280;
// The pages' first rows stand a band below the title, which they would otherwise touch.
constexpr lv_coord_t PAGE_TOP = 20;
// The pages' rows of four tiles.
constexpr lv_coord_t TILE_W = row_tile_w(4);
constexpr lv_coord_t tile_x(int i) {
    return row_tile_x(i, 4);
}

const char *tr(const char *id) {
    return lv_i18n_get_text(id);
}
bool clicked(lv_event_t *e) {
    return lv_event_get_code(e) == LV_EVENT_CLICKED;
}
// The index travels in the pointer itself, as index_data packed it, so nothing is allocated and
// the user data must not be dereferenced.
int user_index(lv_event_t *e) {
    return int(reinterpret_cast<intptr_t>(lv_event_get_user_data(e)));
}
void *index_data(int i) {
    return reinterpret_cast<void *>(intptr_t(i));
}
// The record holds NULL for zones that do not exist, so callers may write to a label without
// checking whether it was built.
void set_text(lv_obj_t *l, const char *text) {
    if (ui_obj::valid(l)) lv_label_set_text(l, text);
}
void set_seconds(lv_obj_t *l, float v) {
    set_text(l, ui_seconds_text(double(v), 2).c_str());
}
}  // namespace

// Shows `which` and hides the other four pages. The keypad and the file-detail shade are not in
// the list and have to be hidden separately.
void zonal_show_page(lv_obj_t *which) {
    for (lv_obj_t *p : {Z.page_zone_number_selete, Z.page_resin_select, Z.page_custom_setting,
                        Z.page_data_adjust, Z.page_file_select})
        show(p, p == which);
    // The help tells of the zone times: it stands in the title row of their page.
    show(Z.help_btn, which == Z.page_data_adjust);
    set_text(Z.main_page_title,
             tr(which == Z.page_custom_setting ? "Parameters_Settings" : "Zonal_Exposure"));
}

namespace {
// ---- zone-count page ------------------------------------------------------------------------

void build_number_page(lv_obj_t *scr) {
    Z.page_zone_number_selete = page(scr);
    lv_obj_t *p = Z.page_zone_number_selete;
    lv_obj_t *l = label(p, tr("zone_number_select"), Roboto_Bold_36);
    lv_obj_set_pos(l, 60, PAGE_TOP + 10);
    // The group's focus is the stored choice: zonal_page_resin_next_event_handler reads the zone
    // count from it after this page has been hidden.
    Z.group_number_select = lv_group_create();
    for (int i = 0; i < 4; ++i) {
        lv_obj_t *b = choice_btn(p, tile_x(i), PAGE_TOP + 90, TILE_W, 300);
        Z.number_btn[i] = b;
        char n[12];
        // Tile i stands for 2 * (i + 1) zones, so the four tiles offer 2, 4, 6 and 8. The
        // miniature layout below uses the same formula.
        snprintf(n, sizeof n, "%d", 2 * (i + 1));
        lv_obj_t *nl = label(b, n, Roboto_Bold_54);
        lv_obj_align(nl, LV_ALIGN_TOP_MID, 0, 24);
        lv_obj_t *mini = layout_create(b, 2 * (i + 1), LAYOUT_KEYPAD, SHADE_PLAIN);
        lv_obj_align(mini, LV_ALIGN_BOTTOM_MID, 0, -30);
        lv_group_add_obj(Z.group_number_select, b);
        lv_obj_add_event_cb(b, zonal_number_btn_event_cb, LV_EVENT_ALL, index_data(i));
    }
    lv_group_focus_obj(Z.number_btn[0]);
    check_only(Z.number_btn, 4, Z.number_btn[0]);
    Z.number_next = text_btn(p, tr("Next"), NEXT_W, NEXT_H, ORANGE);
    lv_obj_set_pos(Z.number_next, NEXT_X, NEXT_Y);
    lv_obj_add_event_cb(Z.number_next, zonal_page_number_next_event_cb, LV_EVENT_CLICKED, nullptr);
}

// ---- resin page -----------------------------------------------------------------------------

void bottom_row_show() {
    int r = D.resin_select_index;
    bool custom = r == ZONAL_RESIN_CUSTOM;
    show(Z.resin_bottom_row, !custom);
    show(Z.resin_customer_settings_btn, custom);
    // The Custom resin's values are edited on their own page, so the hidden row needs no refresh.
    if (custom) return;
    set_text(Z.resin_bottom_name, zonal_resin_name(r));
    int v = zonal_bottom_seconds(D.resin_printPara[r]);
    set_text(Z.label_bottom_val, ui_seconds_text(v, 0).c_str());
    // Set anew at each refresh, so a button switched off at its limit comes back on as soon as the
    // value moves away from it.
    ui_obj::set_state(Z.btn_exposure_time_down, LV_STATE_DISABLED, v <= ZONAL_BOTTOM_STEP_MIN_S);
    ui_obj::set_state(Z.btn_exposure_time_up, LV_STATE_DISABLED, v >= ZONAL_BOTTOM_STEP_MAX_S);
}

void marker_under(int resin) {
    if (!ui_obj::valid(Z.resin_marker) || !ui_obj::valid(Z.resin_btn[resin])) return;
    // Half the tile less half the marker's 40 px centres the marker: a tile at x = 60 that is 240
    // wide puts it at 60 + 120 - 20 = 160, with its middle at 180.
    lv_obj_set_pos(Z.resin_marker, lv_coord_t(lv_obj_get_x(Z.resin_btn[resin]) + TILE_W / 2 - 20),
                   PAGE_TOP + 262);
}

lv_obj_t *step_btn(lv_obj_t *parent, const char *symbol, lv_event_cb_t cb) {
    lv_obj_t *b = text_btn(parent, "", 80, 80, DARK);
    lv_obj_t *l = lv_obj_get_child(b, 0);
    // The plus and minus are LVGL symbols, whose glyphs are part of the built-in Montserrat fonts.
    lv_obj_set_style_text_font(l, &lv_font_montserrat_48, MAIN);
    lv_label_set_text(l, symbol);
    lv_obj_set_style_text_color(l, lv_color_hex(GREY), LV_PART_MAIN | LV_STATE_DISABLED);
    // A tap sends a short click and a hold sends repeats. LVGL sends no short click after a long
    // press, so letting go of a held button adds no extra step.
    lv_obj_add_event_cb(b, cb, LV_EVENT_SHORT_CLICKED, nullptr);
    lv_obj_add_event_cb(b, cb, LV_EVENT_LONG_PRESSED_REPEAT, nullptr);
    return b;
}

void build_resin_page(lv_obj_t *scr) {
    Z.page_resin_select = page(scr);
    lv_obj_t *p = Z.page_resin_select;
    lv_obj_t *l = label(p, tr("zonal_resin_select"), Roboto_Bold_36);
    lv_obj_set_pos(l, 60, PAGE_TOP + 10);
    Z.group_resin = lv_group_create();
    constexpr lv_coord_t caption_w = TILE_W - 16;
    lv_obj_t *captions[4];
    // Bold, as the captions of the other tiles: the medium script faces are lighter than
    // Roboto's, so a Japanese name looked regular beside the Latin ones. Up to two lines under
    // the picture, and the four in one size: the smaller one for all when a name does not fit
    // two lines without a word cut ("Benutzerdefiniert" drawn small alone read as a fault).
    const lv_font_t *caption_font = ui_font(Roboto_Bold_26);
    for (int i = 0; i < 4; ++i) {
        lv_obj_t *b = choice_btn(p, tile_x(i), PAGE_TOP + 70, TILE_W, 180);
        Z.resin_btn[i] = b;
        lv_obj_t *img = lv_img_create(b);
        lv_img_set_src(img, i == ZONAL_RESIN_CUSTOM ? &zonal_resin_custom : &zonal_resin);
        lv_obj_align(img, LV_ALIGN_TOP_MID, 0, 10);
        lv_obj_clear_flag(img, LV_OBJ_FLAG_CLICKABLE);
        const char *name = i == ZONAL_RESIN_CUSTOM ? tr("Custom") : zonal_resin_name(i);
        captions[i] = wrap_label(b, name, Roboto_Bold_26, caption_w);
        // One name that needs the small face switches all four to it. Once chosen, it stays: a
        // later name that would fit in the large face differs from it and sets the small one
        // again.
        if (ui_font_to_fit(name, caption_w, 2, Roboto_Bold_26, Bold_TestSiez_21) != caption_font)
            caption_font = ui_font(Bold_TestSiez_21);
        lv_group_add_obj(Z.group_resin, b);
        lv_obj_add_event_cb(b, zonal_resin_select_event, LV_EVENT_CLICKED, index_data(i));
    }
    // The font is set in a second pass, because the last name can still call for the smaller size.
    for (lv_obj_t *caption : captions) {
        lv_obj_set_style_text_font(caption, caption_font, MAIN);
        lv_obj_align(caption, LV_ALIGN_TOP_MID, 0, 108);
    }
    Z.resin_marker = ui_plain_obj(p);
    lv_obj_set_size(Z.resin_marker, 40, 22);
    lv_obj_set_style_bg_opa(Z.resin_marker, LV_OPA_TRANSP, MAIN);
    // The marker is a transparent object, and its triangle is painted by this callback when LVGL
    // begins to draw it.
    lv_obj_add_event_cb(Z.resin_marker, triangle_draw, LV_EVENT_DRAW_MAIN_BEGIN, nullptr);

    Z.resin_bottom_row = box(p, TILE_X, PAGE_TOP + 300, ROW_W, 130, PANEL);
    lv_obj_t *title = label(Z.resin_bottom_row, tr("sentence_44"), Roboto_Medium_32);
    lv_obj_set_width(title, 520);
    lv_label_set_long_mode(title, LV_LABEL_LONG_WRAP);
    lv_obj_set_pos(title, 30, 16);
    Z.resin_bottom_name = label(Z.resin_bottom_row, "", Roboto_Medium_28, GREY);
    lv_obj_set_width(Z.resin_bottom_name, 520);
    lv_label_set_long_mode(Z.resin_bottom_name, LV_LABEL_LONG_DOT);
    lv_obj_align(Z.resin_bottom_name, LV_ALIGN_BOTTOM_LEFT, 30, -12);
    Z.btn_exposure_time_down =
        step_btn(Z.resin_bottom_row, LV_SYMBOL_MINUS, bottom_exposure_time_down_event);
    lv_obj_align(Z.btn_exposure_time_down, LV_ALIGN_RIGHT_MID, -290, 0);
    Z.label_bottom_val = label(Z.resin_bottom_row, "", Roboto_Bold_48, ORANGE);
    lv_obj_set_width(Z.label_bottom_val, 170);
    lv_obj_set_style_text_align(Z.label_bottom_val, LV_TEXT_ALIGN_CENTER, MAIN);
    lv_obj_align(Z.label_bottom_val, LV_ALIGN_RIGHT_MID, -115, 0);
    Z.btn_exposure_time_up =
        step_btn(Z.resin_bottom_row, LV_SYMBOL_PLUS, bottom_exposure_time_up_event);
    lv_obj_align(Z.btn_exposure_time_up, LV_ALIGN_RIGHT_MID, -25, 0);

    Z.resin_customer_settings_btn = text_btn(p, tr("Parameters_Settings"), 480, 100, BLOCK);
    // Stands in the same place as the bottom-time row; bottom_row_show keeps one of the two
    // hidden.
    lv_obj_set_pos(Z.resin_customer_settings_btn, 60, PAGE_TOP + 315);
    lv_obj_add_event_cb(Z.resin_customer_settings_btn, resin_custom_event, LV_EVENT_CLICKED,
                        nullptr);

    Z.resin_next = text_btn(p, tr("Next"), NEXT_W, NEXT_H, ORANGE);
    lv_obj_set_pos(Z.resin_next, NEXT_X, NEXT_Y);
    lv_obj_add_event_cb(Z.resin_next, zonal_page_resin_next_event_handler, LV_EVENT_CLICKED,
                        nullptr);
    lv_group_focus_obj(Z.resin_btn[0]);
    check_only(Z.resin_btn, 4, Z.resin_btn[0]);
    marker_under(0);
    // Comes last, since it writes to the row, the step buttons and the settings button made above.
    bottom_row_show();
}

// ---- Custom parameter page ------------------------------------------------------------------

void build_custom_page(lv_obj_t *scr) {
    Z.page_custom_setting = page(scr);
    lv_obj_t *col = ui_plain_obj(Z.page_custom_setting);
    lv_obj_set_pos(col, 60, PAGE_TOP);
    // The column is 580 - 20 = 560 px high, while the six rows need 6 * 100 + 5 * 14 + 20 = 690,
    // so it has to scroll.
    lv_obj_set_size(col, 1030, 580 - PAGE_TOP);
    lv_obj_add_flag(col, LV_OBJ_FLAG_SCROLLABLE);
    lv_obj_set_scroll_dir(col, LV_DIR_VER);
    lv_obj_set_flex_flow(col, LV_FLEX_FLOW_COLUMN);
    lv_obj_set_style_pad_row(col, 14, MAIN);
    lv_obj_set_style_pad_bottom(col, 20, MAIN);
    for (int i = 0; i < CUSTOM_ROWS; ++i) {
        lv_obj_t *b = lv_btn_create(col);
        lv_obj_set_size(b, 1010, 100);
        lv_obj_set_style_bg_color(b, lv_color_hex(PANEL), MAIN);
        lv_obj_set_style_radius(b, 13, MAIN);
        lv_obj_set_style_shadow_width(b, 0, MAIN);
        lv_obj_t *t = label(b, tr(kCustomRows[i].title), Roboto_Medium_32);
        lv_obj_set_width(t, 700);
        lv_label_set_long_mode(t, LV_LABEL_LONG_DOT);
        lv_obj_align(t, LV_ALIGN_LEFT_MID, 20, 0);
        Z.custom_val[i] = label(b, "", Roboto_Bold_36, ORANGE);
        lv_obj_align(Z.custom_val[i], LV_ALIGN_RIGHT_MID, -20, 0);
        Z.custom_row[i] = b;
        lv_obj_add_event_cb(b, settings_val_event, LV_EVENT_CLICKED, index_data(i));
    }
}

// ---- zone-time page -------------------------------------------------------------------------

void type_slide_exec(void *var, int32_t v) {
    lv_obj_set_x(static_cast<lv_obj_t *>(var), lv_coord_t(v));
}

void slide_highlight(bool to_custom) {
    if (!ui_obj::valid(Z.type_highlight)) return;
    // A slide still running is stopped, and the new one starts from where the highlight stands, so
    // quick taps on the two modes do not make two animations pull at it.
    lv_anim_del(Z.type_highlight, type_slide_exec);
    lv_anim_t a;
    lv_anim_init(&a);
    lv_anim_set_var(&a, Z.type_highlight);
    lv_anim_set_exec_cb(&a, type_slide_exec);
    lv_anim_set_values(&a, lv_obj_get_x(Z.type_highlight), to_custom ? TYPE_BTN_W : 0);
    lv_anim_set_time(&a, TYPE_SLIDE_MS);
    lv_anim_set_path_cb(&a, lv_anim_path_ease_out);
    lv_anim_start(&a);
    // The chosen mode's word turns white over the highlight.
    for (lv_obj_t *b : {Z.btn_type_increment, Z.btn_type_custom}) {
        // True for the button of the chosen mode: with to_custom false, the increment button gives
        // false == false and is checked.
        bool on = (b == Z.btn_type_custom) == to_custom;
        ui_obj::set_state(b, LV_STATE_CHECKED, on);
        // The white text is a style for the label's own checked state, which it does not take over
        // from the button, so the label is given the state as well.
        if (ui_obj::valid(b)) ui_obj::set_state(lv_obj_get_child(b, 0), LV_STATE_CHECKED, on);
    }
}

void tile_event(lv_event_t *e) {
    if (!clicked(e)) return;
    // Frozen in the increment mode: the focus stays where it is.
    lv_group_focus_obj(lv_event_get_current_target(e));
}

// The focused tile's look follows the group's focus, not the object's focused state, which a
// click on a button outside the group takes away.
void tile_look(lv_obj_t *tile) {
    lv_obj_set_style_border_color(tile, lv_color_hex(ORANGE), LV_PART_MAIN | LV_STATE_CHECKED);
    lv_obj_set_style_border_width(tile, 4, LV_PART_MAIN | LV_STATE_CHECKED);
    lv_obj_set_style_border_opa(tile, LV_OPA_COVER, LV_PART_MAIN | LV_STATE_CHECKED);
}

// The frame round the whole table marks the increment mode, where the zones are set together. In
// the custom mode the frame is on the one focused tile instead.
void table_outline(bool on) {
    if (!ui_obj::valid(Z.data_table)) return;
    lv_obj_set_style_border_width(Z.data_table, on ? 4 : 0, MAIN);
}

void tile_focus_look_clear() {
    check_only(Z.data_tile, 8, nullptr);
}

// The focus callback is also called by hand, so that the frame, `setting_flag` and the shown time
// follow even if focusing reports no change. The group must not be frozen, as LVGL would then
// ignore the request.
void tile_focus(int i) {
    if (!ui_obj::valid(Z.data_tile[i])) return;
    lv_group_focus_obj(Z.data_tile[i]);
    group_date_focus_event(Z.group_data);
}

void build_table() {
    int zones = zonal_zone_count(D);
    bool two = zones == 2;
    // The old tiles leave the group and their pointers are cleared before the table is filled
    // again. Entries past the new zone count stay NULL, which set_text and tile_focus check for.
    lv_group_remove_all_objs(Z.group_data);
    for (int i = 0; i < 8; ++i) Z.data_tile[i] = Z.data_tile_time[i] = nullptr;
    layout_fill(Z.data_table, zones, LAYOUT_TABLE, SHADE_PLAIN);
    for (int i = 0; i < zones; ++i) {
        // The table's children are taken in zone order: child i belongs to time_data[i] and
        // carries the number i + 1.
        lv_obj_t *t = lv_obj_get_child(Z.data_table, i);
        Z.data_tile[i] = t;
        lv_obj_add_flag(t, LV_OBJ_FLAG_CLICKABLE);
        tile_look(t);
        char n[12];
        snprintf(n, sizeof n, "%d", i + 1);
        lv_obj_t *nl = label(t, n, two ? Roboto_Bold_64 : Roboto_Bold_54, GREY);
        lv_obj_set_pos(nl, 12, 4);
        Z.data_tile_time[i] = label(t, "", two ? Roboto_Bold_48 : Roboto_Bold_36);
        lv_obj_align(Z.data_tile_time[i], LV_ALIGN_BOTTOM_MID, 0, two ? -40 : -12);
        lv_group_add_obj(Z.group_data, t);
        lv_obj_add_event_cb(t, tile_event, LV_EVENT_CLICKED, nullptr);
    }
    // lv_obj_align_to places the object once and does not follow later changes, so the mark is
    // placed again whenever the table has been filled.
    lv_obj_align_to(Z.label_front, Z.data_table, LV_ALIGN_OUT_BOTTOM_MID, 0, 8);
    zonal_data_show();
}

void build_data_page(lv_obj_t *scr) {
    Z.page_data_adjust = page(scr);
    lv_obj_t *p = Z.page_data_adjust;
    Z.type_bar = box(p, 60, PAGE_TOP, 2 * TYPE_BTN_W, 80, PANEL);
    Z.type_highlight = box(Z.type_bar, 0, 0, TYPE_BTN_W, 80, ORANGE);
    Z.group_type = lv_group_create();
    // Addresses of the record's fields, so that one loop can make both buttons and store each
    // where the handlers look for it.
    lv_obj_t **btns[2] = {&Z.btn_type_increment, &Z.btn_type_custom};
    const char *names[2] = {"Increment", "Custom"};
    lv_event_cb_t cbs[2] = {type_Increment_event, type_custom_event};
    for (int i = 0; i < 2; ++i) {
        lv_obj_t *b = ui_plain_obj(Z.type_bar);
        lv_obj_add_flag(b, LV_OBJ_FLAG_CLICKABLE);
        lv_obj_set_pos(b, lv_coord_t(i * TYPE_BTN_W), 0);
        lv_obj_set_size(b, TYPE_BTN_W, 80);
        lv_obj_set_style_bg_opa(b, LV_OPA_TRANSP, MAIN);
        lv_obj_t *l = wrap_label(b, tr(names[i]), Roboto_Bold_28, TYPE_BTN_W - 16, GREY);
        lv_label_set_long_mode(l, LV_LABEL_LONG_DOT);
        lv_obj_set_height(l, 36);
        lv_obj_set_style_text_color(l, lv_color_white(), LV_PART_MAIN | LV_STATE_CHECKED);
        // An event on the word passes on to the button, which has the handler.
        lv_obj_add_flag(l, LV_OBJ_FLAG_EVENT_BUBBLE);
        lv_obj_center(l);
        lv_group_add_obj(Z.group_type, b);
        lv_obj_add_event_cb(b, cbs[i], LV_EVENT_CLICKED, nullptr);
        *btns[i] = b;
    }
    // The first state is set directly, without the slide. It matches the highlight's start at x =
    // 0 and `custom_time_mode` = false below.
    ui_obj::set_state(Z.btn_type_increment, LV_STATE_CHECKED, true);
    ui_obj::set_state(lv_obj_get_child(Z.btn_type_increment, 0), LV_STATE_CHECKED, true);

    // A child of the screen and not of the page, so hiding the page does not hide it;
    // zonal_show_page switches it along with the page.
    Z.help_btn = ui_help_btn(scr, UI_TITLE_HELP_X, UI_TITLE_HELP_Y);
    lv_obj_add_flag(Z.help_btn, LV_OBJ_FLAG_HIDDEN);
    lv_obj_add_event_cb(
        Z.help_btn,
        [](lv_event_t *e) {
            if (!clicked(e)) return;
            message_box_create(tr("Zonal_Exposure_Guide"), tr("Zonal_Exposure_Guide_Info"), nullptr,
                               tr("OK"), nullptr, nullptr, nullptr, nullptr, nullptr);
        },
        LV_EVENT_CLICKED, nullptr);

    Z.group_data = lv_group_create();
    lv_group_set_focus_cb(Z.group_data, group_date_focus_event);
    Z.data_table = layout_create(p, 2, LAYOUT_TABLE, SHADE_PLAIN);
    lv_obj_set_pos(Z.data_table, 60, PAGE_TOP + 100);
    lv_obj_set_style_border_color(Z.data_table, lv_color_hex(ORANGE), MAIN);
    lv_obj_set_style_radius(Z.data_table, 13, MAIN);
    Z.label_front = label(p, lv_i18n_get_text("Front"), Roboto_Bold_28);
    lv_obj_set_style_pad_hor(Z.label_front, 50, MAIN);
    lv_obj_set_style_pad_ver(Z.label_front, 4, MAIN);
    // The mark's colour is packed into the user-data pointer as a number, so there is nothing to
    // free.
    lv_obj_add_event_cb(Z.label_front, front_marker_draw_event, LV_EVENT_DRAW_MAIN_BEGIN,
                        reinterpret_cast<void *>(uintptr_t(BLOCK)));

    Z.label_base_title = label(p, tr("Base_Exposure_Time"), Roboto_Medium_32);
    lv_obj_set_width(Z.label_base_title, 410);
    lv_label_set_long_mode(Z.label_base_title, LV_LABEL_LONG_WRAP);
    lv_obj_set_pos(Z.label_base_title, 680, PAGE_TOP + 110);
    Z.btn_base_exposure = text_btn(p, "", 300, 80, PANEL);
    lv_obj_set_pos(Z.btn_base_exposure, 680, PAGE_TOP + 165);
    // The button's own label is kept as the value label; zonal_data_show writes the time to it.
    Z.label_base_exposure_val = lv_obj_get_child(Z.btn_base_exposure, 0);
    lv_obj_set_style_text_color(Z.label_base_exposure_val, lv_color_hex(ORANGE), MAIN);
    lv_obj_add_event_cb(Z.btn_base_exposure, set_base_exposure_event, LV_EVENT_CLICKED, nullptr);
    Z.label_zone_increment = label(p, tr("Zone_Increment"), Roboto_Medium_32);
    lv_obj_set_width(Z.label_zone_increment, 410);
    lv_label_set_long_mode(Z.label_zone_increment, LV_LABEL_LONG_WRAP);
    lv_obj_set_pos(Z.label_zone_increment, 680, PAGE_TOP + 275);
    Z.btn_zone_increment = text_btn(p, "", 300, 80, PANEL);
    lv_obj_set_pos(Z.btn_zone_increment, 680, PAGE_TOP + 330);
    Z.label_zone_increment_val = lv_obj_get_child(Z.btn_zone_increment, 0);
    lv_obj_set_style_text_color(Z.label_zone_increment_val, lv_color_hex(ORANGE), MAIN);
    lv_obj_add_event_cb(Z.btn_zone_increment, set_increment_event, LV_EVENT_CLICKED, nullptr);

    Z.data_next = text_btn(p, tr("Next"), NEXT_W, NEXT_H, ORANGE);
    lv_obj_set_pos(Z.data_next, NEXT_X, NEXT_Y);
    lv_obj_add_event_cb(Z.data_next, page_data_adjust_btn_next_event, LV_EVENT_CLICKED, nullptr);
    Z.custom_time_mode = false;
    table_outline(true);
    // Needs the group, the table and the front mark made above, and the value labels too, since it
    // ends by showing the data.
    build_table();
    // Frozen after the tiles have joined the group: in the increment mode a tap must not pick out
    // a single zone, and a frozen group ignores requests for focus.
    lv_group_focus_freeze(Z.group_data, true);
}

// The side bar of a screen of the home page, whose back button is the screen's one way back.
void build_sidebar(lv_obj_t *scr) {
    ui_sidebar_parts_t side = ui_sidebar_sub_screen(scr, &Icon_ZonalExposure_Default);
    lv_obj_clear_flag(side.icon, LV_OBJ_FLAG_CHECKABLE);
    Z.main_page_title = ui_screen_title(scr, tr("Zonal_Exposure"), ui_font(Roboto_Bold_48));
    Z.main_page_imgbtn_back = side.back;
    lv_obj_add_event_cb(Z.main_page_imgbtn_back, zonal_back_event_handler, LV_EVENT_CLICKED,
                        nullptr);
}
}  // namespace

void zonal_data_show() {
    int zones = zonal_zone_count(D);
    for (int i = 0; i < zones && i < 8; ++i) set_seconds(Z.data_tile_time[i], D.time_data[i]);
    // One value button serves both modes: the focused zone's own time in the custom mode, the
    // common base time in the increment mode.
    if (Z.custom_time_mode) {
        int f = focused_index(Z.group_data, Z.data_tile, 8);
        set_seconds(Z.label_base_exposure_val, D.time_data[f]);
    } else {
        set_seconds(Z.label_base_exposure_val, D.base_exposure);
    }
    set_seconds(Z.label_zone_increment_val, D.increment);
}

// Flags 16 to 21 take the precision of their row on the Custom page, so 20 is row 4 with one
// decimal. The zone times and the other flags get two.
int zonal_keypad_decimals(uint8_t flag) {
    if (flag >= ZONAL_FLAG_CUSTOM_BOTTOM_EXPOSURE &&
        flag < ZONAL_FLAG_CUSTOM_BOTTOM_EXPOSURE + CUSTOM_ROWS)
        return kCustomRows[flag - ZONAL_FLAG_CUSTOM_BOTTOM_EXPOSURE].decimals;
    return 2;
}

void zonal_custom_rows_show() {
    for (int i = 0; i < CUSTOM_ROWS; ++i) {
        // Reads by the same flag that settings_val_event sets for the keypad, so a row shows the
        // value that a tap on it edits.
        float v = zonal_current_value(D, uint8_t(ZONAL_FLAG_CUSTOM_BOTTOM_EXPOSURE + i));
        const CustomRow &row = kCustomRows[i];
        set_text(Z.custom_val[i], (row.seconds ? ui_seconds_text(double(v), row.decimals)
                                               : ui_decimal_text(double(v), row.decimals))
                                      .c_str());
    }
}

namespace {
// Empties the record but for the completion page's zone labels: they belong to the printing
// screen, which outlives this one.
void record_reset() {
    lv_obj_t *labels[8];
    memcpy(labels, Z.data_label, sizeof labels);
    // Sets the pointers to NULL but deletes nothing, so LVGL groups must be deleted before this
    // runs, as the delete handler does.
    Z = ui_zonal_exposure_t{};
    memcpy(Z.data_label, labels, sizeof labels);
}
}  // namespace

void zonal_exposure_create() {
    log_printf_lvl(LOG_LEVEL_INFO, "[ %s : %d ]%s\n", __func__, __LINE__, "build");
    record_reset();
    // The data comes before the objects, because the pages read D while they are built: the bottom
    // time from the presets, the table its zone count.
    zonal_print_para_load(D.resin_printPara);
    zonal_data_reset(D);
    D.number_select_index = 0;
    setting_flag = ZONAL_FLAG_BASE;

    lv_obj_t *scr = lv_obj_create(nullptr);
    Z.screen = Z.main_page_cont = scr;
    lv_obj_set_size(scr, UI_SCREEN_W, UI_SCREEN_H);
    ui_screen_style(scr);
    build_sidebar(scr);
    build_number_page(scr);
    build_resin_page(scr);
    build_custom_page(scr);
    build_data_page(scr);
    zonal_models_create(scr);
    // Created after the pages and the models, so it lies above them, as LVGL draws later children
    // on top.
    zonal_keypad_create(scr);
    // The rows were built with empty texts, so their values are filled in here.
    zonal_custom_rows_show();
    zonal_show_page(Z.page_zone_number_selete);
    lv_obj_add_event_cb(scr, zonal_exposure_delete_event, LV_EVENT_DELETE, nullptr);
    lv_obj_add_event_cb(scr, zonal_exposure_delete_event, LV_EVENT_SCREEN_LOADED, nullptr);
}

void zonal_exposure_delete_event(lv_event_t *e) {
    lv_event_code_t code = lv_event_get_code(e);
    if (code == LV_EVENT_SCREEN_LOADED) {
        if (ui_obj::valid(Z.screen)) lv_obj_invalidate(Z.screen);
        return;
    }
    // If a new screen was built before the old one is deleted, Z.screen is already the new one.
    // The check then keeps the old screen's end from emptying the new record.
    if (code != LV_EVENT_DELETE || lv_event_get_target(e) != Z.screen) return;
    log_printf_lvl(LOG_LEVEL_INFO, "[ %s : %d ]%s\n", __func__, __LINE__, "delete");
    PrintParaSt copy[ZONAL_PRESET_COUNT];
    memcpy(copy, D.resin_printPara, sizeof copy);
    // Changes made to the presets on the pages are written out here. A failed save is logged and
    // the deletion goes on.
    if (!zonal_print_para_save(copy))
        log_printf_lvl(LOG_LEVEL_WARN, "[ Zonal Exposure ] presets not saved\n");
    // LVGL does not delete a group together with its objects, so the groups would be left behind
    // at each visit. One that was not created is NULL and is skipped.
    for (lv_group_t *g :
         {Z.group_number_select, Z.group_type, Z.group_data, Z.group_print_file, Z.group_resin})
        if (g) lv_group_del(g);
    // Comes after the groups are deleted, as it clears their pointers. From then on ui_obj::valid
    // and set_text meet NULL instead of deleted objects.
    record_reset();
}

// The tests run from the top layer down, because what lies beneath is still shown: with the keypad
// over the zone-time page both are visible, and one press must close the keypad alone. Print
// options, keypad and file detail therefore have to stay ahead of the pages.
void zonal_back_event_handler(lv_event_t *e) {
    if (!clicked(e)) return;
    // The screen's one way back: the panel on top closes, else the page before comes back, and
    // from the first page the home page.
    if (shown(guider_ui.print_options_shade)) {
        print_option_hide();
    } else if (shown(Z.keyboard_page)) {
        zonal_keypad_hide();
    } else if (shown(Z.page_file_select_detail_shade)) {
        show(Z.page_file_select_detail_shade, false);
        zonal_show_page(Z.page_file_select);
        status_bar_opa(255);
    } else if (shown(Z.page_file_select)) {
        zonal_show_page(Z.page_data_adjust);
    } else if (shown(Z.page_data_adjust) || shown(Z.page_custom_setting)) {
        zonal_show_page(Z.page_resin_select);
    } else if (shown(Z.page_resin_select)) {
        zonal_show_page(Z.page_zone_number_selete);
    } else {
        ui_LoadScreen(SCREEN_MAINPAGE, true, LV_SCR_LOAD_ANIM_FADE_ON, 0, 0);
    }
}

void zonal_number_btn_event_cb(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_PRESSED) return;
    // The mask keeps the index within the four tiles. The focus set next is what Next on the resin
    // page reads as the choice.
    lv_obj_t *b = Z.number_btn[user_index(e) & 3];
    lv_group_focus_obj(b);
    check_only(Z.number_btn, 4, b);
}

void zonal_page_number_next_event_cb(lv_event_t *e) {
    if (clicked(e)) zonal_show_page(Z.page_resin_select);
}

void zonal_resin_select_event(lv_event_t *e) {
    if (!clicked(e)) return;
    int r = user_index(e) & 3;
    lv_group_focus_obj(Z.resin_btn[r]);
    check_only(Z.resin_btn, 4, Z.resin_btn[r]);
    // Stored before the marker and the bottom row are refreshed, as bottom_row_show takes the
    // resin from D.
    D.resin_select_index = r;
    marker_under(r);
    bottom_row_show();
}

// Turns the two choices, zone count and resin, into the zone times and opens their page. The mode
// chosen there earlier is kept, so going back and forth does not leave the custom mode.
void zonal_page_resin_next_event_handler(lv_event_t *e) {
    if (!clicked(e)) return;
    int number = focused_index(Z.group_number_select, Z.number_btn, 4);
    zonal_apply_resin(D, D.resin_select_index, number);
    // Follows zonal_apply_resin, since the table takes its zone count and times from D.
    build_table();
    if (Z.custom_time_mode) {
        // The freeze is lifted first, as a frozen group would not accept the focus. The tiles are
        // new, so the choice starts again at the first zone.
        lv_group_focus_freeze(Z.group_data, false);
        tile_focus(0);
    } else {
        lv_group_focus_freeze(Z.group_data, true);
        tile_focus_look_clear();
    }
    zonal_data_show();
    D.resin_select_index = focused_index(Z.group_resin, Z.resin_btn, 4);
    zonal_show_page(Z.page_data_adjust);
}

void resin_custom_event(lv_event_t *e) {
    if (!clicked(e)) return;
    // Filled again at each visit, so the page opens with the values now in D.
    zonal_custom_rows_show();
    zonal_show_page(Z.page_custom_setting);
}

void settings_val_event(lv_event_t *e) {
    if (!clicked(e)) return;
    // The remainder keeps the flag between 16 and 21: row 3 gives 19. It has to be set before the
    // keypad opens, because it names the value to edit.
    setting_flag = uint8_t(ZONAL_FLAG_CUSTOM_BOTTOM_EXPOSURE + (user_index(e) % CUSTOM_ROWS));
    keyboard_show();
}

namespace {
void bottom_step(lv_event_t *e, int delta) {
    lv_event_code_t code = lv_event_get_code(e);
    if (code != LV_EVENT_SHORT_CLICKED && code != LV_EVENT_LONG_PRESSED_REPEAT) return;
    int r = D.resin_select_index;
    // The Custom resin has no step buttons of its own, so a step that arrives while it is chosen
    // is dropped.
    if (r < 0 || r >= ZONAL_RESIN_CUSTOM) return;
    // A held button beeps at each repeat from here; a single tap gets no beep in this handler.
    if (code == LV_EVENT_LONG_PRESSED_REPEAT) beep();
    zonal_bottom_step(D.resin_printPara[r], delta);
    bottom_row_show();
}
}  // namespace

void bottom_exposure_time_down_event(lv_event_t *e) {
    bottom_step(e, -1);
}
void bottom_exposure_time_up_event(lv_event_t *e) {
    bottom_step(e, +1);
}

void type_Increment_event(lv_event_t *e) {
    if (!clicked(e)) return;
    slide_highlight(false);
    // Cleared before the rest, since zonal_data_show picks the value to show by it and
    // group_date_focus_event does nothing without it.
    Z.custom_time_mode = false;
    set_text(Z.label_base_title, tr("Base_Exposure_Time"));
    show(Z.label_zone_increment, true);
    show(Z.btn_zone_increment, true);
    table_outline(true);
    zonal_enter_increment_mode(D);
    tile_focus_look_clear();
    lv_group_focus_freeze(Z.group_data, true);
    // Until here the flag may still name the zone last focused, and the keypad would then edit
    // that zone instead of the base time.
    setting_flag = ZONAL_FLAG_BASE;
    zonal_data_show();
}

void type_custom_event(lv_event_t *e) {
    if (!clicked(e)) return;
    slide_highlight(true);
    // Set before tile_focus, whose callback returns at once in the increment mode and would leave
    // the first tile without its frame.
    Z.custom_time_mode = true;
    set_text(Z.label_base_title, tr("Exposure_Time"));
    show(Z.label_zone_increment, false);
    show(Z.btn_zone_increment, false);
    table_outline(false);
    // Must come before tile_focus, because a frozen group keeps its focus where it is.
    lv_group_focus_freeze(Z.group_data, false);
    tile_focus(0);
    zonal_data_show();
}

// Runs when the group reports a new focus and when tile_focus calls it. In the custom mode the
// zone's index, 0 to 7, is itself the `setting_flag`, so choosing a tile also chooses the value
// that the keypad edits.
void group_date_focus_event(lv_group_t *g) {
    if (g != Z.group_data || !Z.custom_time_mode) return;
    int f = focused_index(g, Z.data_tile, 8);
    setting_flag = uint8_t(f);
    check_only(Z.data_tile, 8, Z.data_tile[f]);
    set_seconds(Z.label_base_exposure_val, D.time_data[f]);
}

void set_base_exposure_event(lv_event_t *e) {
    if (!clicked(e)) return;
    // The same button edits the focused zone's time in the custom mode and the common base time in
    // the increment mode. The flag is set again at each click, as the keypad may have served
    // another value since.
    setting_flag =
        Z.custom_time_mode ? uint8_t(focused_index(Z.group_data, Z.data_tile, 8)) : ZONAL_FLAG_BASE;
    keyboard_show();
}

void set_increment_event(lv_event_t *e) {
    if (!clicked(e)) return;
    setting_flag = ZONAL_FLAG_INCREMENT;
    keyboard_show();
}
