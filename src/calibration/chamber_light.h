// The chamber light: the program-wide switch with its one-hour auto-off. Owns `light_on_timer`.
#pragma once
#include "lvgl.h"

// The chamber light's one-hour auto-off timer, or null.
extern lv_timer_t *light_on_timer;

// The program-wide chamber-light switch; any thread.
void ui_light_set(bool on);
// Binds the home page's Tools tab and its light button (home page wiring).
void ui_light_register();
