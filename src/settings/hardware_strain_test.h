// The strain-gauge test: a hidden entry row on the hardware-testing screen and its overlay with
// the four readings and the Up/Down moves.
#pragma once
#include "lvgl.h"

// Builds the hidden entry row in `list_parent` and the hidden overlay over `overlay_parent`.
void ui_hardware_strain_test_setup(lv_obj_t *list_parent, lv_obj_t *overlay_parent);
void ui_hardware_strain_test_register();
void ui_hardware_strain_test_reveal();
// Deletes both timers and hides the overlay; no movement.
void ui_hardware_strain_test_stop();
