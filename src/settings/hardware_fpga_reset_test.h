// The FPGA reset endurance test: a hidden entry row on the hardware-testing screen and its
// overlay. Rounds of reset, white, reset, grid with counters by kind of failure.
#pragma once
#include "lvgl.h"

// Builds the hidden entry row in `list_parent` and the hidden overlay over `overlay_parent`.
void ui_hardware_fpga_reset_test_setup(lv_obj_t *list_parent, lv_obj_t *overlay_parent);
void ui_hardware_fpga_reset_test_register();
void ui_hardware_fpga_reset_test_reveal();
// Requests the worker's stop without waiting for it, deletes the refresh timer, hides the overlay.
void ui_hardware_fpga_reset_test_stop();
