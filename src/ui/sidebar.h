// The dark side bar most screens have along their left edge (icon button at the top, back
// button at the bottom, a rail with an optional indicator lamp), with its shared styles built
// on first use, and the warning callback that restores the status light. UI thread only.
#pragma once
#include "lvgl.h"

constexpr int SIDEBAR_WIDTH = 144;
constexpr int SIDEBAR_ICON_Y = 24;
constexpr int SIDEBAR_BACK_Y = 558;
constexpr int SIDEBAR_RAIL_WIDTH = 5;

// The bar (144 x 720 at 0, 0) on `parent`, without scrollbars.
lv_obj_t *ui_sidebar_create(lv_obj_t *parent);
// An image button with `picture` released, at the icon place; the caller adds the rest.
lv_obj_t *ui_sidebar_add_icon(lv_obj_t *bar, const void *picture);
// The back button at the bottom; the caller binds its own handler.
lv_obj_t *ui_sidebar_add_back(lv_obj_t *bar);
// The plain rail right of the bar.
lv_obj_t *ui_sidebar_add_rail(lv_obj_t *parent);
// The rail with the lamp at the icon's height; the lamp is kept in the rail's user data.
lv_obj_t *ui_sidebar_add_indicator(lv_obj_t *parent);
// The lamp of a rail from ui_sidebar_add_indicator; null for a plain or null rail.
lv_obj_t *ui_sidebar_indicator_lamp(lv_obj_t *rail);

// The side bar of a screen reached from the home page: the bar on `parent`, the back button,
// `picture` as its icon shown chosen (checked), and the rail with the lamp beside the icon.
struct ui_sidebar_parts_t {
    lv_obj_t *bar, *back, *icon, *rail;
};
ui_sidebar_parts_t ui_sidebar_sub_screen(lv_obj_t *parent, const void *picture);

// A whole screen of that kind: a transparent full-size screen holding the full-size page in the
// screen style, with the side bar above on the page.
struct ui_sub_screen_t {
    lv_obj_t *screen, *page;
    ui_sidebar_parts_t side;
};
ui_sub_screen_t ui_sub_screen_create(const void *picture);

// OK-button callback of warnings: on a click puts the configured status light back.
void light_set_event(lv_event_t *e);
