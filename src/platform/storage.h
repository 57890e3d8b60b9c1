// Space figures of the printer's storage.
#pragma once
#include <cstdint>

// Figures in bytes of the file system holding `mnt_path` (below the device root; "/mnt"
// when nullptr): total, used (blocks not free) and available to unprivileged users. Each
// output may be nullptr. On failure prints "statvfs failed" with perror, sets total and used
// to 0, leaves avail alone and returns -1; else 0.
int storage_read(const char *mnt_path, uint64_t *total, uint64_t *used, uint64_t *avail);
