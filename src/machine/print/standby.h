// Standby: a 60 s timer counts idle minutes; during a print it covers the screen with the
// printing overlay after 5 minutes, otherwise it switches the backlight off after the
// configured time; a touch wakes it. Everything runs on the UI thread with `mutex` held,
// except `update_standby_img`. Owns `standby_timer` and the overlay model below; the overlay's
// widgets belong to the UI above this layer, which draws the model through `standby_view`.
#pragma once
#include "lvgl.h"

constexpr int PRINT_STANDBY = 5;  // idle minutes before the print overlay

extern int standby_Timing;
extern bool standby_on;
extern lv_timer_t *standby_timer;
extern const int print_progress_map[10][2];

// What the printing overlay shows.
struct standby_overlay_t {
    bool created;
    bool shown;
    bool slice_shown;  // the picture box shows the slice (else the file's preview)
    int bar_value;     // 0 ... 1000
    int percent;
    char percent_text[8];
    char time_text[32];
    char name[256];
    bool name_two_lines;
    unsigned slice_redraws;
};
extern standby_overlay_t standby_overlay;

// The overlay's widgets, filled in by the UI at start-up (UI thread, `mutex` held): built,
// brought in line with the model after every change of it, the slice picture redrawn,
// deleted; and the width in pixels of a file name in the name label's font (the model counts
// 16 px a character while nobody measures).
struct standby_view_t {
    void (*build)() = [] {};
    void (*refresh)() = [] {};
    void (*slice_redraw)() = [] {};
    void (*destroy)() = [] {};
    int (*name_width_px)(const char *name) = nullptr;
};
extern standby_view_t standby_view;
// The overlay's preview picture (null while the overlay has no widgets).
extern lv_obj_t *standby_preview_img;

void standby_showing_create();
void timer_create_standby();
void standby_timer_cb(lv_timer_t *t);
// Touch release: restarts the countdown and wakes the screen.
void timer_start_standby();
void standby_showing_hidden();
void standby_showing_delete();
void update_standby_showing(int percent, int minutes);
// Any thread: asks for a redraw of the slice picture.
void update_standby_img();
// Bar value for a percentage, on the 0 ... 1000 scale of the segmented bar.
int print_progress_bar_value(int percent);
// Sets the bar and the percentage text (percent clamped to 0 ... 100).
void print_progress_bar_set(int percent);
// Percentage of cur of total layers, truncated and clamped: 0 for no layers, 100 at most.
int standby_percent(double cur, double total);
// The picture box was clicked: slice <-> preview.
void img_switch_event_cb(lv_event_t *e);
// A release on the overlay: hides it.
void hidden_event(lv_event_t *e);
// The touch driver's standby rule: true while a touch must only wake the screen: always on the
// dark screen, and on the print overlay unless a print runs or is paused (then the touch
// reaches the overlay, whose release hides it).
bool standby_touch_wakes_only();
