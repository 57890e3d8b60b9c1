// Event handlers and animation steps many screens share: show, hide and delete an object on a
// touch, stop an object's animations when it is deleted, the keyboard's key beep, and the
// opacity, rotation and position steps of the common animations. UI thread.
#pragma once
#include "lvgl.h"

// Touch beep on long press, long-press repeat and click.
void keyboard_beep_event_handler(lv_event_t *e);
// On click hides the user-data object; a clicked label beeps first (the theme does not).
void obj_hidden_event(lv_event_t *e);
// On short click shows the user-data object when it is valid; a clicked label beeps first.
void obj_show_event(lv_event_t *e);
// On release beeps and deletes the user-data object when it is valid.
void del_event(lv_event_t *e);
// On delete removes every animation whose variable is the deleted object.
void obj_delete_event_handler(lv_event_t *e);

// Before the object draws: fills a trapezoid in the colour given as user data (0xRRGGBB), its
// top edge the object's full width and its bottom edge 30 px shorter at each end, the front
// edge of a build plate seen in perspective under a "Front" label.
void front_marker_draw_event(lv_event_t *e);

void anim_opa_cb(void *obj, int32_t v);
// Turns a spinner picture: v × 30°, so 0 to 12 is one turn.
void anim_loading_cb(void *img, int32_t v);
// Turns a spinner picture one turn per `turn_ms`: for ever, or once with `ready_cb` at its end.
// The turning stops when the picture is deleted.
void spinner_start(lv_obj_t *img, uint32_t turn_ms, bool endless = true,
                   lv_anim_ready_cb_t ready_cb = nullptr);
void anim_y_cb(void *obj, int32_t v);
// Breathing: opacity 255 → 0 over ms/2, 100 ms pause, back over ms/2, for ever, ease in-out.
// The caller sets the variable and starts it.
void breath_anim_create(lv_anim_t *a, int ms);
