// Update run: component choice, installer threads, the manager's wait, and the two ends.
#include "files/update_manager.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "base/clock.h"
#include "base/dev_path.h"
#include "base/log.h"
#include "base/regular_file.h"
#include "base/thread_name.h"
#include "base/worker_threads.h"
#include "base/utils.h"
#include "cloud/camera/camera.h"
#include "cloud/firmware_download.h"
#include "core/firmware_version.h"
#include "core/ui_thread.h"
#include "files/fpga_flash_update.h"
#include "files/update_bundle.h"
#include "files/update_manifest.h"
#include "files/update_screen.h"
#include "machine/board/board_commands.h"
#include "machine/board/board_replies.h"
#include "machine/board/board_update.h"
#include "machine/fpga/fpga_link.h"
#include "machine/print/hardware_owner.h"
#include "platform/reboot.h"
#include "platform/w25q.h"
#include "platform/usb_stick.h"
#include "printing/ui_printing.h"
#include "ui/beeper.h"
#include "ui/hardware_busy.h"
#include "ui/lv_i18n.h"
#include "ui/msgbox.h"
#include "ui/sidebar.h"
#include "ui/topbar.h"

namespace fs = std::filesystem;

// Held for the length of one run: firmware_update takes it, and every way out of a run gives it
// back as its last step or just before a notice.
std::atomic<bool> s_update_running{false};
// Raised by wait_installers and lowered when the next run begins. The program copy looks at it
// before each chunk, the bundle install between records.
std::atomic<bool> update_abort{false};
std::atomic<int> update_watchdog_min{30};
std::string (*update_manifest_lookup)(const char *key) = usb_manifest_get_version;
// A flash writer is left to finish: a write stopped halfway would leave no usable bitstream.
bool (*update_flash_writer_busy)() = [] { return *w25q_holder() != '\0'; };
// Called with the step number before each step of update_program_swap; a result other than zero is
// taken as the errno of that step, which is then not carried out.
int (*update_swap_fault)(int step) = nullptr;

namespace {

// Tries for the program copy, a second apart; a missing source ends them at once.
constexpr int kCopyAttempts = 6;
constexpr size_t kCopyChunk = 64 * 1024;
constexpr int kPresetUpdating = 225;
constexpr int kPresetDone = 2;

// Installers of the manager itself, set before their thread starts, cleared when it ends.
std::atomic<bool> s_cp_running{false};
std::atomic<bool> s_bundle_running{false};
std::atomic<bool> s_fpga_running{false};

// Lives on the installer thread's stack, so the flag falls on every return, early ones included.
// wait_installers relies on that to see the thread leave.
struct RunningMark {
    std::atomic<bool> &flag;
    ~RunningMark() { flag = false; }
};

// One row per installable file: its name in the update folder, the request bit it sets, and the
// log lines for found and absent. absent_level lets a missing main program be logged louder than
// the others.
struct Component {
    const char *file;
    uint32_t request;
    const char *key;  // manifest key, nullptr: installed whenever present
    const char *need;
    const char *absent;
    int absent_level;
};

// The order in which a run looks for its components.
const Component kComponents[] = {
    {UPDATE_FILE_MCU, UPDATE_REQ_MCU, "mcu", "[ update ] MCU need update\n",
     "[ update ] no MCU firmware on usb", LOG_LEVEL_DEBUG},
    {UPDATE_FILE_HEATER, UPDATE_REQ_HEATER, "heater", "[ update ] heater need update\n",
     "[ update ] no heater firmware on usb", LOG_LEVEL_DEBUG},
    {UPDATE_FILE_FPGA, UPDATE_REQ_FPGA, "fpga", "[ update ] FPGA need update\n",
     "[ update ] no FPGA firmware on usb", LOG_LEVEL_DEBUG},
    {UPDATE_FILE_FPGA_MASK, UPDATE_REQ_FPGA_MASK, nullptr, "[ update ] FPGA mask need update\n",
     "[ update ] no FPGA mask firmware on usb", LOG_LEVEL_DEBUG},
    {UPDATE_FILE_LVGL, UPDATE_REQ_LVGL, "lvgl", "[ update ] Main execute need update\n",
     "[ update ] main execute not detected on usb", LOG_LEVEL_WARN},
    {UPDATE_FILE_BUNDLE, UPDATE_REQ_FILE, nullptr, "[ update ] File need update\n",
     "[ update ] no file data firmware on usb", LOG_LEVEL_DEBUG},
};

// The running version of a component (a copy: the board thread writes the texts).
std::string running_version(const char *key) {
    // An empty result means the version is not known yet or the key has none; usb_wants then
    // installs without comparing.
    if (!strcmp(key, "mcu")) return mcu_version.get();
    if (!strcmp(key, "heater")) return heater_version.get();
    if (!strcmp(key, "fpga")) return fpga_version.get();
    if (!strcmp(key, "lvgl"))
        return std::string(lvgl_version, strnlen(lvgl_version, sizeof lvgl_version));
    return {};
}

// Whether a present component is installed in a USB run; counts skipped ones.
bool usb_wants(const Component &c, int *skipped) {
    // Every doubt is settled in favour of installing: no key, no manifest entry, or a running
    // version not yet read.
    if (!c.key) return true;
    std::string manifest = update_manifest_lookup(c.key);
    if (manifest.empty()) return true;
    std::string running = running_version(c.key);
    if (running.empty()) {
        log_printf_lvl(LOG_LEVEL_WARN,
                       "[ update ] %s: 目前版本还没读到, 不做版本比较, 照刷 (manifest=%s)\n", c.key,
                       manifest.c_str());
        return true;
    }
    // Compares the texts for equality and not which is newer, so a stick with an older version is
    // installed too, and "1.2" differs from "1.2.0".
    if (running == manifest) {
        log_printf_lvl(LOG_LEVEL_INFO, "[ update ] %s: 版本相同 (%s), 跳过不刷\n", c.key,
                       manifest.c_str());
        ++*skipped;
        return false;
    }
    return true;
}

// One-button notice; UI thread or `mutex` held.
void notice_box(const char *phrase, lv_event_cb_t on_ok) {
    message_box_create(lv_i18n_get_text("Notice"), lv_i18n_get_text(phrase), nullptr,
                       lv_i18n_get_text("OK"), nullptr, on_ok, nullptr, nullptr, nullptr);
}

// Runs `fn` with `mutex` held (it is recursive, so a holder may call this too); `ui_up` says
// whether the toolkit may be touched.
template <class Fn>
void with_ui_lock(Fn &&fn) {
    pthread_mutex_lock(&mutex);
    // fn runs even when the toolkit is gone, because error_end and reboot_returned clear
    // update_flags inside it before they look at ui_up.
    fn(!ui_is_down());
    ui_unlock();
}

// Starts a worker; false with the reason in errno.
bool start_worker(const char *name, void *(*fn)(void *), void *arg) {
    // The starter returns its error number; copying it to errno lets the callers print it with
    // strerror like any other failure.
    int rc = worker_thread_start(name, fn, arg);
    errno = rc;
    return rc == 0;
}

// Wraps the FPGA installer so that its mark falls when it returns. firmware_update raises the mark
// before it starts this thread.
void *fpga_installer(void *arg) {
    thread_name_set("fpga-install");
    RunningMark mark{s_fpga_running};
    return FPGA_Update_pthread(arg);
}

// Starts an installer of the manager; false (with the error mark) when it was needed and did
// not start.
void start_installer(void *(*fn)(void *), std::atomic<bool> &running, uint32_t request,
                     const char *what) {
    // Raised before the thread exists; set inside it, wait_installers could miss a thread that was
    // created but had not run yet. If the start fails, no RunningMark will ever lower it, so that
    // is done here.
    running = true;
    if (start_worker(what, fn, nullptr)) return;
    running = false;
    log_printf_lvl(LOG_LEVEL_ERROR, "[ update ] 无法启动 %s 线程: %s\n", what, strerror(errno));
    // The manager starts both of its installers in every run, chosen or not, so a failed start
    // matters only if the component was requested.
    if (update_flags.load() & request) update_flags.fetch_or(UPDATE_FLAG_ERROR);
}

// Each request bit must match its done bit. With only MCU and file requested, the other four pairs
// are 0 and 0 and already agree, so the run is complete once those two are done. A done bit nobody
// asked for also counts as unfinished.
bool pairs_done(uint32_t f) {
    const uint32_t pairs[][2] = {{UPDATE_REQ_MCU, UPDATE_DONE_MCU},
                                 {UPDATE_REQ_HEATER, UPDATE_DONE_HEATER},
                                 {UPDATE_REQ_LVGL, UPDATE_DONE_LVGL},
                                 {UPDATE_REQ_FPGA, UPDATE_DONE_FPGA},
                                 {UPDATE_REQ_FPGA_MASK, UPDATE_DONE_FPGA_MASK},
                                 {UPDATE_REQ_FILE, UPDATE_DONE_FILE}};
    // The two bits of a pair sit at different positions, so they are turned into bool before they
    // are compared.
    for (const auto &p : pairs)
        if (bool(f & p[0]) != bool(f & p[1])) return false;
    return true;
}

void log_progress(uint32_t f) {
    auto line = [f](const char *what, uint32_t req, uint32_t done) {
        log_printf_lvl(LOG_LEVEL_DEBUG, "[ update ] %-10s update: %d, done: %d\n", what,
                       int(bool(f & req)), int(bool(f & done)));
    };
    line("LVGL", UPDATE_REQ_LVGL, UPDATE_DONE_LVGL);
    line("Heater", UPDATE_REQ_HEATER, UPDATE_DONE_HEATER);
    line("MCU", UPDATE_REQ_MCU, UPDATE_DONE_MCU);
    line("FPGA", UPDATE_REQ_FPGA, UPDATE_DONE_FPGA);
    line("FPGA(MASK)", UPDATE_REQ_FPGA_MASK, UPDATE_DONE_FPGA_MASK);
    line("File", UPDATE_REQ_FILE, UPDATE_DONE_FILE);
}

// Stops every started installer and waits, bounded, until all have left: none may still set
// bits or touch the flash once the flags are cleared for the next run.
void wait_installers() {
    // Reaches the program copy and the bundle install. The board thread has a stop flag of its
    // own, and the FPGA thread and flash writer are simply waited for.
    update_abort = true;
    if (board_update_running()) stop_update_mcu_flag = 1;
    uint64_t start = mono_ms();
    for (;;) {
        // All five are read in each round, so the message after a timeout names exactly those that
        // were still busy.
        bool board = board_update_running(), cp = s_cp_running.load(),
             bundle = s_bundle_running.load(), fpga = s_fpga_running.load(),
             flash = update_flash_writer_busy();
        if (!board && !cp && !bundle && !fpga && !flash) break;
        // A hung installer must not hold the printer for good: after the limit the run is ended
        // with it still marked as running.
        if (mono_ms() - start >= UPDATE_INSTALLER_WAIT_MS) {
            log_printf_lvl(LOG_LEVEL_ERROR,
                           "[ update ] 安装线程 %u ms 内没有结束 (board=%d cp=%d file=%d fpga=%d "
                           "flash=%d), 不再等待\n",
                           UPDATE_INSTALLER_WAIT_MS, int(board), int(cp), int(bundle), int(fpga),
                           int(flash));
            break;
        }
        sleep_ms(100);
    }
    // Lowered only once the board thread has gone; one that is still running must go on seeing the
    // stop.
    if (!board_update_running()) stop_update_mcu_flag = 0;
}

// The order matters: the installers are waited for first, so that none still reads or writes what
// is then released and removed, and the running mark falls last, so that no new run starts in the
// middle.
void error_end() {
    update_flags.fetch_or(UPDATE_FLAG_ERROR);
    log_printf_lvl(LOG_LEVEL_ERROR, "[ UPDATE ERROR ] quit\n");
    wait_installers();
    // A failed FPGA update may leave the FPGA unable to show the black image: logged there, and
    // the printer is let go all the same.
    hw_owner_end(HW_UPDATE, {"fpga mask"});
    // Must come before update_flags is cleared: the cleanup reads the source bit there to decide
    // whether the unpacked package goes too.
    update_staging_cleanup(1);
    beep_event(3, 0, 0);
    PresetLights(0);
    with_ui_lock([](bool ui_up) {
        // Cleared before the notice is opened, because a set flag refuses boxes.
        update_flags = 0;
        if (!ui_up) return;
        notice_box("sentence_123", light_set_event);
        ui_update_show_updating_box(false);
        status_bar_show(1);
    });
    s_update_running = false;
}

// The reboot came back (a device root is set, or the system refused): the machine goes on.
void reboot_returned() {
    // Reached when reboot_graceful returns. The hardware is given back in either case, whether the
    // program is stopping or going on.
    hw_owner_end(HW_UPDATE, {"fpga mask"});
    if (G_ThreadExitFlag.load()) {
        // The reboot is under way: the program stops, nothing is shown again.
        s_update_running = false;
        return;
    }
    log_printf_lvl(LOG_LEVEL_ERROR, "[ update ] 重启没有发生, 回到正常使用\n");
    // success_end has switched the backlight off for the reboot; without this the screen would
    // stay dark.
    backlight_control(1);
    with_ui_lock([](bool ui_up) {
        update_flags = 0;
        if (!ui_up) return;
        ui_update_show_updating_box(false);
        status_bar_show(1);
    });
    s_update_running = false;
}

// With no new program, the stage is dropped and the machine rebooted. With one, the swap comes
// first, and its result decides between a reboot and a plain exit of the program.
void success_end() {
    uint32_t f = update_flags.load();
    backlight_control(0);
    PresetLights(kPresetDone);
    with_ui_lock([](bool ui_up) {
        if (ui_up) lv_timer_create(status_light_set_later, 1000, nullptr);
    });
    // Written out before the reboot, so that the log of this run is not lost with it.
    log_flush_persistent();
    camera_emergency_close();
    // The program was not part of this run, so whatever lies at the stage is a leftover and is
    // removed.
    if (!(f & UPDATE_REQ_LVGL)) {
        update_staging_cleanup(1);
        reboot_graceful("周边韧体升级完成");
        reboot_returned();
        return;
    }
    log_printf_lvl(LOG_LEVEL_INFO, "[ update ] LVGL 换版 + 重启 Linux...\n");
    int rc = update_program_swap();
    if (rc == 0) {
        // Called with 0 because the swap has renamed the stage to the program's name, so there is
        // none left to remove.
        update_staging_cleanup(0);
        sync();
        reboot_graceful("LVGL 换版完成");
        reboot_returned();
        return;
    }
    log_printf_lvl(LOG_LEVEL_ERROR, "[ update ] 自行换版失败 (rc=%d), 退出交给看门狗换版\n", rc);
    // After a failed swap nothing is cleaned up: a stage that is still there is kept, the program
    // asks its threads to stop, and the swap is left to the watchdog named in the log line.
    hw_owner_end(HW_UPDATE, {"fpga mask"});
    thread_exit_request();
    s_update_running = false;
}

// One copy of the program to the stage: 0 done, 1 the source is missing, -1 failed (logged).
int copy_program(const std::string &src, bool sole) {
    std::string from = dev_path(src), to = dev_path(UPDATE_PROGRAM_STAGE);
    int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        // Told apart from other errors because trying again does not help against a missing file;
        // lvgl_cp_thread gives up on 1 and repeats on -1.
        if (errno == ENOENT) return 1;
        log_printf_lvl(LOG_LEVEL_ERROR, "[ LVGL ] 开启来源失败 '%s': %s\n", src.c_str(),
                       strerror(errno));
        return -1;
    }
    struct stat st {};
    // Serves the percentage only. If it stays zero no progress is shown, and the copy still runs
    // to the end of the source.
    uint64_t size = fstat(in, &st) == 0 ? uint64_t(st.st_size) : 0;
    // Truncated each time, so a repeated attempt starts from an empty stage and not behind the
    // remains of the last one.
    int out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0755);
    if (out < 0) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ LVGL ] 建立 '%s' 失败: %s\n", UPDATE_PROGRAM_STAGE,
                       strerror(errno));
        close(in);
        return -1;
    }
    char *buf = static_cast<char *>(malloc(kCopyChunk));
    if (!buf) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ LVGL ] 配置复制缓冲失败: %s\n", strerror(errno));
        close(in);
        close(out);
        return -1;
    }
    bool ok = true;
    uint64_t copied = 0;
    int shown = -1;
    for (;;) {
        // Checked once per 64 KiB chunk, so an abort takes effect without waiting for the whole
        // program.
        if (update_abort.load()) {
            log_printf_lvl(LOG_LEVEL_ERROR, "[ LVGL ] 升级已中止, 停止复制\n");
            ok = false;
            break;
        }
        ssize_t n = read(in, buf, kCopyChunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            log_printf_lvl(LOG_LEVEL_ERROR, "[ LVGL ] 读取 '%s' 异常: %s\n", src.c_str(),
                           strerror(errno));
            ok = false;
            break;
        }
        if (n == 0) break;
        size_t put = 0;
        // Continues after a partial write from the first byte not yet written; an interrupted call
        // is repeated, and any other stop shows as put falling short of n.
        while (put < size_t(n)) {
            ssize_t w = write(out, buf + put, size_t(n) - put);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) break;
            put += size_t(w);
        }
        if (put != size_t(n)) {
            log_printf_lvl(LOG_LEVEL_ERROR, "[ LVGL ] 写入 '%s' 失败: %s (要求 %zu, 实写 %zu)\n",
                           UPDATE_PROGRAM_STAGE, strerror(errno), size_t(n), put);
            ok = false;
            break;
        }
        copied += put;
        // The bar is moved only if no board or FPGA component is in the run, so this copy does not
        // write over their progress.
        if (sole && size > 0) {
            // 3 MB of 12 MB give 25. The product is formed in 64 bits, so it does not wrap for
            // large programs, and the bar is set only when the whole percentage changes.
            int pct = int(copied * 100 / size);
            if (pct != shown) ui_update_set_progress(pct);
            shown = pct;
        }
    }
    free(buf);
    close(in);
    // The mode given to open is cut by the umask and ignored for a file that already existed, so
    // it is set again here. The sync makes sure that a copy reported as done has been written out.
    if (ok && (fchmod(out, 0755) != 0 || fsync(out) != 0)) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ LVGL ] 落地 '%s' 失败: %s\n", UPDATE_PROGRAM_STAGE,
                       strerror(errno));
        ok = false;
    }
    close(out);
    if (!ok) {
        // A partial stage is removed, so that it cannot be taken for a whole program.
        unlink(to.c_str());
        return -1;
    }
    return 0;
}

}  // namespace

// Returns the request bits of the components to install. skipped counts those present but left out
// for having the same version, which lets the caller tell "nothing new" from "nothing there".
uint32_t update_pick_components(int type, int *skipped) {
    std::string folder = update_folder(type);
    uint32_t wanted = 0;
    *skipped = 0;
    for (const Component &c : kComponents) {
        std::string path = folder.empty() ? std::string() : folder + "/" + c.file;
        // Opened rather than looked up, so a file that exists but cannot be read counts as absent.
        // Without a folder nothing is opened and the log says "no stick".
        int fd = path.empty() ? -1 : open(dev_path(path).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            log_printf_lvl(c.absent_level, "%s: %s (%s)\n", c.absent, path.c_str(),
                           path.empty() ? "no stick" : strerror(errno));
            continue;
        }
        close(fd);
        // Versions are compared for a stick only; an OTA package is installed with everything
        // found in it.
        if (type == UPDATE_TYPE_USB && !usb_wants(c, skipped)) continue;
        wanted |= c.request;
        log_printf_lvl(LOG_LEVEL_INFO, "%s", c.need);
    }
    return wanted;
}

std::string update_folder(int type) {
    if (type == UPDATE_TYPE_OTA) return std::string(UPDATE_OTA_BASE) + "/" + UPDATE_FOLDER_NAME;
    std::string root = usb_stick_root();
    // Stays empty when there is no stick, so callers can test for it instead of getting a path
    // from the file system's root.
    return root.empty() ? root : root + "/" + UPDATE_FOLDER_NAME;
}

// Claims the run and the hardware, picks the components, then starts the manager before any
// installer. It returns while the work goes on; from then on the manager thread decides how the
// run ends.
void firmware_update(int type) {
    bool idle = false;
    // Test and set in one step, so of two requests arriving together only one gets past.
    if (!s_update_running.compare_exchange_strong(idle, true)) {
        log_printf_lvl(LOG_LEVEL_WARN, "[ update ] 已有一轮升级在进行中, 忽略这次请求 (type=%d)\n",
                       type);
        return;
    }
    // Flashing a board or the FPGA under a print or a screen action ruins it. The busy box opens
    // here, before any flag is set: a set flag refuses boxes.
    if (!ui_hw_take(HW_UPDATE, HW_DRIVES_LIGHT)) {
        log_printf_lvl(LOG_LEVEL_WARN, "[ update ] 不能升级: %s (type=%d)\n",
                       hw_owner_refusal(HW_UPDATE, HW_DRIVES_LIGHT).c_str(), type);
        s_update_running = false;
        return;
    }
    // The previous run may have ended with the abort raised, which would stop the new installers
    // at their first check.
    update_abort = false;
    uint32_t source = UPDATE_SRC_OTA;
    if (type == UPDATE_TYPE_USB) {
        source = UPDATE_SRC_USB;
        std::string dev = usb_dev_name();
        // Has to happen before update_pick_components, which compares the manifest's versions with
        // the running ones.
        if (!dev.empty()) usb_version_manifest_parse(dev.c_str());
    }
    // Set before any thread starts: the program copy and the bundle install take no argument and
    // find their folder from this bit.
    update_flags.fetch_or(source);

    int skipped = 0;
    uint32_t wanted = update_pick_components(type, &skipped);
    if (wanted) update_flags.fetch_or(wanted | UPDATE_FLAG_IN_PROGRESS);
    std::string folder = update_folder(type);
    uint32_t f = update_flags.load();
    // Nothing was picked: the source bit and both claims are undone in reverse order, and no
    // thread has been started.
    if (!(f & UPDATE_FLAG_IN_PROGRESS)) {
        update_flags.fetch_and(~source);
        hw_owner_release(HW_UPDATE);  // nothing was driven
        s_update_running = false;
        // Tells the user whether the files were found but already installed, or whether there was
        // nothing to install at all.
        if (skipped) {
            log_printf_lvl(LOG_LEVEL_INFO,
                           "[ update ] %d 个项目版本相同全部跳过, 没有需要升级的韧体\n", skipped);
            notice_box("sentence_126", nullptr);
        } else {
            notice_box("sentence_125", nullptr);
        }
        return;
    }

    log_printf_lvl(LOG_LEVEL_INFO, " 确认升级!!!\n");
    PresetLights(kPresetUpdating);
    // The manager comes first, so a failure here can be undone without stopping an installer. The
    // type travels as the pointer's value, so no memory has to outlive this call.
    if (!start_worker("update manager", update_manager_thread,
                      reinterpret_cast<void *>(intptr_t(type)))) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ update ] 创建升级管理线程失败: %s —— 本次升级中止\n",
                       strerror(errno));
        update_flags = 0;
        hw_owner_release(HW_UPDATE);  // nothing was driven
        s_update_running = false;
        notice_box("sentence_123", nullptr);
        return;
    }
    drel_ota_hide_system_update_shade();
    ui_update_show_updating_box(true);
    status_bar_show(0);
    // MCU and heater share one board worker, which is started once even if both are requested.
    if (f & (UPDATE_REQ_MCU | UPDATE_REQ_HEATER)) {
        // A stop asked of an earlier run that had already ended must not end this one at once.
        if (!board_update_running()) stop_update_mcu_flag = 0;
        if (board_update_start(type) == 0)
            log_printf_lvl(LOG_LEVEL_INFO, "[ MCU HEATER ] 创建升级线程成功\n");
        else
            log_printf_lvl(LOG_LEVEL_ERROR, "[ MCU HEATER ] 创建升级线程失败: %s\n",
                           strerror(errno));
    }
    if (f & UPDATE_REQ_FPGA) {
        // Raised before the start for the same reason as in start_installer, and lowered below if
        // no thread came to be.
        s_fpga_running = true;
        if (start_worker("fpga update", fpga_installer, reinterpret_cast<void *>(intptr_t(type)))) {
            log_printf_lvl(LOG_LEVEL_INFO, "create thread success\n");
        } else {
            s_fpga_running = false;
            // The manager is already running and finds this mark in its next round, which leads to
            // error_end.
            update_flags.fetch_or(UPDATE_FLAG_ERROR);
            log_printf_lvl(LOG_LEVEL_ERROR, "create thread error\n");
        }
    } else if (f & UPDATE_REQ_FPGA_MASK) {
        // A mask without a bitstream is sent from here with no installer thread. When both are
        // requested, just the installer above is started.
        send_fpga_1m((folder + "/" + UPDATE_FILE_FPGA_MASK).c_str());
    }
}

void *update_manager_thread(void *) {
    thread_name_set("update");
    // Started even if not requested; each thread reads update_flags, returns at once if it has
    // nothing to do, and lowers its mark on the way out.
    start_installer(lvgl_cp_thread, s_cp_running, UPDATE_REQ_LVGL, "program copy");
    start_installer(file_stream_update_thread, s_bundle_running, UPDATE_REQ_FILE, "file bundle");
    uint64_t start = mono_ms();
    // Minutes to milliseconds: 30 gives 1800000. Values below one are raised to one minute, so a
    // zero cannot fail every run at once.
    uint64_t limit = uint64_t(std::max(1, update_watchdog_min.load())) * 60000ull;
    bool success = false;
    for (;;) {
        // One copy per round, so that the tests below judge the same state even while installers
        // set bits.
        uint32_t f = update_flags.load();
        if ((f & UPDATE_FLAG_ERROR) || !(f & UPDATE_FLAG_IN_PROGRESS)) break;
        if (G_ThreadExitFlag.load()) {
            log_printf_lvl(LOG_LEVEL_WARN, "[ update ] 程序要退出, 中止升级\n");
            break;
        }
        log_progress(f);
        // Tested before the time limit, so a run that completes in its last round still counts as
        // a success.
        if (pairs_done(f)) {
            update_flags.fetch_or(UPDATE_ALL_DONE);
            sync();
            log_printf_lvl(LOG_LEVEL_INFO, "[ update ] update success\n");
            success = true;
            break;
        }
        if (mono_ms() - start >= limit) {
            log_printf_lvl(LOG_LEVEL_ERROR, "[ update ] 升级 %d 分钟还没有结束, 当作失败\n",
                           int(limit / 60000));
            break;
        }
        sleep_ms(1000);
    }
    // Whatever else ended the loop, be it an error, a program exit, the time limit or a withdrawn
    // progress bit, goes through error_end.
    if (success)
        success_end();
    else
        error_end();
    return nullptr;
}

void *lvgl_cp_thread(void *) {
    thread_name_set("program-copy");
    // Created before the request is tested, so the mark set by start_installer is also lowered
    // when there is nothing to copy.
    RunningMark mark{s_cp_running};
    uint32_t f = update_flags.load();
    if (!(f & UPDATE_REQ_LVGL)) return nullptr;
    log_printf_lvl(LOG_LEVEL_INFO, "[ LVGL ] update. cp file...\n");
    std::string folder = update_folder((f & UPDATE_SRC_OTA) ? UPDATE_TYPE_OTA : UPDATE_TYPE_USB);
    std::string src = folder.empty() ? std::string() : folder + "/" + UPDATE_FILE_LVGL;
    // The file bundle is not in this test: it moves no progress bar here, so the copy may still
    // use it.
    bool sole =
        !(f & (UPDATE_REQ_MCU | UPDATE_REQ_FPGA | UPDATE_REQ_HEATER | UPDATE_REQ_FPGA_MASK));
    for (int attempt = 1; attempt <= kCopyAttempts && !update_abort.load(); ++attempt) {
        // A stick pulled out in the meantime leaves the folder empty, which is handled like a
        // missing file.
        int r = src.empty() ? 1 : copy_program(src, sole);
        if (r == 0) {
            log_printf_lvl(LOG_LEVEL_INFO, "[ LVGL ] %s -> /mnt/test 复制完成\n", src.c_str());
            if (sole) ui_update_set_progress(100);
            update_flags.fetch_or(UPDATE_DONE_LVGL);
            return nullptr;
        }
        if (r == 1) {
            log_printf_lvl(LOG_LEVEL_ERROR, "[ LVGL ] lvgl update file not found.\n");
            break;
        }
        log_printf_lvl(LOG_LEVEL_ERROR, "[ LVGL ] 复制出错\n");
        if (attempt == kCopyAttempts)
            log_printf_lvl(LOG_LEVEL_ERROR, "[ LVGL ] copy failed failed\n");
        else
            sleep_ms(1000);
    }
    update_flags.fetch_and(~uint32_t(UPDATE_REQ_LVGL));
    update_flags.fetch_or(UPDATE_FLAG_ERROR);
    return nullptr;
}

void *file_stream_update_thread(void *) {
    thread_name_set("bundle-install");
    RunningMark mark{s_bundle_running};
    uint32_t f = update_flags.load();
    if (!(f & UPDATE_REQ_FILE)) return nullptr;
    std::string folder = update_folder((f & UPDATE_SRC_USB) ? UPDATE_TYPE_USB : UPDATE_TYPE_OTA);
    // This call blocks until the whole bundle is through; mark stays up for that time and keeps
    // wait_installers from going on too early.
    file_stream_update((folder + "/" + UPDATE_FILE_BUNDLE).c_str());
    return nullptr;
}

void file_stream_update(const char *file) {
    // A FIFO left under the bundle's name would hold the update, and the printer, forever.
    FILE *f = regular_file_open(dev_path(file), "rb");
    if (!f) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ file_update ] 无法打开 '%s': %s\n", file,
                       strerror(errno));
        update_flags.fetch_or(UPDATE_FLAG_ERROR);
        return;
    }
    log_printf_lvl(LOG_LEVEL_INFO, "[ file_update ] 开始更新文件...\n");
    // Passing update_abort lets error_end stop a long bundle between two records.
    int count = bundle_install(f, &update_abort);
    fclose(f);
    // Negative covers a refused bundle, a failed write and a stop alike. A bundle with no records
    // gives 0 and counts as done.
    if (count < 0) {
        update_flags.fetch_or(UPDATE_FLAG_ERROR);
        return;
    }
    update_flags.fetch_or(UPDATE_DONE_FILE);
    log_printf_lvl(LOG_LEVEL_INFO, "[ file_update ] 全部更新完成，共 %d 项\n", count);
}

// Returns 0 or the number of the step that failed; the chain of else branches keeps later steps
// from running. The running program gets its second name by a link and the rename then replaces
// the first, so the program's path is not left empty in between.
int update_program_swap() {
    std::string prog = dev_path(UPDATE_PROGRAM), stage = dev_path(UPDATE_PROGRAM_STAGE),
                old = dev_path(UPDATE_PROGRAM_OLD);
    int step = 0, err = 0;
    // Notes the step before anything is done, so the log names the right one whether the failure
    // is real or injected.
    auto fault = [&](int n) {
        step = n;
        err = update_swap_fault ? update_swap_fault(n) : 0;
        return err != 0;
    };
    // Keeps the errno and returns true, so it can close a condition in the chain below.
    auto failed = [&](int e) {
        err = e;
        return true;
    };
    struct stat st {};
    // Without an installed program there is nothing to keep, so step 3 makes no link and the stage
    // simply takes the name.
    bool have_prog = stat(prog.c_str(), &st) == 0;
    bool bad = false;
    // 1: the stage is a whole program on the flash, executable.
    if (fault(1) || ([&] {
            int fd = open(stage.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) return failed(errno);
            struct stat ss {};
            int e = 0;
            if (fstat(fd, &ss) != 0 || fchmod(fd, 0755) != 0 || fsync(fd) != 0)
                e = errno;
            else if (ss.st_size == 0)
                e = ENODATA;  // an empty stage is no program
            // The error was saved in e beforehand, since close may change errno.
            close(fd);
            return e != 0 && failed(e);
        })())
        bad = true;
    // 2: no stale ".old" in the way of the link.
    else if (fault(2) || (unlink(old.c_str()) != 0 && errno != ENOENT && failed(errno)))
        bad = true;
    // 3: the running program keeps a second name.
    else if (fault(3) || (have_prog && link(prog.c_str(), old.c_str()) != 0 && failed(errno)))
        bad = true;
    // 4: the new program takes the name in one step.
    else if (fault(4) || (rename(stage.c_str(), prog.c_str()) != 0 && failed(errno)))
        bad = true;
    // 5: the rename reaches the flash.
    else if (fault(5) || ([&] {
                 // Syncing the folder, not the file, is what makes the new name last through a
                 // power cut.
                 int fd = open(dev_path("/mnt").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                 if (fd < 0) return failed(errno);
                 int r = fsync(fd);
                 int e = errno;
                 close(fd);
                 return r != 0 && failed(e);
             })())
        bad = true;
    if (!bad) return 0;
    log_printf_lvl(LOG_LEVEL_ERROR, "[ update ] 换版第 %d 步失败: %s\n", step, strerror(err));
    // Never left without a program: put the old one back when none is in place.
    if (access(prog.c_str(), F_OK) != 0 && access(old.c_str(), F_OK) == 0 &&
        rename(old.c_str(), prog.c_str()) != 0)
        log_printf_lvl(LOG_LEVEL_ERROR, "[ update ] 放回旧主程式失败: %s\n", strerror(errno));
    // A failure in step 5 returns 5 although the new program already has its name; the test above
    // finds a program in place and puts nothing back.
    return step;
}

// Removes the second name that update_program_swap gave the replaced program. No such file is the
// normal case and is passed over silently.
void update_stale_binary_cleanup() {
    std::string old = dev_path(UPDATE_PROGRAM_OLD);
    if (unlink(old.c_str()) == 0) {
        log_printf_lvl(LOG_LEVEL_INFO,
                       "[ update ] 已清理上一次换版的旧主程式 /mnt/glintpanel.old\n");
        sync();
    } else if (errno != ENOENT) {
        log_printf_lvl(LOG_LEVEL_WARN, "[ update ] 清理 /mnt/glintpanel.old 失败: %s\n",
                       strerror(errno));
    }
}

// drop_stage is 0 after a successful swap and 1 otherwise. Call it while update_flags still holds
// the source bit.
void update_staging_cleanup(int drop_stage) {
    if (drop_stage && unlink(dev_path(UPDATE_PROGRAM_STAGE).c_str()) != 0 && errno != ENOENT)
        log_printf_lvl(LOG_LEVEL_WARN, "[ update ] 清理 /mnt/test 失败: %s\n", strerror(errno));
    // Only an unpacked OTA package is removed; the folder on a user's stick is left alone.
    if (update_flags.load() & UPDATE_SRC_OTA) {
        std::string pkg = update_folder(UPDATE_TYPE_OTA);
        std::error_code ec;
        // A folder that is already gone is no error for remove_all, so a repeated cleanup does no
        // harm.
        fs::remove_all(dev_path(pkg), ec);
        if (ec)
            log_printf_lvl(LOG_LEVEL_WARN, "[ update ] 清理解压暂存失败: %s\n", pkg.c_str());
        else
            log_printf_lvl(LOG_LEVEL_INFO, "[ update ] 已清理解压暂存 %s\n", pkg.c_str());
    }
    sync();
}
