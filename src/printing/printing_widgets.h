// Small builders the printing screen's parts share: plain boxes, labels, text buttons, the
// full-screen shades of its overlays and the turning spinners, in the screen's colours. UI
// thread. Owns no state.
#pragma once
#include <cstdint>

#include "lvgl.h"

constexpr uint32_t PR_ORANGE = 0xFF7C3F;
constexpr uint32_t PR_BLOCK = 0x525962;
constexpr uint32_t PR_DARK = 0x313840;
constexpr uint32_t PR_GREY = 0x929BA5;
constexpr uint32_t PR_SHADE = 0x151A20;

// A plain, not scrollable box at (x, y) of w x h; `color` filled at `opa` (transparent with
// LV_OPA_TRANSP), with corner `radius`.
lv_obj_t *pr_box(lv_obj_t *parent, lv_coord_t x, lv_coord_t y, lv_coord_t w, lv_coord_t h,
                 uint32_t color, lv_opa_t opa = LV_OPA_COVER, lv_coord_t radius = 0);
// A label with `text` copied, in `font` and `color`.
lv_obj_t *pr_label(lv_obj_t *parent, const char *text, const lv_font_t *font,
                   uint32_t color = 0xFFFFFF);
// A label `w` wide, its text centred and wrapped.
lv_obj_t *pr_label_wrap(lv_obj_t *parent, const char *text, const lv_font_t *font, lv_coord_t w,
                        uint32_t color = 0xFFFFFF);
// A button of w x h with a centred label (kept in the button's first child), radius 13.
lv_obj_t *pr_text_btn(lv_obj_t *parent, const char *text, lv_coord_t w, lv_coord_t h,
                      uint32_t color, lv_opa_t opa = LV_OPA_COVER);
// The label of a button made by pr_text_btn.
lv_obj_t *pr_btn_label(lv_obj_t *btn);
// A hidden 1280 x 720 shade at opacity `opa` that takes every touch under it.
lv_obj_t *pr_shade(lv_obj_t *parent, lv_opa_t opa);
// A message-box-like block: w x h, #525962, radius 27, centred in `parent`.
lv_obj_t *pr_dialog(lv_obj_t *parent, lv_coord_t w, lv_coord_t h);
// The loading spinner picture (not yet turning).
lv_obj_t *pr_spinner(lv_obj_t *parent);
// Starts the spinner turn (0 to 12 over 1000 ms, for ever) on `img` with `a` as the record.
void pr_spinner_start(lv_anim_t *a, lv_obj_t *img);
// Shows or hides an object (nothing for an invalid one).
void pr_show(lv_obj_t *obj, bool show);
bool pr_valid(lv_obj_t *obj);
bool pr_shown(lv_obj_t *obj);
// Runs the touch beep for widgets the theme does not beep for (containers, pictures).
void pr_touch_beep();
