// The print hand-off as the start-up's test print uses it, until the file subsystem lands:
// print_start starts the print engine on the UI thread.
#pragma once
#include <atomic>
#include <cstdint>

extern char printFilePath[256];
extern int g_print_type;
extern int timelapse_open;
extern std::atomic<uint32_t> update_flags;

enum : uint32_t { UPDATE_FLAG_IN_PROGRESS = 0x10000 };

void print_start();
// Removes "/mnt/glintpanel.old" left by the last program update.
void update_stale_binary_cleanup();
