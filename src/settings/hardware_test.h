// The hardware-testing screen with its camera, FPGA-reset and strain-gauge tests, the connection
// check and the factory panel behind it. Owns `g_ui_hardware_test`.
#pragma once
#include "calibration/ui_z_axis.h"  // zaxis_home_notice_t
#include "lvgl.h"

// Zeroed when the screen is deleted.
struct ui_hardware_test_t {
    lv_obj_t *screen;
    lv_obj_t *screen_Hardware_Testing_cont_1;    // the page
    lv_obj_t *screen_Hardware_Testing_cont_2;    // the sidebar
    lv_obj_t *screen_Hardware_Testing_imgbtn_2;  // sidebar back
    lv_obj_t *screen_Hardware_Testing_imgbtn_1;  // sidebar icon (hidden-gesture taps)
    lv_obj_t *screen_Hardware_Testing_tileview_1;
    lv_obj_t *screen_Hardware_Testing_tileview_1_tile;
    lv_obj_t *screen_Hardware_Testing_list;  // the column of rows in the tile
    lv_obj_t *screen_Hardware_Testing_btn_Cooling_Fan;
    lv_obj_t *screen_Hardware_Testing_btn_Z_Axis_Sensor;
    lv_obj_t *screen_Hardware_Testing_btn_Z_axis_Test;
    lv_obj_t *screen_Hardware_Testing_btn_LCD_Test;
    lv_obj_t *screen_Hardware_Testing_btn_Camera_Test;
    lv_obj_t *screen_Hardware_Testing_btn_Connection_Check;
    lv_obj_t *screen_Hardware_Testing_sw_1;     // fan switch
    lv_obj_t *screen_Hardware_Testing_label_4;  // its "ON"/"OFF"
    lv_obj_t *screen_Hardware_Testing_btn_7;    // Z-limit indicator
    lv_obj_t *screen_Hardware_Testing_btn_8;    // jog +10 mm
    lv_obj_t *screen_Hardware_Testing_btn_9;    // jog -10 mm
    lv_obj_t *screen_Hardware_Testing_label_title;
    // The camera test overlay; it exists, shown or hidden, as long as the screen.
    lv_obj_t *screen_Hardware_Testing_cont_Camera_Test;
    lv_obj_t *screen_Hardware_Testing_imgbtn_6;  // its back button
    lv_obj_t *screen_Hardware_Testing_imgbtn_7;  // its camera icon
    lv_obj_t *screen_Hardware_Testing_img_1;     // the preview, 480 x 640
    lv_obj_t *factory_test_entry;
    // The Z-axis screen's home-first notice, shown when an arrow meets an unhomed axis.
    zaxis_home_notice_t home_notice;
};
extern ui_hardware_test_t g_ui_hardware_test;

void setup_scr_screen_Hardware_Testing();
// Binds the screen's own handlers (its wiring entry point forwards here).
void ui_hardware_test_register();

// Set by the file screen's camera-error box: the screen opens on its camera test.
extern int goto_camera_test;
// Cleared by the screen's back button before the configuration is written.
extern int Z_Axis_Calibration_flag;

// The hidden gesture: this many taps on the side bar's icon reveal the service rows; a tap on
// the Z-limit indicator after a non-zero multiple of the smaller count opens the factory panel.
constexpr int HW_TEST_REVEAL_TAPS = 7;
constexpr int HW_TEST_FACTORY_TAPS = 3;
// Binds the home page's Hardware Testing tile (home page wiring).
void ui_hardware_test_entry_register();
// Shows the fan switch as `fan_state` has it (after an action put the fans back); nothing without
// the screen. UI thread or `mutex` held.
void ui_hardware_test_show_fans();
