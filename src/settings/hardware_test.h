// The hardware-testing screen with its camera, FPGA-reset and strain-gauge tests. Owns
// `g_ui_hardware_test`.
#pragma once
#include "lvgl.h"

struct ui_hardware_test_t {
    lv_obj_t *screen;
};
extern ui_hardware_test_t g_ui_hardware_test;

void setup_scr_screen_Hardware_Testing();
// Binds the screen's own handlers (its wiring entry point forwards here).
void ui_hardware_test_register();

// Set by the file screen's camera-error box: the screen opens on its camera test.
extern int goto_camera_test;
// Binds the home page's Hardware Testing tile (home page wiring).
void ui_hardware_test_entry_register();
