// The vat cleaning screen: a time slider and Start, and the overlay that shows the 5 s
// preparation and the exposure countdown with Stop, while a detached worker shows a white
// image on the masking LCD and switches the UV light on for the chosen time. A run holds the
// printer's hardware (HW_VAT_CLEANING) from Start to its worker's end. Owns
// `g_ui_vat_cleaning` (UI thread or `mutex`), the countdown text under its own lock, the lock
// that orders Stop against the worker's white-image and UV-on steps, and `timer_stop`.
#pragma once

#include <atomic>
#include <string>

#include "lvgl.h"

struct ui_vat_cleaning_t {
    lv_obj_t *screen;
    lv_obj_t *screen_Vat_Cleaning_cont_1;  // background
    lv_obj_t *screen_Vat_Cleaning_cont_2;  // side bar
    lv_obj_t *screen_Vat_Cleaning_imgbtn_4;
    lv_obj_t *screen_Vat_Cleaning_img_icon;
    lv_obj_t *screen_Vat_Cleaning_label_title;
    lv_obj_t *screen_Vat_Cleaning_btn_question;
    lv_obj_t *screen_Vat_Cleaning_cont_3;  // the slider panel
    lv_obj_t *screen_Vat_Cleaning_label_exposure;
    lv_obj_t *screen_Vat_Cleaning_slider_1;
    lv_obj_t *screen_Vat_Cleaning_label_value;
    lv_obj_t *screen_Vat_Cleaning_label_min, *screen_Vat_Cleaning_label_max;
    lv_obj_t *screen_Vat_Cleaning_btn_1, *screen_Vat_Cleaning_img_1;  // minus
    lv_obj_t *screen_Vat_Cleaning_btn_2, *screen_Vat_Cleaning_img_2;  // plus
    lv_obj_t *vat_cleaning_btn_start, *vat_cleaning_label_start;
    // The overlay of a running cleaning.
    lv_obj_t *vat_cleaning_ing_main;
    lv_obj_t *vat_cleaning_ing_sidebar;
    lv_obj_t *vat_cleaning_ing_showing;  // the LCD: black while preparing, white while exposing
    lv_obj_t *vat_cleaning_ing_info;
    lv_obj_t *vat_cleaning_ing_label_time;
    lv_obj_t *vat_cleaning_ing_btn_stop, *vat_cleaning_ing_label_stop;
};
extern ui_vat_cleaning_t g_ui_vat_cleaning;

// The stop request of the vat-cleaning worker and the LCD test's worker: Stop sets 1, the
// worker that sees it sets 0 and ends.
extern std::atomic<int> timer_stop;

// The exposure time's range and first value, seconds.
constexpr int VAT_CLEAN_MIN_S = 10;
constexpr int VAT_CLEAN_MAX_S = 60;
constexpr int VAT_CLEAN_DEFAULT_S = 20;

void setup_scr_screen_Vat_Cleaning();
// Binds the screen's handlers (its builder calls it).
void ui_vat_cleaning_register();
// Binds the home page's Vat Cleaning tile (home page wiring).
void ui_vat_cleaning_entry_register();

// The countdown text as the worker last wrote it ("5" to "1" while preparing, then the
// seconds, two digits once counting down); any thread.
std::string vat_cleaning_time_text();

// How the workers are started: as recorded workers, joined at shutdown (0 or an errno value);
// a test puts a failing one here.
int vat_cleaning_worker_create(void *(*fn)(void *), void *arg);
extern int (*vat_cleaning_thread_create)(void *(*)(void *), void *);
