// The look the System screen's rows share: the row style and the row, its title and second
// line, the on/off switch with its state label, the divider and the picture on the right.
// Built for the System screen and the rows other units add to it. UI thread.
#pragma once
#include "lvgl.h"

constexpr lv_coord_t SYSTEM_ROW_W = 1000;
constexpr lv_coord_t SYSTEM_ROW_H = 133;
constexpr uint32_t SYSTEM_COLOR_GREY = 0x929BA5;
constexpr uint32_t SYSTEM_COLOR_GREEN = 0x4AB88A;
constexpr uint32_t SYSTEM_COLOR_RED = 0xEA5959;

// The shared row style (built on first use; lives for the process).
lv_style_t *system_row_style();
// A 1000 x 133 row button in `style`.
lv_obj_t *system_row_create(lv_obj_t *parent, lv_style_t *style);
// The title in white bold 36, at (x, y).
lv_obj_t *system_row_title(lv_obj_t *row, const char *text, lv_coord_t x, lv_coord_t y);
// The second line (value, state or tips) in grey medium 32, at (x, y).
lv_obj_t *system_row_line2(lv_obj_t *row, const char *text, lv_coord_t x, lv_coord_t y);
// The second lines of sibling rows, each as wide as set, in one font: medium 32 when every
// one fits on a line, else medium 28, in which one too long for a line takes two (a longer one
// scrolls); the title and second line of a row with two move up so both stay within it.
void system_rows_fit_line2(lv_obj_t *const *titles, lv_obj_t *const *lines2, int n);
// A 178 x 72 on/off switch 34 px from the row's right edge, starting off.
lv_obj_t *system_row_switch(lv_obj_t *row);
// The 2-px divider 133 px from the right edge, before an edit or refresh picture.
lv_obj_t *system_row_divider(lv_obj_t *row);
// A picture 37 px from the right edge, centred in height.
lv_obj_t *system_row_picture(lv_obj_t *row, const void *src);
// The translated "ON" or "OFF" of a switch's state label.
const char *system_on_off(bool on);
