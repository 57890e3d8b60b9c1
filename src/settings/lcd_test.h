// The LCD test screen: the masking LCD shows white, black or a grid while the UV light is on for
// 15, 30 or 180 s, with a countdown and a preview; the same screen carries the LCD step of the
// first-use guide (white, grid and black for 10 s each, then the levelling check). A run holds
// the printer's hardware (HW_LCD_TEST) until its worker has ended; a run whose screen is deleted
// stops. Owns `g_ui_lcdtest` (UI thread or `mutex`), `exptime`, the countdown text under its own
// lock and the detached countdown workers. Stop requests go through `timer_stop` (vat cleaning's
// flag).
#pragma once

#include <string>

#include "lvgl.h"

// Zeroed when the screen is deleted.
struct ui_lcdtest_t {
    lv_obj_t *screen;    // the registry's screen object
    lv_obj_t *cont_1;    // the page
    lv_obj_t *cont_2;    // side bar
    lv_obj_t *imgbtn_2;  // side-bar back
    lv_obj_t *imgbtn_1;  // side-bar icon
    lv_obj_t *cont_3;    // side-bar indicator rail
    lv_obj_t *label_title;
    lv_obj_t *btn_question;
    lv_obj_t *LCD_test_btn_full_on, *btn_1_label, *icon_light_up;
    lv_obj_t *LCD_test_btn_black, *btn_2_label, *icon_blackened;
    lv_obj_t *LCD_test_btn_grid, *btn_3_label, *icon_grid;
    lv_obj_t *cont_8;  // exposure-time card
    lv_obj_t *label_7, *label_8;
    lv_obj_t *LCD_test_btn_15_sec, *label_9, *label_10;
    lv_obj_t *LCD_test_btn_30_sec, *label_11, *label_12;
    lv_obj_t *LCD_test_btn_180_sec, *label_13, *label_14;
    // The testing overlay.
    lv_obj_t *LCD_test_screen;
    lv_obj_t *LCD_testing_showing;    // preview of a solid pattern
    lv_obj_t *LCD_testing_show_grid;  // preview of the grid
    lv_obj_t *label_5;                // wait text
    lv_obj_t *label_4;                // countdown
    lv_obj_t *btn_7, *btn_7_label;    // stop
    // The guide's introduction.
    lv_obj_t *cont_Initial_Setup;
    lv_obj_t *label_inital_setup, *initial_setup_orange_block, *label_initial_lcd_test;
    lv_obj_t *btn_8, *btn_8_label;  // skip
    lv_obj_t *btn_9, *btn_9_label;  // next
    // The skip question.
    lv_obj_t *Notice_shade, *cont_12, *label_20, *label_initial_skip_confirm;
    lv_obj_t *btn_11, *btn_11_label;  // no
    lv_obj_t *btn_12, *btn_12_label;  // yes
    // The guide's LCD step.
    lv_obj_t *cont_LCD_Test, *label_LCD_Test, *label_19, *label_18;
    lv_obj_t *btn_10, *btn_10_label;  // next
};
extern ui_lcdtest_t g_ui_lcdtest;

// The chosen exposure time in seconds (15, 30 or 180); 15 again on every load.
extern int exptime;

// The registry's builder of SCREEN_LCDTEST; binds the handlers through events_init_screen_1.
void setup_scr_screen_1();
void events_init_screen_1();
// The screen's delete step: zeroes `g_ui_lcdtest`.
void screen_1_destroy();

// The countdown worker (detached), argument the seconds to count down (intptr_t).
void *EventsInit_ThreadLCDTest(void *arg);

// "%02d:%02d" (minutes, seconds) of `seconds`, negative counting as 0.
std::string lcdtest_time_text(int seconds);
// The countdown shown after tick `k` of a run (k from 10 × n − 1 down to 0): whole seconds
// rounded up, so a run shows n down to 1.
std::string lcdtest_tick_text(int k);
// The countdown text as last written; any thread.
std::string lcdtest_countdown_text();

// How the workers are started: as recorded workers, joined at shutdown (0 or an errno value);
// a test puts a failing one here.
int lcdtest_worker_create(void *(*fn)(void *), void *arg);
extern int (*lcdtest_thread_create)(void *(*)(void *), void *);
