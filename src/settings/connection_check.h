// The connection check (the user's five-item self-test overlay) and the record of self-test and
// factory-test results, limits and expected versions `check_status` that the board's answers,
// the factory panel, the LAN status and the network supervision share.
#pragma once
#include <atomic>
#include <cstdint>

#include "lvgl.h"

// One result byte: bit 0 testing, bit 1 NG, bit 2 OK, bit 3 shown (its icon has been drawn).
// Atomic: the serial receive thread adds OK/NG bits while the UI timers read and mark them.
using status_byte_t = std::atomic<int8_t>;
enum : int8_t {
    STATUS_TESTING = 1 << 0,
    STATUS_NG = 1 << 1,
    STATUS_OK = 1 << 2,
    STATUS_SHOWN = 1 << 3,
};
inline void status_mark_testing(status_byte_t &b) {
    b.store(STATUS_TESTING);
}
inline void status_set_ok(status_byte_t &b) {
    int8_t v = b.load();
    while (!b.compare_exchange_weak(v, int8_t((v & ~(STATUS_TESTING | STATUS_NG)) | STATUS_OK))) {
    }
}
inline void status_set_ng(status_byte_t &b) {
    int8_t v = b.load();
    while (!b.compare_exchange_weak(v, int8_t((v & ~(STATUS_TESTING | STATUS_OK)) | STATUS_NG))) {
    }
}
inline void status_set_shown(status_byte_t &b, bool ok) {
    b.store(int8_t((ok ? STATUS_OK : STATUS_NG) | STATUS_SHOWN));
}
inline bool status_has(const status_byte_t &b, int8_t bit) {
    return (b.load() & bit) != 0;
}

struct connection_check_t {
    status_byte_t version_status;
    status_byte_t fan_status;
    status_byte_t motor_status;
    status_byte_t light_status;
    status_byte_t heater_status;
    status_byte_t heater_air_left_status;
    status_byte_t heater_air_right_status;
    status_byte_t vat_temperature_sensor_status;
    status_byte_t temperature_sensor_status;
    status_byte_t pressure_sensor_status[4];
    status_byte_t usb_status;
    status_byte_t wifi_status;
    status_byte_t LAN_status;
    status_byte_t screen_touch_status;
    status_byte_t lcd_status;
    status_byte_t status_light_status;
    status_byte_t camera_status;
    status_byte_t camera_show_status;
    status_byte_t z_limit_status;
    status_byte_t beeper_status;
    status_byte_t current;
    status_byte_t air_filter;
    status_byte_t static_pressure;
    status_byte_t full_fan_status;
    status_byte_t full_motor_status;
    status_byte_t full_light_status;
    status_byte_t full_pressure_sensor_status;

    char lvgl_version[32];
    char mcu_version[32];
    char fpga_version[32];
    char heater_version[32];
    int signal_threshold;
    int vat_threshold_up, vat_threshold_down;
    int heat_work_temp;
    int temperature_up_threshold, temperature_down_threshold;
    int pressure_threshold;
    int exposure_time;
    bool heater_ok[3];  // vat, right air, left air
    char wifi_ssid[64];
    char wifi_psw[64];  // a pass phrase: never logged
};
extern connection_check_t check_status;

// Adds the OK or NG bits a board's self-test answer carries (`mode` the answer's odd mode, 7 the
// heater board's) to the record. Serial receive thread; only ever adds bits.
void check_status_mark_self_test(int mode, const uint8_t *bytes, int n);

// Clears all 30 result bytes and the three `heater_ok` flags.
void check_status_clear_results();

// The factory panel's mode and run bits (defined with `check_status`): bits 0-1 mode (1 PCBA,
// 2 Full), 2 last item reached, 3 manual, 4 ini loaded, 29 panel closing, 30 running,
// 31 stopped by the operator.
extern std::atomic<uint32_t> factory_test_flag;
enum : uint32_t {
    FACTORY_MODE_MASK = 0x3,
    FACTORY_MODE_PCBA = 1,
    FACTORY_MODE_FULL = 2,
    FACTORY_LAST_ITEM = 1u << 2,
    FACTORY_MANUAL = 1u << 3,
    FACTORY_INI_LOADED = 1u << 4,
    FACTORY_CLOSING = 1u << 29,
    FACTORY_RUNNING = 1u << 30,
    FACTORY_STOPPED = 1u << 31,
};

// Reads the factory ini of the mounted stick into `check_status`: 1 when it was found and read,
// 0 when it cannot be opened. Runs on the supervision thread each time a stick is detected.
int test_ini_parse();

// The connection-check overlay on the hardware-testing screen.
struct self_test_btn_target {
    lv_obj_t *btn_target;
    lv_obj_t *btn_target_label;
    lv_obj_t *btn_target_img;
};
struct self_test_ui {
    lv_obj_t *cont_main;
    lv_obj_t *cont_orange_block;
    lv_obj_t *label_title;
    lv_obj_t *btn_start;
    lv_obj_t *btn_start_label;
    lv_obj_t *btn_target_cont;
    self_test_btn_target btn_target[5];
};
extern self_test_ui self_ui;

void self_test_ui_creat(lv_obj_t *parent);
// The check's report box: "Completed" when `failed` is empty, else the error box listing the
// items that failed (" Fan / Motor"). It belongs to the check; it is as high as its parts take.
void connection_check_report_open(const char *failed);
// Only while no run is active (the back button is locked during a run).
void self_test_ui_del();
