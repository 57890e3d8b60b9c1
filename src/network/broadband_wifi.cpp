// The network screen's page widgets and its Wi-Fi page: the two tabs, the network list built
// from the scan table, the background scan (a worker that touches widgets only under `mutex`
// and only while its generation still holds), the password page and the forget button. UI
// thread, except the scan worker.
#include <pthread.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/log.h"
#include "base/thread_name.h"
#include "core/ui_thread.h"
#include "network/network_ui.h"
#include "network/wifi.h"
#include "network/wifi_manager.h"
#include "network/wifi_screen.h"
#include "pictures.h"
#include "ui/beeper.h"
#include "ui/font_manager.h"
#include "ui/keyboard.h"
#include "ui/lv_i18n.h"
#include "ui/value_text.h"
#include "ui/obj_util.h"
#include "ui/shared_handlers.h"
#include "ui/shared_styles.h"
#include "ui/topbar.h"
#include "ui/ui_record.h"

// Two states with similar names. `page_state` tells which tab is shown; `pageState` on the next
// line tells which input is open over it: `ecomponent_idle` for none, `ecomponent_key` for the
// password page, and `ecomponent_static_key`, set by the LAN page, for its number keyboard. A
// redraw of the list from a status query needs both to fit.
page_info page_state = ePAGE_WIFI;
ewifi_component pageState = ecomponent_idle;
// The widget pointers that the Wi-Fi page, the LAN page and the scan worker share. Assigning a
// fresh object empties them together, which neither deletes a widget nor stops a timer.
broadband_wifi_t g_broadband_wifi;

namespace {
constexpr uint32_t kRowBg = 0x30363E;
constexpr uint32_t kRowJoinedBg = 0x1F2429;
constexpr uint32_t kGrey = 0x929BA5;
constexpr uint32_t kFrameGrey = 0x6A727B;
// The tabs stand a band below the address line under the title; the page area fills the frame
// under the tabs.
constexpr lv_coord_t kTabsTop = 192, kTabsBottomMargin = 24;
// Derived from the screen height H: the tab frame gets H - 216 and the page area under the tabs H
// - 346. A height of 720 would give 504 and 374.
constexpr lv_coord_t kTabsH = UI_SCREEN_H - kTabsTop - kTabsBottomMargin;
constexpr lv_coord_t kPageY = 110, kPageH = kTabsH - kPageY - 20;
// A pass phrase may have 63 characters.

using ui_obj::clickable;
using ui_obj::show;
using ui_obj::valid;

// --- the scan ---

void wifi_new_btn_timer(lv_timer_t *t) {
    // Runs once, about 100 ms after the worker created it, and ends the scan on the screen: it
    // draws the new table and takes back what the worker had hidden or disabled. If the page went
    // away in the meantime, it deletes itself and touches nothing else.
    broadband_wifi_t &w = g_broadband_wifi;
    if (!valid(w.tabview_home)) {
        lv_timer_del(t);
        return;
    }
    scan_wifi_func();
    lv_timer_del(t);
    show(w.wifi_wifiloader_new, false);
    if (valid(g_ui_network.screen_WIFI_imgbtn_back))
        lv_obj_clear_state(g_ui_network.screen_WIFI_imgbtn_back, LV_STATE_DISABLED);
    clickable(w.wlan_page, true);
    net_button_set_enabled(w.wifi_new_btn, true);
    // Set after `scan_wifi_func`, so this has the last word on the forget button. It stays usable
    // for a joined network that the scan did not find, even when the table is empty.
    net_button_set_enabled(w.wifi_clean_btn, wifi_is_associated_seen());
    log_printf_lvl(LOG_LEVEL_INFO, "[ wifi ] list shown: %d networks\n", G_wifinameset.sum);
}

// Works in three steps: show the spinner under `mutex`, scan with `mutex` released, then take it
// again to schedule the redraw. The argument is no pointer to data but the scan generation the
// worker was started for, packed into the pointer value.
void *wifi_scaner(void *arg) {
    thread_name_set("wifi-scan");
    uint32_t gen = uint32_t(reinterpret_cast<uintptr_t>(arg));
    broadband_wifi_t &w = g_broadband_wifi;
    pthread_mutex_lock(&mutex);
    // If the UI has gone down, a newer generation has taken over or the page no longer exists, the
    // worker skips the scan and goes straight to clearing its running flag.
    if (!ui_is_down() && gen == s_scan_generation && valid(w.tabview_home)) {
        show(w.tabview_wifi_panel, false);
        clickable(w.wlan_page, false);
        net_button_set_enabled(w.wifi_new_btn, false);
        net_button_set_enabled(w.wifi_clean_btn, false);
        show(w.wifi_wifiloader_new, true);
        show(w.tabview_wifi_state, false);
        // The scan takes its time, and holding `mutex` across it would stall the UI thread for
        // that long. From here to the next lock no widget may be touched.
        ui_unlock();
        WifiManage_pthread_wifi();
        // The list marks the joined network from what this finds.
        wifi_is_associated();
        pthread_mutex_lock(&mutex);
        // The conditions are tested again because the page may have been closed or another scan
        // started while `mutex` was free. The redraw is left to a timer, so that it runs on the UI
        // thread.
        if (!ui_is_down() && gen == s_scan_generation && valid(w.tabview_home))
            lv_timer_create(wifi_new_btn_timer, 100, nullptr);
    }
    // Cleared on both paths and still under `mutex`, which the readers of the flag also take. If
    // it stayed set, `joined_changed` would skip its redraws from then on.
    s_scaner_running = false;
    ui_unlock();
    return nullptr;
}

// --- the list ---

// A status query found another joined network than the list shows: drawn again, unless the
// Wi-Fi list is not what the page shows now or a scan will draw it.
void joined_changed(void *) {
    if (page_state != ePAGE_WIFI || pageState != ecomponent_idle) return;
    pthread_mutex_lock(&mutex);
    // A copy of the flag is enough: if a scan is running, its closing timer draws the list anyway,
    // and drawing here would bring the rows back under the spinner.
    bool scanning = s_scaner_running;
    ui_unlock();
    if (!scanning) scan_wifi_func();
}

// The joined look hangs on LV_STATE_CHECKED: the row and its signal mark carry both sets of
// colours, and the state picks one. LVGL does not pass a state on to children, so the mark has to
// be given it separately from the row.
lv_obj_t *list_row(lv_obj_t *panel, const Wifi_Name &e, bool joined) {
    lv_obj_t *row = lv_obj_create(panel);
    lv_obj_remove_style_all(row);
    lv_obj_set_size(row, 968, 133);
    lv_obj_clear_flag(row, LV_OBJ_FLAG_SCROLLABLE);
    lv_obj_set_style_radius(row, 13, LV_PART_MAIN);
    lv_obj_set_style_bg_opa(row, LV_OPA_COVER, LV_PART_MAIN);
    lv_obj_set_style_bg_color(row, lv_color_hex(kRowBg), LV_PART_MAIN);
    lv_obj_set_style_bg_color(row, lv_color_hex(kRowJoinedBg), LV_PART_MAIN | LV_STATE_CHECKED);
    lv_obj_set_style_border_color(row, lv_color_hex(UI_COLOR_ORANGE),
                                  LV_PART_MAIN | LV_STATE_CHECKED);
    lv_obj_set_style_border_width(row, 4, LV_PART_MAIN | LV_STATE_CHECKED);

    lv_obj_t *mark = lv_img_create(row);
    lv_img_set_src(mark, wifi_level_picture(wifi_signal_level(e.fields)));
    lv_obj_set_pos(mark, 25, 27);
    lv_obj_set_size(mark, 78, 79);
    lv_obj_set_style_img_recolor(mark, lv_color_hex(kGrey), LV_PART_MAIN);
    lv_obj_set_style_img_recolor(mark, lv_color_hex(UI_COLOR_ORANGE),
                                 LV_PART_MAIN | LV_STATE_CHECKED);
    lv_obj_set_style_img_recolor_opa(mark, LV_OPA_COVER, LV_PART_MAIN);

    lv_obj_t *name = net_label(row, e.name, Roboto_Medium_32, 0xFFFFFF);
    lv_label_set_long_mode(name, LV_LABEL_LONG_DOT);
    lv_obj_set_width(name, 680);
    lv_obj_set_pos(name, 130, 45);

    lv_obj_t *sep = lv_obj_create(row);
    lv_obj_remove_style_all(sep);
    lv_obj_set_size(sep, 3, 93);
    lv_obj_set_pos(sep, 832, 20);
    lv_obj_set_style_bg_opa(sep, LV_OPA_COVER, LV_PART_MAIN);
    lv_obj_set_style_bg_color(sep, lv_color_hex(0x4A5058), LV_PART_MAIN);

    // The last picture depends on two facts: a joined network shows the link picture whether or
    // not it is secured, another secured one shows the lock, and an open one that is not joined
    // shows nothing.
    bool secured = strcmp(e.flags, "Open") != 0;
    if (joined || secured) {
        lv_obj_t *lock = lv_img_create(row);
        lv_img_set_src(lock, joined ? &wifi_link : &wifi_lock);
        lv_obj_set_pos(lock, 872, 38);
        lv_obj_set_style_img_recolor(lock, lv_color_hex(joined ? UI_COLOR_ORANGE : kGrey),
                                     LV_PART_MAIN);
        lv_obj_set_style_img_recolor_opa(lock, LV_OPA_COVER, LV_PART_MAIN);
    }
    if (joined) {
        lv_obj_add_state(row, LV_STATE_CHECKED);
        lv_obj_add_state(mark, LV_STATE_CHECKED);
    }
    return row;
}

// --- the password page ---

void free_name_on_delete(lv_event_t *e) {
    if (lv_event_get_code(e) == LV_EVENT_DELETE) free(lv_event_get_user_data(e));
}

// Handles presses on the password keyboard, where only the "Enter" key leads to a connection. A
// press that hits no key has no text and is dropped. The user data is the copy of the name that
// belongs to the overlay.
void net_new_wifiLst_event_cb_(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_PRESSED) return;
    lv_obj_t *kb = lv_event_get_target(e);
    uint16_t id = lv_btnmatrix_get_selected_btn(kb);
    const char *key = id == LV_BTNMATRIX_BTN_NONE ? nullptr : lv_btnmatrix_get_btn_text(kb, id);
    if (!key || strcmp(key, "Enter") != 0) return;
    broadband_wifi_t &w = g_broadband_wifi;
    auto *name = static_cast<const char *>(lv_event_get_user_data(e));
    const char *typed = valid(w.key_textarea) ? lv_textarea_get_text(w.key_textarea) : "";
    // A refused pass phrase changes nothing: the page stays for another try.
    if (!wifi_pass_phrase_accepted(typed)) return;
    // Name and pass phrase go into the global buffers first, and the connection is started from
    // those rather than from texts owned by widgets. `snprintf` cuts an overlong text and still
    // terminates it, and "%s" keeps a percent sign in it from acting as a format.
    snprintf(wifi_user, sizeof wifi_user, "%s", name);
    snprintf(wifi_pass, sizeof wifi_pass, "%s", typed);
    wifi_connection_start(0, wifi_user, wifi_pass);
    // Expects the keyboard to sit directly in the content box, which then serves as the background
    // of the spinner. Keyboard and text field are hidden, not deleted, because the keyboard's own
    // event is still being handled.
    lv_obj_t *content = lv_obj_get_parent(kb);
    lv_obj_set_style_bg_opa(content, LV_OPA_COVER, LV_PART_MAIN);
    show(kb, false);
    show(w.key_textarea, false);
    connecting_ui_start(w.wifi_key_obj, content, true);
}

// The title is a phrase key and gets translated here, while the value is shown as passed in. A
// value that needs translation must therefore be translated by the caller.
void info_pair(lv_obj_t *row, const char *title, const char *value) {
    lv_obj_t *l = net_label(row, "", Roboto_Medium_28, 0xB3BCC6);
    lv_label_set_text(l, ui_label_value_text(lv_i18n_get_text(title), value).c_str());
}

// Builds the page for one network and then takes one of two ways. An open network is connected at
// once, with the spinner and without a form; a secured one gets the password entry, and
// `net_new_wifiLst_event_cb_` starts the connection later.
void Net_create_key(const Wifi_Name &e) {
    broadband_wifi_t &w = g_broadband_wifi;
    bool open = strcmp(e.flags, "Open") == 0;
    lv_obj_t *overlay = lv_obj_create(g_ui_network.screen_WIFI);
    lv_obj_remove_style_all(overlay);
    lv_obj_set_size(overlay, 1130, 720);
    lv_obj_align(overlay, LV_ALIGN_TOP_RIGHT, 0, 0);
    lv_obj_clear_flag(overlay, LV_OBJ_FLAG_SCROLLABLE);
    lv_obj_add_flag(overlay, LV_OBJ_FLAG_CLICKABLE);  // nothing below reacts while it is open
    lv_obj_set_style_bg_color(overlay, lv_color_hex(0x22272D), LV_PART_MAIN);
    // Opaque: the page's own lines sit where the list's title and tabs are.
    lv_obj_set_style_bg_opa(overlay, UI_INPUT_OVERLAY_OPA, LV_PART_MAIN);
    // The page needs its own copy of the name, since `e` lies in the scan table, which a later
    // scan can fill anew. The keyboard handler uses the same copy, and it is freed when the
    // overlay is deleted.
    char *name = strdup(e.name);
    lv_obj_add_event_cb(overlay, free_name_on_delete, LV_EVENT_DELETE, name);

    lv_obj_t *title = net_label(overlay, e.name, Roboto_Bold_48, 0xFFFFFF);
    lv_label_set_long_mode(title, LV_LABEL_LONG_DOT);
    lv_obj_set_width(title, 1052);
    lv_obj_set_style_text_align(title, LV_TEXT_ALIGN_CENTER, LV_PART_MAIN);
    lv_obj_set_pos(title, 39, 60);

    lv_obj_t *info = lv_obj_create(overlay);
    lv_obj_remove_style_all(info);
    lv_obj_set_size(info, 1052, 48);
    lv_obj_set_pos(info, 39, 128);
    lv_obj_set_flex_flow(info, LV_FLEX_FLOW_ROW);
    lv_obj_set_flex_align(info, LV_FLEX_ALIGN_CENTER, LV_FLEX_ALIGN_CENTER, LV_FLEX_ALIGN_CENTER);
    lv_obj_set_style_pad_column(info, 56, LV_PART_MAIN);
    lv_obj_clear_flag(info, LV_OBJ_FLAG_SCROLLABLE);
    info_pair(info, "Bands", e.frequency == 5000 ? "5G" : (ui_decimal_text(2.4, 1) + "G").c_str());
    // Indexed by the signal level, which must lie in 0 ... 3. Levels 0 and 1 share a word, so
    // level 1 reads "Weak" and level 2 "Good".
    static const char *const strength[] = {"Weak", "Weak", "Good", "Excellent"};
    info_pair(info, "Strength", lv_i18n_get_text(strength[wifi_signal_level(e.fields)]));
    info_pair(info, "Security", open ? lv_i18n_get_text("Security_none") : "WPA2 PSK");

    lv_obj_t *content = lv_obj_create(overlay);
    lv_obj_remove_style_all(content);
    lv_obj_set_size(content, 1052, 510);
    lv_obj_set_pos(content, 39, 196);
    lv_obj_clear_flag(content, LV_OBJ_FLAG_SCROLLABLE);
    lv_obj_set_style_radius(content, 13, LV_PART_MAIN);
    lv_obj_set_style_bg_color(content, lv_color_hex(kRowBg), LV_PART_MAIN);
    lv_obj_set_style_bg_opa(content, LV_OPA_TRANSP, LV_PART_MAIN);

    w.wifi_key_obj = overlay;
    status_bar_opa(TOPBAR_DIMMED_OPA);
    if (open) {
        snprintf(wifi_user, sizeof wifi_user, "%s", e.name);
        // Clears the pass phrase of an earlier network, so that it does not stay paired with the
        // name of this open one.
        memset(wifi_pass, 0, sizeof wifi_pass);
        wifi_connection_start(1, wifi_user, nullptr);
        lv_obj_set_style_bg_opa(content, LV_OPA_COVER, LV_PART_MAIN);
        connecting_ui_start(overlay, content, true);
        return;
    }
    w.key_textarea = net_password_entry(content, 1052, 92, 1052, net_new_wifiLst_event_cb_, name);
    pageState = ecomponent_key;
    log_printf_lvl(LOG_LEVEL_DEBUG, "[ wifi ] select ap: %s\n", e.name);
}

void net_new_wifiLst_event_cb(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_CLICKED) return;
    auto *entry = static_cast<const Wifi_Name *>(lv_event_get_user_data(e));
    // While a password page is open, a further tap on a row is ignored. A second page would
    // overwrite `wifi_key_obj` and leave the first one without a pointer to close it by.
    if (!entry || valid(g_broadband_wifi.wifi_key_obj)) return;
    Net_create_key(*entry);
}

// --- tabs ---

void switch_pages_wifi(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_PRESSED) return;
    broadband_wifi_t &w = g_broadband_wifi;
    // Only the inactive tab (the checked one) reacts.
    if (!valid(w.wifi_page) || !lv_obj_has_state(w.wifi_page, LV_STATE_CHECKED)) return;
    beep();
    lv_obj_clear_state(w.wifi_page, LV_STATE_CHECKED);
    lv_obj_add_state(w.wlan_page, LV_STATE_CHECKED);
    // Both tabs draw their rows into the same panel, so `wifi_open` empties it of the LAN rows
    // first. It then draws the networks already in the table and starts no new scan.
    wifi_open();
    show(w.No_wired_network, false);
    page_state = ePAGE_WIFI;
    network_ip_line_update();
}

void wifi_new_btn_event_cb(lv_event_t *e) {
    if (lv_event_get_code(e) == LV_EVENT_CLICKED) lv_wifi_flush();
}

// LV_STATE_CHECKED means the inactive tab here: grey frame and text when set, orange frame and
// white text when not. Two tabs of 510 pixels fill the frame's width of 1020.
lv_obj_t *tab(lv_obj_t *parent, const char *phrase, lv_coord_t x) {
    lv_obj_t *t = lv_obj_create(parent);
    lv_obj_remove_style_all(t);
    lv_obj_set_size(t, 510, 88);
    lv_obj_set_pos(t, x, 0);
    lv_obj_add_flag(t, LV_OBJ_FLAG_CLICKABLE);
    lv_obj_clear_flag(t, LV_OBJ_FLAG_SCROLLABLE);
    lv_obj_set_style_radius(t, 13, LV_PART_MAIN);
    lv_obj_set_style_border_width(t, 3, LV_PART_MAIN);
    lv_obj_set_style_border_color(t, lv_color_hex(UI_COLOR_ORANGE), LV_PART_MAIN);
    lv_obj_set_style_border_color(t, lv_color_hex(kFrameGrey), LV_PART_MAIN | LV_STATE_CHECKED);
    lv_obj_set_style_text_color(t, lv_color_white(), LV_PART_MAIN);
    lv_obj_set_style_text_color(t, lv_color_hex(kGrey), LV_PART_MAIN | LV_STATE_CHECKED);
    lv_obj_t *l = lv_label_create(t);
    lv_label_set_text(l, lv_i18n_get_text(phrase));
    lv_obj_set_style_text_font(l, ui_font(Roboto_Medium_32), LV_PART_MAIN);
    lv_obj_center(l);
    return t;
}

// A block in the page area with a picture (or spinner) above a phrase.
lv_obj_t *notice_block(lv_obj_t *parent, const void *picture, const char *phrase) {
    lv_obj_t *b = lv_obj_create(parent);
    lv_obj_remove_style_all(b);
    lv_obj_set_size(b, 1000, kPageH);
    lv_obj_set_pos(b, 10, kPageY);
    lv_obj_clear_flag(b, LV_OBJ_FLAG_SCROLLABLE);
    // The block covers the same area as the list panel. Without the clickable flag, touches on it
    // go through to what lies beneath.
    lv_obj_clear_flag(b, LV_OBJ_FLAG_CLICKABLE);
    lv_obj_t *img = lv_img_create(b);
    lv_img_set_src(img, picture);
    lv_obj_align(img, LV_ALIGN_TOP_MID, 0, 60);
    lv_obj_t *l = net_label(b, lv_i18n_get_text(phrase), Roboto_Medium_32, 0xB3BCC6);
    lv_obj_set_width(l, 960);
    lv_label_set_long_mode(l, LV_LABEL_LONG_WRAP);
    lv_obj_set_style_text_align(l, LV_TEXT_ALIGN_CENTER, LV_PART_MAIN);
    lv_obj_align(l, LV_ALIGN_TOP_MID, 0, 210);
    return b;
}

// Starts hidden and disabled, because the boxes belong to the LAN page: that page shows them and
// enables them according to the cable's state.
lv_obj_t *check_box(lv_obj_t *parent, const char *phrase, lv_coord_t x) {
    lv_obj_t *c = lv_checkbox_create(parent);
    lv_checkbox_set_text(c, lv_i18n_get_text(phrase));
    lv_obj_set_pos(c, x, 88);
    lv_obj_set_style_text_font(c, ui_font(Roboto_Medium_28), LV_PART_MAIN);
    lv_obj_set_style_text_color(c, lv_color_white(), LV_PART_MAIN);
    lv_obj_set_style_text_color(c, lv_color_hex(kFrameGrey), LV_PART_MAIN | LV_STATE_DISABLED);
    ui_checkbox_look(c);
    lv_obj_add_state(c, LV_STATE_DISABLED);
    lv_obj_add_flag(c, LV_OBJ_FLAG_HIDDEN);
    return c;
}
}  // namespace

// Draws at once from the last known table and joined name, and asks for a fresh status alongside.
// If that finds another joined network, `joined_changed` draws the list again.
void wifi_open() {
    broadband_wifi_t &w = g_broadband_wifi;
    wifi_status_refresh(joined_changed);
    if (valid(w.tabview_wifi_panel)) lv_obj_clean(w.tabview_wifi_panel);
    show(w.wifi_new_btn, true);
    show(w.wifi_clean_btn, true);
    show(w.wifi_checkbox_dhcp, false);
    show(w.wifi_checkbox_static, false);
    scan_wifi_func();
    page_state = ePAGE_WIFI;
}

int lv_wifi_flush() {
    if (!valid(g_ui_network.screen_WIFI)) return -1;
    return scan_worker_start(wifi_scaner, "[ wifi ] scaner thread create failed\n") ? 0 : -1;
}

// Starts no scan, whatever its name suggests: it rebuilds the rows from the table as it stands. It
// can be called repeatedly, since the panel is emptied first.
void scan_wifi_func() {
    broadband_wifi_t &w = g_broadband_wifi;
    lv_obj_t *panel = w.tabview_wifi_panel;
    if (!valid(panel)) return;
    lv_obj_clean(panel);
    show(panel, true);
    if (G_wifinameset.sum <= 0) {
        show(w.tabview_wifi_state, true);
        net_button_set_enabled(w.wifi_clean_btn, false);
        return;
    }
    show(w.tabview_wifi_state, false);
    std::string joined = wifi_joined_name_seen();
    bool found = false;
    for (int i = 0; i < G_wifinameset.sum && i < WIFI_TABLE_MAX; ++i) {
        Wifi_Name &e = G_wifinameset.wifi_info[i];
        // Only the first entry with the joined name is marked. If two access points share that
        // name, the second one stays an ordinary row that can be tapped.
        bool is_joined = !found && !joined.empty() && joined == e.name;
        lv_obj_t *row = list_row(panel, e, is_joined);
        if (is_joined) {
            found = true;
            // The panel is a flex column, so child index 0 is its top row. The joined row then
            // skips the handlers below and does not open the password page.
            lv_obj_move_to_index(row, 0);
            net_button_set_enabled(w.wifi_clean_btn, true);
            log_printf_lvl(LOG_LEVEL_DEBUG, "[ wifi ] connected ap: %s freq=%dMHz rssi=%d\n",
                           e.name, e.frequency, e.fields);
            continue;
        }
        lv_obj_add_flag(row, LV_OBJ_FLAG_CLICKABLE);
        // The row keeps a pointer into the scan table, not a copy, so it is good only as long as
        // that entry stands. The panel is hidden while a scan runs and rebuilt afterwards.
        lv_obj_add_event_cb(row, net_new_wifiLst_event_cb, LV_EVENT_CLICKED, &e);
        lv_obj_add_event_cb(row, keyboard_beep_event_handler, LV_EVENT_CLICKED, nullptr);
    }
    if (joined.empty()) net_button_set_enabled(w.wifi_clean_btn, false);
    lv_obj_scroll_to_y(panel, 0, LV_ANIM_OFF);
}

// Forgets the widgets without deleting them. The timer has to be deleted before its pointer is
// overwritten, or it would run on with nothing left here to stop it by.
void broadband_wifi_widgets_reset() {
    broadband_wifi_t &w = g_broadband_wifi;
    if (w.network_start_timer) lv_timer_del(w.network_start_timer);
    w = broadband_wifi_t{};
    lan_page_reset();
}

void wifi_clean_btn_event_cb(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_CLICKED) return;
    wifi_forget();
    bool scanning;
    pthread_mutex_lock(&mutex);
    // Read under `mutex` because the scan worker changes it. It matters only to the first branch
    // below, which leaves out its flush while a scan is running.
    scanning = s_scaner_running;
    ui_unlock();
    if (valid(g_ui_network_fb.screen_WIFI_FB)) {
        if (!scanning) fb_wifi_flush();
    } else if (valid(g_broadband_wifi.tabview_wifi_panel)) {
        scan_wifi_func();
    }
}

void lv_wifi_init(lv_obj_t *scr) {
    broadband_wifi_t &w = g_broadband_wifi;
    w = broadband_wifi_t{};
    w.wifi_checkbox_dhcp = check_box(scr, "DHCP", 637);
    w.wifi_checkbox_static = check_box(scr, "Static_IP", 904);

    w.tabview_home = lv_obj_create(scr);
    lv_obj_remove_style_all(w.tabview_home);
    lv_obj_set_size(w.tabview_home, 1020, kTabsH);
    lv_obj_align(w.tabview_home, LV_ALIGN_BOTTOM_RIGHT, -53, -kTabsBottomMargin);
    lv_obj_clear_flag(w.tabview_home, LV_OBJ_FLAG_SCROLLABLE);
    lv_obj_set_style_radius(w.tabview_home, 13, LV_PART_MAIN);
    lv_obj_set_style_bg_color(w.tabview_home, lv_color_black(), LV_PART_MAIN);
    lv_obj_set_style_bg_opa(w.tabview_home, 60, LV_PART_MAIN);
    lv_obj_set_style_border_color(w.tabview_home, lv_color_hex(kFrameGrey), LV_PART_MAIN);
    lv_obj_set_style_border_width(w.tabview_home, 2, LV_PART_MAIN);

    w.wifi_page = tab(w.tabview_home, "Wi-Fi", 0);
    w.wlan_page = tab(w.tabview_home, "LAN_Cable", 510);
    lv_obj_add_state(w.wlan_page, LV_STATE_CHECKED);  // the LAN tab starts inactive

    w.tabview_wifi_panel = lv_obj_create(w.tabview_home);
    lv_obj_remove_style_all(w.tabview_wifi_panel);
    lv_obj_set_size(w.tabview_wifi_panel, 1000, kPageH);
    lv_obj_set_pos(w.tabview_wifi_panel, 10, kPageY);
    lv_obj_set_flex_flow(w.tabview_wifi_panel, LV_FLEX_FLOW_COLUMN);
    lv_obj_set_flex_align(w.tabview_wifi_panel, LV_FLEX_ALIGN_START, LV_FLEX_ALIGN_CENTER,
                          LV_FLEX_ALIGN_CENTER);
    lv_obj_set_style_pad_row(w.tabview_wifi_panel, 14, LV_PART_MAIN);
    lv_obj_set_scroll_dir(w.tabview_wifi_panel, LV_DIR_VER);
    lv_obj_set_scrollbar_mode(w.tabview_wifi_panel, LV_SCROLLBAR_MODE_OFF);

    // This block, the panel, the two spinners and the cable notice lie on the same rectangle, so
    // they are switched by hiding and showing. The page starts with this one visible, until a list
    // or a scan replaces it.
    w.tabview_wifi_state = notice_block(w.tabview_home, &wifi_no_signal, "sentence_83");
    w.wifi_wifiloader_new = lv_obj_create(w.tabview_home);
    lv_obj_remove_style_all(w.wifi_wifiloader_new);
    lv_obj_set_size(w.wifi_wifiloader_new, 1000, kPageH);
    lv_obj_set_pos(w.wifi_wifiloader_new, 10, kPageY);
    lv_obj_clear_flag(w.wifi_wifiloader_new, LV_OBJ_FLAG_SCROLLABLE);
    lv_obj_t *spin = Net_create_rotator(w.wifi_wifiloader_new, "sentence_84", 900);
    lv_obj_center(spin);
    w.No_wired_rotation = lv_obj_create(w.tabview_home);
    lv_obj_remove_style_all(w.No_wired_rotation);
    lv_obj_set_size(w.No_wired_rotation, 1000, kPageH);
    lv_obj_set_pos(w.No_wired_rotation, 10, kPageY);
    lv_obj_clear_flag(w.No_wired_rotation, LV_OBJ_FLAG_SCROLLABLE);
    lv_obj_center(Net_create_rotator(w.No_wired_rotation, "Connecting…", 700));
    w.No_wired_network = notice_block(w.tabview_home, &lan_no_cable, "sentence_85");

    w.wifi_new_btn = net_icon_button(scr, &wifi_refresh, 1162, 80);
    w.wifi_clean_btn = net_icon_button(scr, &icon_wifi_forget, 1066, 80);

    lv_obj_add_event_cb(w.wifi_new_btn, wifi_new_btn_event_cb, LV_EVENT_CLICKED, nullptr);
    lv_obj_add_event_cb(w.wifi_clean_btn, wifi_clean_btn_event_cb, LV_EVENT_CLICKED, nullptr);
    lv_obj_add_event_cb(w.wifi_page, switch_pages_wifi, LV_EVENT_PRESSED, nullptr);
    lv_obj_add_event_cb(w.wlan_page, switch_pages_wlan, LV_EVENT_PRESSED, nullptr);
    lv_obj_add_event_cb(w.wifi_checkbox_dhcp, wifi_checkbox_dhcp_event_cb, LV_EVENT_SHORT_CLICKED,
                        nullptr);
    lv_obj_add_event_cb(w.wifi_checkbox_static, wifi_checkbox_dhcp_static_event_cb,
                        LV_EVENT_SHORT_CLICKED, nullptr);

    show(w.No_wired_network, false);
    show(w.No_wired_rotation, false);
    show(w.wifi_wifiloader_new, false);
    show(w.tabview_wifi_state, true);
}
