// Inside the toolkit core: the hooks the object, display, input and animation units share.
#pragma once
#include "lv_disp.h"
#include "lv_indev.h"
#include "lv_obj.h"

// lv_init / lv_deinit of the core modules (called from lv_tick.cpp).
void lv_core_modules_init();
void lv_core_modules_deinit();
void lv_anim_core_init();
void lv_anim_core_deinit();

// Events in progress that concern obj learn that it is gone.
void _lv_event_mark_deleted(lv_obj_t *obj);
// Input devices forget obj (pressed, last pressed, scrolled).
void _lv_indev_obj_deleted(lv_obj_t *obj);
// Deletes every input device (lv_deinit).
void _lv_indev_delete_all();
// Displays lose a screen that is being deleted.
void _lv_disp_screen_deleted(lv_obj_t *scr);

// Styles: how a state change affects the object.
enum class StyleStateDiff { Same, Redraw, DrawPad, Layout };
StyleStateDiff _lv_obj_style_state_compare(lv_obj_t *obj, lv_state_t state1, lv_state_t state2);
// Frees the object's style list (destructor).
void _lv_obj_style_free_all(lv_obj_t *obj);

// Layout: the registered layout callbacks (id 1 is flex).
void _lv_layout_apply(lv_obj_t *obj, uint16_t layout_id);
void _lv_flex_update(lv_obj_t *cont, void *user_data);

// Scrolling driven by the pointer (lv_indev_scroll.cpp).
void _lv_indev_scroll_handler(_lv_indev_proc_t *proc);
void _lv_indev_scroll_throw_handler(_lv_indev_proc_t *proc);
lv_coord_t _lv_indev_scroll_throw_predict(lv_indev_t *indev, lv_dir_t dir);
// The scroll object of the device being processed (scrollbar mode ACTIVE).
bool _lv_obj_is_scrolled_by_indev(const lv_obj_t *obj);
// Stops obj's animated scrolls where they stand (SCROLL_END when one ran).
void _lv_obj_scroll_anim_stop(lv_obj_t *obj);
void _lv_obj_event_free_all(lv_obj_t *obj);
// Frees the default theme's styles (lv_deinit, after the displays are gone).
void _lv_theme_default_deinit();

// True when a background picture of these settings paints every pixel of `coords` opaquely (a
// compiled-in picture without alpha, fully opaque, square corners, tiled or at least as large):
// the fill beneath it and everything behind the object are then hidden.
bool _lv_draw_bg_img_hides(const void *src, lv_opa_t opa, bool tiled, lv_coord_t radius,
                           lv_blend_mode_t mode, const lv_area_t &coords);
