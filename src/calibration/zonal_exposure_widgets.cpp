// The zonal exposure screen's widget builders and zone layout drawings (see
// zonal_exposure_parts.h).
#include <cstdio>

#include "calibration/zonal_exposure_parts.h"
#include "ui/font_manager.h"
#include "ui/obj_util.h"
#include "ui/shared_styles.h"

namespace zonal_ui {
namespace {
// Size of one tile in pixels; layout_fill works out the holder's size from it.
struct TileSize {
    lv_coord_t w, h;
};
// Per layout kind, per zone-count index (2, 4, 6, 8 zones).
const TileSize kTiles[3][4] = {
    {{274, 296}, {274, 141}, {178, 141}, {130, 141}},
    {{34, 41}, {34, 19}, {22, 19}, {15, 19}},
    {{78, 94}, {78, 43}, {50, 43}, {36, 43}},
};
// Pixels between neighbouring tiles, and below it from the holder's edge to the tiles. Both
// arrays, like kTiles, are indexed by LayoutKind, so a new kind needs an entry in all three, in
// the enum's order.
const lv_coord_t kGap[3] = {14, 3, 4};
const lv_coord_t kPad[3] = {12, 3, 4};
}  // namespace

lv_obj_t *box(lv_obj_t *parent, lv_coord_t x, lv_coord_t y, lv_coord_t w, lv_coord_t h,
              uint32_t colour, lv_coord_t radius) {
    lv_obj_t *o = ui_plain_obj(parent);
    lv_obj_set_pos(o, x, y);
    lv_obj_set_size(o, w, h);
    lv_obj_set_style_bg_color(o, lv_color_hex(colour), MAIN);
    lv_obj_set_style_bg_opa(o, LV_OPA_COVER, MAIN);
    lv_obj_set_style_radius(o, radius, MAIN);
    return o;
}

lv_obj_t *label(lv_obj_t *parent, const char *text, const lv_font_t *font, uint32_t colour) {
    return ui_text_label(parent, text, font, colour);
}

lv_obj_t *wrap_label(lv_obj_t *parent, const char *text, const lv_font_t *font, lv_coord_t w,
                     uint32_t colour) {
    lv_obj_t *l = label(parent, text, font, colour);
    lv_obj_set_width(l, w);
    lv_label_set_long_mode(l, LV_LABEL_LONG_WRAP);
    lv_obj_set_style_text_align(l, LV_TEXT_ALIGN_CENTER, MAIN);
    return l;
}

// The text must stay the button's first child: the detail panel fetches it with
// lv_obj_get_child(btn, 0) to give two buttons one font size.
lv_obj_t *text_btn(lv_obj_t *parent, const char *text, lv_coord_t w, lv_coord_t h,
                   uint32_t colour) {
    lv_obj_t *b = lv_btn_create(parent);
    lv_obj_set_size(b, w, h);
    lv_obj_set_style_bg_color(b, lv_color_hex(colour), MAIN);
    lv_obj_set_style_bg_opa(b, LV_OPA_COVER, MAIN);
    lv_obj_set_style_radius(b, 13, MAIN);
    lv_obj_set_style_shadow_width(b, 0, MAIN);
    lv_obj_set_style_bg_opa(b, LV_OPA_40, LV_PART_MAIN | LV_STATE_DISABLED);
    // Long words of some languages take a smaller size rather than run to the button's sides.
    lv_obj_t *l = label(b, text, ui_button_font(text, lv_coord_t(w - 32), Roboto_Bold_36));
    // The same width the font was chosen for, 16 px free on each side; words still too long for it
    // wrap.
    lv_obj_set_width(l, w - 32);
    lv_label_set_long_mode(l, LV_LABEL_LONG_WRAP);
    lv_obj_set_style_text_align(l, LV_TEXT_ALIGN_CENTER, MAIN);
    lv_obj_center(l);
    return b;
}

lv_obj_t *page(lv_obj_t *scr) {
    lv_obj_t *p = ui_plain_obj(scr);
    lv_obj_set_pos(p, PAGE_X, PAGE_Y);
    lv_obj_set_size(p, PAGE_W, PAGE_H);
    lv_obj_clear_flag(p, LV_OBJ_FLAG_CLICKABLE);
    lv_obj_add_flag(p, LV_OBJ_FLAG_HIDDEN);
    return p;
}

lv_obj_t *choice_btn(lv_obj_t *parent, lv_coord_t x, lv_coord_t y, lv_coord_t w, lv_coord_t h) {
    lv_obj_t *b = lv_btn_create(parent);
    lv_obj_set_pos(b, x, y);
    lv_obj_set_size(b, w, h);
    lv_obj_set_style_bg_color(b, lv_color_hex(BLOCK), MAIN);
    lv_obj_set_style_bg_opa(b, LV_OPA_COVER, MAIN);
    lv_obj_set_style_radius(b, 13, MAIN);
    lv_obj_set_style_shadow_width(b, 0, MAIN);
    // The border is 4 px wide in both states and only its opacity changes, so checking a button
    // does not shift what is inside it.
    lv_obj_set_style_border_width(b, 4, MAIN);
    lv_obj_set_style_border_opa(b, LV_OPA_TRANSP, MAIN);
    lv_obj_set_style_border_color(b, lv_color_hex(ORANGE), LV_PART_MAIN | LV_STATE_CHECKED);
    lv_obj_set_style_border_opa(b, LV_OPA_COVER, LV_PART_MAIN | LV_STATE_CHECKED);
    // Set for the checked state too, so that a theme's checked colour cannot replace the grey.
    lv_obj_set_style_bg_color(b, lv_color_hex(BLOCK), LV_PART_MAIN | LV_STATE_CHECKED);
    lv_obj_set_style_pad_all(b, 0, MAIN);
    return b;
}

// Looks at the object's own flag only: a child of a hidden page still counts as shown.
bool shown(lv_obj_t *o) {
    return ui_obj::valid(o) && !lv_obj_has_flag(o, LV_OBJ_FLAG_HIDDEN);
}

void show(lv_obj_t *o, bool on) {
    ui_obj::show(o, on);
}

void check_only(lv_obj_t *const *objs, int n, lv_obj_t *chosen) {
    for (int i = 0; i < n; ++i) ui_obj::set_state(objs[i], LV_STATE_CHECKED, objs[i] == chosen);
}

int focused_index(lv_group_t *g, lv_obj_t *const *objs, int n) {
    lv_obj_t *f = g ? lv_group_get_focused(g) : nullptr;
    // Empty slots are skipped, so a missing group or focus (null `f`) cannot match one of them.
    // The 0 returned then looks the same as a focused first member, and callers use it directly as
    // an index.
    for (int i = 0; i < n; ++i)
        if (objs[i] && objs[i] == f) return i;
    return 0;
}

void layout_fill(lv_obj_t *holder, int zones, LayoutKind kind, LayoutShade shade) {
    // Rounds up to a drawable count and keeps it within 2 to 8: 5 zones give index 2 and are drawn
    // as 6, 0 is drawn as 2, 12 as 8.
    int index = zones <= 2 ? 0 : zones <= 4 ? 1 : zones <= 6 ? 2 : 3;
    zones = 2 * (index + 1);
    // Two zones stand side by side in one row; larger counts fill two rows, so 6 zones make 3
    // columns.
    int cols = zones == 2 ? 2 : zones / 2, rows = zones == 2 ? 1 : 2;
    TileSize t = kTiles[kind][index];
    lv_coord_t gap = kGap[kind], pad = kPad[kind];
    // Deletes the old tiles with all they contain, so pointers kept to them are dead after a
    // refill.
    lv_obj_clean(holder);
    // For the table, 6 zones give 3 * 178 + 2 * 14 + 2 * 12 = 586 by 2 * 141 + 14 + 24 = 320, and
    // the other counts come to the same size. The small kinds vary by a few pixels with the count.
    lv_obj_set_size(holder, lv_coord_t(cols * t.w + (cols - 1) * gap + 2 * pad),
                    lv_coord_t(rows * t.h + (rows - 1) * gap + 2 * pad));
    for (int i = 0; i < zones; ++i) {
        uint32_t colour = kind == LAYOUT_TABLE ? BLOCK : GREY;
        lv_color_t c = lv_color_hex(colour);
        if (shade == SHADE_FIRST && i == 0) c = lv_color_hex(ORANGE);
        // Blends from dark brown to orange: of 8 zones the first gets 255 * 1 / 8 = 31 parts of
        // orange in 255, the last all 255.
        if (shade == SHADE_EACH)
            c = lv_color_mix(lv_color_hex(ORANGE), lv_color_hex(0x5A3426),
                             lv_opa_t(255 * (i + 1) / zones));
        lv_obj_t *tile = ui_plain_obj(holder);
        lv_obj_set_size(tile, t.w, t.h);
        // With 6 zones, tile 4 falls in column 1 of the second row; in the table that is x 12 +
        // 192 = 204, y 12 + 155 = 167.
        lv_obj_set_pos(tile, lv_coord_t(pad + (i % cols) * (t.w + gap)),
                       lv_coord_t(pad + (i / cols) * (t.h + gap)));
        lv_obj_set_style_bg_color(tile, c, MAIN);
        lv_obj_set_style_bg_opa(tile, LV_OPA_COVER, MAIN);
        lv_obj_set_style_radius(tile, kind == LAYOUT_TABLE ? 8 : 3, MAIN);
        // Lets a press through to what holds the layout, such as a button.
        lv_obj_clear_flag(tile, LV_OBJ_FLAG_CLICKABLE);
    }
}

// The border is chosen here by `kind` and layout_fill does not touch it, so later refills should
// pass the same kind.
lv_obj_t *layout_create(lv_obj_t *parent, int zones, LayoutKind kind, LayoutShade shade) {
    lv_obj_t *holder = ui_plain_obj(parent);
    lv_obj_set_style_bg_opa(holder, LV_OPA_TRANSP, MAIN);
    lv_obj_set_style_border_color(holder, lv_color_hex(GREY), MAIN);
    lv_obj_set_style_border_width(holder, kind == LAYOUT_TABLE ? 0 : 1, MAIN);
    lv_obj_set_style_radius(holder, 4, MAIN);
    lv_obj_clear_flag(holder, LV_OBJ_FLAG_CLICKABLE);
    layout_fill(holder, zones, kind, shade);
    return holder;
}

void triangle_draw(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_DRAW_MAIN_BEGIN) return;
    lv_draw_ctx_t *ctx = lv_event_get_draw_ctx(e);
    if (!ctx) return;
    lv_area_t a;
    lv_obj_get_coords(lv_event_get_target(e), &a);
    lv_draw_rect_dsc_t d;
    lv_draw_rect_dsc_init(&d);
    d.bg_color = lv_color_hex(ORANGE);
    d.bg_opa = LV_OPA_COVER;
    // The tip is in the middle of the top edge and the base runs along the bottom, so the object's
    // size sets the marker's shape.
    const lv_point_t pts[3] = {{lv_coord_t((a.x1 + a.x2) / 2), a.y1}, {a.x2, a.y2}, {a.x1, a.y2}};
    lv_draw_polygon(ctx, &d, pts, 3);
}

}  // namespace zonal_ui
