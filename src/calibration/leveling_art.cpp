// Shared look and drawn pictures of the Z-axis and levelling screens (see the header).
#include "calibration/leveling_art.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "pictures.h"
#include "ui/font_manager.h"
#include "ui/shared_handlers.h"
#include "ui/shared_styles.h"
#include "ui/ui_record.h"

namespace {
// Builds the widgets and simple drawings of the calibration screens from a few bare LVGL parts.
// cal_plain strips an object of its theme, cal_block gives it a colour, and dialogs, tiles and
// pictures are stacked from those, later children drawn over earlier ones. New objects belong to
// their LVGL parent and are deleted with it; callers hold the pointers to change texts, tile
// states or animations afterwards.
constexpr lv_style_selector_t MAIN = LV_PART_MAIN | LV_STATE_DEFAULT;

// The four tiles of the plate diagram (left top, left bottom, right bottom, right top): the
// plate seen from the front, its far edge narrower.
struct TilePlace {
    lv_coord_t x, y, w;
};
// Each `w` includes 6 px that cal_zone_tiles trims off. The first tile thus spans 359 to 630 and
// its right neighbour starts at 640, a 10 px gap; the rows are 10 px apart too (228 + 102 = 330,
// then 340).
constexpr TilePlace kTiles[4] = {
    {359, 228, 277}, {334, 340, 302}, {640, 340, 302}, {640, 228, 277}};
constexpr lv_coord_t kTileH = 108;

void no_scroll(lv_obj_t *o) {
    lv_obj_clear_flag(o, LV_OBJ_FLAG_SCROLLABLE);
    lv_obj_set_scrollbar_mode(o, LV_SCROLLBAR_MODE_OFF);
}

// Has the signature of an LVGL animation setter; its address is also the key by which
// cal_art_carrier_lower finds the running animation.
void carrier_y(void *obj, int32_t v) {
    lv_obj_set_y(static_cast<lv_obj_t *>(obj), lv_coord_t(v));
}
void band_x(void *obj, int32_t v) {
    lv_obj_set_x(static_cast<lv_obj_t *>(obj), lv_coord_t(v));
}

// A screw head seen from above: a ring with the hex socket.
void screw_head(lv_obj_t *parent, lv_coord_t cx, lv_coord_t cy, lv_coord_t d, bool lit) {
    lv_obj_t *ring = cal_block(parent, lv_coord_t(cx - d / 2), lv_coord_t(cy - d / 2), d, d,
                               lit ? UI_COLOR_ORANGE : 0x6A727B, LV_RADIUS_CIRCLE);
    lv_obj_set_style_border_width(ring, 3, MAIN);
    lv_obj_set_style_border_color(ring, lv_color_hex(lit ? 0xFFC2A6 : 0x8A929B), MAIN);
    // LVGL places children inside the border, hence the 3 taken off below. For d = 44 the socket
    // is 14 wide at 12, which the border moves to 15: centred.
    lv_coord_t s = lv_coord_t(d / 3);
    cal_block(ring, lv_coord_t((d - s) / 2 - 3), lv_coord_t((d - s) / 2 - 3), s, s, 0x262C33, 3);
}
}  // namespace

// With its styles removed the object draws nothing itself. It takes no clicks either, so a touch
// on it goes to whatever clickable object lies behind.
lv_obj_t *cal_plain(lv_obj_t *parent, lv_coord_t x, lv_coord_t y, lv_coord_t w, lv_coord_t h) {
    lv_obj_t *o = lv_obj_create(parent);
    lv_obj_remove_style_all(o);
    lv_obj_set_pos(o, x, y);
    lv_obj_set_size(o, w, h);
    no_scroll(o);
    lv_obj_clear_flag(o, LV_OBJ_FLAG_CLICKABLE);
    return o;
}

lv_obj_t *cal_block(lv_obj_t *parent, lv_coord_t x, lv_coord_t y, lv_coord_t w, lv_coord_t h,
                    uint32_t colour, lv_coord_t radius) {
    lv_obj_t *o = cal_plain(parent, x, y, w, h);
    lv_obj_set_style_bg_color(o, lv_color_hex(colour), MAIN);
    // Needed because cal_plain leaves the background transparent: a colour alone would not show.
    lv_obj_set_style_bg_opa(o, LV_OPA_COVER, MAIN);
    lv_obj_set_style_radius(o, radius, MAIN);
    return o;
}

lv_obj_t *cal_label(lv_obj_t *parent, const char *text, const lv_font_t *font, uint32_t colour,
                    lv_coord_t width, lv_text_align_t align) {
    lv_obj_t *l = lv_label_create(parent);
    lv_obj_set_style_text_font(l, ui_font(font), MAIN);
    lv_obj_set_style_text_color(l, lv_color_hex(colour), MAIN);
    lv_obj_set_style_text_align(l, align, MAIN);
    // With a width the text wraps and the label grows downwards; with 0 the label is as wide as
    // its text.
    if (width > 0) {
        lv_obj_set_width(l, width);
        lv_label_set_long_mode(l, LV_LABEL_LONG_WRAP);
    }
    // LVGL takes a null text as a request to refresh the old one, so null is turned into an empty
    // text.
    lv_label_set_text(l, text ? text : "");
    return l;
}

// Leaves the label alone when the text is unchanged, which spares a layout and a redraw on
// repeated calls. A null or deleted label is ignored, but `text` must not be null: it goes
// straight into strcmp.
void cal_label_set(lv_obj_t *label, const char *text) {
    if (!label || !lv_obj_is_valid(label)) return;
    const char *now = lv_label_get_text(label);
    if (now && strcmp(now, text) == 0) return;
    lv_label_set_text(label, text);
}

lv_obj_t *cal_button(lv_obj_t *parent, const char *text, bool primary, lv_coord_t w, lv_coord_t h) {
    lv_obj_t *b = lv_btn_create(parent);
    lv_obj_remove_style_all(b);
    lv_obj_set_size(b, w, h);
    lv_obj_set_style_radius(b, 13, MAIN);
    lv_obj_set_style_bg_opa(b, LV_OPA_COVER, MAIN);
    if (primary) {
        lv_obj_set_style_bg_color(b, lv_color_hex(UI_COLOR_ORANGE), MAIN);
        lv_obj_set_style_bg_color(b, lv_color_hex(0xD9652F), LV_PART_MAIN | LV_STATE_PRESSED);
        lv_obj_set_style_bg_color(b, lv_color_hex(CAL_COLOR_BUTTON_OFF),
                                  LV_PART_MAIN | LV_STATE_DISABLED);
        // Text opacity is inherited, so setting it on the button dims the label inside; the white
        // text colour below reaches the label the same way.
        lv_obj_set_style_text_opa(b, 128, LV_PART_MAIN | LV_STATE_DISABLED);
    } else {
        // Cancel, Back: grey as in every box, not a dark outline.
        ui_secondary_btn_look(b);
        lv_obj_set_style_bg_opa(b, 102, LV_PART_MAIN | LV_STATE_PRESSED);
    }
    lv_obj_set_style_text_color(b, lv_color_white(), MAIN);
    no_scroll(b);
    // Comes after the size is set, since the text is fitted to the button's width and height
    // styles.
    cal_button_set_text(b, text);
    return b;
}

// Returns the first child whatever its type: the text label of a cal_button, the image of a
// cal_picture_button.
lv_obj_t *cal_button_label(lv_obj_t *btn) {
    return btn && lv_obj_is_valid(btn) ? lv_obj_get_child(btn, 0) : nullptr;
}

// Replaces the whole content of the button, so a label pointer taken earlier is dead afterwards.
// `text` must not point into the old label, which is freed before the text is read.
void cal_button_set_text(lv_obj_t *btn, const char *text) {
    if (!btn || !lv_obj_is_valid(btn)) return;
    lv_obj_clean(btn);
    // Read from the styles, so no layout has to run first, but the button needs a size in pixels,
    // not percent. 20 px stay free on each side: a 300 px button leaves 260 for the text.
    const lv_coord_t w = lv_coord_t(lv_obj_get_style_width(btn, MAIN) - 40);
    const lv_coord_t h = lv_coord_t(lv_obj_get_style_height(btn, MAIN) - 2 * UI_BUTTON_TEXT_PAD_Y);
    if (!text) text = "";
    lv_obj_t *l = lv_label_create(btn);
    lv_obj_set_width(l, w);
    lv_label_set_long_mode(l, LV_LABEL_LONG_WRAP);
    const lv_font_t *font = ui_button_font(text, w, Roboto_Bold_40, h);
    lv_obj_set_style_text_font(l, font, MAIN);
    lv_obj_set_style_text_align(l, LV_TEXT_ALIGN_CENTER, MAIN);
    lv_obj_set_style_text_line_space(l, ui_close_line_space(font), MAIN);
    lv_label_set_text(l, text);
    lv_obj_center(l);
}

void cal_buttons_fit(lv_obj_t *const *buttons, int n) {
    std::vector<lv_obj_t *> labels;
    for (int i = 0; i < n; i++) {
        lv_obj_t *l = cal_button_label(buttons[i]);
        // Picture buttons have an image as first child and are left out of the fit, as are null or
        // deleted buttons.
        if (l && lv_obj_check_type(l, &lv_label_class)) labels.push_back(l);
    }
    ui_button_row_fit(labels.data(), int(labels.size()), Roboto_Bold_40);
}

lv_obj_t *cal_picture_button(lv_obj_t *parent, const void *picture, lv_coord_t w, lv_coord_t h) {
    lv_obj_t *b = cal_button(parent, "", true, w, h);
    // cal_button makes a label even for an empty text; it goes, so that the image becomes child 0.
    lv_obj_del(lv_obj_get_child(b, 0));
    lv_obj_t *img = lv_img_create(b);
    lv_img_set_src(img, picture);
    lv_obj_center(img);
    // Image opacity is not inherited: this follows the image's own state, so the picture dims once
    // the image itself, not just the button, is set disabled.
    lv_obj_set_style_img_opa(img, 128, LV_PART_MAIN | LV_STATE_DISABLED);
    lv_obj_add_flag(img, LV_OBJ_FLAG_EVENT_BUBBLE);
    lv_obj_clear_flag(img, LV_OBJ_FLAG_CLICKABLE);
    return b;
}

// Covers what its parent already holds; siblings created later lie above it. It starts hidden, and
// the caller clears the flag to show it.
lv_obj_t *cal_shade(lv_obj_t *parent) {
    lv_obj_t *s = lv_obj_create(parent);
    lv_obj_remove_style_all(s);
    lv_obj_set_pos(s, 0, 0);
    lv_obj_set_size(s, LV_PCT(100), LV_PCT(100));
    lv_obj_set_style_bg_color(s, lv_color_hex(CAL_COLOR_SHADE), MAIN);
    lv_obj_set_style_bg_opa(s, 178, MAIN);
    no_scroll(s);
    lv_obj_add_flag(s, LV_OBJ_FLAG_CLICKABLE);  // nothing under it reacts while it shows
    lv_obj_add_flag(s, LV_OBJ_FLAG_HIDDEN);
    return s;
}

// The box takes no clicks itself, so a touch beside its buttons ends at the shade.
lv_obj_t *cal_dialog_box(lv_obj_t *shade, lv_coord_t h) {
    lv_obj_t *b = cal_block(shade, 0, 0, 1026, h, UI_COLOR_MSGBOX, 26);
    lv_obj_center(b);
    return b;
}

// Stacks the items with equal gaps above, between and below them. Heights of 60 and 100 between
// 100 and 400 leave 140, so the gap is 140 / 3 = 46 and the items start at 146 and 252.
void cal_dialog_spread(lv_obj_t *const *items, size_t n, lv_coord_t top, lv_coord_t bottom) {
    if (n == 0) return;
    // Heights are only right after a layout. One call lays out the whole screen, so the items must
    // all be on the same one.
    lv_obj_update_layout(items[0]);
    lv_coord_t used = 0;
    for (size_t i = 0; i < n; i++) used = lv_coord_t(used + lv_obj_get_height(items[i]));
    // n + 1 is cast to a signed type so that a negative remainder stays negative and is raised to
    // 0; items too tall for the space then follow each other without gaps and run past `bottom`.
    lv_coord_t gap = std::max<lv_coord_t>(0, lv_coord_t((bottom - top - used) / lv_coord_t(n + 1)));
    lv_coord_t y = lv_coord_t(top + gap);
    for (size_t i = 0; i < n; i++) {
        lv_obj_align(items[i], LV_ALIGN_TOP_MID, 0, y);
        y = lv_coord_t(y + lv_obj_get_height(items[i]) + gap);
    }
}

lv_obj_t *cal_spinner(lv_obj_t *parent, const void *picture) {
    lv_obj_t *img = lv_img_create(parent);
    lv_img_set_src(img, picture);
    // The image takes its size from the picture during layout; without this the pivot would not be
    // the picture's centre, and it would wobble as it turns.
    lv_obj_update_layout(img);
    lv_img_set_pivot(img, lv_coord_t(lv_obj_get_width(img) / 2),
                     lv_coord_t(lv_obj_get_height(img) / 2));
    spinner_start(img, 1000);
    return img;
}

lv_obj_t *cal_img(lv_obj_t *parent, const void *src, lv_coord_t x, lv_coord_t y) {
    lv_obj_t *img = lv_img_create(parent);
    lv_img_set_src(img, src);
    lv_obj_set_pos(img, x, y);
    return img;
}

lv_obj_t *cal_title(lv_obj_t *parent, const char *text, lv_obj_t **underline) {
    lv_obj_t *t = cal_label(parent, text, Roboto_Bold_48, 0xFFFFFF, 900);
    lv_obj_align(t, LV_ALIGN_TOP_MID, 0, 34);
    lv_obj_t *bar = cal_block(parent, 0, 0, 96, 7, UI_COLOR_ORANGE, 4);
    // Placed once from the title's present size and does not follow it: after a text change that
    // alters the title's height, the bar must be aligned again, which `underline` makes possible.
    lv_obj_align_to(bar, t, LV_ALIGN_OUT_BOTTOM_MID, 0, 10);
    if (underline) *underline = bar;
    return t;
}

void cal_zone_tiles(lv_obj_t *parent, lv_coord_t dx, lv_coord_t dy, lv_obj_t *tiles[4]) {
    for (int i = 0; i < 4; ++i) {
        const TilePlace &p = kTiles[i];
        lv_obj_t *t = cal_block(parent, lv_coord_t(p.x + dx), lv_coord_t(p.y + dy),
                                lv_coord_t(p.w - 6), kTileH - 6, CAL_COLOR_DARK, 10);
        // The states serve as colour slots: a tile changes colour by its state alone, with no
        // style rewritten. Tiles are not clickable, so a touch does not set the pressed state by
        // itself.
        lv_obj_set_style_bg_color(t, lv_color_hex(CAL_COLOR_LESS),
                                  LV_PART_MAIN | LV_STATE_DISABLED);
        lv_obj_set_style_bg_color(t, lv_color_hex(CAL_COLOR_FINE), LV_PART_MAIN | LV_STATE_HOVERED);
        lv_obj_set_style_bg_color(t, lv_color_hex(CAL_COLOR_OVER), LV_PART_MAIN | LV_STATE_PRESSED);
        tiles[i] = t;
    }
}

// 0, 1 and 2 select the LESS, FINE and OVER colours of cal_zone_tiles; other values give the
// default state, which shows the dark colour.
lv_state_t cal_zone_state(int state) {
    switch (state) {
        case 0:
            return LV_STATE_DISABLED;
        case 1:
            return LV_STATE_HOVERED;
        case 2:
            return LV_STATE_PRESSED;
        default:
            return 0;
    }
}

void cal_zone_tile_set(lv_obj_t *tile, int state) {
    if (!tile || !lv_obj_is_valid(tile)) return;
    // States add up, so the old one must go first: from 0 to 1 a tile would otherwise be both
    // disabled and hovered, and the disabled colour would win.
    lv_obj_clear_state(tile, LV_STATE_DISABLED | LV_STATE_HOVERED | LV_STATE_PRESSED);
    if (lv_state_t s = cal_zone_state(state)) lv_obj_add_state(tile, s);
}

// The other parts are placed in this picture's coordinates: the LCD's top edge is at y = 300 and
// the tower's right edge at x = 412. Moving either means moving the paper, the carrier and the
// sweep too.
lv_obj_t *cal_art_printer(lv_obj_t *parent, lv_coord_t x, lv_coord_t y) {
    lv_obj_t *p = cal_plain(parent, x, y, 460, 400);
    lv_obj_set_style_clip_corner(p, true, MAIN);
    // Tower at the back right, base, and the masking LCD on the base.
    lv_obj_t *tower = cal_block(p, 368, 0, 44, 316, 0x4A525B, 6);
    lv_obj_set_style_bg_grad_color(tower, lv_color_hex(0x313840), MAIN);
    lv_obj_set_style_bg_grad_dir(tower, LV_GRAD_DIR_HOR, MAIN);
    lv_obj_t *base = cal_block(p, 10, 316, 440, 84, 0x3A424B, 14);
    lv_obj_set_style_border_width(base, 2, MAIN);
    lv_obj_set_style_border_color(base, lv_color_hex(0x5A626B), MAIN);
    cal_block(base, 30, 40, 120, 8, 0x2A3037, 4);
    lv_obj_t *lcd = cal_block(p, 70, 300, 300, 18, 0x1E252C, 3);
    lv_obj_set_style_border_width(lcd, 2, MAIN);
    lv_obj_set_style_border_color(lcd, lv_color_hex(0x6A727B), MAIN);
    return p;
}

lv_obj_t *cal_art_paper(lv_obj_t *printer) {
    // Lies on the LCD (292 + 8 = 300) and sticks out 10 px on both sides of it.
    lv_obj_t *paper = cal_block(printer, 60, 292, 320, 8, 0xF2F2EE, 2);
    return paper;
}

lv_obj_t *cal_art_carrier(lv_obj_t *printer) {
    // Arm, stem and plate share one holder, so moving it moves them together. It spans x 70 to
    // 412, so the arm reaches the tower's right edge, and the 300 px plate lines up with the LCD.
    lv_obj_t *c = cal_plain(printer, 70, 125, 342, 175);
    // The arm from the tower and the plate under it.
    lv_obj_t *arm = cal_block(c, 100, 0, 242, 34, 0x6A727B, 6);
    lv_obj_set_style_bg_grad_color(arm, lv_color_hex(0x8A929B), MAIN);
    lv_obj_set_style_bg_grad_dir(arm, LV_GRAD_DIR_VER, MAIN);
    cal_block(c, 128, 34, 44, 96, 0x7A828B, 4);
    lv_obj_t *plate = cal_block(c, 0, 130, 300, 40, 0xA8B0B8, 6);
    lv_obj_set_style_bg_grad_color(plate, lv_color_hex(0x7A828B), MAIN);
    lv_obj_set_style_bg_grad_dir(plate, LV_GRAD_DIR_VER, MAIN);
    return c;
}

void cal_art_carrier_lower(lv_obj_t *carrier) {
    // Ends a run already under way, so that a repeated call starts again from the top.
    lv_anim_del(carrier, carrier_y);
    lv_anim_t a;
    lv_anim_init(&a);
    lv_anim_set_var(&a, carrier);
    lv_anim_set_exec_cb(&a, carrier_y);
    // From partly above the picture, where the arm is clipped away, down to the place
    // cal_art_carrier gives it; there the plate's underside is at 125 + 170 = 295, just over the
    // LCD. It rests there for the repeat delay, then jumps back up.
    lv_anim_set_values(&a, -100, 125);
    lv_anim_set_time(&a, 8000);
    lv_anim_set_repeat_delay(&a, 500);
    lv_anim_set_repeat_count(&a, LV_ANIM_REPEAT_INFINITE);
    lv_anim_start(&a);
}

lv_obj_t *cal_art_lcd_sweep(lv_obj_t *printer) {
    // Covers the LCD drawn by cal_art_printer, which spans y 300 to 318. Deleting the returned
    // object also ends the sweep, as the band is its child.
    lv_obj_t *lcd = cal_block(printer, 70, 296, 300, 22, 0x2F6E8C, 3);
    lv_obj_set_style_clip_corner(lcd, true, MAIN);
    lv_obj_t *band = cal_block(lcd, -60, 0, 60, 22, 0xD8F4FF, 0);
    lv_obj_set_style_bg_opa(band, 170, MAIN);
    lv_anim_t a;
    lv_anim_init(&a);
    lv_anim_set_var(&a, band);
    lv_anim_set_exec_cb(&a, band_x);
    // Both ends lie outside the 300 px wide LCD, which clips the 60 px band, so the jump back to
    // the start is not seen.
    lv_anim_set_values(&a, -60, 300);
    lv_anim_set_time(&a, 2000);
    lv_anim_set_path_cb(&a, lv_anim_path_ease_out);
    lv_anim_set_repeat_count(&a, LV_ANIM_REPEAT_INFINITE);
    lv_anim_start(&a);
    return lcd;
}

lv_obj_t *cal_art_plate(lv_obj_t *parent, lv_coord_t x, lv_coord_t y, bool set_screws,
                        bool lock_screws) {
    lv_obj_t *holder = cal_plain(parent, x, y, 420, 300);
    lv_obj_t *plate = cal_block(holder, 40, 30, 340, 240, 0x8A929B, 18);
    lv_obj_set_style_bg_grad_color(plate, lv_color_hex(0x5A626B), MAIN);
    lv_obj_set_style_bg_grad_dir(plate, LV_GRAD_DIR_VER, MAIN);
    lv_obj_set_style_border_width(plate, 3, MAIN);
    lv_obj_set_style_border_color(plate, lv_color_hex(0xB3BCC6), MAIN);
    // The carrier's mount in the middle.
    cal_block(plate, 110, 80, 120, 80, 0x4A525B, 10);
    // Centres in the holder's coordinates, each 30 px in from the plate's edges: 40 + 30 = 70 and
    // 380 - 30 = 350. The screws are children of the holder, as the plate's border would shift
    // them.
    const lv_point_t corners[4] = {{70, 60}, {70, 240}, {350, 240}, {350, 60}};
    for (const lv_point_t &c : corners) screw_head(holder, c.x, c.y, 44, set_screws);
    // The lock screws sit outside the plate at half height, touching its sides: 20 + 20 = 40 and
    // 400 - 20 = 380.
    screw_head(holder, 20, 150, 40, lock_screws);
    screw_head(holder, 400, 150, 40, lock_screws);
    return holder;
}

lv_obj_t *cal_art_screw(lv_obj_t *parent, lv_coord_t x, lv_coord_t y, bool touching) {
    lv_obj_t *holder = cal_plain(parent, x, y, 260, 300);
    // The plate's metal surface the screw tip must just touch.
    lv_obj_t *metal = cal_block(holder, 0, 220, 260, 60, 0x8A929B, 8);
    lv_obj_set_style_bg_grad_color(metal, lv_color_hex(0x5A626B), MAIN);
    lv_obj_set_style_bg_grad_dir(metal, LV_GRAD_DIR_VER, MAIN);
    // Raises head and shank together. Touching, the shank runs from 120 to 220, right onto the
    // metal; otherwise from 76 to 176, which leaves a gap of 44 px.
    lv_coord_t drop = touching ? 0 : 44;
    lv_obj_t *head = cal_block(holder, 80, lv_coord_t(36 - drop + 44), 100, 40, 0xB3BCC6, 8);
    lv_obj_set_style_border_width(head, 2, MAIN);
    lv_obj_set_style_border_color(head, lv_color_hex(0xD0D6DC), MAIN);
    lv_obj_t *shank = cal_block(holder, 108, lv_coord_t(76 - drop + 44), 44, 100, 0x9AA2AA, 4);
    // Five thread lines, 18 px apart; the last one ends at 87, within the shank's 100.
    for (int i = 0; i < 5; ++i) cal_block(shank, 0, lv_coord_t(10 + i * 18), 44, 5, 0x6A727B, 0);
    if (!touching) {
        // The gap still left, marked.
        cal_block(holder, 96, 196, 68, 4, UI_COLOR_ORANGE, 2);
    }
    return holder;
}
