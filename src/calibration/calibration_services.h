// The tools and calibration services other subsystems call, as stand-ins until the
// calibration subsystem lands. Owns `light_on_timer` (always null here).
#pragma once
#include "lvgl.h"  // lv_timer_t

// The chamber light's one-hour auto-off timer, or null.
extern lv_timer_t *light_on_timer;

// The program-wide chamber-light switch; any thread.
void ui_light_set(bool on);
