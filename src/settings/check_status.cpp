// The shared results record and the factory panel's flag.
#include "settings/connection_check.h"

connection_check_t check_status;
std::atomic<uint32_t> factory_test_flag{0};

void check_status_clear_results() {
    status_byte_t *bytes[] = {
        &check_status.version_status,
        &check_status.fan_status,
        &check_status.motor_status,
        &check_status.light_status,
        &check_status.heater_status,
        &check_status.heater_air_left_status,
        &check_status.heater_air_right_status,
        &check_status.vat_temperature_sensor_status,
        &check_status.temperature_sensor_status,
        &check_status.pressure_sensor_status[0],
        &check_status.pressure_sensor_status[1],
        &check_status.pressure_sensor_status[2],
        &check_status.pressure_sensor_status[3],
        &check_status.usb_status,
        &check_status.wifi_status,
        &check_status.LAN_status,
        &check_status.screen_touch_status,
        &check_status.lcd_status,
        &check_status.status_light_status,
        &check_status.camera_status,
        &check_status.camera_show_status,
        &check_status.z_limit_status,
        &check_status.beeper_status,
        &check_status.current,
        &check_status.air_filter,
        &check_status.static_pressure,
        &check_status.full_fan_status,
        &check_status.full_motor_status,
        &check_status.full_light_status,
        &check_status.full_pressure_sensor_status,
    };
    for (status_byte_t *b : bytes) b->store(0);
    for (bool &ok : check_status.heater_ok) ok = false;
}
