// Dispatch of complete board frames by channel, group and sub-command: the link-level
// exchanges (announcement, initialisation, versions, loader replies, heartbeat) and the reply
// table that names each handler, the payload it needs and where the answer goes. Runs on the
// receive thread only.
#pragma once
#include <cstdint>

#include "machine/board/board_frames.h"

// One complete main-board (channel 0) or heater-board (channel 1) frame at `offset`.
void Parsing_mcu(const BYTE *buffer, int offset);
void Parsing_heater(const BYTE *buffer, int offset);
// Name of the reply handled for a board frame, null when none.
const char *board_reply_name(uint8_t channel, uint8_t group, uint8_t sub);
