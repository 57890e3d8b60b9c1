// The Language screen (see the header). Sizes and the grid follow `Config.first_use` when the
// screen is built; what is shown and where the grid sits follow it again at every load start.
#include "settings/language_screen.h"

#include <cstring>

#include "base/log.h"
#include "core/config.h"
#include "network/wifi_screen.h"
#include "pictures.h"
#include "settings/settings_store.h"
#include "ui/beeper.h"
#include "ui/font_manager.h"
#include "ui/keyboard.h"
#include "ui/lv_i18n.h"
#include "ui/msgbox.h"
#include "ui/obj_util.h"
#include "ui/screen_registry.h"
#include "ui/shared_styles.h"
#include "ui/sidebar.h"
#include "ui/topbar.h"
#include "ui/ui_record.h"

namespace {
// While `Config.first_use` has this value the screen is a page of the first-start guide, with
// smaller buttons, a next arrow and no side bar. Any other value gives the settings layout.
constexpr int kGuideStep = 1;

// The buttons by `Config.language` index, with their grid places and fixed labels.
struct language_btn_t {
    // Pointers to members, not to objects: `build_buttons` uses them to fill the matching fields
    // of `g_ui_language`, and setup uses them to find the button of the current language.
    lv_obj_t *ui_language_t::*btn;
    lv_obj_t *ui_language_t::*label;
    const char *text;
    int row, column;  // from 0
};
// The position in this table is the language number, so the order must not change. Field numbers
// and grid places do not follow it: index 1 is `btn_3` in row 0, column 2, and index 4 is `btn_2`
// in column 1. The table must have at least `I18N_LANG_COUNT` entries, since setup indexes it with
// any number below that.
const language_btn_t kLanguages[] = {
    {&ui_language_t::btn_1, &ui_language_t::btn_1_label, "English", 0, 0},
    {&ui_language_t::btn_3, &ui_language_t::btn_3_label, "简体中文", 0, 2},
    {&ui_language_t::btn_5, &ui_language_t::btn_5_label, "한국어", 1, 0},
    {&ui_language_t::btn_4, &ui_language_t::btn_4_label, "日本語", 0, 3},
    {&ui_language_t::btn_2, &ui_language_t::btn_2_label, "繁體中文", 0, 1},
    {&ui_language_t::btn_6, &ui_language_t::btn_6_label, "Deutsch", 1, 1},
    {&ui_language_t::btn_7, &ui_language_t::btn_7_label, "Français", 1, 2},
    {&ui_language_t::btn_8, &ui_language_t::btn_8_label, "Italiano", 1, 3},
    {&ui_language_t::btn_9, &ui_language_t::btn_9_label, "Español", 2, 0},
    {&ui_language_t::btn_10, &ui_language_t::btn_10_label, "Português", 2, 1},
};

// LVGL objects keep a pointer to an added style rather than a copy, so this one is static and
// outlives every build of the screen.
lv_style_t s_btn_style;

using ui_obj::set_hidden;
using ui_obj::valid;

// Fills the shared style on the first call and hands out the same one afterwards. Initialising it
// again while buttons use it would take the properties from under them.
lv_style_t *button_style() {
    if (!ui_style_built(&s_btn_style)) {
        ui_init_style(&s_btn_style);
        lv_style_set_bg_color(&s_btn_style, lv_color_hex(UI_COLOR_MSGBOX));
        lv_style_set_bg_opa(&s_btn_style, LV_OPA_COVER);
        lv_style_set_bg_grad_dir(&s_btn_style, LV_GRAD_DIR_NONE);
        lv_style_set_radius(&s_btn_style, 15);
        lv_style_set_border_width(&s_btn_style, 0);
        lv_style_set_shadow_width(&s_btn_style, 0);
        lv_style_set_text_color(&s_btn_style, lv_color_white());
        lv_style_set_text_align(&s_btn_style, LV_TEXT_ALIGN_CENTER);
    }
    return &s_btn_style;
}

lv_obj_t *orange_bar(lv_obj_t *parent, lv_coord_t y) {
    lv_obj_t *bar = ui_plain_obj(parent);
    lv_obj_set_size(bar, 133, 13);
    lv_obj_align(bar, LV_ALIGN_TOP_MID, 0, y);
    lv_obj_set_style_bg_color(bar, lv_color_hex(UI_COLOR_ORANGE), LV_PART_MAIN);
    lv_obj_set_style_bg_opa(bar, LV_OPA_COVER, LV_PART_MAIN);
    return bar;
}

lv_obj_t *centred_title(lv_obj_t *parent, const char *id) {
    lv_obj_t *l = lv_label_create(parent);
    lv_label_set_text(l, lv_i18n_get_text(id));
    lv_obj_set_style_text_font(l, ui_font(Roboto_Bold_48), LV_PART_MAIN);
    lv_obj_set_style_text_color(l, lv_color_white(), LV_PART_MAIN);
    lv_obj_align(l, LV_ALIGN_TOP_MID, 0, 48);
    return l;
}

// `x` is an offset from the corner named by `align`, so a button on the right needs a negative
// one: -60 there and 60 on the left both leave a 60 px margin. The fixed -60 upwards suits bottom
// alignments only.
lv_obj_t *arrow(lv_obj_t *parent, const void *picture, lv_align_t align, lv_coord_t x,
                lv_obj_t **label) {
    lv_obj_t *b = lv_imgbtn_create(parent);
    lv_imgbtn_set_src(b, LV_IMGBTN_STATE_RELEASED, nullptr, picture, nullptr);
    lv_obj_set_size(b, 90, 90);
    lv_obj_align(b, align, x, -60);
    *label = nullptr;  // the arrow is the picture; no text
    return b;
}

lv_obj_t *name_area(lv_obj_t *parent, lv_coord_t w, lv_coord_t h) {
    lv_obj_t *ta = lv_textarea_create(parent);
    lv_textarea_set_one_line(ta, true);
    lv_obj_set_size(ta, w, h);  // after one-line mode, which sizes the field to its text
    // The limit comes before the text, so the stored name is put in under it as well. LVGL counts
    // characters here, not bytes, so a name in a non-Latin script can take more than 32 bytes.
    lv_textarea_set_max_length(ta, 32);
    lv_textarea_set_placeholder_text(ta, "");
    lv_textarea_set_text(ta, Config.PrinterName);
    lv_obj_set_style_text_align(ta, LV_TEXT_ALIGN_CENTER, LV_PART_MAIN);
    lv_obj_set_style_text_font(ta, ui_font(Roboto_Medium_36), LV_PART_MAIN);
    // Half of the height left over goes above the line and half below, which centres it: a 40 px
    // line in an 80 px field would get 20 px on each side.
    lv_obj_set_style_pad_ver(
        ta, lv_coord_t((h - lv_font_get_line_height(ui_font(Roboto_Medium_36))) / 2), LV_PART_MAIN);
    lv_obj_set_style_text_color(ta, lv_color_white(), LV_PART_MAIN);
    lv_obj_set_style_bg_color(ta, lv_color_hex(UI_COLOR_MSGBOX), LV_PART_MAIN);
    lv_obj_set_style_bg_opa(ta, LV_OPA_COVER, LV_PART_MAIN);
    lv_obj_set_style_border_width(ta, 0, LV_PART_MAIN);
    lv_obj_set_style_radius(ta, 15, LV_PART_MAIN);
    return ta;
}

void build_buttons(bool guide) {
    ui_language_t &ui = g_ui_language;
    // These sizes are tied to the size of `btn_table` in setup. In the guide, four columns take 3
    // * 231 + 210 = 903 px and three rows 2 * 106 + 85 = 297 px, exactly the table. In the
    // settings layout they take 1023 of 1038 px and all 360 px. A new column or row needs a larger
    // table too.
    lv_coord_t w = guide ? 210 : 240, h = guide ? 85 : 106;
    lv_coord_t dx = guide ? 231 : 261, dy = guide ? 106 : 127;
    for (const language_btn_t &l : kLanguages) {
        lv_obj_t *b = lv_btn_create(ui.btn_table);
        lv_obj_add_style(b, button_style(), LV_PART_MAIN);
        lv_obj_set_pos(b, lv_coord_t(l.column * dx), lv_coord_t(l.row * dy));
        lv_obj_set_size(b, w, h);
        lv_obj_t *label = lv_label_create(b);
        lv_label_set_text(label, l.text);
        lv_obj_set_style_text_font(label, ui_font(Bold_TestSiez_32), LV_PART_MAIN);
        lv_obj_center(label);
        ui.*l.btn = b;
        ui.*l.label = label;
    }
}

// Builds two hidden layers directly on the screen. The naming page covers the language grid, and
// the keyboard overlay, created after it, covers the naming page. `ta_1` only shows the name and
// opens the keyboard; typing goes into `ta_2`.
void build_naming_page(lv_obj_t *scr) {
    ui_language_t &ui = g_ui_language;
    lv_obj_t *page = ui_plain_obj(scr);
    ui.cont_first_name = page;
    lv_obj_set_size(page, UI_SCREEN_W, UI_SCREEN_H);
    ui_screen_style(page);
    // A plain container lets taps through to what lies below; this flag keeps them from the
    // language buttons while the page is shown.
    lv_obj_add_flag(page, LV_OBJ_FLAG_CLICKABLE);
    ui.label_7 = centred_title(page, "sentence_0");
    ui.orange_icon = orange_bar(page, 144);
    ui.ta_1 = name_area(page, 1000, 80);
    lv_obj_align(ui.ta_1, LV_ALIGN_TOP_MID, 0, 233);
    ui.btn_11 = arrow(page, &guide_next, LV_ALIGN_BOTTOM_RIGHT, -60, &ui.btn_11_label);
    ui.btn_12 = arrow(page, &guide_back, LV_ALIGN_BOTTOM_LEFT, 60, &ui.btn_12_label);
    lv_obj_add_flag(page, LV_OBJ_FLAG_HIDDEN);

    lv_obj_t *overlay = ui_plain_obj(scr);
    ui.cont_6 = overlay;
    lv_obj_set_size(overlay, UI_SCREEN_W, UI_SCREEN_H);
    lv_obj_set_style_bg_color(overlay, lv_color_hex(UI_COLOR_BG_BOTTOM), LV_PART_MAIN);
    lv_obj_set_style_bg_opa(overlay, UI_INPUT_OVERLAY_OPA, LV_PART_MAIN);
    lv_obj_add_flag(overlay, LV_OBJ_FLAG_CLICKABLE);
    ui.ta_2 = name_area(overlay, 1053, 93);
    lv_obj_align(ui.ta_2, LV_ALIGN_TOP_MID, 0, 149);
    // The cast turns -54 into 65482, which has the same 16 bits. Without it, braces would refuse
    // the negative constant for an unsigned member as a narrowing conversion.
    create_keyboard kb{overlay,
                       ui.ta_2,
                       0,
                       static_cast<uint16_t>(-54),
                       1052,
                       411,
                       13,
                       ui_font(Roboto_Bold_48),
                       LV_ALIGN_BOTTOM_MID,
                       screen_lan_kb_event_handler,
                       nullptr};
    lv_Create_Keyboard(kb);
    lv_obj_add_flag(overlay, LV_OBJ_FLAG_HIDDEN);
}

void load_start() {
    ui_language_t &ui = g_ui_language;
    // The next arrow starts hidden on each load and only the guide branch shows it again.
    set_hidden(ui.btn_first, true);
    if (Config.first_use == kGuideStep) {
        set_hidden(ui.btn_first, false);
        set_hidden(ui.label_first_title, false);
        set_hidden(ui.label_first_title_block, false);
        set_hidden(ui.cont_2, true);
        set_hidden(ui.cont_3, true);
        set_hidden(ui.label_5, true);
        set_hidden(ui.label_6, true);
        // Replaces the position set at build time, so moving the grid for good means changing it
        // here and in the other branch, not in setup.
        if (valid(ui.btn_table)) lv_obj_align(ui.btn_table, LV_ALIGN_TOP_MID, 0, 223);
        status_bar_show(0);
    } else {
        set_hidden(ui.label_first_title, true);
        set_hidden(ui.label_first_title_block, true);
        set_hidden(ui.label_5, false);
        set_hidden(ui.label_6, false);
        if (valid(ui.btn_table)) lv_obj_align(ui.btn_table, LV_ALIGN_TOP_LEFT, 206, 177);
    }
    if (valid(ui.cont_2)) lv_obj_clear_flag(ui.cont_2, LV_OBJ_FLAG_SCROLLABLE);
    if (valid(ui.cont_1)) lv_obj_clear_flag(ui.cont_1, LV_OBJ_FLAG_SCROLLABLE);
    lv_obj_invalidate(ui.main_cont);
}

// The validity check lets a language change pass over a label that is not there.
void retranslate(lv_obj_t *label, const char *id) {
    if (valid(label)) lv_label_set_text(label, lv_i18n_get_text(id));
}

// The handlers get every event, so each one has to filter by code itself. LVGL does not merge
// repeated registrations: binding the same widget twice would run its handler twice for one tap.
void bind(lv_obj_t *obj, lv_event_cb_t cb) {
    if (valid(obj)) lv_obj_add_event_cb(obj, cb, LV_EVENT_ALL, nullptr);
}
}  // namespace

// Builds the widgets of both layouts whatever the mode, because `load_start` chooses among them
// later; only the button and table sizes are settled here. Wiring comes last, since `bind` passes
// over fields that are still null.
void setup_scr_screen_Language() {
    ui_language_t &ui = g_ui_language;
    ui = ui_language_t{};
    bool guide = Config.first_use == kGuideStep;

    lv_obj_t *scr = lv_obj_create(nullptr);
    ui.main_cont = scr;
    lv_obj_set_size(scr, UI_SCREEN_W, UI_SCREEN_H);
    lv_obj_set_style_bg_opa(scr, LV_OPA_TRANSP, LV_PART_MAIN);
    lv_obj_set_scrollbar_mode(scr, LV_SCROLLBAR_MODE_OFF);
    ui.cont_1 = ui_plain_obj(scr);
    lv_obj_set_size(ui.cont_1, UI_SCREEN_W, UI_SCREEN_H);
    ui_screen_style(ui.cont_1);

    ui.btn_table = ui_plain_obj(ui.cont_1);
    lv_obj_set_pos(ui.btn_table, 189, 223);
    lv_obj_set_size(ui.btn_table, guide ? 903 : 1038, guide ? 297 : 360);
    build_buttons(guide);
    lv_multilingual_events();
    // Guards the table lookup: a stored number out of range leaves no button marked. In range, 5
    // for example marks `btn_6`, Deutsch.
    if (Config.language >= 0 && Config.language < I18N_LANG_COUNT)
        lv_obj_add_state(ui.*kLanguages[Config.language].btn, LV_STATE_CHECKED);

    ui.label_first_title = centred_title(ui.cont_1, "Select_Language");
    ui.label_first_title_block = orange_bar(ui.cont_1, 144);

    ui.label_5 = ui_plain_obj(ui.cont_1);
    lv_obj_set_pos(ui.label_5, orange_block_x, orange_block_y);
    lv_obj_set_size(ui.label_5, orange_block_w, orange_block_h);
    lv_obj_set_style_bg_color(ui.label_5, lv_color_hex(UI_COLOR_ORANGE), LV_PART_MAIN);
    lv_obj_set_style_bg_opa(ui.label_5, LV_OPA_COVER, LV_PART_MAIN);
    ui.label_6 = lv_label_create(ui.cont_1);
    lv_label_set_text(ui.label_6, lv_i18n_get_text("Language"));
    lv_obj_set_style_text_font(ui.label_6, ui_font(Roboto_Bold_48), LV_PART_MAIN);
    lv_obj_set_style_text_color(ui.label_6, lv_color_white(), LV_PART_MAIN);
    lv_obj_set_pos(ui.label_6, title_x, title_y);

    ui_sidebar_parts_t side = ui_sidebar_sub_screen(ui.cont_1, &Icon_Language_Default);
    ui.cont_2 = side.bar;
    ui.imgbtn_6 = side.back;
    ui.main_icon = side.icon;
    ui.cont_3 = side.rail;

    ui.btn_first = arrow(ui.cont_1, &guide_next, LV_ALIGN_BOTTOM_RIGHT, -60, &ui.btn_first_label);
    lv_obj_add_flag(ui.btn_first, LV_OBJ_FLAG_HIDDEN);

    // The parent is the screen and not `cont_1`, and it comes after `cont_1`, so both layers are
    // drawn over the whole language page.
    build_naming_page(scr);
    events_init_screen_Language();
}

void events_init_screen_Language() {
    ui_language_t &ui = g_ui_language;
    bind(ui.main_cont, screen_Language_event_handler);
    bind(ui.imgbtn_6, screen_Language_imgbtn_6_event_handler);
    bind(ui.btn_first, screen_Language_btn_first_event_handler);
    bind(ui.btn_11, screen_Language_btn_11_event_handler);
    bind(ui.btn_12, screen_Language_btn_12_event_handler);
    bind(ui.ta_1, screen_Language_ta_1_event_handler);
}

// Only forgets the pointers. It runs from the screen's own delete event, where LVGL is already
// freeing the widgets, so nothing must be deleted here.
void screen_language_destroy() {
    log_printf_lvl(LOG_LEVEL_INFO, "[ %s : %d ]%s", __func__, __LINE__, "\n");
    g_ui_language = ui_language_t{};
}

// Sets the translated titles again on a live screen and does nothing without one. The language
// buttons are left out because each carries its name in its own language.
void screen_language_text_update() {
    ui_language_t &ui = g_ui_language;
    if (!valid(ui.main_cont)) return;
    retranslate(ui.label_6, "Language");
    retranslate(ui.label_7, "sentence_0");
    retranslate(ui.label_first_title, "Select_Language");
}

void screen_Language_event_handler(lv_event_t *e) {
    // Setup overwrites the record, so an earlier screen deleted after a new one was built no
    // longer matches `main_cont`. Without this test its delete event would wipe the pointers of
    // the new screen.
    if (lv_event_get_target(e) != g_ui_language.main_cont) return;
    lv_event_code_t code = lv_event_get_code(e);
    if (code == LV_EVENT_SCREEN_LOAD_START)
        load_start();
    else if (code == LV_EVENT_DELETE)
        screen_language_destroy();
}

void screen_Language_imgbtn_6_event_handler(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_CLICKED) return;
    Configuration_write();  // a failure is logged there; the language stays in `Config`
    ui_LoadScreen(SCREEN_MAINPAGE, true, LV_SCR_LOAD_ANIM_NONE, 0, 0);
}

// The naming page is a layer of this screen, so going forward only unhides it, and `btn_12` goes
// back by hiding it again. The language choice underneath stays as it was.
void screen_Language_btn_first_event_handler(lv_event_t *e) {
    if (lv_event_get_code(e) == LV_EVENT_CLICKED) set_hidden(g_ui_language.cont_first_name, false);
}

void screen_Language_btn_12_event_handler(lv_event_t *e) {
    if (lv_event_get_code(e) == LV_EVENT_CLICKED) set_hidden(g_ui_language.cont_first_name, true);
}

// The name is not stored here: the keyboard's Enter has done that, and a user who never opened the
// keyboard keeps the name in `Config`.
void screen_Language_btn_11_event_handler(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_CLICKED) return;
    setup_scr_screen_WIFI_FirstBoot();
    status_bar_show(0);
}

// Tapping the displayed name moves the focus to the overlay's own field before the overlay
// appears, so that the keys have a field to write to.
void screen_Language_ta_1_event_handler(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_CLICKED) return;
    if (valid(g_ui_language.ta_2)) kb_textarea_focus(g_ui_language.ta_2);
    set_hidden(g_ui_language.cont_6, false);
    log_printf_lvl(LOG_LEVEL_INFO, "[ language ] name keyboard open\n");
}

void screen_lan_kb_event_handler(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_PRESSED) return;
    lv_obj_t *kb = lv_event_get_target(e);
    if (!valid(kb)) return;
    beep();  // every key, not only clicks: nothing else beeps on this keyboard
    // The text is null when the press fell between keys and no button is selected, hence the check
    // before comparing. All keys but Enter end here, with the beep as their only effect in this
    // handler.
    const char *key = lv_btnmatrix_get_btn_text(kb, lv_btnmatrix_get_selected_btn(kb));
    if (!key || strcmp(key, "Enter") != 0) return;
    ui_language_t &ui = g_ui_language;
    // The overlay closes before the name is stored, so a failed write shows its message over the
    // naming page and not over the keyboard.
    set_hidden(ui.cont_6, true);
    if (valid(ui.ta_2) &&
        printer_name_store(lv_textarea_get_text(ui.ta_2), "printer_name/lan") != 0)
        message_box_create(lv_i18n_get_text("Notice"), lv_i18n_get_text("settings_write_failed"),
                           nullptr, lv_i18n_get_text("OK"), nullptr, nullptr, nullptr, nullptr,
                           nullptr);
    // Both displays are filled from `Config` and not from the typed text, so they show the name
    // the program holds even when storing failed.
    if (valid(ui.ta_1)) lv_textarea_set_text(ui.ta_1, Config.PrinterName);
    log_printf("printer_name = %s\n", Config.PrinterName);
    if (valid(g_ui_topbar.printer_name))
        lv_label_set_text(g_ui_topbar.printer_name, Config.PrinterName);
}
