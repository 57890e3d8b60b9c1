// The home page's storage gauge and maintenance reminders: the local storage's use refreshed
// every second while the Print window shows, and the release film, LCD and Z axis wear counters
// with their warning icons and reminder dialogs. UI thread, except the snapshot resets.
#pragma once
#include <atomic>
#include <cstdint>

#include "lvgl.h"

// Counter value at which each reminder was last opened (0: the next check may open it). 64-bit
// so that no counter the board can report wraps them. The completion page and the cloud's
// counter resets clear the film and LCD marks from other threads.
extern std::atomic<int64_t> release_film_cnt;
extern std::atomic<int64_t> lcd_cnt;
extern std::atomic<int64_t> z_axis_cnt;

// Above these a counter shows its icon; a dialog opens again after growth beyond the step.
constexpr int64_t FILM_REMIND_LIMIT = 50000, FILM_REMIND_STEP = 2000;          // layers
constexpr int64_t LCD_REMIND_LIMIT = 7776000, LCD_REMIND_STEP = 18000;         // s
constexpr int64_t Z_AXIS_REMIND_LIMIT = 6911999, Z_AXIS_REMIND_STEP = 172800;  // s

// Creates the 1 s storage refresh timer, once per run.
void storage_update_timer_start();
// Forgets the timer after the toolkit it lived in was torn down (tests).
void storage_update_timer_forget();
// The timer's tick: the gauge, while the Print window shows.
void storage_update(lv_timer_t *t);
// The maintenance check (home page load and Print tab): icons, and a dialog per counter due.
void Out_Of_Use_popup();
// Binds the three warning icons to their dialogs.
void maintenance_reminder_register();

// The dialogs; true when it opened (a refused box leaves its mark for the next check).
bool show_release_film_replace_dialog();
bool show_lcd_replace_dialog();
bool show_z_axis_maintenance_dialog();
// LV_EVENT_CLICKED of an icon: beep, then its dialog.
void show_release_film_warn(lv_event_t *e);
void show_replace_lcd_warn(lv_event_t *e);
void show_Z_Axis_warn(lv_event_t *e);
// LV_EVENT_CLICKED of "Replaced" / "Maintained": zero the counter, hide the icon.
void already_replace_film_event_handler(lv_event_t *e);
void already_replace_lcd_event_handler(lv_event_t *e);
void already_replace_z_axis_event_handler(lv_event_t *e);

// The gauge's space reader (storage_read unless a test installs another).
extern int (*home_storage_read)(const char *mnt_path, uint64_t *total, uint64_t *used,
                                uint64_t *avail);
