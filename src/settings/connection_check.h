// The connection check and its results record, with the factory test file from the stick.
// Owns the self-test record `check_status`.
#pragma once
#include <cstdint>

// Self-test record; only the factory-file network fields and the Z motor's result so far.
struct connection_check_t {
    char wifi_ssid[64];
    char wifi_psw[64];     // a pass phrase: never logged
    uint8_t motor_status;  // result bits of the motor check; 2: the Z motor failed
};
extern connection_check_t check_status;

// Reads the factory test file from the mounted stick into `check_status`: non-zero when it was
// read, 0 when there is none.
int test_ini_parse();
