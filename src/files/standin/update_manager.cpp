// Stand-in: no installer runs and no mask is written; only the clean-up after a program
// update is done.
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

void send_fpga_1m(const char *path) {
    log_printf_lvl(LOG_LEVEL_WARN, "[ update ] mask update of %s not written: no installer yet\n",
                   path);
    fpga_mask_update_done();
}
