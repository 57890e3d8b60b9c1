// The road from a chosen file to the printing screen: the camera check of the detail popup, the
// choice of where the print reads its file, the local copy of a stick file, and the cloud's
// start that first waits for a finished print's screen to go.
#include "files/print_handoff.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "base/clock.h"
#include "base/dev_path.h"
#include "base/log.h"
#include "base/thread_name.h"
#include "base/utils.h"  // G_ThreadExitFlag
#include "base/worker_threads.h"
#include "cloud/camera/camera.h"
#include "core/config.h"
#include "core/ui_thread.h"
#include "files/file_copy.h"
#include "files/file_list.h"
#include "machine/board/board_commands.h"
#include "machine/print/print_job.h"
#include "machine/print/print_status.h"
#include "platform/storage.h"
#include "platform/usb_stick.h"
#include "pictures.h"  // Icon_rotation
#include "printing/ui_printing.h"
#include "settings/hardware_test.h"
#include "ui/beeper.h"
#include "ui/font_manager.h"
#include "ui/hardware_busy.h"
#include "ui/shared_styles.h"
#include "ui/lv_i18n.h"
#include "ui/msgbox.h"
#include "ui/obj_util.h"
#include "ui/screen_registry.h"
#include "ui/shared_handlers.h"
#include "ui/topbar.h"

int first_print_test;
lv_obj_t *cont_file_updata;
lv_timer_t *ui_timer;
lv_timer_t *s_remote_print_enter_timer;

int (*print_handoff_storage_read)(const char *, uint64_t *, uint64_t *, uint64_t *) = storage_read;
int (*print_handoff_camera_valid)() = camera_is_valid;

namespace {

constexpr const char kMnt[] = "/mnt";  // logical path: the space reader applies the root

constexpr size_t kLocalChunk = 40960;
constexpr int kRemoteWaitTicks = 20;
constexpr uint32_t kRemoteTickMs = 50;
constexpr const char kPrintCopyTemp[] = "/mnt/printpath/.printfile.vxm.part";  // logical path

std::atomic<bool> s_local_copy_running{false};
// The next hand-off is the guide's own test print.
bool s_guide_test_next = false;

void mem_check(const char *where, int line) {
    if (lv_mem_test() != LV_RES_OK)
        log_printf_lvl(LOG_LEVEL_ERROR, "[MEMCHK-CORRUPT] %s @ %s:%d\n", where, __FILE__, line);
}

// The printing screen's load starts the print; a load that did not happen lets the printer go.
void load_printing_screen(const char *entry, const char *after) {
    if (print_start_end_if_stopped("the hand-over")) return;
    mem_check(entry, __LINE__);
    // Marked by the guide itself: a print that merely runs while the guide is under way (a
    // resume offered on its screens) is no test print of it.
    first_print_test = s_guide_test_next ? 1 : 0;
    s_guide_test_next = false;
    ui_LoadScreen(SCREEN_PRINTING, true, LV_SCR_LOAD_ANIM_FADE_ON, 0, 0);
    mem_check(after, __LINE__);
    if (ui_get_current_screen_id() != SCREEN_PRINTING) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ print ] printing screen not shown, not started: %s\n",
                       printFilePath);
        print_start_abandon("printing screen not shown");
    }
}

int start_local_copy_thread() {
    s_local_copy_running = true;
    int err = worker_thread_start("print copy", USBFileList_ThreadUDiskPrintfileCopyToLocal);
    if (err != 0) s_local_copy_running = false;
    return err;
}

void remote_print_enter_timer(lv_timer_t *t) {
    intptr_t ticks = reinterpret_cast<intptr_t>(t->user_data);
    if (g_ui_printing.screen_Printing) {
        ++ticks;
        t->user_data = reinterpret_cast<void *>(ticks);
        if (ticks < kRemoteWaitTicks) return;
        log_printf_lvl(LOG_LEVEL_WARN,
                       "[ REMOTE PRINT ] 等旧列印屏销毁逾时 (%dms), 仍继续进列印屏\n",
                       int(kRemoteWaitTicks * kRemoteTickMs));
    }
    s_remote_print_enter_timer = nullptr;
    lv_timer_del(t);
    load_printing_screen("print_start:entry", "print_start:after_load_scr");
}

bool clicked(lv_event_t *e) {
    return lv_event_get_code(e) == LV_EVENT_CLICKED;
}

// Empties the copy folder without following links out of it.
void empty_copy_dir(const std::string &dir) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) log_printf_lvl(LOG_LEVEL_ERROR, "mkdir (%s): %s\n", dir.c_str(), ec.message().c_str());
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code rm;
        std::filesystem::remove_all(it->path(), rm);
        if (rm)
            log_printf_lvl(LOG_LEVEL_ERROR, "remove (%s): %s\n", it->path().c_str(),
                           rm.message().c_str());
    }
    sync();
}

// Copies the stick file to the temporary name and renames it into place once it is complete
// and on the disk; the print source it leads to.
int copy_to_local() {
    std::string src = dev_path(printFilePath);
    std::string tmp = dev_path(kPrintCopyTemp);
    std::string dst = dev_path(PRINT_COPY_FILE);
    int in = open(src.c_str(), O_RDONLY | O_CLOEXEC);
    int out = in < 0 ? -1 : open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (in < 0 || out < 0) {
        log_printf_lvl(LOG_LEVEL_ERROR, "打开usb文件失败: %s\n", strerror(errno));
        if (in >= 0) close(in);
        return 1;
    }
    static thread_local char buf[kLocalChunk];
    // A slow stick for the screenshot walks, so the copy's overlay can be pictured.
    const char *slow = getenv("PRINTER_TEST_STICK_READ_MS");
    const int pause_ms = slow ? std::clamp(atoi(slow), 0, 10000) : 0;
    bool ok = true;
    for (;;) {
        if (G_ThreadExitFlag.load()) {
            log_printf_lvl(LOG_LEVEL_INFO, "[ print_prepare ] 程式结束中, 复制中止\n");
            ok = false;
            break;
        }
        if (print_start_stopped()) {
            log_printf_lvl(LOG_LEVEL_INFO, "[ print_prepare ] copy ended: the print was stopped\n");
            ok = false;
            break;
        }
        if (pause_ms > 0) sleep_ms(uint64_t(pause_ms));
        ssize_t n = read(in, buf, sizeof buf);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            log_printf_lvl(LOG_LEVEL_ERROR, "读取usb文件失败: %s\n", strerror(errno));
            ok = false;
            break;
        }
        for (ssize_t done = 0; ok && done < n;) {
            ssize_t w = file_copy_write(out, buf + done, size_t(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                if (w == 0) errno = ENOSPC;
                log_printf_lvl(LOG_LEVEL_ERROR, "写入本地文件失败: %s\n", strerror(errno));
                ok = false;
            } else {
                done += w;
            }
        }
        if (!ok) break;
    }
    if (ok) {
        off_t src_size = lseek(in, 0, SEEK_END), dst_size = lseek(out, 0, SEEK_END);
        if (src_size != dst_size) {
            log_printf_lvl(LOG_LEVEL_ERROR, "复制失败，目标文件大小 %lld 不等于源文件大小 %lld\n",
                           (long long)dst_size, (long long)src_size);
            ok = false;
        } else if (fsync(out) != 0) {
            log_printf_lvl(LOG_LEVEL_ERROR, "写入本地文件失败: %s\n", strerror(errno));
            ok = false;
        }
    }
    close(in);
    if (close(out) != 0 && ok) {
        log_printf_lvl(LOG_LEVEL_ERROR, "写入本地文件失败: %s\n", strerror(errno));
        ok = false;
    }
    if (ok && rename(tmp.c_str(), dst.c_str()) != 0) {
        log_printf_lvl(LOG_LEVEL_ERROR, "写入本地文件失败: %s\n", strerror(errno));
        ok = false;
    }
    if (!ok) {
        // The print falls back to the stick; a part copy only takes space.
        unlink(tmp.c_str());
        return 1;
    }
    log_printf_lvl(LOG_LEVEL_INFO, "复制完成\n");
    return 2;
}

}  // namespace

int (*print_local_copy_start)() = start_local_copy_thread;

void print_handoff_remove_leftovers() {
    for (const char *logical : {kPrintCopyTemp, PRINT_COPY_FILE}) {
        std::string path = dev_path(logical);
        struct stat st;
        if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        if (unlink(path.c_str()) == 0)
            log_printf_lvl(LOG_LEVEL_INFO, "[ print_prepare ] removed left-over %s (%lld bytes)\n",
                           logical, (long long)st.st_size);
        else
            log_printf_lvl(LOG_LEVEL_WARN, "[ print_prepare ] left-over %s not removed: %s\n",
                           logical, strerror(errno));
    }
}

bool print_local_copy_running() {
    return s_local_copy_running.load();
}

void print_start() {
    // Checked first: during the wait the home page is shown, and a start from there would load
    // the printing screen while the old one still exists.
    if (s_remote_print_enter_timer) {
        log_printf_lvl(LOG_LEVEL_WARN,
                       "[ REMOTE PRINT ] 已有一个进列印屏的请求在等待, 忽略重复触发\n");
        return;
    }
    if (ui_get_current_screen_id() != SCREEN_PRINTING) {
        load_printing_screen("print_start:entry", "print_start:after_load_scr");
        return;
    }
    // A loaded screen is not loaded again: the last print's page (its completion, or a file
    // check's error form) goes first, then the new print's screen is built.
    log_printf_lvl(LOG_LEVEL_INFO, "[ REMOTE PRINT ] 上次列印的完成画面仍开着, 先关闭再进列印屏\n");
    zvq_dlp_print_set_status(COMPLETE, IDLE);
    ui_LoadScreen(SCREEN_MAINPAGE, true, LV_SCR_LOAD_ANIM_NONE, 0, 0);
    s_remote_print_enter_timer = lv_timer_create(remote_print_enter_timer, kRemoteTickMs, nullptr);
}

void print_start_guide_test() {
    s_guide_test_next = true;
    print_start();
    // Not waiting for an old printing screen to go: the mark was taken, or nothing started.
    if (!s_remote_print_enter_timer) s_guide_test_next = false;
}

void print_start_remote() {
    print_start();
}

void print_prepare() {
    // The camera box's Print may come after a stop from elsewhere ended the start.
    if (print_start_end_if_stopped("the file's hand-off")) return;
    mem_check("print_prepare:entry", __LINE__);
    if (!usb_is_stick_path(printFilePath)) {
        g_print_type = 0;
    } else {
        struct stat st;
        if (stat(dev_path(printFilePath).c_str(), &st) != 0) {
            log_printf_lvl(LOG_LEVEL_ERROR, "[ print_prepare ] stat %s failed: %s\n", printFilePath,
                           strerror(errno));
            g_print_type = 1;
        } else {
            uint64_t avail = 0;
            if (print_handoff_storage_read(kMnt, nullptr, nullptr, &avail) != 0) avail = 0;
            log_printf_lvl(LOG_LEVEL_DEBUG, "avail : %llu, file : %lld\n",
                           (unsigned long long)avail, (long long)st.st_size);
            unsigned long long size = (unsigned long long)st.st_size;
            if (st.st_size <= PRINT_COPY_MAX_SIZE && avail >= size + PRINT_COPY_MARGIN) {
                g_print_type = 2;
                usb_popup_close();
                file_updata_overlay_show(true);
                status_bar_opa(76);
                int err = print_local_copy_start();
                if (err == 0) {
                    log_printf_lvl(LOG_LEVEL_INFO,
                                   "[ print_prepare ] copy to local storage: %llu bytes\n", size);
                    return;
                }
                // No copy: print from the stick at once.
                log_printf_lvl(LOG_LEVEL_ERROR, "[ print_prepare ] copy thread: %s\n",
                               strerror(err));
                file_updata_overlay_show(false);
                status_bar_opa(255);
            }
            g_print_type = 1;
        }
    }
    load_printing_screen("print_start:entry", "print_start:after_load_scr");
}

void *USBFileList_ThreadUDiskPrintfileCopyToLocal(void *) {
    thread_name_set("print-handoff");
    s_local_copy_running = true;
    empty_copy_dir(dev_path(PRINT_COPY_DIR));
    int source = copy_to_local();
    // Written before the timer exists: the printing screen reads it after the timer fired.
    g_print_type = source;
    pthread_mutex_lock(&mutex);
    if (!ui_is_down()) {
        if (ui_timer) lv_timer_del(ui_timer);
        ui_timer = lv_timer_create(uiload_timer, 1000, nullptr);
    }
    ui_unlock();
    sleep_ms(1200);
    s_local_copy_running = false;
    return nullptr;
}

void uiload_timer(lv_timer_t *t) {
    if (t == ui_timer) ui_timer = nullptr;
    lv_timer_del(t);
    status_bar_opa(255);
    file_updata_overlay_show(false);
    load_printing_screen("print_start:entry", "print_start:after_load_scr");
}

void usb_event_print(lv_event_t *e) {
    if (!clicked(e)) return;
    auto *row = static_cast<usb_fileList *>(lv_event_get_user_data(e));
    if (!row) return;
    log_printf_lvl(LOG_LEVEL_DEBUG, "文件路径 : %s 文件名称 : %s \n", row->filePath, row->fileName);
    // The print's file and source are written only once the printer is the print's.
    if (!print_start_accept("the file screen")) {
        hw_busy_box(hw_owner_holder());
        return;
    }
    // A cut path would name another file: such a file is not printed.
    if (strlen(row->filePath) >= sizeof printFilePath) {
        print_start_abandon("path too long");
        log_printf_lvl(LOG_LEVEL_ERROR, "[ print ] path too long (%zu), not printed: %s\n",
                       strlen(row->filePath), row->filePath);
        message_box_create(lv_i18n_get_text("Notice"), lv_i18n_get_text("Error"), nullptr,
                           lv_i18n_get_text("OK"), nullptr, nullptr, nullptr, nullptr, nullptr);
        return;
    }
    memcpy(printFilePath, row->filePath, strlen(row->filePath) + 1);
    if (Config.Timelapse_Video) {
        if (!print_handoff_camera_valid()) {
            beep_event(3, 0, 0);
            PresetLights(0);
            // The start stays the print's until the box is answered.
            if (message_box_create(lv_i18n_get_text("Notice"), lv_i18n_get_text("camera_error"),
                                   nullptr, lv_i18n_get_text("Camera_Test"),
                                   lv_i18n_get_text("Print"), check_camera_event_handler,
                                   goto_print_event_handler, nullptr, nullptr) < 0) {
                status_light_set(Config.Status_Light);
                print_start_abandon("camera box not shown");
            }
            return;
        }
    }
    print_prepare();
}

void goto_print_event_handler(lv_event_t *e) {
    if (!clicked(e)) return;
    log_printf("Go to Print\n");
    print_prepare();
}

void check_camera_event_handler(lv_event_t *e) {
    if (!clicked(e)) return;
    status_light_set(Config.Status_Light);
    log_printf("Go to Camera Test\n");
    print_start_abandon("the camera test was chosen");
    goto_camera_test = 1;
    ui_LoadScreen(SCREEN_HARDWARE_TESTING, true, LV_SCR_LOAD_ANIM_FADE_ON, 0, 0);
}

void file_updata_overlay_create(lv_obj_t *screen) {
    lv_obj_t *shade = lv_obj_create(screen);
    lv_obj_remove_style_all(shade);
    lv_obj_set_size(shade, 1280, 720);
    lv_obj_set_pos(shade, 0, 0);
    lv_obj_set_style_bg_color(shade, lv_color_hex(0x151A20), LV_PART_MAIN);
    lv_obj_set_style_bg_opa(shade, 230, LV_PART_MAIN);
    lv_obj_add_flag(shade, LV_OBJ_FLAG_CLICKABLE);
    lv_obj_clear_flag(shade, LV_OBJ_FLAG_SCROLLABLE);
    lv_obj_add_flag(shade, LV_OBJ_FLAG_HIDDEN);

    lv_obj_t *box = lv_obj_create(shade);
    lv_obj_remove_style_all(box);
    lv_obj_set_size(box, 1026, 530);
    lv_obj_center(box);
    lv_obj_set_style_bg_color(box, lv_color_hex(0x525962), LV_PART_MAIN);
    lv_obj_set_style_bg_opa(box, LV_OPA_COVER, LV_PART_MAIN);
    lv_obj_set_style_radius(box, 27, LV_PART_MAIN);
    lv_obj_clear_flag(box, LV_OBJ_FLAG_SCROLLABLE);

    lv_obj_t *title = lv_label_create(box);
    lv_label_set_text(title, lv_i18n_get_text("prepare_print"));
    lv_obj_set_width(title, 960);
    lv_label_set_long_mode(title, LV_LABEL_LONG_WRAP);
    lv_obj_set_style_text_align(title, LV_TEXT_ALIGN_CENTER, LV_PART_MAIN);
    lv_obj_set_style_text_color(title, lv_color_hex(0xFFFFFF), LV_PART_MAIN);
    lv_obj_set_style_text_font(title, ui_font(Roboto_Bold_48), LV_PART_MAIN);
    lv_obj_align(title, LV_ALIGN_TOP_MID, 0, 60);

    lv_obj_t *spin = lv_img_create(box);
    lv_img_set_src(spin, &Icon_rotation);
    lv_obj_set_size(spin, 120, 120);
    lv_img_set_pivot(spin, 60, 60);
    lv_obj_set_style_img_recolor_opa(spin, 0, LV_PART_MAIN);
    lv_obj_align(spin, LV_ALIGN_CENTER, 0, 10);
    spinner_start(spin, 1200);

    lv_obj_t *loading = lv_label_create(box);
    lv_label_set_text(loading, lv_i18n_get_text("Loading…"));
    lv_obj_set_width(loading, 960);
    lv_label_set_long_mode(loading, LV_LABEL_LONG_WRAP);
    lv_obj_set_style_text_align(loading, LV_TEXT_ALIGN_CENTER, LV_PART_MAIN);
    lv_obj_set_style_text_color(loading, lv_color_hex(0xFFFFFF), LV_PART_MAIN);
    lv_obj_set_style_text_font(loading, ui_font(Roboto_Medium_32), LV_PART_MAIN);
    lv_obj_align(loading, LV_ALIGN_BOTTOM_MID, 0, -70);

    cont_file_updata = shade;
    // The screen owns it; a later screen must not find the old pointer.
    lv_obj_add_event_cb(
        shade,
        [](lv_event_t *ev) {
            if (cont_file_updata == lv_event_get_target(ev)) cont_file_updata = nullptr;
        },
        LV_EVENT_DELETE, nullptr);
}

void file_updata_overlay_show(bool on) {
    if (!cont_file_updata || !lv_obj_is_valid(cont_file_updata)) return;
    if (on) lv_obj_move_foreground(cont_file_updata);
    ui_obj::show(cont_file_updata, on);
}
