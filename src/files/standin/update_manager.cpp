// Stand-in: no installer runs; only the clean-up after a program update is done.
#include "files/update_manager.h"

#include <filesystem>
#include <string>

#include "base/dev_path.h"
#include "base/log.h"
#include "platform/usb_stick.h"

// Works out the folder an update is read from and removes the old program file; the update run and
// its threads end without work.
std::atomic<bool> s_update_running{false};

std::string update_folder(int type) {
    if (type == UPDATE_TYPE_OTA) return std::string(UPDATE_OTA_BASE) + "/" + UPDATE_FOLDER_NAME;
    std::string root = usb_stick_root();
    // With no stick the empty root is returned as it is; appending the folder name would turn it
    // into a path under "/".
    return root.empty() ? root : root + "/" + UPDATE_FOLDER_NAME;
}

void firmware_update(int type) {
    log_printf_lvl(LOG_LEVEL_WARN, "[ update ] update run not built yet (type=%d)\n", type);
}

void update_stale_binary_cleanup() {
    std::error_code ec;
    std::string old = dev_path("/mnt/glintpanel.old");
    // remove gives false with `ec` clear when the file does not exist, so that case logs nothing.
    if (std::filesystem::remove(old, ec))
        log_printf_lvl(LOG_LEVEL_INFO, "[ update ] removed %s\n", old.c_str());
    else if (ec)
        log_printf_lvl(LOG_LEVEL_WARN, "[ update ] remove %s failed: %s\n", old.c_str(),
                       ec.message().c_str());
}

void update_staging_cleanup(int) {}

void *update_manager_thread(void *) {
    return nullptr;
}

void *lvgl_cp_thread(void *) {
    return nullptr;
}

void *file_stream_update_thread(void *) {
    return nullptr;
}

void file_stream_update(const char *) {}
