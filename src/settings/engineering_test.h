// The engineering test screen: the main board's seven self-test modes one after another with
// each answer as coloured dots, beside a live monitor of the limit switches, the pressure value
// and the temperatures. Reached only by loading its screen id. Owns `g_ui_test`.
#pragma once
#include <atomic>

#include "lvgl.h"

// Zeroed when the screen is deleted.
struct ui_test_t {
    lv_obj_t *screen;
    lv_obj_t *screen_test_btn_1;
    lv_obj_t *screen_test_btn_1_label;
    lv_obj_t *screen_test_label_1;  // fans row title
    lv_obj_t *screen_test_label_2;  // motor row title
    lv_obj_t *screen_test_label_fan1;
    lv_obj_t *screen_test_label_fan2;
    lv_obj_t *screen_test_label_fan3;
    lv_obj_t *screen_test_label_motor1;
    lv_obj_t *screen_test_label_motor2;
    lv_obj_t *screen_test_label_motor3;
    lv_obj_t *screen_test_label_3;  // LED board row title
    lv_obj_t *screen_test_label_led;
    lv_obj_t *screen_test_label_4;  // heater row title
    lv_obj_t *screen_test_label_heater1;
    lv_obj_t *screen_test_label_heater2;
    lv_obj_t *screen_test_label_5;  // temperature sensor row title
    lv_obj_t *screen_test_label_temper1;
    lv_obj_t *screen_test_label_temper2;
    lv_obj_t *screen_test_label_temper3;
    lv_obj_t *screen_test_label_temper4;
    lv_obj_t *screen_test_label_temper5;
    lv_obj_t *screen_test_label_6;  // limit row title
    lv_obj_t *screen_test_label_limit1;
    lv_obj_t *screen_test_label_limit2;
    lv_obj_t *screen_test_label_limit3;
    lv_obj_t *screen_test_label_7;  // pressure sensor row title
    lv_obj_t *screen_test_label_pressure1;
    lv_obj_t *screen_test_label_pressure2;
    lv_obj_t *screen_test_label_pressure3;
    lv_obj_t *screen_test_label_pressure4;
    lv_obj_t *screen_test_btn_2;
    lv_obj_t *screen_test_btn_2_label;
    // The monitor.
    lv_obj_t *screen_test_label_8;  // "状态："
    lv_obj_t *screen_test_label_9;  // limit names
    lv_obj_t *screen_test_label_10;
    lv_obj_t *screen_test_label_11;
    lv_obj_t *screen_test_label_12;  // their dots
    lv_obj_t *screen_test_label_13;
    lv_obj_t *screen_test_label_14;
    lv_obj_t *screen_test_label_pressure;
    lv_obj_t *screen_test_label_pressure_value;
    lv_obj_t *screen_test_label_NTC0;
    lv_obj_t *screen_test_label_NTC1;
    lv_obj_t *screen_test_label_NTC2;
    lv_obj_t *screen_test_label_NTC3;
    lv_obj_t *screen_test_label_21;  // vat temperature names
    lv_obj_t *screen_test_label_22;
    lv_obj_t *screen_test_label_23;  // their values
    lv_obj_t *screen_test_label_24;
    lv_obj_t *screen_test_label_NTC0_value;
    lv_obj_t *screen_test_label_NTC1_value;
    lv_obj_t *screen_test_label_NTC2_value;
    lv_obj_t *screen_test_label_28;  // the fourth NTC value
};
extern ui_test_t g_ui_test;

// 2 no run, 0 a run is going, 1 its stop is requested.
extern std::atomic<int> stop_self_test_pthread;
// 1 asks the monitor to end; the monitor sets it back to 0 when it ends.
extern std::atomic<int> stop_status_thread_flag;

void setup_scr_screen_test();
// True while the self-test worker or the monitor thread of the screen runs (tests, leaving).
bool engineering_test_threads_running();
