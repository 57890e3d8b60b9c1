// The home page: four tabs that lead to every function, the storage gauge and the maintenance
// warnings. Owns `g_ui_mainpage` and `start_up_done`.
#pragma once
#include <atomic>

#include "lvgl.h"

struct ui_mainpage_t {
    lv_obj_t *screen;
    lv_obj_t *HomePrint_release_film_warn;
    lv_obj_t *HomePrint_lcd_warn;
    // The new-firmware marker, shown while the last update check found an update.
    lv_obj_t *screen_img_need_update;
};
extern ui_mainpage_t g_ui_mainpage;

void setup_scr_screen();
// Set once the home page has been shown after the boot screen; the resume offer waits for it.
extern std::atomic<int> start_up_done;
// Re-translates the home page's texts; nothing while the page does not exist.
void scr_screen_language_text_update();
// Any thread: hides the LCD maintenance warning (which 1) or the release-film warning.
void ui_async_maintenance_warn_hide(int which);
