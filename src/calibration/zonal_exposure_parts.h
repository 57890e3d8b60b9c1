// What the zonal exposure screen's units share among themselves (not used elsewhere): the
// look, small widget builders, the zone layout drawings and the entry points of the keypad and
// model units. UI thread.
#pragma once
#include <cstdint>

#include "lvgl.h"

namespace zonal_ui {

constexpr uint32_t ORANGE = 0xFF7C3F;
constexpr uint32_t PANEL = 0x252B32;
constexpr uint32_t BLOCK = 0x3A424B;
constexpr uint32_t GREY = 0x929BA5;
constexpr uint32_t DARK = 0x151A20;
constexpr uint32_t REFUSED = 0xFF4D4F;
constexpr uint32_t WHITE = 0xFFFFFF;
constexpr lv_style_selector_t MAIN = LV_PART_MAIN | LV_STATE_DEFAULT;
// Pages stand right of the side bar, below the title.
constexpr lv_coord_t PAGE_X = 150, PAGE_Y = 130, PAGE_W = 1130, PAGE_H = 590;
// Every page's Next: one size, one place.
constexpr lv_coord_t NEXT_X = 850, NEXT_Y = 480, NEXT_W = 240, NEXT_H = 90;
// A page's row of tiles spans the page from x 60 to the right edge of "Next", 30 px apart.
constexpr lv_coord_t TILE_X = 60, TILE_GAP = 30, ROW_W = NEXT_X + NEXT_W - TILE_X;
// The width of each tile of a row of `n`, and the left edge of tile `i`: the last one ends with
// the row, a gap taking the pixel the division leaves.
constexpr lv_coord_t row_tile_w(int n) {
    return lv_coord_t((ROW_W - (n - 1) * TILE_GAP) / n);
}
constexpr lv_coord_t row_tile_x(int i, int n) {
    return lv_coord_t(TILE_X + (n > 1 ? i * (ROW_W - row_tile_w(n)) / (n - 1) : 0));
}

lv_obj_t *box(lv_obj_t *parent, lv_coord_t x, lv_coord_t y, lv_coord_t w, lv_coord_t h,
              uint32_t colour, lv_coord_t radius = 13);
lv_obj_t *label(lv_obj_t *parent, const char *text, const lv_font_t *font, uint32_t colour = WHITE);
// A label of `w` that wraps and is centred, for words whose length differs by language.
lv_obj_t *wrap_label(lv_obj_t *parent, const char *text, const lv_font_t *font, lv_coord_t w,
                     uint32_t colour = WHITE);
lv_obj_t *text_btn(lv_obj_t *parent, const char *text, lv_coord_t w, lv_coord_t h, uint32_t colour);
// A hidden page at the page place.
lv_obj_t *page(lv_obj_t *scr);
// A choice button: grey, with the orange border while checked.
lv_obj_t *choice_btn(lv_obj_t *parent, lv_coord_t x, lv_coord_t y, lv_coord_t w, lv_coord_t h);
bool shown(lv_obj_t *o);
void show(lv_obj_t *o, bool on);
// Gives the one member `chosen` of `objs` the checked look.
void check_only(lv_obj_t *const *objs, int n, lv_obj_t *chosen);
// Position of the focused member of `g` among `objs`, 0 when none.
int focused_index(lv_group_t *g, lv_obj_t *const *objs, int n);

// Zone layouts: the tile sizes of the zone-time page's table, the model page's badge and the
// keypad's miniature (also on the zone-count buttons).
enum LayoutKind { LAYOUT_TABLE, LAYOUT_FILE, LAYOUT_KEYPAD };
enum LayoutShade { SHADE_PLAIN, SHADE_FIRST, SHADE_EACH };
// Replaces the children of `holder` by the tiles of `zones` zones (left to right, the second
// row continuing the numbers) and sizes it. Tiles are `holder`'s
// children in zone order.
void layout_fill(lv_obj_t *holder, int zones, LayoutKind kind, LayoutShade shade);
// A holder with a layout inside.
lv_obj_t *layout_create(lv_obj_t *parent, int zones, LayoutKind kind, LayoutShade shade);
// The triangle marker under the chosen resin (draw begin).
void triangle_draw(lv_event_t *e);

}  // namespace zonal_ui

// The keypad panel (zonal_exposure_keypad.cpp): built hidden on the screen; opened for
// `setting_flag`; closed without storing.
void zonal_keypad_create(lv_obj_t *scr);
void keyboard_show();
void zonal_keypad_hide();
// Refreshes what shows the data: tile times, the value buttons, the Custom rows (screen unit).
void zonal_data_show();
void zonal_custom_rows_show();
// The decimals a value of `setting_flag` is written with (a count has none).
int zonal_keypad_decimals(uint8_t flag);

// The model page and the detail panel (zonal_exposure_models.cpp), built hidden.
void zonal_models_create(lv_obj_t *scr);
// Shows page `which` alone (the zone-count, resin, Custom, zone-time or model page) with its
// title and, on the zone-time page, the help button.
void zonal_show_page(lv_obj_t *which);
