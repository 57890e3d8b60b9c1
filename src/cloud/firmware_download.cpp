// The download of a cloud firmware package: a full-screen overlay with a bar and a Cancel
// button, the detached download thread, its checks of the package and the hand-over to the
// update manager. The thread never waits for the UI thread while holding `mutex`, and nothing
// waits for the thread: a cancel only asks, and the thread hides the overlay itself through an
// asynchronous UI call on every way out.
#include "cloud/firmware_download.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "base/dev_path.h"
#include "base/log.h"
#include "base/thread_name.h"
#include "base/worker_threads.h"
#include "cloud/cloud_app.h"  // vxm_ota
#include "cloud/firmware_package.h"
#include "cloud/ota/ota.h"
#include "core/print_state.h"
#include "core/ui_thread.h"
#include "files/update_manager.h"
#include "pictures.h"
#include "ui/font_manager.h"
#include "ui/lv_i18n.h"
#include "ui/obj_util.h"
#include "ui/shared_handlers.h"
#include "ui/shared_styles.h"  // ui_font
#include "ui/ui_async.h"

using ui_obj::valid;

lv_obj_t *screen_System_Update_shade = nullptr;
lv_obj_t *screen_System_Update_progress_table = nullptr;
lv_obj_t *ota_title = nullptr;
lv_obj_t *screen_System_Update_progress_bar = nullptr;
lv_obj_t *button_cancel = nullptr;
lv_obj_t *button_label = nullptr;
lv_obj_t *rolling_img = nullptr;

void (*drel_ota_hand_over)(int type) = firmware_update;

namespace {

std::atomic<uint32_t> flags{0};
int progress = 0;  // under the print-state lock
std::atomic<bool> s_ota_thread_running{false};
// The context of the running download, for a cancel that comes without one.
std::atomic<ota_ctx_t *> s_download_ctx{nullptr};
lv_timer_t *s_download_timer = nullptr;  // UI thread or `mutex`
std::atomic<int> s_logged_tenth{0};      // the bar's last tenth in the log

void set_progress(int v) {
    print_state_lock();
    progress = v;
    print_state_unlock();
}

void overlay_hide_now() {
    if (valid(screen_System_Update_progress_bar))
        lv_bar_set_value(screen_System_Update_progress_bar, 0, LV_ANIM_OFF);
    ui_obj::set_hidden(screen_System_Update_shade, true);
}

void overlay_hide_cb(void *) {
    overlay_hide_now();
}

// On the UI thread at once; from another thread in the UI thread's next round, so the caller
// holds `mutex` only to queue the call.
void overlay_hide() {
    if (lv_is_on_ui_thread()) {
        if (!ui_is_down()) overlay_hide_now();
        return;
    }
    ui_dispatch([] { lv_async_call(overlay_hide_cb, nullptr); });
}

void download_timer_delete() {
    if (s_download_timer) lv_timer_del(s_download_timer);
    s_download_timer = nullptr;
}

void error_box() {
    ui_async_message_box(lv_i18n_get_text("Notice"), lv_i18n_get_text("sentence_123"), nullptr,
                         lv_i18n_get_text("OK"), nullptr, nullptr, nullptr);
}

void remove_quietly(const std::string &path) {
    if (!path.empty() && unlink(path.c_str()) != 0 && errno != ENOENT)
        log_printf_lvl(LOG_LEVEL_WARN, "[ OTA ] remove %s failed: %s\n", path.c_str(),
                       strerror(errno));
}

lv_obj_t *white_label(lv_obj_t *parent, const char *phrase) {
    lv_obj_t *l = lv_label_create(parent);
    lv_label_set_text(l, lv_i18n_get_text(phrase));
    lv_obj_set_style_text_color(l, lv_color_hex(0xFFFFFF), LV_PART_MAIN);
    lv_obj_set_style_text_font(l, ui_font(Roboto_Bold_48), LV_PART_MAIN);
    return l;
}

// The download, the checks and the hand-over; every way out takes the overlay down.
void download_and_install(ota_ctx_t *ctx) {
    char buf[256] = "";
    if (ota_opt_get_text(ctx, "download_fullpath", buf, sizeof buf) != 0) buf[0] = '\0';
    const std::string path = buf;

    int rc = ota_download_package(ctx, 1);
    if (rc != 0) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ download failed ] (%s)\n", path.c_str());
        if (flags.load() & DL_FLAG_CANCEL) {
            drel_ota_show(0);
            return;
        }
        // A package that failed its hash is of no use to anyone. Only a name the library
        // accepted (1; 2 is a refused name) is a file of ours to remove.
        if (rc == 1) remove_quietly(path);
        drel_ota_show(0);
        error_box();
        return;
    }
    log_printf_lvl(LOG_LEVEL_INFO, "[ download success ] (%s) verify md5 success.\n", path.c_str());
    flags.fetch_or(DL_FLAG_VERIFIED);

    if (flags.load() & DL_FLAG_CANCEL) {
        remove_quietly(path);
        drel_ota_show(0);
        return;
    }
    if (!(flags.load() & DL_FLAG_VERIFIED)) return;

    const std::string base = dev_path(UPDATE_OTA_BASE);
    if (firmware_package_install(path, base) != FW_INSTALL_OK) {
        // The shade must not stay up with no way to leave it: out as after a failed download.
        drel_ota_show(0);
        error_box();
        return;
    }
    if (flags.load() & DL_FLAG_CANCEL) {
        // Cancelled while the package was checked: nothing is installed.
        std::error_code ec;
        std::filesystem::remove_all(dev_path(update_folder(UPDATE_TYPE_OTA)), ec);
        log_printf_lvl(LOG_LEVEL_INFO, "[ OTA ] cancelled before the hand-over\n");
        drel_ota_show(0);
        return;
    }
    flags.fetch_or(DL_FLAG_DONE);
    log_printf_lvl(LOG_LEVEL_INFO, "[ END DOWNLOAD ]\n");
    pthread_mutex_lock(&mutex);
    drel_ota_hand_over(UPDATE_TYPE_OTA);
    // The update manager hides the overlay when a run starts; a refused run (the printer held
    // by a print or a screen action, nothing to install) must not leave it up either.
    if (!ui_is_down()) drel_ota_hide_system_update_shade();
    ui_unlock();
}

}  // namespace

uint32_t drel_ota_download_flags() {
    return flags.load();
}

bool drel_ota_download_running() {
    return s_ota_thread_running.load();
}

int drel_ota_download_progress() {
    print_state_lock();
    int v = progress;
    print_state_unlock();
    return v;
}

void drel_ota_init_update_screen(lv_obj_t *) {
    if (valid(screen_System_Update_shade)) lv_obj_del(screen_System_Update_shade);

    lv_obj_t *shade = lv_obj_create(lv_layer_top());
    screen_System_Update_shade = shade;
    lv_obj_set_pos(shade, 0, 0);
    lv_obj_set_size(shade, 1280, 720);
    lv_obj_set_scrollbar_mode(shade, LV_SCROLLBAR_MODE_OFF);
    lv_obj_set_style_bg_color(shade, lv_color_hex(0x151A20), LV_PART_MAIN);
    lv_obj_set_style_bg_opa(shade, 178, LV_PART_MAIN);
    lv_obj_set_style_border_width(shade, 0, LV_PART_MAIN);
    lv_obj_set_style_radius(shade, 0, LV_PART_MAIN);
    lv_obj_set_style_pad_all(shade, 0, LV_PART_MAIN);

    lv_obj_t *panel = lv_obj_create(shade);
    screen_System_Update_progress_table = panel;
    lv_obj_set_size(panel, 1026, 530);
    lv_obj_center(panel);
    lv_obj_set_style_radius(panel, 26, LV_PART_MAIN);
    lv_obj_set_style_bg_color(panel, lv_color_hex(0x525962), LV_PART_MAIN);
    lv_obj_set_style_bg_opa(panel, LV_OPA_COVER, LV_PART_MAIN);
    lv_obj_set_style_border_width(panel, 0, LV_PART_MAIN);
    lv_obj_set_style_pad_all(panel, 0, LV_PART_MAIN);
    lv_obj_set_scrollbar_mode(panel, LV_SCROLLBAR_MODE_OFF);
    lv_obj_clear_flag(panel, LV_OBJ_FLAG_SCROLLABLE);

    ota_title = white_label(panel, "download_update");
    // Long translations wrap inside the panel rather than run past its edge.
    lv_label_set_long_mode(ota_title, LV_LABEL_LONG_WRAP);
    lv_obj_set_width(ota_title, 960);
    lv_obj_set_style_text_align(ota_title, LV_TEXT_ALIGN_CENTER, LV_PART_MAIN);
    lv_obj_align(ota_title, LV_ALIGN_TOP_MID, 0, 48);

    lv_obj_t *bar = lv_bar_create(panel);
    screen_System_Update_progress_bar = bar;
    lv_bar_set_range(bar, 0, 100);
    lv_bar_set_value(bar, 0, LV_ANIM_OFF);
    lv_obj_set_size(bar, 702, 16);
    lv_obj_align(bar, LV_ALIGN_TOP_MID, 0, 287);
    lv_obj_set_style_radius(bar, 100, LV_PART_MAIN);
    lv_obj_set_style_bg_color(bar, lv_color_hex(0x464D56), LV_PART_MAIN);
    lv_obj_set_style_bg_opa(bar, LV_OPA_COVER, LV_PART_MAIN);
    lv_obj_set_style_bg_grad_color(bar, lv_color_hex(0x151A20), LV_PART_MAIN);
    lv_obj_set_style_bg_grad_dir(bar, LV_GRAD_DIR_VER, LV_PART_MAIN);
    lv_obj_set_style_shadow_width(bar, 1, LV_PART_MAIN);
    lv_obj_set_style_shadow_color(bar, lv_color_hex(0xFFFFFF), LV_PART_MAIN);
    lv_obj_set_style_shadow_opa(bar, 25, LV_PART_MAIN);
    lv_obj_set_style_shadow_ofs_y(bar, 1, LV_PART_MAIN);
    lv_obj_set_style_border_width(bar, 0, LV_PART_MAIN);
    lv_obj_set_style_radius(bar, 100, LV_PART_INDICATOR);
    lv_obj_set_style_bg_color(bar, lv_color_hex(0xFF7C3F), LV_PART_INDICATOR);
    lv_obj_set_style_bg_opa(bar, LV_OPA_COVER, LV_PART_INDICATOR);

    lv_obj_t *btn = lv_btn_create(panel);
    button_cancel = btn;
    lv_obj_set_size(btn, 368, 106);
    lv_obj_align(btn, LV_ALIGN_BOTTOM_MID, 0, -26);
    lv_obj_set_style_bg_color(btn, lv_color_hex(0xFFFFFF), LV_PART_MAIN);
    lv_obj_set_style_bg_opa(btn, 51, LV_PART_MAIN);
    lv_obj_set_style_radius(btn, 16, LV_PART_MAIN);
    lv_obj_set_style_border_color(btn, lv_color_hex(0xFFFFFF), LV_PART_MAIN);
    lv_obj_set_style_border_width(btn, 1, LV_PART_MAIN);
    lv_obj_set_style_border_opa(btn, LV_OPA_COVER, LV_PART_MAIN);
    lv_obj_set_style_shadow_width(btn, 0, LV_PART_MAIN);
    button_label = white_label(btn, "Cancel");
    lv_obj_center(button_label);
    lv_obj_add_event_cb(btn, drel_ota_cancel, LV_EVENT_CLICKED, vxm_ota);

    lv_obj_t *img = lv_img_create(panel);
    rolling_img = img;
    lv_img_set_src(img, &_wifi_loader_alpha_66x66);
    lv_obj_align(img, LV_ALIGN_TOP_MID, 0, 140);
    lv_img_set_pivot(img, 33, 33);
    spinner_start(img, 1000);

    lv_obj_add_flag(shade, LV_OBJ_FLAG_HIDDEN);
}

void drel_ota_deinit_screen() {
    if (valid(screen_System_Update_shade)) lv_obj_del(screen_System_Update_shade);
    screen_System_Update_shade = nullptr;
    screen_System_Update_progress_table = nullptr;
    ota_title = nullptr;
    screen_System_Update_progress_bar = nullptr;
    button_cancel = nullptr;
    button_label = nullptr;
    rolling_img = nullptr;
}

void drel_ota_hide_system_update_shade() {
    ui_obj::set_hidden(screen_System_Update_shade, true);
}

void drel_obj_update() {
    if (valid(ota_title)) lv_label_set_text(ota_title, lv_i18n_get_text("download_update"));
    if (valid(button_label)) lv_label_set_text(button_label, lv_i18n_get_text("Cancel"));
}

void drel_ota_show(int show) {
    set_progress(0);
    s_logged_tenth = 0;
    if (show) {
        ota_ctx_use use;
        ota_ctx_t *ctx = use.get();
        if (!ctx) {
            // Nothing to download from: the cloud client is not running.
            log_printf_lvl(LOG_LEVEL_ERROR, "[ OTA ] no cloud context, download not started\n");
            return;
        }
        if (s_ota_thread_running.exchange(true)) {
            log_printf_lvl(LOG_LEVEL_INFO, "[ OTA ] download already running\n");
            return;
        }
        flags.fetch_and(~(DL_FLAG_CANCEL | DL_FLAG_DONE | DL_FLAG_VERIFIED));
        s_download_ctx = ctx;
        int rc = worker_thread_start("firmware download", ota_download_thread, ctx);
        if (rc != 0) {
            log_printf_lvl(LOG_LEVEL_ERROR, "[ OTA ] pthread_create failed: %s\n", strerror(rc));
            s_download_ctx = nullptr;
            s_ota_thread_running = false;
            return;
        }
        return;
    }
    flags.fetch_or(DL_FLAG_CANCEL);
    ota_ctx_t *ctx = s_download_ctx.load();
    if (s_ota_thread_running.load() && ctx && !(flags.load() & DL_FLAG_DONE))
        ota_opt_set_int(ctx, "download_stop", 1);
    overlay_hide();
}

void drel_ota_show_download(int start) {
    drel_ota_show(start);
}

void drel_ota_cancel(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_CLICKED) return;
    auto *ctx = static_cast<ota_ctx_t *>(lv_event_get_user_data(e));
    if (!ctx) ctx = s_download_ctx.load();
    log_printf_lvl(LOG_LEVEL_INFO, "[ OTA ] download cancel requested\n");
    if (ctx) ota_opt_set_int(ctx, "download_stop", 1);
    flags.fetch_or(DL_FLAG_CANCEL);
    // No thread to take the overlay down: this click is the way out.
    if (!s_ota_thread_running.load()) overlay_hide_now();
}

void download_stop_checker_timer(lv_timer_t *t) {
    auto *ctx = static_cast<ota_ctx_t *>(t->user_data);
    intptr_t p = ctx ? ota_opt_get(ctx, "progress") : 0;
    int v = p < 0 ? 0 : p > 100 ? 100 : int(p);
    set_progress(v);
    // Each tenth once: whoever drives the screen from outside sees the bar move.
    if (v / 10 > s_logged_tenth) {
        s_logged_tenth.store(v / 10);
        log_printf_lvl(LOG_LEVEL_INFO, "[ OTA ] download at %d %%\n", v);
    }
    if (valid(screen_System_Update_progress_bar))
        lv_bar_set_value(screen_System_Update_progress_bar, v, LV_ANIM_ON);
    uint32_t f = flags.load();
    if ((f & DL_FLAG_CANCEL) && !(f & DL_FLAG_DONE) && ctx)
        ota_opt_set_int(ctx, "download_stop", 1);
    if (f & (DL_FLAG_DONE | DL_FLAG_CANCEL)) {
        if (s_download_timer == t) s_download_timer = nullptr;
        lv_timer_del(t);
    }
}

void *ota_download_thread(void *arg) {
    thread_name_set("ota-download");
    // Held for the whole download: the module's stop waits for it.
    ota_ctx_use use;
    auto *ctx = static_cast<ota_ctx_t *>(arg);
    if (use.get() != ctx) {
        log_printf_lvl(LOG_LEVEL_WARN, "[ OTA ] cloud module stopped, download not started\n");
        s_download_ctx = nullptr;
        s_ota_thread_running = false;
        return nullptr;
    }
    ui_dispatch([ctx] {
        download_timer_delete();
        s_download_timer = lv_timer_create(download_stop_checker_timer, 200, ctx);
        if (valid(screen_System_Update_progress_bar))
            lv_bar_set_value(screen_System_Update_progress_bar, 0, LV_ANIM_OFF);
        ui_obj::set_hidden(screen_System_Update_shade, false);
    });
    download_and_install(ctx);
    ui_dispatch([] { download_timer_delete(); });
    s_download_ctx = nullptr;
    s_ota_thread_running = false;
    return nullptr;
}
