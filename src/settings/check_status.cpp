// The shared results record and the factory panel's flag.
#include "settings/connection_check.h"

// Holds the single record of test results and turns the raw bytes of a board's answer into OK or
// NG bits in it. Verdicts are ORed in, so they pile up until a byte is stored afresh: an item that
// fails and later passes carries both bits. A new test therefore needs its bytes cleared or
// re-marked first.
connection_check_t check_status;
std::atomic<uint32_t> factory_test_flag{0};

void check_status_clear_results() {
    // A status byte missing from this table would keep its old bits through a clear. Limits,
    // versions and Wi-Fi fields are left alone.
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
    // Each store is atomic but the sweep is not, so an answer arriving meanwhile can leave its bit
    // in a byte already zeroed.
    for (status_byte_t *b : bytes) b->store(0);
    for (bool &ok : check_status.heater_ok) ok = false;
}

namespace {
void mark(status_byte_t &b, bool ok) {
    if (ok)
        b.fetch_or(STATUS_OK);
    else
        b.fetch_or(STATUS_NG);
}
}  // namespace

void check_status_mark_self_test(int mode, const uint8_t *bytes, int n) {
    // A short answer reads as zeros, which counts as a failure wherever mark() is used.
    auto at = [&](int i) { return i < n ? bytes[i] : uint8_t(0); };
    connection_check_t &c = check_status;
    switch (mode) {
        case 1:
            // Both fans must answer: bytes {1, 1, 0} give light OK but fan NG.
            mark(c.fan_status, at(1) != 0 && at(2) != 0);
            mark(c.light_status, at(0) != 0);
            break;
        case 3:
            mark(c.motor_status, at(0) != 0);
            break;
        case 5:
            mark(c.lcd_status, at(0) != 0);
            break;
        case 7:
            // A late answer after its item ended must not mark a record nobody waits on.
            if (status_has(c.heater_status, STATUS_TESTING))
                mark(c.heater_status, (at(0) & at(1) & at(2)) != 0);
            break;
        case 11:
            mark(c.z_limit_status, at(0) != 0);
            mark(c.full_motor_status, at(0) != 0);
            break;
        case 13: {
            // The board reports the sensors in another order than the record keeps them.
            static const int kEntry[4] = {0, 2, 3, 1};
            // A zero byte adds no NG here, the entry just stays without OK: {1, 1, 0, 1} marks
            // entries 0, 2 and 1 and leaves 3 untouched.
            for (int i = 0; i < 4; ++i)
                if (at(i) != 0) c.pressure_sensor_status[kEntry[i]].fetch_or(STATUS_OK);
            break;
        }
        default:
            break;
    }
}
