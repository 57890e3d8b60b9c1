// The strain-gauge test: a hidden entry row on the hardware-testing screen and its overlay with
// the four readings and the Up/Down moves.
#pragma once
#include "lvgl.h"

// The test's widgets; cleared when the overlay is deleted with its screen.
struct ui_hardware_strain_test_t {
    lv_obj_t *btn_entry;  // row in the hardware-testing list
    lv_obj_t *cont;       // the overlay
    lv_obj_t *imgbtn_back;
    lv_obj_t *btn_to_top, *btn_to_bottom;
    // One label a sensor: 0 left-top, 1 left-bottom, 2 right-bottom, 3 right-top.
    lv_obj_t *val[4];
};
extern ui_hardware_strain_test_t g_ui_hardware_strain_test;

// Builds the hidden entry row in `list_parent` and the hidden overlay over `overlay_parent`.
void ui_hardware_strain_test_setup(lv_obj_t *list_parent, lv_obj_t *overlay_parent);
void ui_hardware_strain_test_register();
void ui_hardware_strain_test_reveal();
// Deletes both timers, hides the overlay and lets go of the printer: a move under way stops.
void ui_hardware_strain_test_stop();
