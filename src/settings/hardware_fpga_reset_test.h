// The FPGA reset endurance test: a hidden entry row on the hardware-testing screen and its
// overlay. Rounds of reset, white, reset, grid with counters by kind of failure.
#pragma once
#include "lvgl.h"

// The test's widgets; cleared when the overlay is deleted with its screen.
struct ui_hardware_fpga_reset_test_t {
    lv_obj_t *btn_entry;  // row in the hardware-testing list
    lv_obj_t *cont;       // the overlay
    lv_obj_t *imgbtn_back;
    lv_obj_t *val_rounds, *val_elapsed, *val_phase, *val_fails;
    lv_obj_t *val_kinds;  // failures by kind
    lv_obj_t *val_first;  // the first failure: kind, round, step
    lv_obj_t *val_interval;
    lv_obj_t *btn_minus, *btn_plus;
    lv_obj_t *sw_uv;
    lv_obj_t *btn_start, *btn_start_label;
};
extern ui_hardware_fpga_reset_test_t g_ui_hardware_fpga_reset_test;

// Builds the hidden entry row in `list_parent` and the hidden overlay over `overlay_parent`.
void ui_hardware_fpga_reset_test_setup(lv_obj_t *list_parent, lv_obj_t *overlay_parent);
void ui_hardware_fpga_reset_test_register();
void ui_hardware_fpga_reset_test_reveal();
// Requests the worker's stop without waiting for it, deletes the refresh timer, hides the overlay.
void ui_hardware_fpga_reset_test_stop();
