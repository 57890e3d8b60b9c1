// The print-options panel: seven check boxes (heating, residue detection, file check,
// print-risk warning, time-lapse, temperature alert, vat stirring) bound to their settings,
// one panel on the top layer for the whole process, opened from the screens that start a print.
// Its widgets are fields of `guider_ui`. UI thread.
#pragma once
#include "lvgl.h"

// Builds the panel (a panel that exists is deleted first), hidden, with the boxes set from
// `Config` (start-up).
void print_option_create();
// Sets each box from its setting and all texts from the phrase table again.
void print_option_update();
// On a click: refreshes the boxes and shows the panel.
void print_option_show_event(lv_event_t *e);
// Hides the panel (every screen switch does).
void print_option_hide();
