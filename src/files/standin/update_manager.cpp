// Stand-in: no installer runs; only the clean-up after a program update is done.
#include "files/update_manager.h"

#include <filesystem>
#include <string>

#include "base/dev_path.h"
#include "base/log.h"

void update_stale_binary_cleanup() {
    std::error_code ec;
    std::string old = dev_path("/mnt/glintpanel.old");
    if (std::filesystem::remove(old, ec))
        log_printf_lvl(LOG_LEVEL_INFO, "[ update ] removed %s\n", old.c_str());
    else if (ec)
        log_printf_lvl(LOG_LEVEL_WARN, "[ update ] remove %s failed: %s\n", old.c_str(),
                       ec.message().c_str());
}
