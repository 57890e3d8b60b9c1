// The board traffic log: every chunk read from and every frame written to the board line, one
// timestamped hex line each, in "/tmp/logs/mcu.log" (RAM), drained to "/customer/logs/mcu.log"
// every 60 s, at 256 KiB, at shutdown and before a log export; the flash file is rotated to
// ".1" past 4 MiB; the forced exit copies it without a lock. Owns `g_lock` (RAM file, its size,
// drains) and the flusher thread, which the link's start starts and its close stops and joins.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

constexpr int MCU_LOG_RAM_LIMIT = 262144;
constexpr long MCU_LOG_FLASH_LIMIT = 4194304;
constexpr int MCU_LOG_LINE_MAX = 6143;

// Starts the log once per run (called when the receive thread starts); a failed start is tried
// again at the next call.
void mcu_log_start();
// Records bytes read ('R') or a frame sent (anything else). Nothing while the log is off.
void mcu_log_frame(char direction, const uint8_t *bytes, int len);
// Copies the RAM log to flash now.
void mcu_log_flush();
// The same from a signal handler (the forced exit): no lock, no allocation, the paths resolved
// at the start. The RAM file is left as it is.
void mcu_log_flush_crash();
// Formats one log line (stamp, direction, hex bytes, newline) into `out` (MCU_LOG_LINE_MAX + 1
// bytes); returns its length. Bytes are appended while the line is at most 6135 characters.
int mcu_log_format_line(char *out, char direction, const uint8_t *bytes, int len);
// Reads a traffic-log line back and names every frame in it from the command and reply
// tables ("S" lines hold one frame, "R" lines a chunk that may hold several or a part).
std::string mcu_log_describe_line(const std::string &line);
// Stops and joins the flusher, then copies what is pending to flash (the link's close).
void mcu_log_stop();
// Stops the flusher, drops the started state and closes the RAM file (tests: a new device
// root).
void mcu_log_reset();
