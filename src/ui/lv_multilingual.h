// Switching the UI language from the Language screen and the deferred re-translation of the
// screens that outlive a switch. UI thread only (LVGL timers and event handlers under `mutex`).
#pragma once
#include "lvgl.h"

// Initialises the phrase lookup with the compiled-in pack at `Config.language`.
void lv_multilingual_init();

// Starts the one-shot 10 ms refresh timer and returns it.
lv_timer_t *language_text_update();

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
