#include "files/print_handoff_standin.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "core/log.h"
#include "platform/dev_path.h"

char printFilePath[256];
int g_print_type;
int timelapse_open;
std::atomic<uint32_t> update_flags{0};

void print_start() {
    log_printf_lvl(LOG_LEVEL_WARN, "[ print ] print engine not built yet, %s not printed\n", printFilePath);
}

void update_stale_binary_cleanup() {
    std::error_code ec;
    std::string old = dev_path("/mnt/glintpanel.old");
    if (std::filesystem::remove(old, ec))
        log_printf_lvl(LOG_LEVEL_INFO, "[ update ] removed %s\n", old.c_str());
    else if (ec)
        log_printf_lvl(LOG_LEVEL_WARN, "[ update ] remove %s failed: %s\n", old.c_str(), ec.message().c_str());
}
