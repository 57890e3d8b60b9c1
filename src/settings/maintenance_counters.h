// The two wear counters of the main board on the System screen: releases of the vat's film and
// the LCD's exposure time, each with a green or red dot; a tap asks whether the part was
// replaced and zeroes that counter. The record is read from the board on every screen load and
// awaited by a 50 ms poll timer with a counter of its own. UI thread.
#pragma once
#include <cstdint>

#include "lvgl.h"

// Above these the part is due: film releases, LCD exposure seconds (2160 hours).
constexpr uint32_t RELEASE_FILM_LIMIT = 50000;
constexpr uint32_t LCD_EXPOSURE_LIMIT_S = 7776000;
// Polls without a record before the read is asked again (about 5 s).
constexpr int RECORD_POLLS_BEFORE_RETRY = 100;

// The film row in `parent`, title and count at the given positions (the count 35 px right of it).
void ui_release_film_create(lv_obj_t *parent, lv_style_t *style, int tx, int ty, int lx, int ly);
// The LCD row in `parent` (System screen builder).
void ui_lcd_panel_create(lv_obj_t *parent, lv_style_t *style);
// Bind the rows' confirmations.
void ui_release_film_register();
void ui_lcd_panel_register();
// Asks the board for the record and starts a poll timer that shows it (screen load).
lv_timer_t *maintenance_record_read_start();
// The poll: shows the record once it arrived; gives up with the screen.
void system_btn_130_wait_for_device_record_read(lv_timer_t *timer);
// LV_EVENT_CLICKED of a row: the replacement question.
void btn_replace_release_film_event(lv_event_t *e);
void btn_replace_lcd_panel_event(lv_event_t *e);
// LV_EVENT_CLICKED of the question's "Yes": zero the counter, tell the cloud, read again.
void release_film_reset_confirm_event(lv_event_t *e);
void lcd_panel_reset_confirm_event(lv_event_t *e);
