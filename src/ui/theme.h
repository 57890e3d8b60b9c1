// The program's theme: the toolkit's default theme as parent, plus a hook that takes the
// shadow off buttons and makes every button, image button, switch and check box beep on a
// click. Owns the theme record; UI thread.
#pragma once
#include "lvgl.h"

// Installs the theme on the default display and builds the shared styles.
void Main_InitTheme();
// The theme's apply hook, run for every object created afterwards.
void Main_ThemeApplyCallback(lv_theme_t *th, lv_obj_t *obj);
// The click handler the hook adds: sounds the touch beep.
void Main_ButtonEventHandlerBeepAction(lv_event_t *e);
