// The first-boot Wi-Fi layer of the first-start wizard: a full-screen layer on the active
// screen with its own list, password page, refresh and unlink, back and next. It shares the
// scan control and the connecting phase with the network screen. UI thread, except the scan
// worker, which asks the daemon and touches nothing but the scan control and a timer under
// `mutex`, and the supervision thread, which reads whether the layer exists.
#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/log.h"
#include "base/thread_name.h"
#include "cloud/remote_control.h"  // First_Use_RemoteControl_ui
#include "core/config.h"
#include "core/ui_thread.h"
#include "network/network_ui.h"
#include "network/wifi.h"
#include "network/wifi_manager.h"
#include "network/wifi_screen.h"
#include "pictures.h"
#include "platform/net_iface.h"
#include "ui/font_manager.h"
#include "ui/keyboard.h"
#include "ui/lv_i18n.h"
#include "ui/obj_util.h"
#include "ui/screen_registry.h"
#include "ui/shared_handlers.h"
#include "ui/shared_styles.h"
#include "ui/topbar.h"
#include "ui/ui_pictures.h"
#include "ui/ui_record.h"

// Builds a list of networks from the shared scan table and turns a tap on a row into a connection
// attempt. A refresh starts a worker; the worker fills the table and leaves a timer, and that
// timer rebuilds the rows on the UI thread. A tapped open network connects at once, a secured one
// first waits for a pass phrase, and both end in the connecting phase. These pointers can outlive
// their objects when the screen below is deleted, so the worker, the timer, back and next check
// the layer first. Back and next also raise the scan generation, which makes a running worker drop
// its result.
ui_network_first_boot_t g_ui_network_fb;

namespace {
// Read by the supervision thread; follows the layer's life however it ends.
std::atomic<bool> s_first_boot_active{false};

void layer_deleted(lv_event_t *e) {
    if (lv_event_get_code(e) == LV_EVENT_DELETE) s_first_boot_active.store(false);
}

constexpr uint32_t kRowBg = 0x30363E;
constexpr uint32_t kRowJoinedBg = 0x1F2429;
constexpr uint32_t kGrey = 0x929BA5;

// Pass phrase field of the open password page. It is not cleared when the layer dies with its
// screen, so readers test it with `valid` first.
lv_obj_t *s_fb_textarea;

using ui_obj::clickable;
using ui_obj::show;
using ui_obj::valid;

// A null test would not do: only `delete_layer` and a new setup zero the struct, so the pointer
// may be stale.
bool layer_exists() {
    return valid(g_ui_network_fb.screen_WIFI_FB);
}

void fb_scan_wifi_func();

// Empties the list; the address line went with its row.
void fb_list_clean() {
    lv_obj_clean(g_ui_network_fb.fb_wifi_panel);
    g_ui_network_fb.status_label = nullptr;
}

// Second half of a scan, on the UI thread. LVGL timers repeat, so both ways out delete this one.
void fb_wifi_new_btn_timer(lv_timer_t *t) {
    ui_network_first_boot_t &fb = g_ui_network_fb;
    // The layer may have been deleted in the 100 ms since the worker created the timer.
    if (!layer_exists()) {
        lv_timer_del(t);
        return;
    }
    // Runs even for an empty table, so rows of an earlier scan never stay on show.
    fb_list_clean();
    show(fb.fb_wifi_panel, true);
    if (G_wifinameset.sum > 0) fb_scan_wifi_func();
    show(fb.fb_wifi_loader, false);
    net_button_set_enabled(fb.fb_wifi_btn_refresh, true);
    // Has the last word over the row builder, which may have enabled unlink already: the stored
    // status decides, even if the joined network is not in the list.
    net_button_set_enabled(fb.fb_wifi_btn_unlink, wifi_is_associated_seen());
    clickable(fb.screen_WIFI_FB_btn_next, true);
    clickable(fb.screen_WIFI_FB_btn_back, true);
    lv_timer_del(t);
}

// `arg` is no pointer but the scan generation at the start. The scan counts only while that number
// is still the current one.
void *fb_wifi_scaner(void *arg) {
    thread_name_set("wifi-scan");
    uint32_t gen = uint32_t(reinterpret_cast<uintptr_t>(arg));
    pthread_mutex_lock(&mutex);
    if (!ui_is_down() && gen == s_scan_generation && layer_exists()) {
        // Released for the scan, which may take up to 20 s and takes `mutex` itself to publish the
        // table.
        ui_unlock();
        // A failed scan leaves the table as it was, so the timer then shows the previous networks
        // again.
        WifiManage_pthread_wifi();
        // The list marks the joined network from what this finds.
        wifi_is_associated();
        // Creating a timer touches LVGL, so it needs the lock, and the conditions are tested anew
        // because the layer may have gone during the scan.
        pthread_mutex_lock(&mutex);
        if (!ui_is_down() && gen == s_scan_generation && layer_exists())
            lv_timer_create(fb_wifi_new_btn_timer, 100, nullptr);
    }
    // Cleared on every path and under `mutex`; while it is set, `fb_wifi_flush` refuses to start
    // another scan.
    s_scaner_running = false;
    ui_unlock();
    return nullptr;
}

// --- password page ---

void free_name_on_delete(lv_event_t *e) {
    if (lv_event_get_code(e) == LV_EVENT_DELETE) free(lv_event_get_user_data(e));
}

// Closes the password page. The button is a child of the panel and goes with it, so both stored
// pointers are cleared afterwards.
void btn_back_event_handler(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_CLICKED) return;
    auto *panel = static_cast<lv_obj_t *>(lv_event_get_user_data(e));
    if (valid(panel)) lv_obj_del(panel);
    g_ui_network_fb.btn_back = nullptr;
    s_fb_textarea = nullptr;
}

// Handles the keyboard of the password page; keys other than "Enter" are ignored here. The user
// data is the page's own copy of the network name.
void fb_net_new_wifiLst_event_cb_(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_PRESSED) return;
    lv_obj_t *kb = lv_event_get_target(e);
    uint16_t id = lv_btnmatrix_get_selected_btn(kb);
    const char *key = id == LV_BTNMATRIX_BTN_NONE ? nullptr : lv_btnmatrix_get_btn_text(kb, id);
    if (!key || strcmp(key, "Enter") != 0) return;
    auto *name = static_cast<const char *>(lv_event_get_user_data(e));
    const char *typed = valid(s_fb_textarea) ? lv_textarea_get_text(s_fb_textarea) : "";
    // A refused pass phrase changes nothing: the page stays for another try.
    if (!wifi_pass_phrase_accepted(typed)) return;
    snprintf(wifi_user, sizeof wifi_user, "%s", name);
    snprintf(wifi_pass, sizeof wifi_pass, "%s", typed);
    wifi_connection_start(0, wifi_user, wifi_pass);
    // Relies on the keyboard sitting directly in `content` and `content` directly in the page; an
    // extra container between them would make both pointers wrong.
    lv_obj_t *content = lv_obj_get_parent(kb);
    lv_obj_t *panel = lv_obj_get_parent(content);
    lv_obj_set_style_bg_opa(content, LV_OPA_COVER, LV_PART_MAIN);
    // Hidden rather than deleted, so `s_fb_textarea` and `btn_back` still point at live objects
    // during the connecting phase.
    show(kb, false);
    show(s_fb_textarea, false);
    show(g_ui_network_fb.btn_back, false);
    connecting_ui_start(panel, content, false);
}

// Opens the page for one network on top of the layer, as its child, so deleting the layer removes
// the page too. An open network skips the keyboard and goes straight to connecting.
void fb_Net_create_key(const Wifi_Name &entry) {
    ui_network_first_boot_t &fb = g_ui_network_fb;
    bool open = strcmp(entry.flags, "Open") == 0;
    lv_obj_t *panel = lv_obj_create(fb.screen_WIFI_FB);
    lv_obj_remove_style_all(panel);
    lv_obj_set_size(panel, UI_SCREEN_W, UI_SCREEN_H);
    lv_obj_clear_flag(panel, LV_OBJ_FLAG_SCROLLABLE);
    // Makes the page take the taps that would otherwise fall through to the list below.
    lv_obj_add_flag(panel, LV_OBJ_FLAG_CLICKABLE);
    lv_obj_set_style_bg_color(panel, lv_color_hex(0x22272D), LV_PART_MAIN);
    lv_obj_set_style_bg_opa(panel, UI_INPUT_OVERLAY_OPA, LV_PART_MAIN);
    // A copy, because `entry` lies in the scan table, which a later scan overwrites; the delete
    // callback frees it together with the page.
    char *name = strdup(entry.name);
    lv_obj_add_event_cb(panel, free_name_on_delete, LV_EVENT_DELETE, name);

    fb.btn_back = lv_btn_create(panel);
    lv_obj_set_size(fb.btn_back, 60, 60);
    lv_obj_set_pos(fb.btn_back, 1180, 40);
    lv_obj_set_style_bg_opa(fb.btn_back, LV_OPA_TRANSP, LV_PART_MAIN);
    lv_obj_set_style_shadow_width(fb.btn_back, 0, LV_PART_MAIN);
    lv_obj_t *x = lv_img_create(fb.btn_back);
    lv_img_set_src(x, &fb_close);
    lv_obj_center(x);
    lv_obj_add_event_cb(fb.btn_back, btn_back_event_handler, LV_EVENT_CLICKED, panel);

    lv_obj_t *title = net_label(panel, entry.name, Roboto_Bold_48, 0xFFFFFF);
    lv_label_set_long_mode(title, LV_LABEL_LONG_DOT);
    lv_obj_set_width(title, 1000);
    lv_obj_set_style_text_align(title, LV_TEXT_ALIGN_CENTER, LV_PART_MAIN);
    lv_obj_align(title, LV_ALIGN_TOP_MID, 0, 76);

    lv_obj_t *content = lv_obj_create(panel);
    lv_obj_remove_style_all(content);
    lv_obj_set_size(content, 1054, 517);
    // Ends at x = 116 + 1054 = 1170, just left of the close button at 1180.
    lv_obj_set_pos(content, 116, 148);
    lv_obj_clear_flag(content, LV_OBJ_FLAG_SCROLLABLE);
    lv_obj_set_style_radius(content, 13, LV_PART_MAIN);
    lv_obj_set_style_bg_color(content, lv_color_hex(kRowBg), LV_PART_MAIN);
    lv_obj_set_style_bg_opa(content, LV_OPA_TRANSP, LV_PART_MAIN);

    if (open) {
        snprintf(wifi_user, sizeof wifi_user, "%s", entry.name);
        // Wipes the pass phrase of an earlier network, so it is not kept as the credential for
        // this open one.
        memset(wifi_pass, 0, sizeof wifi_pass);
        wifi_connection_start(1, wifi_user, nullptr);
        lv_obj_set_style_bg_opa(content, LV_OPA_COVER, LV_PART_MAIN);
        connecting_ui_start(panel, content, false);
        return;
    }
    s_fb_textarea = net_password_entry(content, 1053, 93, 1054, fb_net_new_wifiLst_event_cb_, name);
}

void fb_net_new_wifiLst_event_cb(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_CLICKED) return;
    auto *entry = static_cast<const Wifi_Name *>(lv_event_get_user_data(e));
    if (entry && layer_exists()) fb_Net_create_key(*entry);
}

// --- the list ---

void fb_scan_wifi_func() {
    ui_network_first_boot_t &fb = g_ui_network_fb;
    std::string joined = wifi_joined_name_seen();
    bool found = false;
    for (int i = 0; i < G_wifinameset.sum && i < WIFI_TABLE_MAX; ++i) {
        Wifi_Name &e = G_wifinameset.wifi_info[i];
        // At most one row is marked, and an empty joined name marks none.
        bool is_joined = !found && !joined.empty() && joined == e.name;
        bool secured = strcmp(e.flags, "Open") != 0;
        lv_obj_t *row = lv_obj_create(fb.fb_wifi_panel);
        lv_obj_remove_style_all(row);
        lv_obj_set_size(row, lv_pct(100), 133);
        lv_obj_clear_flag(row, LV_OBJ_FLAG_SCROLLABLE);
        lv_obj_set_style_radius(row, 13, LV_PART_MAIN);
        lv_obj_set_style_bg_opa(row, LV_OPA_COVER, LV_PART_MAIN);
        lv_obj_set_style_bg_color(row, lv_color_hex(is_joined ? kRowJoinedBg : kRowBg),
                                  LV_PART_MAIN);
        if (is_joined) {
            lv_obj_set_style_border_width(row, 4, LV_PART_MAIN);
            lv_obj_set_style_border_color(row, lv_color_hex(UI_COLOR_ORANGE), LV_PART_MAIN);
        }
        lv_obj_t *mark = lv_img_create(row);
        // `fields` holds the level without its sign: a printed -45 arrives here as 45.
        lv_img_set_src(mark, wifi_level_picture(wifi_signal_level(e.fields)));
        lv_obj_set_pos(mark, 26, 27);
        lv_obj_set_size(mark, 77, 80);
        lv_obj_set_style_img_recolor(mark, lv_color_hex(is_joined ? UI_COLOR_ORANGE : kGrey),
                                     LV_PART_MAIN);
        lv_obj_set_style_img_recolor_opa(mark, LV_OPA_COVER, LV_PART_MAIN);
        lv_obj_t *name = net_label(row, e.name, Roboto_Medium_32, 0xFFFFFF);
        lv_label_set_long_mode(name, LV_LABEL_LONG_DOT);
        lv_obj_set_width(name, 580);
        // The joined name sits higher to leave room for the address at y = 74. Its x is 4 less
        // because LVGL counts from inside the 4-pixel border: 125 + 4 = 129. The separator's 736
        // and 740 follow the same rule.
        lv_obj_set_pos(name, is_joined ? 125 : 129, is_joined ? 22 : 45);
        lv_obj_t *sep = lv_obj_create(row);
        lv_obj_remove_style_all(sep);
        lv_obj_set_size(sep, 3, 93);
        lv_obj_set_pos(sep, is_joined ? 736 : 740, 20);
        lv_obj_set_style_bg_opa(sep, LV_OPA_COVER, LV_PART_MAIN);
        lv_obj_set_style_bg_color(sep, lv_color_hex(0x4A5058), LV_PART_MAIN);
        // A joined secured network shows the link picture in place of the lock; an open one shows
        // neither, joined or not.
        if (secured) {
            lv_obj_t *lock = lv_img_create(row);
            lv_img_set_src(lock, is_joined ? &wifi_link : &wifi_lock);
            lv_obj_set_size(lock, 56, 56);
            lv_obj_align(lock, LV_ALIGN_RIGHT_MID, -38, 0);
            lv_obj_set_style_img_recolor(lock, lv_color_hex(is_joined ? UI_COLOR_ORANGE : kGrey),
                                         LV_PART_MAIN);
            lv_obj_set_style_img_recolor_opa(lock, LV_OPA_COVER, LV_PART_MAIN);
        }
        if (is_joined) {
            found = true;
            std::string ip = get_ip_address(net_wlan_if());
            fb.status_label = net_label(row, "", Roboto_Medium_28, 0xB3BCC6);
            if (ip.empty())
                lv_label_set_text(fb.status_label, lv_i18n_get_text("NO_IP"));
            else
                lv_label_set_text(fb.status_label, ip.c_str());
            lv_obj_set_pos(fb.status_label, 125, 74);
            // The flex column follows child order, so index 0 puts the joined network on top; the
            // others keep the table's order.
            lv_obj_move_to_index(row, 0);
            net_button_set_enabled(fb.fb_wifi_btn_unlink, true);
            // Skips the click handlers below, so tapping the joined row opens no page.
            continue;
        }
        lv_obj_add_flag(row, LV_OBJ_FLAG_CLICKABLE);
        // Hands over the address of the table entry, not a copy, so rows must be rebuilt once a
        // scan has rewritten the table.
        lv_obj_add_event_cb(row, fb_net_new_wifiLst_event_cb, LV_EVENT_CLICKED, &e);
        lv_obj_add_event_cb(row, keyboard_beep_event_handler, LV_EVENT_CLICKED, nullptr);
    }
    lv_obj_scroll_to_y(fb.fb_wifi_panel, 0, LV_ANIM_OFF);
}

// --- buttons ---

void delete_layer() {
    scan_generation_bump();
    lv_obj_t *layer = g_ui_network_fb.screen_WIFI_FB;
    g_ui_network_fb = ui_network_first_boot_t{};
    s_fb_textarea = nullptr;
    lv_obj_del(layer);
}

void screen_WIFI_FB_btn_back_cb(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_CLICKED || !layer_exists()) return;
    delete_layer();
}

// Removes the layer, then picks the next step. With `first_use` 1 and no saved network name it is
// the LCD test, with a saved name the remote control page on the active screen; any other
// `first_use` leads to the main page.
void screen_WIFI_FB_btn_next_cb(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_CLICKED || !layer_exists()) return;
    delete_layer();
    if (Config.first_use == 1 && Config.wifi_ssid[0] == '\0') {
        ui_LoadScreen(SCREEN_LCDTEST, true, LV_SCR_LOAD_ANIM_FADE_ON, 0, 0);
    } else if (Config.first_use == 1) {
        status_bar_show(0);
        First_Use_RemoteControl_ui(lv_scr_act());
    } else {
        log_printf_lvl(LOG_LEVEL_WARN, "[ wifi_fb ] next with first_use=%d (非引導狀態), 回主页\n",
                       Config.first_use);
        ui_LoadScreen(SCREEN_MAINPAGE, true, LV_SCR_LOAD_ANIM_FADE_ON, 0, 0);
        status_bar_show(1);
    }
}

void fb_wifi_btn_refresh_event_cb(lv_event_t *e) {
    if (lv_event_get_code(e) == LV_EVENT_CLICKED) fb_wifi_flush();
}

// Shares the network screen's forget handler, which tests the event code itself.
void fb_wifi_btn_unlink_event_cb(lv_event_t *e) {
    wifi_clean_btn_event_cb(e);
}

lv_obj_t *arrow_button(lv_obj_t *parent, const void *picture, lv_coord_t x) {
    lv_obj_t *b = lv_imgbtn_create(parent);
    // The picture fills the middle slot; the left and right ones stay empty.
    lv_imgbtn_set_src(b, LV_IMGBTN_STATE_RELEASED, nullptr, picture, nullptr);
    lv_obj_set_pos(b, x, 570);
    lv_obj_set_size(b, 90, 90);
    return b;
}
}  // namespace

// Starts a scan, or does nothing without a layer or while a scan runs. The controls disabled here
// are enabled again by the worker's timer.
void fb_wifi_flush() {
    ui_network_first_boot_t &fb = g_ui_network_fb;
    if (!layer_exists()) return;
    pthread_mutex_lock(&mutex);
    bool running = s_scaner_running;
    ui_unlock();
    if (running) return;
    show(fb.fb_wifi_loader, true);
    // Hidden rows cannot be tapped while the scan rewrites the table entries they point to.
    show(fb.fb_wifi_panel, false);
    net_button_set_enabled(fb.fb_wifi_btn_refresh, false);
    net_button_set_enabled(fb.fb_wifi_btn_unlink, false);
    // Only next is blocked; back stays usable, since leaving makes the worker drop its result.
    clickable(fb.screen_WIFI_FB_btn_next, false);
    scan_worker_start(fb_wifi_scaner, "[ wifi ] fb scaner thread create failed\n");
}

// Redraws the list from the present table without scanning. False means there is no layer to draw
// on; an empty table still returns true and leaves the rows untouched.
bool fb_list_rebuild() {
    ui_network_first_boot_t &fb = g_ui_network_fb;
    if (!layer_exists() || !valid(fb.fb_wifi_panel)) return false;
    if (G_wifinameset.sum <= 0) {
        show(fb.fb_wifi_loader, false);
        return true;
    }
    fb_list_clean();
    show(fb.fb_wifi_panel, true);
    fb_scan_wifi_func();
    return true;
}

bool ui_network_is_first_boot_active() {
    return s_first_boot_active.load();
}

void setup_scr_screen_WIFI_FirstBoot() {
    ui_network_first_boot_t &fb = g_ui_network_fb;
    if (layer_exists()) return;
    // Drops stale pointers left by a layer that was deleted together with its screen.
    fb = ui_network_first_boot_t{};
    lv_obj_t *layer = lv_obj_create(lv_scr_act());
    fb.screen_WIFI_FB = layer;
    lv_obj_remove_style_all(layer);
    lv_obj_set_pos(layer, 0, 0);
    lv_obj_set_size(layer, UI_SCREEN_W, UI_SCREEN_H);
    lv_obj_clear_flag(layer, LV_OBJ_FLAG_SCROLLABLE);
    lv_obj_add_flag(layer, LV_OBJ_FLAG_CLICKABLE);
    lv_obj_set_style_bg_img_src(layer, &_backgroundImage_1280x720, LV_PART_MAIN);
    lv_obj_add_event_cb(layer, layer_deleted, LV_EVENT_DELETE, nullptr);
    s_first_boot_active.store(true);

    fb.screen_WIFI_FB_title =
        net_label(layer, lv_i18n_get_text("Internet_connection"), Roboto_Bold_48, 0xFFFFFF);
    lv_obj_align(fb.screen_WIFI_FB_title, LV_ALIGN_TOP_MID, 0, 48);
    lv_obj_t *bar = lv_obj_create(layer);
    lv_obj_remove_style_all(bar);
    lv_obj_set_size(bar, 133, 12);
    lv_obj_align(bar, LV_ALIGN_TOP_MID, 0, 144);
    lv_obj_set_style_bg_opa(bar, LV_OPA_COVER, LV_PART_MAIN);
    lv_obj_set_style_bg_color(bar, lv_color_hex(UI_COLOR_ORANGE), LV_PART_MAIN);

    fb.fb_wifi_panel = lv_obj_create(layer);
    lv_obj_remove_style_all(fb.fb_wifi_panel);
    lv_obj_set_pos(fb.fb_wifi_panel, 192, 186);
    lv_obj_set_size(fb.fb_wifi_panel, 896, 422);
    lv_obj_set_flex_flow(fb.fb_wifi_panel, LV_FLEX_FLOW_COLUMN);
    // With 10 above, rows of 133 and gaps of 14, the third row starts at 304, so 118 of its 133
    // pixels fit in the height of 422 and the rest needs scrolling.
    lv_obj_set_style_pad_row(fb.fb_wifi_panel, 14, LV_PART_MAIN);
    lv_obj_set_style_pad_top(fb.fb_wifi_panel, 10, LV_PART_MAIN);
    lv_obj_set_scroll_dir(fb.fb_wifi_panel, LV_DIR_VER);
    lv_obj_set_scrollbar_mode(fb.fb_wifi_panel, LV_SCROLLBAR_MODE_OFF);

    fb.fb_wifi_loader = lv_obj_create(layer);
    lv_obj_remove_style_all(fb.fb_wifi_loader);
    // Same place and size as the list, because the two take turns on show.
    lv_obj_set_pos(fb.fb_wifi_loader, 192, 186);
    lv_obj_set_size(fb.fb_wifi_loader, 896, 422);
    lv_obj_clear_flag(fb.fb_wifi_loader, LV_OBJ_FLAG_SCROLLABLE);
    lv_obj_center(Net_create_rotator(fb.fb_wifi_loader, "sentence_84", 860));
    lv_obj_add_flag(fb.fb_wifi_loader, LV_OBJ_FLAG_HIDDEN);

    fb.screen_WIFI_FB_btn_back = arrow_button(layer, &fb_arrow_left, 60);
    fb.screen_WIFI_FB_btn_next = arrow_button(layer, &fb_arrow_right, 1130);
    fb.fb_wifi_btn_refresh = net_icon_button(layer, &wifi_refresh, 1132, 194);
    fb.fb_wifi_btn_unlink = net_icon_button(layer, &icon_wifi_forget, 1132, 290);
    // Stays off until a joined network is known.
    net_button_set_enabled(fb.fb_wifi_btn_unlink, false);

    lv_obj_add_event_cb(fb.screen_WIFI_FB_btn_back, screen_WIFI_FB_btn_back_cb, LV_EVENT_CLICKED,
                        nullptr);
    lv_obj_add_event_cb(fb.screen_WIFI_FB_btn_next, screen_WIFI_FB_btn_next_cb, LV_EVENT_CLICKED,
                        nullptr);
    lv_obj_add_event_cb(fb.fb_wifi_btn_refresh, fb_wifi_btn_refresh_event_cb, LV_EVENT_CLICKED,
                        nullptr);
    lv_obj_add_event_cb(fb.fb_wifi_btn_unlink, fb_wifi_btn_unlink_event_cb, LV_EVENT_CLICKED,
                        nullptr);
    // Must follow the creation of all the widgets, since it shows, hides and disables them.
    fb_wifi_flush();
    lv_obj_update_layout(layer);
}
