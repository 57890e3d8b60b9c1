// What the board replies and the board link tell the layers above them: the boxes a board's
// report opens, the heater state shown in the top bar and heater screen, the firmware update's
// progress, and the Z-axis, levelling and self-test screens. One table of hooks named after the
// functions app/ installs at start-up; every hook starts as a no-op. Called on the serial
// receive thread (and the update threads); each listener keeps the UI access rule itself.
// News about the print itself goes through `print_events`.
#pragma once
#include <cstdint>

struct board_events_t {
    // Boxes: the main board stopped answering; a strain sensor is not connected (with Stop
    // Printing while a print runs); the pressure limit was passed; a motor fault.
    void (*mcu_error_box)() = [] {};
    void (*pressure_sensor_error_box)(int printing) = [](int) {};
    void (*overpressure_error_msgbox)() = [] {};
    void (*motor_error_box)() = [] {};

    // The heater or air heater changed state (top bar and heater screen).
    void (*update_heater_ui)() = [] {};
    void (*ui_topbar_set_heater_air_state)(int working) = [](int) {};
    // The board's record shows a wear counter's reset (0 film releases, 1 LCD exposure).
    void (*device_record_reset_done)(int which) = [](int) {};
    // Board firmware update progress in percent.
    void (*ui_update_set_progress)(int percent) = [](int) {};

    // Z-axis screen.
    void (*ui_zaxis_set_slider_locked)(bool locked) = [](bool) {};
    void (*ui_zaxis_set_location)(int h, const char *text) = [](int, const char *) {};
    void (*ui_zaxis_set_btn_to_top_disabled)(bool disabled) = [](bool) {};
    void (*ui_zaxis_set_btn_to_bottom_disabled)(bool disabled) = [](bool) {};
    void (*ui_zaxis_set_location_min)(const char *text) = [](const char *) {};
    void (*ui_zaxis_set_slider_range)(int min, int max) = [](int, int) {};
    void (*ui_zaxis_set_offset_label)(const char *text) = [](const char *) {};
    void (*ui_zaxis_set_btn_27_disabled)(bool disabled) = [](bool) {};
    void (*ui_zaxis_set_location_enabled)(bool enabled) = [](bool) {};
    void (*ui_zaxis_hide_step_6)() = [] {};
    // Deletes the screen's levelling time-out timer (deferred to the UI thread).
    void (*z_axis_timer_stop)() = [] {};
    // Levelling: the manual wizard's detection is done; the automatic check is detecting
    // (`mutex` held) or done (takes `mutex` itself); the check timed out (`mutex` held).
    void (*ui_manual_leveling_detect_done_shade)() = [] {};
    void (*smart_leveling_ui_detecting_start)() = [] {};
    void (*smart_leveling_ui_detected_start)() = [] {};
    void (*z_axis_timeout_warning_show)() = [] {};

    // A self-test answer of the main board (odd `mode` 1 to 13) or of the heater board (mode 7
    // through its own channel), with its payload bytes: the results record marks its items.
    // Called before `self_test_flag` is raised.
    void (*self_test_answer)(int mode, const uint8_t *bytes, int n) = [](int, const uint8_t *,
                                                                         int) {};
};

// Filled by app/ at start-up; read by the machine layer from any thread afterwards.
extern board_events_t board_events;
