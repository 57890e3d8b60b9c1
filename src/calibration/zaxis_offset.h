// Homing and the Z-offset dialog of the Z-axis screen: the Z-offset button homes the axis under
// a homing overlay, then the dialog moves the plate in 0.1 or 0.01 mm steps and sets the new
// zero or cancels. Owns the screen's two waits (`Z_axis_homing_timer`, `after_offset_set_timer`,
// each ending after 120 s with the levelling warning and deleted with the screen) and the
// dialog's spinbox tracker. UI thread.
#pragma once
#include "lvgl.h"

// The running waits, NULL when none.
extern lv_timer_t *Z_axis_homing_timer;
extern lv_timer_t *after_offset_set_timer;

// Builds the homing overlay and the dialog (both hidden) on the screen `scr` into
// `g_ui_z_axis`; the tracker starts at the spinbox's 0.
void zaxis_offset_build(lv_obj_t *scr);
// Binds the overlay's and the dialog's handlers.
void zaxis_offset_events_init();
// The screen is being deleted: its waits end, nothing is sent afterwards.
void zaxis_offset_screen_deleted();

void Control_btn_18_event_handler(lv_event_t *e);
void Z_offset_homing_cancel_event_handler(lv_event_t *e);
void Z_axis_offset_step_event_handler(lv_event_t *e);
void Z_axis_offset_spinbox_increase_event_handler(lv_event_t *e);
void Z_axis_offset_spinbox_decrease_event_handler(lv_event_t *e);
void Z_axis_offset_spinbox_event_handler(lv_event_t *e);
void Z_offset_set_event_handler(lv_event_t *e);
void skip_set_offset_event(lv_event_t *e);

// The spinboxes of both Z-offset dialogs: hundredths of a millimetre from -30 to 50, three
// digits with one before the point, step 10, value 0. `step_buttons` become the checked pair.
lv_obj_t *zoffset_spinbox_create(lv_obj_t *parent);
// A step button of `hundredths` of a millimetre ("0.1 mm", "0,01 mm" in German; checkable,
// orange while checked).
lv_obj_t *zoffset_step_button_create(lv_obj_t *parent, int hundredths);
// Up (+1) or down (-1) button of a spinbox.
lv_obj_t *zoffset_arrow_button_create(lv_obj_t *parent, int dir);
// A button's label back to `text` as cal_button makes it, after a spinner; enabled.
void zoffset_button_restore(lv_obj_t *btn, const char *text);
// The button's label replaced by a turning spinner, disabled.
void zoffset_button_busy(lv_obj_t *btn);
// Up disabled exactly at the top (50), down exactly at the bottom (-30).
void zoffset_arrows_update(lv_obj_t *spinbox, lv_obj_t *up, lv_obj_t *down);
