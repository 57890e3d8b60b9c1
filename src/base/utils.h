// Small shared helpers of the core: a wall-clock millisecond tick, the temperature unit
// conversion, file-system space figures and the graceful reboot. No state of their own.
#pragma once
#include <cstdint>

// Wall clock in milliseconds (seconds * 1000 + microseconds / 1000), wrapping at 2^32.
uint32_t get_tick_count();

// 32 + celsius * 1.8, truncated toward zero (20 -> 68, -17 -> 1); clamped to the int range.
int CtoF(int celsius);

// Figures in bytes of the file system holding `mnt_path` (below the device root; "/mnt"
// when nullptr): total, used (blocks not free) and available to unprivileged users. Each
// output may be nullptr. On failure prints "statvfs failed" with perror, sets total and used
// to 0, leaves avail alone and returns -1; else 0.
int storage_read(const char *mnt_path, uint64_t *total, uint64_t *used, uint64_t *avail);

// Reboots the printer through the init system ("reboot"), after copying the logs to flash
// and syncing. When init has not taken over after 15 s, restarts through reboot(2), except
// under a device root, where it logs and returns. Blocks its caller for up to 15 s.
void reboot_graceful(const char *why);
