// The Language screen: the ten language buttons, as a settings page or, while the first-use
// guide is at step 1, as the guide's first page with the naming step of the printer after it.
// Its widget record `g_ui_language` is the language switch's (ui/lv_multilingual.h); this unit
// fills it when it builds and clears it when the screen is deleted. UI thread.
#pragma once
#include "lvgl.h"
#include "ui/lv_multilingual.h"

// Builds the screen (the layout follows `Config.first_use`) and binds its handlers.
void setup_scr_screen_Language();
void events_init_screen_Language();
// Clears `g_ui_language` (the screen's delete event).
void screen_language_destroy();
// Re-translates the screen's three titles; nothing while the screen does not exist.
void screen_language_text_update();

// Handlers, each bound for all events and acting on the code named.
void screen_Language_event_handler(lv_event_t *e);            // load start, delete
void screen_Language_imgbtn_6_event_handler(lv_event_t *e);   // clicked: write, home page
void screen_Language_btn_first_event_handler(lv_event_t *e);  // clicked: the naming page
void screen_Language_btn_11_event_handler(lv_event_t *e);     // clicked: the Wi-Fi step
void screen_Language_btn_12_event_handler(lv_event_t *e);     // clicked: back to the languages
void screen_Language_ta_1_event_handler(lv_event_t *e);       // clicked: the keyboard
void screen_lan_kb_event_handler(lv_event_t *e);              // pressed: beep; "Enter" stores
