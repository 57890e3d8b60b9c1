// Raw serial lines through termios: the board link's port is opened and configured here, so the
// machine code never touches termios. Owns no state.
#pragma once
#include <cstdint>

// Opens `path` (already below the device root) read-write without making it the controlling
// terminal, configures it raw 8N1 at the termios baud constant `baud` (no flow control,
// VMIN 1, VTIME 0), discards pending bytes and makes it non-blocking. Returns the descriptor,
// or -1 with errno set.
int serial_open_raw(const char *path, uint32_t baud);
// Applies the raw 8N1 settings at `baud` to an open descriptor; 0 or -1 with errno set.
int serial_configure(int fd, uint32_t baud);
// Name of a termios baud constant ("B115200"), "UNKNOWN" for others.
const char *serial_baud_name(uint32_t baud);
