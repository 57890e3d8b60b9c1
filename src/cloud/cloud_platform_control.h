// The cloud's platform controls: a relative Z move, homing and a stop, each only while the
// printer is idle, and a move only within the travel the Z-axis screen offers.
#pragma once
#include "cloud/ota/ota.h"

// The longest relative move the cloud may ask for, in mm: the Z-axis screen's whole travel.
// No current height is kept (the board reports one only when asked), so a move that fits the
// travel is taken and the board's own end stops bound it.
int cloud_platform_travel_mm();

// Each returns the control answer: OTA_ACK_DONE once the board command went out, OTA_ACK_BUSY
// while the cloud state is not idle, OTA_ACK_UNSUPPORTED for a move longer than the travel or
// a command that could not be sent.
int cloud_platform_move(const ota_platform_move_params_t *params);
int cloud_platform_home();
int cloud_platform_stop();
