// The camera test overlay of the hardware-testing screen: the camera's preview with the chamber
// light on, for at most 180 s.
#pragma once
#include "lvgl.h"

// Builds the hidden overlay on the hardware-testing screen's main container.
void ui_hardware_camera_test_setup(lv_obj_t *parent);
void ui_hardware_camera_test_register();
void ui_hardware_camera_test_start();
void ui_hardware_camera_test_stop();
