// The connection check and its results record, with the factory test file from the stick.
// Owns the self-test record `check_status`.
#pragma once

// Self-test record; only the factory-file network fields so far.
struct connection_check_t {
    char wifi_ssid[64];
    char wifi_psw[64];  // a pass phrase: never logged
};
extern connection_check_t check_status;

// Reads the factory test file from the mounted stick into `check_status`: non-zero when it was
// read, 0 when there is none.
int test_ini_parse();
