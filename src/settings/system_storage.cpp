// Format and factory reset (see the header). Folders are emptied entry by entry with
// std::filesystem: a symbolic link is removed itself, never followed.
#include "settings/system_storage.h"

#include <pthread.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <cstring>
#include <vector>

#include "base/dev_path.h"
#include "base/log.h"
#include "base/thread_name.h"
#include "base/worker_threads.h"
#include "core/config.h"
#include "files/history_db.h"
#include "files/file_copy.h"
#include "files/print_handoff.h"
#include "files/upload_queue.h"
#include "machine/board/board_commands.h"
#include "machine/fpga/fpga_link.h"
#include "machine/print/print_status.h"
#include "network/sdcp/sdcp_link.h"
#include "platform/reboot.h"

namespace fs = std::filesystem;

namespace {
constexpr const char *kHistoryDb = "/mnt/file_history.db";  // logical path
// SQLite's companions of the database, which must go with it.
constexpr const char *kHistorySuffixes[] = {"", "-journal", "-wal", "-shm"};

// Removes every entry of the folder `logical`; a missing folder has nothing to remove.
int empty_folder(const char *logical) {
    fs::path dir = dev_path(logical);
    std::error_code ec;
    fs::file_status st = fs::symlink_status(dir, ec);
    if (ec || st.type() == fs::file_type::not_found) return 0;
    if (st.type() != fs::file_type::directory) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ storage ] %s is no folder, left alone\n", logical);
        return 1;
    }
    std::vector<fs::path> entries;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        entries.push_back(it->path());
    int failed = 0;
    if (ec) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ storage ] listing %s failed: %s\n", logical,
                       ec.message().c_str());
        ++failed;
    }
    for (const fs::path &p : entries) {
        std::error_code rc;
        fs::remove_all(p, rc);
        if (rc) {
            log_printf_lvl(LOG_LEVEL_ERROR, "[ storage ] removing %s/%s failed: %s\n", logical,
                           p.filename().c_str(), rc.message().c_str());
            ++failed;
        }
    }
    log_printf_lvl(LOG_LEVEL_INFO, "[ storage ] %s emptied (%zu entries, %d failed)\n", logical,
                   entries.size(), failed);
    return failed;
}

int remove_file(const std::string &logical) {
    std::error_code ec;
    fs::remove(dev_path(logical), ec);  // a missing file is no failure
    if (!ec) return 0;
    log_printf_lvl(LOG_LEVEL_ERROR, "[ storage ] removing %s failed: %s\n", logical.c_str(),
                   ec.message().c_str());
    return 1;
}

// The database is opened per operation only, and no print runs now, so no connection holds it.
int renew_history() {
    int failed = 0;
    for (const char *suffix : kHistorySuffixes)
        failed += remove_file(std::string(kHistoryDb) + suffix);
    if (init_sq_hisory() != 0) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ storage ] the history database could not be made\n");
        ++failed;
    }
    return failed;
}
}  // namespace

const char *storage_work_running() {
    int status = G_EnumZVQDLPPrintPrintStatus.load();
    if (status != IDLE && status != COMPLETE) return "a print is under way";
    if (g_active_uploads.load() > 0) return "a slicer upload is open";
    if (copy_active_index.load() >= 0) return "a USB copy runs";
    if (upload_file_done.load() == 1) return "a video upload runs";
    return nullptr;
}

int format_local_storage() {
    log_printf_lvl(LOG_LEVEL_INFO, "[ storage ] format the local storage\n");
    int failed = empty_folder("/mnt/path");  // logical path
    failed += renew_history();
    failed += empty_folder("/mnt/capture");    // logical path
    failed += empty_folder("/mnt/printpath");  // logical path
    failed += empty_folder("/mnt/vxm_ota");    // logical path
    sync();
    return failed;
}

int factory_reset_apply(bool keep_offset) {
    AllocationStructure saved;
    pthread_mutex_lock(&Configuration_mutex);
    saved = Config;
    pthread_mutex_unlock(&Configuration_mutex);
    DefaultConfiguration();
    pthread_mutex_lock(&Configuration_mutex);
    Config.PWM_value = saved.PWM_value;  // the light intensity survives the reset
    pthread_mutex_unlock(&Configuration_mutex);
    if (Configuration_write() != 0) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[factory reset] 建立 %s 失敗\n",
                       "/customer/config.txt");  // logical path, for the log
        pthread_mutex_lock(&Configuration_mutex);
        Config = saved;
        pthread_mutex_unlock(&Configuration_mutex);
        return -1;
    }
    if (!keep_offset) {
        log_printf_lvl(LOG_LEVEL_INFO, "[factory reset] Z offset and levelling dropped\n");
        SetZero(2, 2, 2);
    }
    log_printf_lvl(LOG_LEVEL_INFO, "[factory reset] removing local files\n");
    int failed = empty_folder("/mnt/path");  // logical path
    failed += renew_history();
    failed += remove_file("/customer/Configuration.txt");  // logical path
    sync();
    return failed;
}

void factory_reset_reboot() {
    backlight_control(0);
    auto reboot = [](void *) -> void * {
        reboot_graceful("恢复原厂设定");
        return nullptr;
    };
    if (int rc = worker_thread_start("factory reset reboot", reboot); rc != 0)
        log_printf_lvl(LOG_LEVEL_ERROR, "[factory reset] reboot worker not started: %s\n",
                       strerror(rc));
}
