// The standby overlay's widgets (see the header). The model decides; these functions only
// make the widgets show it. The preview picture is the engine's `standby_preview_img`.
#include "printing/standby_overlay.h"

#include <cstring>

#include "files/preview_img.h"
#include "machine/print/print_job.h"  // g_slice_img_dsc
#include "machine/print/standby.h"
#include "pictures.h"
#include "printing/printing_widgets.h"
#include "ui/font_manager.h"
#include "ui/shared_styles.h"
#include "ui/ui_async.h"     // ui_standby_preview_kind
#include "ui/ui_pictures.h"  // g_preview_img_dsc, Tremmix_preview

// Draws the standby overlay for a model kept elsewhere. The install function puts the functions of
// this code into the table `standby_view`, and the model reaches them through it: build makes the
// widget tree hidden, refresh copies the model's values into it and sets its visibility, and
// destroy removes it. All widgets hang below one full-screen shade, whose validity tells whether
// the tree exists. Their pointers are kept here, except for the preview picture, which has a
// global of its own and must be reset along with them.
ui_standby_t g_ui_standby;

namespace {
constexpr lv_coord_t NAME_W = 400;

// The line is 4 px high, and its colour runs from `from` at the left end to `to` at the right.
lv_obj_t *gradient_line(lv_obj_t *parent, lv_coord_t x, lv_coord_t y, lv_coord_t w, uint32_t from,
                        uint32_t to) {
    lv_obj_t *l = pr_box(parent, x, y, w, 4, from);
    lv_obj_set_style_bg_grad_color(l, lv_color_hex(to), LV_PART_MAIN);
    lv_obj_set_style_bg_grad_dir(l, LV_GRAD_DIR_HOR, LV_PART_MAIN);
    return l;
}

// Calling it again while the shade lives changes nothing. Otherwise the record is emptied first,
// so no pointer from an earlier tree survives. Creation order is also drawing order: the labels
// and the picture block come after the bar and so lie over it.
void build() {
    ui_standby_t &s = g_ui_standby;
    if (pr_valid(s.standby_showing_shade)) return;
    s = ui_standby_t{};
    // The box has no fill of its own; what shows is the background picture set next. It stays
    // hidden until refresh() finds `shown` set in the model.
    s.standby_showing_shade = pr_box(lv_layer_top(), 0, 0, 1280, 720, 0, LV_OPA_TRANSP);
    lv_obj_set_style_bg_img_src(s.standby_showing_shade, &_backgroundImage_1280x720, LV_PART_MAIN);
    lv_obj_add_flag(s.standby_showing_shade, LV_OBJ_FLAG_CLICKABLE);
    lv_obj_add_flag(s.standby_showing_shade, LV_OBJ_FLAG_HIDDEN);
    lv_obj_add_event_cb(s.standby_showing_shade, hidden_event, LV_EVENT_ALL, nullptr);
    s.standby_showing_img_head = lv_img_create(s.standby_showing_shade);
    lv_img_set_src(s.standby_showing_img_head, &standby_print_head);
    lv_obj_set_pos(s.standby_showing_img_head, 0, 0);
    s.standby_showing_gradhead = pr_box(s.standby_showing_shade, 0, 0, 870, 20, 0x151B20);
    lv_obj_set_style_bg_grad_color(s.standby_showing_gradhead, lv_color_hex(0x30363E),
                                   LV_PART_MAIN);
    lv_obj_set_style_bg_grad_dir(s.standby_showing_gradhead, LV_GRAD_DIR_VER, LV_PART_MAIN);
    lv_obj_align(s.standby_showing_gradhead, LV_ALIGN_TOP_RIGHT, 0, 0);

    s.standby_bar = lv_bar_create(s.standby_showing_shade);
    lv_obj_remove_style_all(s.standby_bar);
    // The bar counts in thousandths of its width: a value of 500 fills 588 of the 1176 px.
    lv_bar_set_range(s.standby_bar, 0, 1000);
    lv_obj_set_pos(s.standby_bar, 48, 59);
    lv_obj_set_size(s.standby_bar, 1176, 424);
    lv_obj_set_style_radius(s.standby_bar, 0, LV_PART_MAIN);
    lv_obj_set_style_radius(s.standby_bar, 0, LV_PART_INDICATOR);
    // The main part carries the picture of the empty bar, the indicator the one for the filled
    // portion.
    lv_obj_set_style_bg_img_src(s.standby_bar, &standby_print, LV_PART_MAIN);
    lv_obj_set_style_bg_img_src(s.standby_bar, &Mask_group, LV_PART_INDICATOR);
    // This time matters only for changes made with LV_ANIM_ON, as in refresh(); the first value
    // below is set without animation.
    lv_obj_set_style_anim_time(s.standby_bar, 1000, LV_PART_MAIN);
    lv_obj_add_flag(s.standby_bar, LV_OBJ_FLAG_CLICKABLE);
    // The bar lies over the shade and is clickable, so touches on it end here and do not reach the
    // shade. It therefore gets the same handler.
    lv_obj_add_event_cb(s.standby_bar, hidden_event, LV_EVENT_ALL, nullptr);
    lv_bar_set_value(s.standby_bar, 0, LV_ANIM_OFF);

    s.standby_label_name = pr_label(s.standby_showing_shade, "", Bold_TestSiez_32);
    lv_obj_set_style_text_align(s.standby_label_name, LV_TEXT_ALIGN_CENTER, LV_PART_MAIN);
    lv_label_set_long_mode(s.standby_label_name, LV_LABEL_LONG_DOT);
    lv_obj_set_size(s.standby_label_name, NAME_W, 45);
    // The right edge falls at 1280 - 69 = 1211, which is also the picture block's (811 + 400), and
    // the bottom edge at 720 - 419 = 301, just above the block's top at 303. Moving one means
    // moving the other.
    lv_obj_align(s.standby_label_name, LV_ALIGN_BOTTOM_RIGHT, -69, -419);

    s.standby_label_percent = pr_label(s.standby_showing_shade, "0", &Bold_TestSiez_236);
    // Right-aligned: one or two digits stay next to the percent sign instead of leaving a gap.
    lv_obj_set_style_text_align(s.standby_label_percent, LV_TEXT_ALIGN_RIGHT, LV_PART_MAIN);
    lv_obj_set_style_text_letter_space(s.standby_label_percent, -6, LV_PART_MAIN);
    lv_obj_set_size(s.standby_label_percent, 431, 237);
    lv_obj_set_pos(s.standby_label_percent, 149, 278);
    s.standby_label_percent_symbol = pr_label(s.standby_showing_shade, "%", &Bold_TestSiez_128);
    // The position is worked out once, from the number label's fixed box and not from its digits:
    // 149 + 431 + 11 puts the sign at x = 591. It stays there when the text changes.
    lv_obj_align_to(s.standby_label_percent_symbol, s.standby_label_percent, LV_ALIGN_OUT_RIGHT_MID,
                    11, 15);

    s.standby_label_time =
        pr_label(s.standby_showing_shade, standby_overlay.time_text, Roboto_Bold_64);
    lv_obj_set_style_text_letter_space(s.standby_label_time, 4, LV_PART_MAIN);
    lv_obj_set_style_text_align(s.standby_label_time, LV_TEXT_ALIGN_CENTER, LV_PART_MAIN);
    lv_obj_set_width(s.standby_label_time, 600);
    lv_obj_align(s.standby_label_time, LV_ALIGN_TOP_RIGHT, -597, 545);

    s.standby_line_1 = gradient_line(s.standby_showing_shade, 141, 506, 595, 0x757D87, 0x1D1F21);
    s.standby_line_2 = gradient_line(s.standby_showing_shade, 46, 677, 1188, 0xFF7C3F, 0x151A20);
    s.standby_block = lv_img_create(s.standby_showing_shade);
    lv_img_set_src(s.standby_block, &under_block);
    lv_obj_set_pos(s.standby_block, 786, 324);

    s.standby_img_block =
        pr_box(s.standby_showing_shade, 811, 303, 400, 300, 0x000000, LV_OPA_COVER, 12);
    lv_obj_set_style_border_width(s.standby_img_block, 4, LV_PART_MAIN);
    lv_obj_set_style_border_color(s.standby_img_block, lv_color_hex(0xFF7C3F), LV_PART_MAIN);
    // Cuts the child pictures to the rounded corners; without it their square corners would cover
    // the border's curve.
    lv_obj_set_style_clip_corner(s.standby_img_block, true, LV_PART_MAIN);
    lv_obj_add_flag(s.standby_img_block, LV_OBJ_FLAG_CLICKABLE);
    lv_obj_add_event_cb(s.standby_img_block, img_switch_event_cb, LV_EVENT_CLICKED, nullptr);
    s.standby_slice_img = lv_img_create(s.standby_img_block);
    lv_img_set_src(s.standby_slice_img, &g_slice_img_dsc);
    lv_obj_center(s.standby_slice_img);
    // The slice picture and its icon start hidden while the preview starts visible, matching a
    // model whose `slice_shown` is false.
    lv_obj_add_flag(s.standby_slice_img, LV_OBJ_FLAG_HIDDEN);
    s.standby_switch_icon_slice = lv_img_create(s.standby_img_block);
    lv_img_set_src(s.standby_switch_icon_slice, &_PrintingPrintIco_40x40);
    lv_obj_align(s.standby_switch_icon_slice, LV_ALIGN_TOP_RIGHT, -21, 21);
    lv_obj_add_flag(s.standby_switch_icon_slice, LV_OBJ_FLAG_HIDDEN);
    standby_preview_img = lv_img_create(s.standby_img_block);
    // The source is chosen at this point only, non-zero meaning `g_preview_img_dsc`; refresh()
    // does not change it later.
    lv_img_set_src(standby_preview_img, ui_standby_preview_kind()
                                            ? static_cast<const void *>(&g_preview_img_dsc)
                                            : &Tremmix_preview);
    // A widget wider than its picture would repeat the picture's first columns at its edge.
    lv_obj_set_size(standby_preview_img, PREVIEW_IMG_W, PREVIEW_IMG_H);
    lv_obj_center(standby_preview_img);
    // This icon is a child of the preview picture, so it hides and shows with it. The slice icon
    // is a sibling of its picture and has to be switched separately.
    s.standby_switch_icon_preview = lv_img_create(standby_preview_img);
    lv_img_set_src(s.standby_switch_icon_preview, &_PrintingPauseIco_40x40);
    lv_obj_align(s.standby_switch_icon_preview, LV_ALIGN_TOP_RIGHT, -21, 21);
}

// Does nothing until the tree exists. Bar and texts are compared with the model before they are
// written, so it can be called often without needless work.
void refresh() {
    ui_standby_t &s = g_ui_standby;
    if (!pr_valid(s.standby_showing_shade)) return;
    const standby_overlay_t &m = standby_overlay;
    // While the bar is still sliding, LVGL reports the value it is heading for, so repeated calls
    // with the same target do not restart the animation.
    if (pr_valid(s.standby_bar) && lv_bar_get_value(s.standby_bar) != m.bar_value)
        lv_bar_set_value(s.standby_bar, m.bar_value, LV_ANIM_ON);
    if (pr_valid(s.standby_label_percent) &&
        strcmp(lv_label_get_text(s.standby_label_percent), m.percent_text) != 0)
        lv_label_set_text(s.standby_label_percent, m.percent_text);
    if (pr_valid(s.standby_label_time) &&
        strcmp(lv_label_get_text(s.standby_label_time), m.time_text) != 0)
        lv_label_set_text(s.standby_label_time, m.time_text);
    if (pr_valid(s.standby_label_name)) {
        // One line takes 45 px, two take 82. The bottom edge is held at 301, so a longer name
        // grows upwards, its top going from 256 to 219, and does not run into the picture block.
        lv_coord_t h = m.name_two_lines ? 82 : 45;
        if (lv_obj_get_height(s.standby_label_name) != h) {
            lv_obj_set_size(s.standby_label_name, NAME_W, h);
            lv_obj_align(s.standby_label_name, LV_ALIGN_BOTTOM_RIGHT, -69, -419);
        }
        if (strcmp(lv_label_get_text(s.standby_label_name), m.name) != 0)
            lv_label_set_text(s.standby_label_name, m.name);
    }
    // Exactly one of the two pictures is visible at a time, both following the same flag.
    pr_show(s.standby_slice_img, m.slice_shown);
    pr_show(s.standby_switch_icon_slice, m.slice_shown);
    pr_show(standby_preview_img, !m.slice_shown);
    pr_show(s.standby_showing_shade, m.shown);
}

// LVGL does not notice when the pixels behind an image descriptor change, so the widget has to be
// marked for redrawing.
void slice_redraw() {
    if (pr_valid(g_ui_standby.standby_slice_img)) lv_obj_invalidate(g_ui_standby.standby_slice_img);
}

// Deleting the shade deletes its children as well, the preview picture included. Both the record
// and the separate preview pointer are then cleared, even if the shade was already gone, so a
// later build() starts afresh.
void destroy() {
    if (pr_valid(g_ui_standby.standby_showing_shade))
        lv_obj_del(g_ui_standby.standby_showing_shade);
    g_ui_standby = ui_standby_t{};
    standby_preview_img = nullptr;
}
}  // namespace

// Uses the same font as the name label in build(); change both together or the result no longer
// fits the label. Null and empty names give 0.
int standby_name_width_px(const char *name) {
    const lv_font_t *font = ui_font(Bold_TestSiez_32);
    if (!name) return 0;
    int width = 0;
    uint32_t i = 0;
    while (name[i] != '\0') {
        uint32_t letter = _lv_txt_encoded_next(name, &i);
        // Peeks at the following letter for kerning without moving `i`. In "AB", A is measured
        // with B after it, then B with 0, meaning no neighbour.
        uint32_t next = name[i] != '\0' ? _lv_txt_encoded_next(&name[i], nullptr) : 0;
        width += lv_font_get_glyph_width(font, letter, next);
    }
    return width;
}

// Only stores function pointers; no widget is made until build is called through the table.
void standby_overlay_install() {
    standby_view.build = build;
    standby_view.refresh = refresh;
    standby_view.slice_redraw = slice_redraw;
    standby_view.destroy = destroy;
    standby_view.name_width_px = standby_name_width_px;
}
