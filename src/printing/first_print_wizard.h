// The first-print wizard over the home page: the resin choice, two preparation pages and the
// start page of the calibration test print in "/mnt/firstprint". Shown on each home-page load
// while `Config.first_use` is 4 (levelling done, test print pending) and hidden when the home
// page is left (a print that takes the printer meanwhile shows its own screen); Skip sets it to
// 0, as does the end of the test print when it ran out or was stopped: one ended by a fault
// leaves the guide to be done again. UI thread.
#pragma once
#include "lvgl.h"

// The chosen resin, 0..2, an index of `g_Tremmix_resin_name`.
extern int g_tremmix_resin_select;
// The resins in tile order; the test print of resin r is "Tremmix_<name>.vxm".
extern const char *const g_Tremmix_resin_name[3];

// Builds the hidden wizard on the top layer into `g_ui_mainpage` (home page builder).
void first_print_wizard_create();
// Binds the wizard's buttons and tiles (home page wiring).
void first_print_wizard_register();
// Shows the wizard on its resin page with no resin chosen.
void first_print_wizard_show();
// Hides it (the home page is left); its next showing starts afresh.
void first_print_wizard_hide();
// Re-translates the wizard's texts.
void first_print_wizard_language_text_update();

// LV_EVENT_CLICKED handlers: a resin tile, Next and Skip of the resin page, Next and Back of
// the instruction overlay, Print and Back of the start page.
void resin_btn_event_handler(lv_event_t *e);
void screen_btn_14_event_handler(lv_event_t *e);
void screen_btn_15_event_handler(lv_event_t *e);
void Tremmix_mes_box_next_event_handler(lv_event_t *e);
void Tremmix_mes_box_back_event_handler(lv_event_t *e);
void btn_print_start_Tremmix_event_handler(lv_event_t *e);
void btn_start_back_Tremmix_event_handler(lv_event_t *e);
