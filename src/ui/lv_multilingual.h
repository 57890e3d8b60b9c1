// Switching the UI language from the Language screen and the deferred re-translation of the
// screens that outlive a switch. UI thread only (LVGL timers and event handlers under `mutex`).
#pragma once
#include "lvgl.h"

// The Language screen's widget record. The switch styles and binds the ten language buttons;
// the Language screen fills the record when it builds and clears it when it is deleted.
struct ui_language_t {
    lv_obj_t *main_cont;
    lv_obj_t *cont_1;
    lv_obj_t *btn_table;
    lv_obj_t *btn_10, *btn_10_label;
    lv_obj_t *btn_9, *btn_9_label;
    lv_obj_t *btn_8, *btn_8_label;
    lv_obj_t *btn_7, *btn_7_label;
    lv_obj_t *btn_6, *btn_6_label;
    lv_obj_t *btn_5, *btn_5_label;
    lv_obj_t *btn_4, *btn_4_label;
    lv_obj_t *btn_3, *btn_3_label;
    lv_obj_t *btn_2, *btn_2_label;
    lv_obj_t *btn_1, *btn_1_label;
    lv_obj_t *label_first_title;
    lv_obj_t *label_first_title_block;
    lv_obj_t *label_5;
    lv_obj_t *label_6;
    lv_obj_t *cont_2;
    lv_obj_t *imgbtn_6;
    lv_obj_t *imgbtn_6_label;
    lv_obj_t *main_icon;
    lv_obj_t *imgbtn_5_label;
    lv_obj_t *cont_3;
    lv_obj_t *cont_4;
    lv_obj_t *btn_first;
    lv_obj_t *btn_first_label;
    lv_obj_t *cont_first_name;
    lv_obj_t *label_7;
    lv_obj_t *orange_icon;
    lv_obj_t *ta_1;
    lv_obj_t *btn_11;
    lv_obj_t *btn_11_label;
    lv_obj_t *btn_12;
    lv_obj_t *btn_12_label;
    lv_obj_t *cont_6;
    lv_obj_t *ta_2;
};
extern ui_language_t g_ui_language;

// Adds a re-translation of a screen that outlives a language switch (the home page, the
// Language screen, the firmware-download overlay); the deferred refresh calls them in the order
// they were added. Start-up; at most eight.
void lv_multilingual_on_text_update(void (*update)());

// Initialises the phrase lookup with the compiled-in pack at `Config.language`.
void lv_multilingual_init();

// Puts the current language's script face first in the fonts, then starts the one-shot 10 ms
// refresh timer and returns it.
lv_timer_t *language_text_update();

// The script face (FONT_FACE_x) of a language index: the face its punctuation, Han forms and
// stroke weight come from; FONT_FACE_ROBOTO for a Latin-script language.
int language_script_face(int language);

// Styles the ten language buttons of `g_ui_language` for the checked state and binds their
// handlers; called when the Language screen is built.
void lv_multilingual_events();

// Language-button handlers, by `Config.language` index 0 to 9; act on LV_EVENT_CLICKED only.
void screen_Language_en_GB(lv_event_t *e);
void screen_Language_en_AU(lv_event_t *e);
void screen_Language_en_IS(lv_event_t *e);
void screen_Language_en_JA(lv_event_t *e);
void screen_Language_en_TW(lv_event_t *e);
void screen_Language_en_DE(lv_event_t *e);
void screen_Language_en_BE(lv_event_t *e);
void screen_Language_en_LD(lv_event_t *e);
void screen_Language_en_AR(lv_event_t *e);
void screen_Language_en_PT(lv_event_t *e);
