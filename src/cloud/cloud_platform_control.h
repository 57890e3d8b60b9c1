// The cloud's platform controls: a relative Z move, homing and a stop, each only while the
// printer is idle, and a move only within the travel the Z-axis screen offers.
#pragma once
#include "cloud/ota/ota.h"

// The Z-axis screen's travel in mm: platform heights from 0 to this.
int cloud_platform_travel_mm();

// Whether a relative move of `displacement` mm stays within the travel. Once the axis is homed
// the board reports the height after every move, so the move must end within the travel from
// there; before homing the height is unknown and only a move longer than the whole travel is
// refused (the board's end stops bound the rest).
bool cloud_platform_move_fits(int displacement);

// Each returns the control answer: OTA_ACK_DONE once the board command went out, OTA_ACK_BUSY
// while the cloud state is not idle or (move, home) another holds the printer,
// OTA_ACK_BEYOND_TRAVEL for a move that leaves the travel, OTA_ACK_NOT_SENT for a command that
// could not be sent. A move or homing holds the printer (HW_REMOTE_MOVE) until its end report,
// bounded.
int cloud_platform_move(const ota_platform_move_params_t *params);
int cloud_platform_home();
int cloud_platform_stop();
