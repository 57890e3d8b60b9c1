// The LCD test screen's widgets: the mode buttons and time choices, the testing overlay, and the
// first-use guide's introduction, skip question and LCD step. Everything starts hidden except
// the page; lcd_test.cpp binds the handlers. UI thread.
#include <cstdint>

#include "calibration/leveling_art.h"  // cal_plain, cal_block, cal_label, cal_button
#include "core/config.h"
#include "pictures.h"
#include "settings/lcd_test.h"
#include "ui/font_manager.h"
#include "ui/lv_i18n.h"
#include "ui/qr_help.h"
#include "ui/shared_styles.h"
#include "ui/sidebar.h"
#include "ui/titled_screen.h"
#include "ui/ui_pictures.h"
#include "ui/ui_record.h"

namespace {
constexpr lv_style_selector_t MAIN = LV_PART_MAIN | LV_STATE_DEFAULT;
// Styles under this selector apply while the button has LV_STATE_CHECKED and fall back to the MAIN
// values when it is cleared, so a choice needs no restyling by hand.
constexpr lv_style_selector_t CHECKED = LV_PART_MAIN | LV_STATE_CHECKED;
constexpr uint32_t MODE_GREY = 0x929BA5;
constexpr uint32_t CARD = 0x30363E;
constexpr uint32_t CHOICE = 0x232930;
constexpr lv_coord_t CONTENT_X = 206, CONTENT_W = 1020;
constexpr lv_coord_t CARD_Y = 175, CARD_H = 333;
constexpr lv_coord_t CHOICE_W = 305, CHOICE_H = 232;
constexpr lv_coord_t MODE_Y = 535, MODE_W = 322, MODE_H = 160;
constexpr lv_coord_t PREVIEW_W = 570, PREVIEW_H = 304;
constexpr lv_coord_t GUIDE_BTN_W = 386, GUIDE_BTN_H = 106;

lv_obj_t *label(lv_obj_t *parent, const char *text, const lv_font_t *font, uint32_t colour,
                lv_coord_t width = 0) {
    return cal_label(parent, text, ui_font(font), colour, width);
}

// A mode button: its phrase at the top, its preview under it.
lv_obj_t *mode_button(lv_obj_t *parent, lv_coord_t x, const char *phrase, lv_obj_t **text) {
    lv_obj_t *b = lv_btn_create(parent);
    // This also removes local styles, so it has to come before the setters below. With the theme
    // gone, the button looks only as they make it.
    lv_obj_remove_style_all(b);
    lv_obj_set_pos(b, x, MODE_Y);
    lv_obj_set_size(b, MODE_W, MODE_H);
    lv_obj_set_style_radius(b, 16, MAIN);
    lv_obj_set_style_bg_color(b, lv_color_hex(MODE_GREY), MAIN);
    // Opacities are out of 255: the fill is about a quarter at rest and half while pressed. The
    // disabled value is on the whole button, so the phrase and the preview fade with it.
    lv_obj_set_style_bg_opa(b, 64, MAIN);
    lv_obj_set_style_bg_opa(b, 128, LV_PART_MAIN | LV_STATE_PRESSED);
    lv_obj_set_style_opa(b, 128, LV_PART_MAIN | LV_STATE_DISABLED);
    lv_obj_clear_flag(b, LV_OBJ_FLAG_SCROLLABLE);
    *text = label(b, lv_i18n_get_text(phrase), Roboto_Bold_26, 0xFFFFFF, MODE_W - 20);
    lv_obj_align(*text, LV_ALIGN_TOP_MID, 0, 22);
    return b;
}

// The preview is 94 x 54 like the grid picture, so the three modes line up. LVGL draws the border
// inside the size: 4 px on each side leave 86 x 46 of the pattern's colour. The white frame is
// what makes the black preview stand out; on the white one it merges with the fill.
lv_obj_t *solid_preview(lv_obj_t *btn, bool white) {
    lv_obj_t *p = cal_block(btn, 0, 0, 94, 54, white ? 0xFFFFFF : 0x000000, 0);
    lv_obj_set_style_border_width(p, 4, MAIN);
    lv_obj_set_style_border_color(p, lv_color_white(), MAIN);
    lv_obj_set_style_border_opa(p, LV_OPA_COVER, MAIN);
    // In a 160 px high button this puts the preview's top at 160 - 26 - 54 = 80, below the phrase
    // that starts at 22. A phrase that wraps to more lines has to end above that.
    lv_obj_align(p, LV_ALIGN_BOTTOM_MID, 0, -26);
    return p;
}

// A time choice: the number and the seconds unit under it, white, orange while checked.
lv_obj_t *time_choice(lv_obj_t *card, lv_coord_t x, const char *number, lv_obj_t **num,
                      lv_obj_t **unit) {
    lv_obj_t *c = lv_btn_create(card);
    lv_obj_remove_style_all(c);
    lv_obj_set_pos(c, x, 78);
    lv_obj_set_size(c, CHOICE_W, CHOICE_H);
    lv_obj_set_style_radius(c, 16, MAIN);
    lv_obj_set_style_bg_color(c, lv_color_hex(CHOICE), MAIN);
    lv_obj_set_style_bg_opa(c, LV_OPA_COVER, MAIN);
    lv_obj_set_style_border_color(c, lv_color_hex(UI_COLOR_ORANGE), CHECKED);
    lv_obj_set_style_border_width(c, 3, CHECKED);
    lv_obj_set_style_border_opa(c, LV_OPA_COVER, CHECKED);
    lv_obj_set_style_text_color(c, lv_color_white(), MAIN);
    lv_obj_set_style_text_color(c, lv_color_hex(UI_COLOR_ORANGE), CHECKED);
    // LVGL toggles the checked state itself on a click. Nothing here clears the other two choices,
    // so keeping one of them checked is up to the bound handlers.
    lv_obj_add_flag(c, LV_OBJ_FLAG_CHECKABLE);
    lv_obj_clear_flag(c, LV_OBJ_FLAG_SCROLLABLE);
    // The labels take the button's text colour, so checking recolours them.
    *num = lv_label_create(c);
    lv_label_set_text(*num, number);
    lv_obj_set_style_text_font(*num, ui_font(Roboto_Bold_85), MAIN);
    // Number and unit are placed from the button's centre, 22 px above and 52 px below, so both
    // stay centred whatever the width of the translated unit.
    lv_obj_align(*num, LV_ALIGN_CENTER, 0, -22);
    *unit = lv_label_create(c);
    lv_label_set_text(*unit, lv_i18n_get_text("unit_s"));
    lv_obj_set_style_text_font(*unit, ui_font(Roboto_Medium_36), MAIN);
    lv_obj_align(*unit, LV_ALIGN_CENTER, 0, 52);
    return c;
}

// Fills the page's fields of `g_ui_lcdtest`. The parts are children of the screen itself, not of
// `cont_1`, which is just the background picture; hiding or deleting `cont_1` would leave the card
// and the buttons in place. It is created first so that the others are drawn over it.
void build_page(lv_obj_t *scr) {
    ui_lcdtest_t &u = g_ui_lcdtest;
    u.cont_1 = cal_plain(scr, 0, 0, UI_SCREEN_W, UI_SCREEN_H);
    lv_obj_set_style_bg_img_src(u.cont_1, &_backgroundImage_1280x720, MAIN);
    lv_obj_set_style_bg_img_opa(u.cont_1, LV_OPA_COVER, MAIN);

    ui_sidebar_parts_t side = ui_sidebar_sub_screen(scr, &Icon_LcdTest_Default);
    u.cont_2 = side.bar;
    u.imgbtn_2 = side.back;
    u.imgbtn_1 = side.icon;
    u.cont_3 = side.rail;
    u.label_title = ui_screen_title(scr, lv_i18n_get_text("LCD_Test"), ui_font(Roboto_Bold_48));

    lv_obj_t *card = cal_block(scr, CONTENT_X, CARD_Y, CONTENT_W, CARD_H, CARD, 20);
    u.cont_8 = card;
    u.label_7 = label(card, lv_i18n_get_text("Exposure_Time"), Roboto_Bold_36, 0xFFFFFF);
    lv_obj_set_pos(u.label_7, 26, 20);
    // Equal gaps around three choices: (1020 - 915) / 4 = 26 after integer division. The choices
    // start at 26, 357 and 688, and the last ends at 993, which leaves 27 px on the right.
    const lv_coord_t gap = (CONTENT_W - 3 * CHOICE_W) / 4;
    u.LCD_test_btn_15_sec = time_choice(card, gap, "15", &u.label_9, &u.label_10);
    u.LCD_test_btn_30_sec =
        time_choice(card, lv_coord_t(2 * gap + CHOICE_W), "30", &u.label_11, &u.label_12);
    u.LCD_test_btn_180_sec =
        time_choice(card, lv_coord_t(3 * gap + 2 * CHOICE_W), "180", &u.label_13, &u.label_14);
    // Has to agree with the 15 s that `exptime` holds on every load, otherwise the marked choice
    // and the time used would differ.
    lv_obj_add_state(u.LCD_test_btn_15_sec, LV_STATE_CHECKED);

    // Distance between the left edges of the mode buttons: (1020 - 322) / 2 = 349. They start at
    // 206, 555 and 904, so the last ends at 1226, flush with the card's right edge.
    const lv_coord_t step = (CONTENT_W - MODE_W) / 2;
    u.LCD_test_btn_full_on = mode_button(scr, CONTENT_X, "Light_Up", &u.btn_1_label);
    u.icon_light_up = solid_preview(u.LCD_test_btn_full_on, true);
    u.LCD_test_btn_black =
        mode_button(scr, lv_coord_t(CONTENT_X + step), "Blackened", &u.btn_2_label);
    u.icon_blackened = solid_preview(u.LCD_test_btn_black, false);
    u.LCD_test_btn_grid =
        mode_button(scr, lv_coord_t(CONTENT_X + 2 * step), "LCD_Grid", &u.btn_3_label);
    u.icon_grid = lv_img_create(u.LCD_test_btn_grid);
    lv_img_set_src(u.icon_grid, &_LCD_GRID_alpha_94x54);
    lv_obj_align(u.icon_grid, LV_ALIGN_BOTTOM_MID, 0, -26);

    // During the first-use guide no help button is made and `btn_question` stays null from the
    // reset in setup_scr_screen_1, so code that uses it must allow for null.
    if (Config.first_use == 0)
        u.btn_question = create_question_btn(scr, UI_TITLE_HELP_X, UI_TITLE_HELP_Y, 5);
}

// Builds the cover shown during a run. It has an opaque background of its own because it lies over
// the finished page, which is neither hidden nor changed here.
void build_overlay(lv_obj_t *scr) {
    ui_lcdtest_t &u = g_ui_lcdtest;
    lv_obj_t *o = cal_plain(scr, 0, 0, UI_SCREEN_W, UI_SCREEN_H);
    u.LCD_test_screen = o;
    lv_obj_set_style_bg_img_src(o, &_backgroundImage_1280x720, MAIN);
    lv_obj_set_style_bg_img_opa(o, LV_OPA_COVER, MAIN);
    lv_obj_add_flag(o, LV_OBJ_FLAG_CLICKABLE);  // nothing under it reacts while it shows

    const lv_coord_t x = (UI_SCREEN_W - PREVIEW_W) / 2;
    u.LCD_testing_showing = cal_block(o, x, 60, PREVIEW_W, PREVIEW_H, 0xFFFFFF, 0);
    // Placed one pixel left of and above the solid preview and created after it, so it is drawn on
    // top when shown. The black background fills whatever parts of the picture are transparent.
    u.LCD_testing_show_grid = cal_img(o, &Grid_exposure_img, lv_coord_t(x - 1), 59);
    lv_obj_set_style_bg_color(u.LCD_testing_show_grid, lv_color_black(), MAIN);
    lv_obj_set_style_bg_opa(u.LCD_testing_show_grid, LV_OPA_COVER, MAIN);
    // The grid has its own hidden flag besides the overlay's: showing the overlay alone brings up
    // the solid preview, and the grid needs its flag cleared too.
    lv_obj_add_flag(u.LCD_testing_show_grid, LV_OBJ_FLAG_HIDDEN);

    u.label_5 = label(o, lv_i18n_get_text("sentence_80"), Roboto_Bold_36, 0xFFFFFF, 1100);
    lv_obj_align(u.label_5, LV_ALIGN_TOP_MID, 0, 388);
    u.label_4 = label(o, "00:60", Roboto_Bold_54, UI_COLOR_ORANGE);
    // LVGL keeps the alignment as a style property, so the countdown stays centred when a text of
    // another width replaces this first one.
    lv_obj_align(u.label_4, LV_ALIGN_TOP_MID, 0, 480);
    u.btn_7 = cal_button(o, lv_i18n_get_text("Stop"), true, GUIDE_BTN_W, GUIDE_BTN_H);
    u.btn_7_label = cal_button_label(u.btn_7);
    lv_obj_align(u.btn_7, LV_ALIGN_TOP_MID, 0, 584);
    // Hiding the parent hides its children without touching their own flags, so one flag switches
    // the whole overlay.
    lv_obj_add_flag(o, LV_OBJ_FLAG_HIDDEN);
}

// A full-screen guide page: the centred title over its orange bar and the text under them.
lv_obj_t *guide_page(lv_obj_t *scr, const char *title_id, const char *text_id, lv_obj_t **title,
                     lv_obj_t **bar, lv_obj_t **text) {
    lv_obj_t *page = ui_plain_obj(scr);
    lv_obj_set_size(page, UI_SCREEN_W, UI_SCREEN_H);
    lv_obj_add_style(page, &g_style_bg, LV_PART_MAIN);
    lv_obj_add_flag(page, LV_OBJ_FLAG_CLICKABLE);  // taps stop here
    *title = label(page, lv_i18n_get_text(title_id), Roboto_Bold_48, 0xFFFFFF, 1100);
    lv_obj_align(*title, LV_ALIGN_TOP_MID, 0, 48);
    *bar = cal_block(page, 0, 0, 133, 13, UI_COLOR_ORANGE, 0);
    lv_obj_align(*bar, LV_ALIGN_TOP_MID, 0, 144);
    *text = label(page, lv_i18n_get_text(text_id), Roboto_Medium_36, 0xFFFFFF, 1000);
    // Extra space between lines, for texts that wrap at the 1000 px given above.
    lv_obj_set_style_text_line_space(*text, 8, MAIN);
    lv_obj_align(*text, LV_ALIGN_TOP_MID, 0, 230);
    lv_obj_add_flag(page, LV_OBJ_FLAG_HIDDEN);
    return page;
}

// A guide button in the first-use look; primary is orange, otherwise outlined.
lv_obj_t *guide_button(lv_obj_t *parent, const char *phrase, bool primary, lv_obj_t **text) {
    // The shared style is added first and the colours follow as local properties, which take
    // precedence over it. Changing `first_use_btn_style` therefore does not affect the fill set
    // here.
    lv_obj_t *b = lv_btn_create(parent);
    lv_obj_add_style(b, &guider_ui.first_use_btn_style, LV_PART_MAIN);
    lv_obj_set_size(b, GUIDE_BTN_W, GUIDE_BTN_H);
    if (primary) {
        lv_obj_set_style_bg_color(b, lv_color_hex(UI_COLOR_ORANGE), MAIN);
        lv_obj_set_style_bg_opa(b, LV_OPA_COVER, MAIN);
        // The primary button drops the border of the shared style; the other branch leaves that
        // border alone and adds a faint white fill, 51 of 255 or 20 %.
        lv_obj_set_style_border_width(b, 0, MAIN);
    } else {
        lv_obj_set_style_bg_color(b, lv_color_white(), MAIN);
        lv_obj_set_style_bg_opa(b, 51, MAIN);
    }
    *text = lv_label_create(b);
    // The fixed width of 386 - 40 = 346 makes a long translation wrap and keeps 20 px free on both
    // sides.
    lv_obj_set_width(*text, GUIDE_BTN_W - 40);
    lv_obj_set_style_text_align(*text, LV_TEXT_ALIGN_CENTER, MAIN);
    lv_label_set_text(*text, lv_i18n_get_text(phrase));
    lv_obj_center(*text);
    return b;
}

// Builds the introduction with its skip question, then the LCD step. The question is a child of
// the introduction page, so it disappears with that page; the LCD step is a separate page created
// later and lies above both.
void build_guide(lv_obj_t *scr) {
    ui_lcdtest_t &u = g_ui_lcdtest;
    u.cont_Initial_Setup = guide_page(scr, "Initial_Setup", "sentence_19", &u.label_inital_setup,
                                      &u.initial_setup_orange_block, &u.label_initial_lcd_test);
    u.btn_8 = guide_button(u.cont_Initial_Setup, "Skip", false, &u.btn_8_label);
    // The offset moves the button's centre by 193 + 40 = 233 px, and Next gets the same to the
    // right. Centres 466 px apart with 386 px wide buttons leave a gap of 80.
    lv_obj_align(u.btn_8, LV_ALIGN_BOTTOM_MID, -(GUIDE_BTN_W / 2 + 40), -80);
    u.btn_9 = guide_button(u.cont_Initial_Setup, "Next", true, &u.btn_9_label);
    lv_obj_align(u.btn_9, LV_ALIGN_BOTTOM_MID, GUIDE_BTN_W / 2 + 40, -80);

    // The skip question in the message boxes' look.
    u.Notice_shade = ui_plain_obj(u.cont_Initial_Setup);
    lv_obj_add_style(u.Notice_shade, &guider_ui.shade_style, LV_PART_MAIN);
    lv_obj_set_size(u.Notice_shade, UI_SCREEN_W, UI_SCREEN_H);
    // Takes the taps around the box, so Skip and Next under the shade do not react while the
    // question is open.
    lv_obj_add_flag(u.Notice_shade, LV_OBJ_FLAG_CLICKABLE);
    u.cont_12 = lv_obj_create(u.Notice_shade);
    lv_obj_add_style(u.cont_12, &guider_ui.mes_box_bg_style, LV_PART_MAIN);
    lv_obj_clear_flag(u.cont_12, LV_OBJ_FLAG_SCROLLABLE);
    lv_obj_center(u.cont_12);
    u.label_20 = lv_label_create(u.cont_12);
    lv_obj_add_style(u.label_20, &guider_ui.mes_box_title_style, LV_PART_MAIN);
    lv_label_set_text(u.label_20, lv_i18n_get_text("Notice"));
    lv_obj_align(u.label_20, LV_ALIGN_TOP_MID, 0, 48);
    u.label_initial_skip_confirm = lv_label_create(u.cont_12);
    lv_obj_add_style(u.label_initial_skip_confirm, &guider_ui.mes_box_info_style, LV_PART_MAIN);
    lv_label_set_text(u.label_initial_skip_confirm, lv_i18n_get_text("sentence_20"));
    lv_obj_align(u.label_initial_skip_confirm, LV_ALIGN_TOP_MID, 0, 137);
    u.btn_11 = guide_button(u.cont_12, "No", false, &u.btn_11_label);
    lv_obj_set_style_border_width(u.btn_11, 1, MAIN);
    // Both answers keep 100 px from the box's edges, so its content must be at least 2 x 386 + 2 x
    // 100 = 972 px wide or they overlap. The width comes from `mes_box_bg_style`.
    lv_obj_align(u.btn_11, LV_ALIGN_BOTTOM_LEFT, 100, -54);
    u.btn_12 = guide_button(u.cont_12, "Yes", true, &u.btn_12_label);
    lv_obj_align(u.btn_12, LV_ALIGN_BOTTOM_RIGHT, -100, -54);
    lv_obj_add_flag(u.Notice_shade, LV_OBJ_FLAG_HIDDEN);

    u.cont_LCD_Test =
        guide_page(scr, "LCD_Test", "sentence_21", &u.label_LCD_Test, &u.label_19, &u.label_18);
    u.btn_10 = guide_button(u.cont_LCD_Test, "Next", true, &u.btn_10_label);
    lv_obj_align(u.btn_10, LV_ALIGN_BOTTOM_MID, 0, -80);
}
}  // namespace

// Later children are drawn above earlier ones, so the order page, overlay, guide is also the
// stacking order: the overlay can cover the page, and the guide can cover both.
void setup_scr_screen_1() {
    ui_lcdtest_t &u = g_ui_lcdtest;
    // Clears pointers to an earlier screen's widgets and makes fields that are not built this
    // time, such as `btn_question`, read as null.
    u = ui_lcdtest_t{};
    u.screen = lv_obj_create(nullptr);
    lv_obj_set_size(u.screen, UI_SCREEN_W, UI_SCREEN_H);
    ui_screen_style(u.screen);
    lv_obj_clear_flag(u.screen, LV_OBJ_FLAG_SCROLLABLE);
    build_page(u.screen);
    build_overlay(u.screen);
    build_guide(u.screen);
    // LVGL computes positions and sizes lazily; this settles them now, so code that runs next can
    // read real coordinates.
    lv_obj_update_layout(u.screen);
    // Comes last because the handlers are bound to the widgets whose pointers were stored above.
    events_init_screen_1();
}
