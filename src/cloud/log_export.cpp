// The Error Log tile and its two workers: the copy to a new folder on the stick (waits up to
// 10 s for the stick to mount) and the upload to the cloud (the text logs as one archive, the
// core dumps one by one). The click runs on the UI thread; the workers post their boxes.
#include "cloud/log_export.h"

#include <dirent.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>

#include "base/clock.h"
#include "base/dev_path.h"
#include "base/log.h"
#include "base/thread_name.h"
#include "base/worker_threads.h"
#include "cloud/cloud_app.h"
#include "cloud/log_export_files.h"
#include "machine/board/board_traffic_log.h"  // mcu_log_flush
#include "pictures.h"
#include "platform/net_iface.h"
#include "platform/usb_stick.h"
#include "printing/ui_mainpage.h"
#include "ui/lv_i18n.h"
#include "ui/msgbox.h"
#include "ui/topbar.h"
#include "ui/ui_async.h"
#include "ui/ui_record.h"

// Sends the collected logs to two places, each with its own worker and busy flag. A click flushes
// the logs, starts the upload and, if a stick is present, starts the copy as well. start_worker
// takes a flag with one atomic exchange, and the worker gives it back through clear_busy as its
// last step. log_export_wait_idle sleeps on the condition variable that clear_busy signals, so a
// return path that left its flag set would block later runs and make the wait time out.
std::atomic<int> g_usb_export_busy{0};
std::atomic<int> g_log_upload_busy{0};

namespace {
constexpr const char *kVendorDir = "/vendor";  // logical path
constexpr const char *kStickPrefix = "udisk_";
constexpr int kStickTries = 50;
constexpr int kStickGapMs = 200;
// Limit for logical paths, counted with the terminating zero: 127 characters pass, 128 are
// refused.
constexpr size_t kPathMax = 128;

std::mutex s_idle_lock;
std::condition_variable s_idle_cv;

void clear_busy(std::atomic<int> &flag) {
    {
        // The flag changes under the lock the waiter holds while it tests it. Otherwise the change
        // and the notify could fall between the waiter's test and its sleep, and the wake-up would
        // be lost.
        std::lock_guard<std::mutex> lk(s_idle_lock);
        flag = 0;
    }
    s_idle_cv.notify_all();
}

// The first mounted stick folder below /vendor that can be written (logical), or "".
std::string find_stick() {
    std::unique_ptr<DIR, int (*)(DIR *)> d(opendir(dev_path(kVendorDir).c_str()), closedir);
    if (!d) return {};
    while (const dirent *e = readdir(d.get())) {
        // The bare prefix "udisk_" is skipped; at least one more character must follow.
        if (strncmp(e->d_name, kStickPrefix, strlen(kStickPrefix)) != 0 ||
            strlen(e->d_name) <= strlen(kStickPrefix))
            continue;
        std::string logical = std::string(kVendorDir) + "/" + e->d_name;
        if (logical.size() >= kPathMax) continue;
        std::string real = dev_path(logical);
        struct stat st {};
        // lstat does not follow links, so a symbolic link with a matching name is not taken for a
        // stick. A folder that is not writable is passed over and the search goes on.
        if (lstat(real.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
        if (access(real.c_str(), W_OK) == 0) return logical;
    }
    return {};
}

// Waits up to 50 × 200 ms for a writable stick.
std::string usb_mount_dir_wait() {
    for (int i = 0; i < kStickTries; i++) {
        std::string dir = find_stick();
        if (!dir.empty()) {
            // The delay counts the pauses so far: found on the fourth try, i is 3 and the log says
            // 600 ms.
            if (i > 0)
                log_printf_lvl(LOG_LEVEL_INFO, "[ LOG EXPORT ] USB mount ready after %d ms: %s\n",
                               i * kStickGapMs, dir.c_str());
            return dir;
        }
        // No pause after the last try, as nothing would look at the result.
        if (i + 1 < kStickTries) sleep_ms(kStickGapMs);
    }
    log_printf_lvl(LOG_LEVEL_ERROR,
                   "[ LOG EXPORT ] no writable %s/%s* after %d ms (g_usb_dev=[%s])\n", kVendorDir,
                   kStickPrefix, kStickTries * kStickGapMs, usb_dev_name().c_str());
    return {};
}

std::string time_stamp() {
    time_t now = time(nullptr);
    struct tm tm {};
    char text[32];
    // The stamp has 15 characters, 8 for the day, an underscore and 6 for the time. When the clock
    // cannot be converted the folder still gets a usable name.
    if (!localtime_r(&now, &tm) || strftime(text, sizeof text, "%Y%m%d_%H%M%S", &tm) == 0)
        return "unknown";
    return text;
}

// The cloud's answer for the log: upload URLs without their query (the presigned signature).
std::string resp_for_log(const char *resp) {
    std::string out;
    for (const char *p = resp; *p; p++) {
        // Drops everything from the "?" up to the closing quote or the end: "a/b?x=1","c" is
        // logged as "a/b","c". The inner loop stops one character before the quote, so the outer
        // p++ lands on it and it is copied.
        if (*p == '?') {
            while (p[1] && p[1] != '"') p++;
            continue;
        }
        out += *p;
    }
    return out;
}

void box(const char *info_id) {
    ui_async_message_box_single_btn(lv_i18n_get_text("sentence_16"), lv_i18n_get_text(info_id),
                                    lv_i18n_get_text("OK"), nullptr);
}

void fail_box() {
    box("log_export_failed");
}

// The text logs as one archive; the number of them packed, 0 when there are none.
void upload_text_logs(const std::vector<log_export_entry_t> &list) {
    std::vector<log_export_entry_t> texts;
    // Core dumps are left out here; log_upload_thread sends them singly afterwards.
    for (const log_export_entry_t &e : list)
        if (!e.coredump) texts.push_back(e);
    if (texts.empty()) {
        log_printf_lvl(LOG_LEVEL_WARN, "[ LOG UPLOAD ] no text log to package\n");
        return;
    }
    log_export_tmp_t tmp;
    if (!log_export_tmp_make(&tmp)) return;
    int packed = log_export_write_targz(texts, tmp.fd);
    struct stat st {};
    // Besides a positive file count the archive must have at least 64 bytes on disk, so an almost
    // empty file is not uploaded.
    bool ok = packed > 0 && fstat(tmp.fd, &st) == 0 && st.st_size >= 64;
    if (!ok) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ LOG EXPORT ] tar failed (ret=%d): \"%s\"\n", packed,
                       tmp.file.c_str());
        log_export_tmp_remove(&tmp);
        return;
    }
    // The size is rounded up to whole KB: 1025 bytes are shown as 2 KB.
    log_printf_lvl(LOG_LEVEL_INFO, "[ LOG EXPORT ] packed %d files -> %s (%ld KB)\n", packed,
                   tmp.file.c_str(), long((st.st_size + 1023) / 1024));
    char resp[512] = "";
    int ret = drel_ota_upload_log(tmp.file.c_str(), resp, sizeof resp);
    // Removed before the result is looked at, so the temporary file goes after a failed upload
    // too.
    log_export_tmp_remove(&tmp);
    if (ret == 0)
        log_printf_lvl(LOG_LEVEL_INFO, "[ LOG UPLOAD ] text logs (%d file) uploaded, resp=%s\n",
                       packed, resp_for_log(resp).c_str());
    else
        log_printf_lvl(LOG_LEVEL_ERROR, "[ LOG UPLOAD ] text logs upload failed, ret=%d, resp=%s\n",
                       ret, resp_for_log(resp).c_str());
}

bool has_address() {
    char ip[64] = "";
    // WLAN is asked first, then Ethernet, and one usable answer is enough. Text of three
    // characters or fewer does not count as an address. The buffer is emptied in between so that
    // nothing of the WLAN answer is left in it.
    if (get_ip(net_wlan_if(), ip, sizeof ip) == 0 && strlen(ip) > 3) return true;
    ip[0] = '\0';
    return get_ip(net_eth_if(), ip, sizeof ip) == 0 && strlen(ip) > 3;
}

// Starts `fn` as a worker unless its flag is set; false when it was busy or could not start.
bool start_worker(std::atomic<int> &busy, void *(*fn)(void *), const char *busy_line,
                  const char *fail_line) {
    // The exchange tests and takes the flag in one step, so of two callers at the same moment just
    // one sees 0 and starts the worker.
    if (busy.exchange(1) != 0) {
        log_printf_lvl(LOG_LEVEL_WARN, "%s", busy_line);
        return false;
    }
    if (worker_thread_start("log export", fn) != 0) {
        log_printf_lvl(LOG_LEVEL_ERROR, "%s", fail_line);
        // No worker exists to give the flag back, so it is done here; without it later starts
        // would be turned away as busy.
        clear_busy(busy);
        return false;
    }
    return true;
}

void no_stick_box() {
    // Built directly instead of posted, as this is reached from the click handler on the UI
    // thread, and the picture needs the slot number the call returns.
    int slot = message_box_create(lv_i18n_get_text("sentence_16"), lv_i18n_get_text("sentence_119"),
                                  nullptr, lv_i18n_get_text("OK"), nullptr, nullptr, nullptr,
                                  nullptr, nullptr);
    message_box_add_picture(slot, &usb_insert);
}
}  // namespace

void *usb_export_thread(void *) {
    thread_name_set("log-export");
    // The stick is awaited before the logs are collected, so lines written during the wait can
    // still be in the copy.
    std::string stick = usb_mount_dir_wait();
    if (stick.empty()) {
        fail_box();
        clear_busy(g_usb_export_busy);
        return nullptr;
    }
    std::vector<log_export_entry_t> list = log_export_collect();
    if (list.empty()) {
        log_printf_lvl(LOG_LEVEL_WARN, "[ LOG EXPORT ] nothing to export to USB\n");
        fail_box();
        clear_busy(g_usb_export_busy);
        return nullptr;
    }
    std::string dest = stick + "/logs_" + time_stamp();
    // "/logs_" and the 15-character stamp add 21 characters, so a stick path of 106 characters
    // still fits (127) and one of 107 does not.
    if (dest.size() >= kPathMax) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ LOG EXPORT ] usb dest path truncated\n");
        fail_box();
        clear_busy(g_usb_export_busy);
        return nullptr;
    }
    struct stat st {};
    std::string real = dev_path(dest);
    // Starts as if all entries had failed, so a folder that cannot be made ends in the failure box
    // without a separate path.
    int failed = int(list.size());
    // A folder left from the same second is reused. The lstat makes sure the name is a real folder
    // and not a file or a link.
    if ((mkdir(real.c_str(), 0755) == 0 || errno == EEXIST) && lstat(real.c_str(), &st) == 0 &&
        S_ISDIR(st.st_mode))
        failed = log_export_copy_tree(list, dest);
    else
        log_printf_lvl(LOG_LEVEL_ERROR, "[ LOG EXPORT ] cannot make %s: %s\n", dest.c_str(),
                       strerror(errno));
    // Writes the cached data out before the success box appears, since the user may pull the stick
    // as soon as it shows.
    sync();
    // Looks at the folder once more after the sync: if the stick went away meanwhile, a copy that
    // reported no failures is still not announced as done.
    if (failed == 0 && lstat(real.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        log_printf_lvl(LOG_LEVEL_INFO, "[ LOG EXPORT ] done, %d entries -> %s\n", int(list.size()),
                       dest.c_str());
        box("sentence_120");
    } else {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ LOG EXPORT ] export failed (ret=%d): \"%s\"\n", failed,
                       dest.c_str());
        fail_box();
    }
    clear_busy(g_usb_export_busy);
    return nullptr;
}

// The conditions run from cheap to costly, and the logs are collected only when there is an
// address and the printer is bound. The outcome goes to the log without a box. A core dump that
// fails does not hold up the next one.
void *log_upload_thread(void *) {
    thread_name_set("log-upload");
    std::vector<log_export_entry_t> list;
    if (!has_address()) {
        log_printf_lvl(LOG_LEVEL_WARN, "[ LOG UPLOAD ] no network, skip server upload\n");
    } else if (!drel_ota_is_bound()) {
        log_printf_lvl(LOG_LEVEL_WARN, "[ LOG UPLOAD ] mqtt not bound, skip server upload\n");
    } else if ((list = log_export_collect()).empty()) {
        log_printf_lvl(LOG_LEVEL_WARN, "[ LOG UPLOAD ] abort: no file to upload\n");
    } else {
        upload_text_logs(list);
        for (const log_export_entry_t &e : list) {
            if (!e.coredump) continue;
            char resp[512] = "";
            int ret = drel_ota_upload_log(dev_path(e.path).c_str(), resp, sizeof resp);
            if (ret == 0)
                log_printf_lvl(LOG_LEVEL_INFO, "[ LOG UPLOAD ] coredump uploaded: %s\n",
                               e.path.c_str());
            else
                log_printf_lvl(LOG_LEVEL_ERROR,
                               "[ LOG UPLOAD ] coredump upload failed: %s, ret=%d, resp=%s\n",
                               e.path.c_str(), ret, resp_for_log(resp).c_str());
        }
    }
    clear_busy(g_log_upload_busy);
    return nullptr;
}

void ui_log_export_upload_to_server() {
    if (start_worker(g_log_upload_busy, log_upload_thread,
                     "[ LOG UPLOAD ] upload already running, ignore\n",
                     "[ LOG UPLOAD ] failed to start upload thread\n"))
        log_printf_lvl(LOG_LEVEL_INFO, "[ LOG UPLOAD ] background upload started\n");
}

void screen_btn_7_event_handler(lv_event_t *e) {
    // The handler is registered for all events, so presses, releases and the like arrive here too.
    if (lv_event_get_code(e) != LV_EVENT_CLICKED) return;
    // Both flushes come before the workers start, so the files they read hold the lines up to this
    // click.
    log_flush_persistent();
    mcu_log_flush();
    // Comes before the stick is checked, so the upload also runs when no stick is inserted.
    ui_log_export_upload_to_server();
    if (!ui_topbar_snapshot().usb_on) {
        log_printf_lvl(LOG_LEVEL_WARN, "[ LOG EXPORT ] clicked but no USB inserted, prompt user\n");
        no_stick_box();
        return;
    }
    // An early look that keeps the "start" line out of the log; the exchange in start_worker is
    // what really decides.
    if (g_usb_export_busy.load() != 0) {
        log_printf_lvl(LOG_LEVEL_WARN, "[ LOG EXPORT ] usb export already running, ignore click\n");
        return;
    }
    log_printf_lvl(LOG_LEVEL_INFO, "[ LOG EXPORT ] start (g_usb_dev=[%s])\n",
                   usb_dev_name().c_str());
    start_worker(g_usb_export_busy, usb_export_thread,
                 "[ LOG EXPORT ] usb export already running, ignore click\n",
                 "[ LOG EXPORT ] failed to start usb copy thread\n");
}

void ui_log_export_register() {
    // Needs the main page's tile to exist, else nothing is registered. LVGL does not merge equal
    // callbacks: a second call for the same tile would run the handler twice per click.
    if (g_ui_mainpage.screen_btn_7)
        lv_obj_add_event_cb(g_ui_mainpage.screen_btn_7, screen_btn_7_event_handler, LV_EVENT_ALL,
                            nullptr);
}

bool log_export_wait_idle(unsigned timeout_ms) {
    std::unique_lock<std::mutex> lk(s_idle_lock);
    // The test runs before the first sleep and once more at the timeout, so 0 ms just asks for the
    // current state. True means both flags were clear at that moment; it does not keep a new
    // worker from starting afterwards.
    return s_idle_cv.wait_for(lk, std::chrono::milliseconds(timeout_ms), [] {
        return g_usb_export_busy.load() == 0 && g_log_upload_busy.load() == 0;
    });
}
