// The reset of a wear counter of the main board's record (0 film releases, 1 LCD exposure): the
// program takes the reset at once, whatever the board does, and keeps it until a record read
// from the board shows it done; a board that hung or fell silent meanwhile is told again once
// it is heard. Any thread; owns its own lock.
#pragma once
#include <cstdint>

// Zeroes counter `which` in the program's copy of the record, sends the reset and keeps it
// until the board's record shows it.
void device_record_reset_request(int which);
// A record the board sent (receive thread): a counter whose reset is still awaited reads zero,
// and its reset is sent again; one the board has zeroed is no longer awaited, and
// `board_events.device_record_reset_done` is told. Returns the counters found zeroed (bit 0
// film, bit 1 LCD).
unsigned device_record_reset_check(uint32_t *releases, uint32_t *exposure_s);
// The main board is heard again after a silence (receive thread): the resets still awaited are
// sent again and the record read.
void device_record_reset_board_back();
// Forgets every awaited reset (tests).
void device_record_reset_clear();
