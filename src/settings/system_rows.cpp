// The System screen's row look (see the header). The styles are built once and live for the
// process; the rows belong to their screen.
#include "settings/system_rows.h"

#include <vector>

#include "ui/font_manager.h"
#include "ui/lv_i18n.h"
#include "ui/shared_styles.h"
#include "ui/ui_record.h"

namespace {
// Makes the parts a settings row is put together from and evens out the second lines of sibling
// rows. The styles are static because LVGL objects keep a pointer to a style, not a copy; both
// functions that hand them out or attach them call `styles_init` first, so either may come first.
// Titles and second lines share `label`. `system_rows_fit_line2` works on finished labels, so
// texts, widths and positions must be set before it.
lv_style_t s_row;
lv_style_t s_switch_main;
lv_style_t s_switch_on;
lv_style_t s_switch_knob;

void styles_init() {
    // `s_row` stands for all four styles: once it is built, nothing below runs again.
    if (ui_style_built(&s_row)) return;
    ui_init_style(&s_row);
    lv_style_set_bg_color(&s_row, lv_color_hex(UI_COLOR_MSGBOX));
    lv_style_set_bg_opa(&s_row, LV_OPA_COVER);
    lv_style_set_bg_grad_dir(&s_row, LV_GRAD_DIR_NONE);
    lv_style_set_radius(&s_row, 15);
    lv_style_set_border_width(&s_row, 0);
    lv_style_set_shadow_width(&s_row, 0);
    lv_style_set_pad_all(&s_row, 0);
    lv_style_set_text_color(&s_row, lv_color_white());
    lv_style_set_text_font(&s_row, ui_font(Roboto_Bold_36));

    ui_init_style(&s_switch_main);
    lv_style_set_bg_color(&s_switch_main, lv_color_hex(0x313840));
    lv_style_set_bg_opa(&s_switch_main, LV_OPA_COVER);
    lv_style_set_radius(&s_switch_main, LV_RADIUS_CIRCLE);
    lv_style_set_border_width(&s_switch_main, 0);
    lv_style_set_pad_all(&s_switch_main, 0);
    lv_style_set_anim_time(&s_switch_main, 0);

    ui_init_style(&s_switch_on);
    lv_style_set_bg_color(&s_switch_on, lv_color_hex(UI_COLOR_ORANGE));
    lv_style_set_bg_opa(&s_switch_on, LV_OPA_COVER);
    lv_style_set_radius(&s_switch_on, LV_RADIUS_CIRCLE);

    ui_init_style(&s_switch_knob);
    lv_style_set_bg_color(&s_switch_knob, lv_color_white());
    lv_style_set_bg_opa(&s_switch_knob, LV_OPA_COVER);
    lv_style_set_radius(&s_switch_knob, LV_RADIUS_CIRCLE);
    // Negative padding shrinks the knob inside the track: 72 px high less 6 on each side gives 60.
    lv_style_set_pad_all(&s_switch_knob, -6);
}

lv_obj_t *label(lv_obj_t *row, const char *text, const lv_font_t *font, uint32_t colour,
                lv_coord_t x, lv_coord_t y) {
    lv_obj_t *l = lv_label_create(row);
    lv_label_set_text(l, text);
    lv_obj_set_pos(l, x, y);
    lv_obj_set_style_text_color(l, lv_color_hex(colour), LV_PART_MAIN);
    lv_obj_set_style_text_font(l, ui_font(font), LV_PART_MAIN);
    return l;
}
}  // namespace

lv_style_t *system_row_style() {
    styles_init();
    return &s_row;
}

lv_obj_t *system_row_create(lv_obj_t *parent, lv_style_t *style) {
    lv_obj_t *row = lv_btn_create(parent);
    lv_obj_add_style(row, style, LV_PART_MAIN | LV_STATE_DEFAULT);
    lv_obj_set_size(row, SYSTEM_ROW_W, SYSTEM_ROW_H);
    lv_obj_clear_flag(row, LV_OBJ_FLAG_SCROLLABLE);
    // A drag that starts on a row scrolls the list.
    lv_obj_add_flag(row, LV_OBJ_FLAG_SCROLL_CHAIN);
    return row;
}

lv_obj_t *system_row_title(lv_obj_t *row, const char *text, lv_coord_t x, lv_coord_t y) {
    return label(row, text, Roboto_Bold_36, 0xFFFFFF, x, y);
}

lv_obj_t *system_row_line2(lv_obj_t *row, const char *text, lv_coord_t x, lv_coord_t y) {
    return label(row, text, Roboto_Medium_32, SYSTEM_COLOR_GREY, x, y);
}

void system_rows_fit_line2(lv_obj_t *const *titles, lv_obj_t *const *lines2, int n) {
    std::vector<int> lines(size_t(n), 1);
    // When the larger font is kept, the labels stay where the builder put them.
    if (ui_captions_fit(lines2, n, Roboto_Medium_32, Roboto_Medium_28, lines.data()) ==
        ui_font(Roboto_Medium_32))
        return;
    // With a title at y 29 and a second line at y 78, two lines give 14 and 60; one line leaves
    // the title and gives 80. The shifts are relative, so a second call on the same labels would
    // move them again.
    for (int i = 0; i < n; i++) {
        bool two = lines[size_t(i)] == 2;
        auto move = [](lv_obj_t *o, int dy) {
            // Reads the y set in the style, since the object's actual coordinates follow only at
            // the next layout pass.
            lv_obj_set_y(o, lv_coord_t(lv_obj_get_style_y(o, LV_PART_MAIN) + dy));
        };
        // One line of the smaller font sits where the larger one's middle was.
        move(lines2[i], two ? -18 : 2);
        if (two) move(titles[i], -15);
    }
}

lv_obj_t *system_row_switch(lv_obj_t *row) {
    styles_init();
    lv_obj_t *sw = lv_switch_create(row);
    lv_obj_add_style(sw, &s_switch_main, LV_PART_MAIN);
    // The indicator has the track's colour while off, so it does not stand out; the checked style
    // below turns it orange.
    lv_obj_add_style(sw, &s_switch_main, LV_PART_INDICATOR);
    lv_obj_add_style(sw, &s_switch_on, LV_PART_INDICATOR | LV_STATE_CHECKED);
    lv_obj_add_style(sw, &s_switch_knob, LV_PART_KNOB);
    lv_obj_set_size(sw, 178, 72);
    lv_obj_align(sw, LV_ALIGN_RIGHT_MID, -34, 0);
    return sw;
}

lv_obj_t *system_row_divider(lv_obj_t *row) {
    lv_obj_t *d = lv_obj_create(row);
    lv_obj_remove_style_all(d);
    // 133 - 40 gives 93 px, which leaves 20 px free above and below.
    lv_obj_set_size(d, 2, SYSTEM_ROW_H - 40);
    lv_obj_align(d, LV_ALIGN_RIGHT_MID, -133, 0);
    lv_obj_set_style_bg_color(d, lv_color_hex(0x6A727B), LV_PART_MAIN);
    lv_obj_set_style_bg_opa(d, LV_OPA_COVER, LV_PART_MAIN);
    // A press on the divider then reaches the row behind it.
    lv_obj_clear_flag(d, LV_OBJ_FLAG_CLICKABLE);
    return d;
}

lv_obj_t *system_row_picture(lv_obj_t *row, const void *src) {
    lv_obj_t *img = lv_img_create(row);
    lv_img_set_src(img, src);
    lv_obj_align(img, LV_ALIGN_RIGHT_MID, -37, 0);
    return img;
}

// The text is looked up at the call, so a label keeps its old words until it is set again.
const char *system_on_off(bool on) {
    return lv_i18n_get_text(on ? "ON" : "OFF");
}
