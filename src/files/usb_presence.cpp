// The UI's side of the stick's presence (see the header): the file screen waits for its
// source and leaves when it goes; the home page's USB button follows the stick.
#include "files/usb_presence.h"

#include <dirent.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/dev_path.h"
#include "base/log.h"
#include "files/file_list.h"
#include "files/file_screen.h"
#include "files/update_screen.h"
#include "pictures.h"
#include "platform/usb_stick.h"
#include "ui/lv_i18n.h"
#include "ui/obj_util.h"
#include "ui/shared_handlers.h"
#include "ui/topbar.h"

int file_usb_state = 1;

namespace {
constexpr uint32_t kPresencePeriodMs = 1000;
constexpr uint32_t kWaitShotMs = 1000;
constexpr int kWaitShots = 3;
constexpr uint32_t kLabelGrey = 0x424851;
constexpr uint32_t kLoadingGrey = 0x929BA5;

lv_timer_t *usb_home_timer;
lv_timer_t *usb_wait_timer;

struct HomeUsb {
    lv_obj_t *btn;
    lv_obj_t *img;
    lv_obj_t *label;
    lv_obj_t *spinner;
    lv_timer_t *timer;
    int state;  // 0 absent, 1 present
};
HomeUsb s_home;

// The folder's first entry other than "." and ".." that passes `want`; false when it cannot
// be opened.
template <class Want>
bool first_entry(const char *folder, Want want, std::string *name) {
    name->clear();
    DIR *d = opendir(dev_path(folder).c_str());
    if (!d) return false;
    while (dirent *e = readdir(d)) {
        if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, "..")) continue;
        if (!want(e->d_name)) continue;
        *name = e->d_name;
        break;
    }
    closedir(d);
    return true;
}

bool dev_has_stick() {
    constexpr const char kDev[] = "/dev";  // logical path
    std::string name;
    return first_entry(
               kDev, [](const char *n) { return strncmp(n, "sd", 2) == 0; }, &name) &&
           !name.empty();
}

bool local_has_entry() {
    std::string name;
    return first_entry(
               FILE_LOCAL_ROOT, [](const char *) { return true; }, &name) &&
           !name.empty();
}

void delete_timer_async(lv_timer_t **t) {
    if (!*t) return;
    lv_async_call([](void *p) { lv_timer_del(static_cast<lv_timer_t *>(p)); }, *t);
    *t = nullptr;
}

// The list's source is there: show its root.
void presence_show_list() {
    std::string root = usb_list_root();
    char *entry = u_type == eUSB_usb ? usb_fileList_path() : strdup("");
    log_printf_lvl(LOG_LEVEL_INFO, "u盘插入 : %s\n", entry ? entry : "");
    free(entry);
    usb_loading_remove();
    usb_option_enable(true);
    file_usb_state = 2;
    usb_fileList_new((root + "/").c_str());
}

void home_spinner_delete() {
    if (ui_obj::valid(s_home.spinner)) lv_obj_del(s_home.spinner);
    s_home.spinner = nullptr;
}

void home_button_look(bool present) {
    if (!ui_obj::valid(s_home.btn)) return;
    ui_obj::set_state(s_home.btn, LV_STATE_DISABLED, !present);
    ui_obj::set_state(s_home.img, LV_STATE_DISABLED, !present);
    if (ui_obj::valid(s_home.label))
        lv_obj_set_style_text_color(s_home.label, lv_color_hex(present ? 0xFFFFFF : kLabelGrey),
                                    LV_PART_MAIN);
}
}  // namespace

int USBFileList_GetFileListInit(const char *folder) {
    std::string name;
    if (!first_entry(
            folder, [](const char *n) { return strstr(n, "sd") != nullptr; }, &name)) {
        log_printf_lvl(LOG_LEVEL_ERROR, "opendir 失败 (%s): %s\n", folder, strerror(errno));
        return -1;
    }
    return name.empty() ? -1 : 0;
}

int usb_get_fileList_init() {
    // The list opens the stick's own mount folder, so the stick counts only with both its
    // device and its mount.
    if (u_type == eUSB_usb) return usbdev_scan() == 0 && !usb_stick_root().empty() ? 0 : -1;
    return local_has_entry() ? 0 : -1;
}

char *usb_fileList_path() {
    if (u_type != eUSB_usb) {
        DIR *d = opendir(dev_path(FILE_LOCAL_ROOT).c_str());
        if (!d) return nullptr;
        closedir(d);
        return strdup("");
    }
    DIR *d = opendir(dev_path("/vendor").c_str());
    if (!d) return nullptr;
    closedir(d);
    std::string root = usb_stick_root();
    // The root's last component: after "/vendor/", a logical path.
    return strdup(root.empty() ? "" : root.c_str() + strlen(USB_STICK_PREFIX) - strlen("udisk_"));
}

char *usb_fileList_path_(const char *folder) {
    std::string name;
    if (!first_entry(
            folder, [](const char *) { return true; }, &name))
        return nullptr;
    return strdup(name.c_str());
}

void ui_event_usb_init_timer(lv_timer_t *) {
    if (file_usb_state == 1) {
        if (u_type == eUSB_history) {
            file_usb_state = 2;
            usb_fileList_new(nullptr);
            return;
        }
        if (usb_get_fileList_init() == 0) presence_show_list();
        return;
    }
    if (u_type == eUSB_history) return;
    bool gone = u_type == eUSB_usb ? usb_get_fileList_init() != 0 : !local_has_entry();
    if (!gone) return;
    log_printf_lvl(LOG_LEVEL_INFO, "u盘拔出\n");
    usb_init_loading(false);
    usb_fileList_clear();
    file_usb_state = 1;
    usb_option_enable(false);
    usb_popup_close();
    usb_go_home();
}

void usb_init_loading_timer_cb(lv_timer_t *t) {
    // Acts on the last of its three shots only; LVGL deletes the timer after it.
    if (t->repeat_count > 0) return;
    usb_wait_timer = nullptr;
    // A stick plugged in but not mounted is as absent as no stick: the screen says "Empty"
    // rather than going blank, and the presence timer lists the stick once it is whole.
    if (file_usb_state == 1) usb_init_loading(false);
    usb_back_enable(true);
}

void usb_presence_enter() {
    file_usb_state = 1;
    if (u_type == eUSB_usb && usb_get_fileList_init() != 0) {
        usb_init_loading(true);
        usb_option_enable(false);
        usb_back_enable(false);
        log_printf_lvl(LOG_LEVEL_INFO, "进入u盘页面\n");
        if (usb_wait_timer) lv_timer_del(usb_wait_timer);
        usb_wait_timer = lv_timer_create(usb_init_loading_timer_cb, kWaitShotMs, nullptr);
        lv_timer_set_repeat_count(usb_wait_timer, kWaitShots);
    }
    if (u_type == eUSB_local && !local_has_entry()) {
        usb_init_loading(false);
        // Nothing to select on an empty list, as on an empty history.
        usb_option_enable(false);
        log_printf_lvl(LOG_LEVEL_INFO, "进入本地页面\n");
    }
    if (usb_home_timer) lv_timer_del(usb_home_timer);
    usb_home_timer = lv_timer_create(ui_event_usb_init_timer, kPresencePeriodMs, nullptr);
    lv_timer_ready(usb_home_timer);
}

void usb_presence_leave() {
    // The presence timer may be the caller (a pulled stick loads the home page): it stops now
    // and goes after the event. The wait ends itself after its last shot, so it goes at once.
    if (usb_home_timer) lv_timer_pause(usb_home_timer);
    delete_timer_async(&usb_home_timer);
    if (usb_wait_timer) lv_timer_del(usb_wait_timer);
    usb_wait_timer = nullptr;
    file_usb_state = 1;
}

void homepage_usb_bind(lv_obj_t *btn, lv_obj_t *img, lv_obj_t *label) {
    home_spinner_delete();
    s_home.btn = btn;
    s_home.img = img;
    s_home.label = label;
}

void homepage_usb_init(lv_event_t *e) {
    lv_event_code_t code = lv_event_get_code(e);
    if (code == LV_EVENT_SCREEN_LOAD_START) {
        s_home.state = dev_has_stick() ? 1 : 0;
        home_button_look(s_home.state == 1);
        if (!s_home.timer)
            s_home.timer = lv_timer_create(homepage_usb_init_event, kPresencePeriodMs, &s_home);
    } else if (code == LV_EVENT_SCREEN_UNLOAD_START || code == LV_EVENT_DELETE) {
        if (s_home.timer) lv_timer_del(s_home.timer);
        s_home.timer = nullptr;
        if (code == LV_EVENT_DELETE) s_home = HomeUsb{};
    }
}

void homepage_usb_init_event(lv_timer_t *) {
    if (!ui_obj::valid(s_home.btn)) return;
    bool present = dev_has_stick();
    if (present && s_home.state != 1) {
        s_home.state = 1;
        ui_topbar_set_usb(true);
        home_spinner_delete();
        s_home.spinner = lv_img_create(s_home.btn);
        lv_img_set_src(s_home.spinner, &icon_status_checking);
        // Where the button's picture is, which it stands in for.
        if (ui_obj::valid(s_home.img)) {
            lv_obj_update_layout(s_home.btn);
            lv_obj_align_to(s_home.spinner, s_home.img, LV_ALIGN_CENTER, 0, 0);
        } else {
            lv_obj_align(s_home.spinner, LV_ALIGN_TOP_MID, 0, 52);
        }
        ui_obj::set_hidden(s_home.img, true);
        if (ui_obj::valid(s_home.label)) {
            lv_label_set_text(s_home.label, lv_i18n_get_text("Loading…"));
            lv_obj_set_style_text_color(s_home.label, lv_color_hex(kLoadingGrey), LV_PART_MAIN);
        }
        spinner_start(s_home.spinner, 1000, false, anim_ready_cb);
        start_thread_update_checker();
        log_printf_lvl(LOG_LEVEL_INFO, "u盘插入: dev -> [ %s ]\n", usb_dev_name().c_str());
    } else if (!present && s_home.state != 0) {
        s_home.state = 0;
        ui_topbar_set_usb(false);
        home_spinner_delete();
        ui_obj::set_hidden(s_home.img, false);
        if (ui_obj::valid(s_home.label)) lv_label_set_text(s_home.label, lv_i18n_get_text("USB"));
        home_button_look(false);
        start_thread_update_checker();
        log_printf_lvl(LOG_LEVEL_INFO, "u盘拔出---\n");
    }
}

void anim_ready_cb(lv_anim_t *) {
    home_spinner_delete();
    if (!ui_obj::valid(s_home.btn)) return;
    ui_obj::set_hidden(s_home.img, false);
    if (ui_obj::valid(s_home.label)) lv_label_set_text(s_home.label, lv_i18n_get_text("USB"));
    home_button_look(true);
}
