#include "files/print_handoff_standin.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "base/log.h"
#include "machine/print/print_job.h"  // Print_start_event
#include "base/dev_path.h"

char printFilePath[256];
int g_print_type;
int timelapse_open;
std::atomic<uint32_t> update_flags{0};

// The printing screen is not built yet: its loaded event would call Print_start_event on the
// UI thread, so the hand-off calls it here directly (callers run on the UI thread).
void print_start() {
    log_printf_lvl(LOG_LEVEL_INFO, "[ print ] start %s (source %d)\n", printFilePath, g_print_type);
    Print_start_event();
}

void update_stale_binary_cleanup() {
    std::error_code ec;
    std::string old = dev_path("/mnt/glintpanel.old");
    if (std::filesystem::remove(old, ec))
        log_printf_lvl(LOG_LEVEL_INFO, "[ update ] removed %s\n", old.c_str());
    else if (ec)
        log_printf_lvl(LOG_LEVEL_WARN, "[ update ] remove %s failed: %s\n", old.c_str(),
                       ec.message().c_str());
}
