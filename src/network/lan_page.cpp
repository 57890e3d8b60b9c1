// The LAN page of the network screen: the cable's DHCP information, DHCP connect and release,
// the static form with its 20 number boxes and number keyboard, the DHCP watch timer and its
// failure layer. The command sequences are the connection manager's; those that wait for tools
// run on a worker (one at a time) while the page is locked under its spinner. UI thread, except
// that worker, which touches nothing of the page and hands its end to the UI thread as a job
// (freed with the UI when that goes first).
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "base/log.h"
#include "base/thread_name.h"
#include "base/worker_threads.h"
#include "core/config.h"
#include "machine/board/board_commands.h"  // PresetLights
#include "network/network_ui.h"
#include "network/wifi_manager.h"
#include "network/wifi_screen.h"
#include "platform/net_iface.h"
#include "ui/beeper.h"
#include "ui/font_manager.h"
#include "ui/keyboard.h"
#include "ui/lv_i18n.h"
#include "ui/msgbox.h"
#include "ui/obj_util.h"
#include "ui/shared_handlers.h"
#include "ui/shared_styles.h"
#include "ui/topbar.h"
#include "ui/ui_async.h"
#include "ui/ui_record.h"

namespace {
constexpr int kRows = 5;
constexpr int kBoxes = 4;
constexpr uint32_t kRowBg = 0x30363E;
// The order of the rows is relied on elsewhere: the value arrays of the views, the fields saved
// from the keyboard and `fault_row_title` all use the same indices. A change here has to be made
// there too.
const char *const kRowTitles[kRows] = {"IP_Address", "Subnet_Mask", "Default_Gateway",
                                       "Primary_DNS", "Secondary_DNS"};

enum class BoxMode { ReadOnly, Editable };

// The boxes of the view shown (null where a row has fewer), its page button, the box the
// number keyboard serves and the keyboard itself.
lv_obj_t *s_boxes[kRows][kBoxes];
lv_obj_t *s_page_btn;
lv_obj_t *s_served_box;
lv_obj_t *s_number_kb;

using ui_obj::clickable;
using ui_obj::set_state;
using ui_obj::show;
using ui_obj::valid;

// Only the box the number keyboard serves shows its cursor.
void show_cursor(lv_obj_t *box, bool on) {
    if (valid(box)) lv_obj_set_style_bg_opa(box, on ? 127 : 0, LV_PART_CURSOR);
}

// The LAN page draws into the panel of the Wi-Fi list. Null means that the page is gone, and
// callers then leave the widgets alone.
lv_obj_t *panel() {
    return valid(g_broadband_wifi.tabview_wifi_panel) ? g_broadband_wifi.tabview_wifi_panel
                                                      : nullptr;
}

// The stored pointers are cleared along with the widgets they point to, so that no later check
// meets a deleted box. The number keyboard is not affected, as it lies in an overlay on the screen
// and not in the panel.
void page_clean() {
    memset(s_boxes, 0, sizeof s_boxes);
    s_page_btn = nullptr;
    s_served_box = nullptr;
    if (lv_obj_t *p = panel()) lv_obj_clean(p);
}

void new_wlan_list_stiatic_event(lv_event_t *e);

// Cuts a dotted text into one box per piece: "a.b.c.d" fills four boxes. A null or empty text is
// shown as four dashes. A text with fewer pieces leaves the remaining entries of `s_boxes` null,
// and pieces after the fourth are dropped.
lv_obj_t *address_row(lv_obj_t *parent, int index, const char *text, BoxMode mode,
                      bool static_form) {
    lv_obj_t *row = lv_obj_create(parent);
    lv_obj_remove_style_all(row);
    lv_obj_set_size(row, 968, 133);
    lv_obj_clear_flag(row, LV_OBJ_FLAG_SCROLLABLE);
    lv_obj_set_style_radius(row, 13, LV_PART_MAIN);
    lv_obj_set_style_bg_opa(row, LV_OPA_COVER, LV_PART_MAIN);
    lv_obj_set_style_bg_color(row, lv_color_hex(kRowBg), LV_PART_MAIN);
    lv_obj_t *title =
        net_label(row, lv_i18n_get_text(kRowTitles[index]), Roboto_Medium_28, 0xB3BCC6);
    lv_obj_set_pos(title, 24, 6);

    char buf[32];
    // `strtok_r` writes zero bytes into its input, so it works on a local copy, limited to 31
    // characters.
    snprintf(buf, sizeof buf, "%.31s", (text && *text) ? text : "-.-.-.-");
    char *save = nullptr;
    int n = 0;
    for (char *piece = strtok_r(buf, ".", &save); piece && n < kBoxes;
         piece = strtok_r(nullptr, ".", &save), ++n) {
        lv_obj_t *box = lv_textarea_create(row);
        lv_textarea_set_one_line(box, true);
        lv_obj_set_size(box, 219, 80);  // after one-line mode, which sizes the box to its text
        lv_obj_set_pos(box, 24 + n * 239, 44);
        // Only typing is limited: a read-only box shows its piece as it stands ("-" included).
        if (mode == BoxMode::Editable) {
            lv_textarea_set_max_length(box, 3);
            lv_textarea_set_accepted_chars(box, "0123456789");
        }
        lv_obj_set_style_text_font(box, ui_font(Roboto_Medium_32), LV_PART_MAIN);
        lv_obj_set_style_text_align(box, LV_TEXT_ALIGN_CENTER, LV_PART_MAIN);
        // The dash of an empty box sits where its number would.
        lv_obj_set_style_text_align(box, LV_TEXT_ALIGN_CENTER, LV_PART_TEXTAREA_PLACEHOLDER);
        lv_obj_set_style_text_color(box, lv_color_white(), LV_PART_MAIN);
        lv_obj_set_style_bg_color(box, lv_color_hex(0x22272D), LV_PART_MAIN);
        lv_obj_set_style_bg_opa(box, LV_OPA_COVER, LV_PART_MAIN);
        lv_obj_set_style_radius(box, 8, LV_PART_MAIN);
        lv_obj_set_style_pad_top(box, 20, LV_PART_MAIN);
        lv_obj_set_style_border_color(box, lv_color_hex(UI_COLOR_ORANGE),
                                      LV_PART_MAIN | LV_STATE_CHECKED);
        lv_obj_set_style_border_width(box, 3, LV_PART_MAIN | LV_STATE_CHECKED);
        lv_obj_set_style_bg_color(box, lv_color_white(), LV_PART_CURSOR);
        show_cursor(box, false);
        bool dash = strcmp(piece, "-") == 0;
        // In the static form a dash becomes a placeholder and the box stays empty, so that
        // `any_box_empty` sees a missing number. In the DHCP views the dash is ordinary text.
        if (static_form && dash) {
            lv_textarea_set_placeholder_text(box, "-");
        } else {
            lv_textarea_set_text(box, piece);
        }
        if (mode == BoxMode::ReadOnly) {
            lv_obj_clear_flag(box, LV_OBJ_FLAG_CLICKABLE);
        } else {
            // Attached after the text is set: filling the form would otherwise fire the change
            // handler while later boxes do not exist yet.
            lv_obj_add_event_cb(box, new_wlan_list_stiatic_event, LV_EVENT_SHORT_CLICKED, nullptr);
            lv_obj_add_event_cb(box, new_wlan_list_stiatic_event, LV_EVENT_VALUE_CHANGED, nullptr);
        }
        if (n > 0) {
            lv_obj_t *dot = net_label(row, ".", Roboto_Medium_32, 0xFFFFFF);
            // Boxes are 219 wide at a pitch of 239, which leaves gaps of 20. For n = 1 the first
            // box ends at 243, the second starts at 263, and the dot goes to 249.
            lv_obj_set_pos(dot, 24 + n * 239 - 14, 60);
        }
        s_boxes[index][n] = box;
    }
    return row;
}

lv_obj_t *page_button(lv_obj_t *parent, const char *phrase, lv_event_cb_t cb) {
    lv_obj_t *b = lv_btn_create(parent);
    lv_obj_set_size(b, 960, 100);
    lv_obj_set_style_radius(b, 13, LV_PART_MAIN);
    lv_obj_set_style_shadow_width(b, 0, LV_PART_MAIN);
    lv_obj_set_style_bg_color(b, lv_color_hex(UI_COLOR_ORANGE), LV_PART_MAIN);
    lv_obj_set_style_bg_color(b, lv_color_hex(0x3A4048), LV_PART_MAIN | LV_STATE_DISABLED);
    lv_obj_t *l = net_label(b, lv_i18n_get_text(phrase), Roboto_Medium_32, 0xFFFFFF);
    lv_obj_center(l);
    lv_obj_add_event_cb(b, cb, LV_EVENT_SHORT_CLICKED, nullptr);
    s_page_btn = b;
    return b;
}

// A box that does not exist counts as empty, so this is false only when each of the 20 boxes is
// there and has text.
bool any_box_empty() {
    for (auto &row : s_boxes)
        for (lv_obj_t *box : row)
            if (!valid(box) || lv_textarea_get_text(box)[0] == '\0') return true;
    return false;
}

// Keeps the page's button and the keyboard's Enter key to one rule: both are off while a number is
// missing. The key is touched only while the keyboard is visible.
void update_page_button() {
    bool empty = any_box_empty();
    set_state(s_page_btn, LV_STATE_DISABLED, empty);
    if (valid(s_number_kb) && !lv_obj_has_flag(s_number_kb, LV_OBJ_FLAG_HIDDEN))
        set_state(kb_number_enter_btn(s_number_kb), LV_STATE_DISABLED, empty);
}

void new_wlan_list_event(lv_event_t *e);
void new_wlan_list_dhcp_event(lv_event_t *e);
void connect_static_wifi(lv_event_t *e);
void disconnect_static_wifi(lv_event_t *e);

// The DHCP information view: 0, or -1 (cable block shown) when a value is missing.
int new_wlan_list() {
    // The values are read before the page is cleaned, so a missing one leaves the present rows
    // standing. The caller decides what to draw after -1.
    const char *eth = net_eth_if();
    std::string ip = get_ip_address(eth), mask = get_subnet_mask(eth), dns = get_dns_servers(),
                gw = get_default_gateway(eth);
    if (ip.empty() || mask.empty() || dns.empty() || gw.empty()) {
        show(g_broadband_wifi.No_wired_network, true);
        return -1;
    }
    size_t space = dns.find(' ');
    // Splits the server list at its first space: "a.b.c.d e.f.g.h" gives one address to each DNS
    // row. With a single server `space` is npos, the minimum becomes 31 and the whole text is
    // taken, while the second row gets dashes.
    std::string first = dns.substr(0, std::min<size_t>(space, 31));
    std::string rest = space == std::string::npos ? "-.-.-.-" : dns.substr(space + 1);
    page_clean();
    lv_obj_t *p = panel();
    if (!p) return -1;
    const std::string values[kRows] = {ip, mask, gw, first, rest};
    for (int i = 0; i < kRows; ++i) address_row(p, i, values[i].c_str(), BoxMode::ReadOnly, false);
    page_button(p, "Disconnect", new_wlan_list_event);
    show(g_broadband_wifi.No_wired_network, false);
    return 0;
}

// The DHCP view: dashes and "Connect".
void new_wlan_list_dhcp() {
    page_clean();
    lv_obj_t *p = panel();
    if (!p) return;
    for (int i = 0; i < kRows; ++i) address_row(p, i, "-.-.-.-", BoxMode::ReadOnly, false);
    page_button(p, "Connect", new_wlan_list_dhcp_event);
    show(g_broadband_wifi.No_wired_network, false);
}

// Shows the stored form in one of two ways: editable with "Connect" before it is applied,
// read-only with "Disconnect" afterwards. As the values come from `wifi_info`, numbers typed but
// not saved are lost when the view is built again.
void static_view(bool editable) {
    page_clean();
    lv_obj_t *p = panel();
    if (!p) return;
    const char *values[kRows] = {wifi_info.ip, wifi_info.maks, wifi_info.gateway, wifi_info.pNds,
                                 wifi_info.sNds};
    for (int i = 0; i < kRows; ++i)
        address_row(p, i, values[i], editable ? BoxMode::Editable : BoxMode::ReadOnly, true);
    if (editable) {
        page_button(p, "Connect", connect_static_wifi);
        // Has to follow the last row, since boxes not yet created count as empty. A form with gaps
        // thus starts with its button off.
        update_page_button();
    } else {
        page_button(p, "Disconnect", disconnect_static_wifi);
    }
    show(g_broadband_wifi.No_wired_network, false);
}

void new_wifi_list_ip_static() {
    static_view(true);
}
void new_wifi_list_ip_static_del() {
    static_view(false);
}

void dhcp_info_or_dhcp_view() {
    if (new_wlan_list() != 0) {
        new_wlan_list_dhcp();
        log_printf_lvl(LOG_LEVEL_WARN, "[ lan  ] 网口未连接 (拿不到 dhcp)\n");
    }
}

// --- failure layer of the DHCP watch ---

void lan_fail_ok(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_SHORT_CLICKED) return;
    wifi_create_pop_event_cb(e);
    auto *layer = static_cast<lv_obj_t *>(lv_event_get_user_data(e));
    // The button being handled is a child of the layer and is deleted with it, so nothing may use
    // the event's target after this.
    if (valid(layer)) lv_obj_del(layer);
}

void dhcp_failure_layer() {
    lv_obj_t *scr = g_ui_network.screen_WIFI;
    if (!valid(scr)) return;
    lv_obj_t *layer = lv_obj_create(scr);
    lv_obj_remove_style_all(layer);
    lv_obj_set_size(layer, UI_SCREEN_W, UI_SCREEN_H);
    // Covers the screen and takes the touches itself, so the page beneath can't be used until OK
    // is pressed.
    lv_obj_add_flag(layer, LV_OBJ_FLAG_CLICKABLE);
    lv_obj_set_style_bg_color(layer, lv_color_black(), LV_PART_MAIN);
    lv_obj_set_style_bg_opa(layer, 150, LV_PART_MAIN);
    lv_obj_t *box = lv_obj_create(layer);
    lv_obj_remove_style_all(box);
    lv_obj_set_size(box, 1026, 530);
    lv_obj_center(box);
    lv_obj_clear_flag(box, LV_OBJ_FLAG_SCROLLABLE);
    lv_obj_set_style_radius(box, 13, LV_PART_MAIN);
    lv_obj_set_style_bg_opa(box, LV_OPA_COVER, LV_PART_MAIN);
    lv_obj_set_style_bg_color(box, lv_color_hex(UI_COLOR_MSGBOX), LV_PART_MAIN);
    lv_obj_t *title =
        net_label(box, lv_i18n_get_text("Connection_Failed"), Roboto_Bold_48, 0xFFFFFF);
    lv_obj_align(title, LV_ALIGN_TOP_MID, 0, 60);
    lv_obj_t *text = net_label(box, lv_i18n_get_text("sentence_86"), Roboto_Medium_32, 0xFFFFFF);
    lv_obj_set_width(text, 900);
    lv_label_set_long_mode(text, LV_LABEL_LONG_WRAP);
    lv_obj_set_style_text_align(text, LV_TEXT_ALIGN_CENTER, LV_PART_MAIN);
    lv_obj_align(text, LV_ALIGN_TOP_MID, 0, 170);
    lv_obj_t *ok = lv_btn_create(box);
    lv_obj_set_size(ok, 368, 106);
    lv_obj_align(ok, LV_ALIGN_BOTTOM_MID, 0, -50);
    lv_obj_set_style_radius(ok, 13, LV_PART_MAIN);
    lv_obj_set_style_bg_color(ok, lv_color_hex(UI_COLOR_ORANGE), LV_PART_MAIN);
    lv_obj_center(net_label(ok, lv_i18n_get_text("OK"), Roboto_Medium_32, 0xFFFFFF));
    lv_obj_add_event_cb(ok, lan_fail_ok, LV_EVENT_SHORT_CLICKED, layer);
}

// Undoes the locks set by `new_wlan_list_dhcp_event` and deletes the timer. The callback must
// return after it without using `t` again.
void dhcp_watch_end(lv_timer_t *t) {
    broadband_wifi_t &w = g_broadband_wifi;
    clickable(w.wifi_page, true);
    clickable(w.wifi_checkbox_dhcp, true);
    clickable(w.wifi_checkbox_static, true);
    show(w.No_wired_rotation, false);
    lv_timer_del(t);
    set_state(g_ui_network.screen_WIFI_imgbtn_back, LV_STATE_DISABLED, false);
}

// Called once a second after "Connect". The watch ends in one of three ways: the page is gone, the
// interface has an address, or the tries have run out.
void wired_rotation_timer_(lv_timer_t *t) {
    if (!valid(g_ui_network.screen_WIFI) || !panel()) {
        lv_timer_del(t);
        return;
    }
    if (!get_ip_address(net_eth_if()).empty()) {
        NET_state |= eLAN_CABLE_DHCP;
        dhcp_info_or_dhcp_view();
        dhcp_watch_end(t);
        return;
    }
    // LVGL lowers the count before it calls back, so with 20 repeats the first call sees 19 and
    // the twentieth sees 0. The failure is therefore reported after about 20 seconds.
    if (t->repeat_count > 0) return;
    PresetLights(0);
    dhcp_failure_layer();
    // This is the public function without the trailing underscore, not this callback: it redraws
    // the page from the present state of the cable.
    wired_rotation_timer();
    dhcp_watch_end(t);
}

// --- the tools on a worker ---

enum class WiredSequence { Release, StaticApply, LinkLoss };

// A sequence on the worker; its end runs on the UI thread.
struct WiredJob final : ui_job_t {
    WiredJob(WiredSequence w, const Net_info &f) : what(w), form(f) {}
    void run() override;
    WiredSequence what;
    Net_info form;  // a copy: the form is the UI thread's
    // Written by the worker and read in `run` on the UI thread. The job is handed over in between,
    // so the two do not use it at the same time.
    StaticFault fault = StaticFault::None;
};

// The page while a sequence runs: nothing to press, the spinner in place of the rows.
void page_lock(bool on) {
    // The Wi-Fi tab is locked as well, because switching to it would empty the shared panel. The
    // panel is hidden rather than cleaned, so the static form comes back with its numbers if the
    // settings are refused.
    broadband_wifi_t &w = g_broadband_wifi;
    clickable(w.wifi_page, !on);
    clickable(w.wifi_checkbox_dhcp, !on);
    clickable(w.wifi_checkbox_static, !on);
    set_state(g_ui_network.screen_WIFI_imgbtn_back, LV_STATE_DISABLED, on);
    show(w.No_wired_rotation, on);
    if (lv_obj_t *p = panel()) show(p, !on);
}

void static_refused_box(StaticFault f);

// The page's end of the sequence (UI thread).
void WiredJob::run() {
    // Recorded before the page is checked: the settings are in force even if the user has left the
    // screen, and the next visit has to show them as applied.
    if (what == WiredSequence::StaticApply && fault == StaticFault::None)
        NET_state |= eWI_FI_STATIC;
    if (!valid(g_ui_network.screen_WIFI) || !panel()) return;
    switch (what) {
        case WiredSequence::Release:
            page_lock(false);
            wired_rotation_timer();
            break;
        case WiredSequence::StaticApply:
            page_lock(false);
            if (fault != StaticFault::None) {
                // The form stays editable; the box names the entry to correct.
                static_refused_box(fault);
                break;
            }
            new_wifi_list_ip_static_del();
            // While a static address is in force, DHCP can't be chosen; `disconnect_static_wifi`
            // makes it available again.
            set_state(g_broadband_wifi.wifi_checkbox_dhcp, LV_STATE_DISABLED, true);
            break;
        case WiredSequence::LinkLoss:
            break;  // the cable notice shows already
    }
}

// One sequence at a time on the interface.
void run_sequence(WiredJob &job) {
    // Shared by all callers: a sequence started while another one runs waits here, so a release
    // and a static setup can't mix their commands.
    static std::mutex order;
    std::lock_guard<std::mutex> lk(order);
    switch (job.what) {
        case WiredSequence::Release:
        case WiredSequence::LinkLoss:  // the same tools; only the page's end differs
            wired_dhcp_release();
            break;
        case WiredSequence::StaticApply:
            job.fault = wired_static_run(job.form);
            break;
    }
}

// Takes ownership of the raw pointer at once, so the job is freed on whichever way the thread
// ends. After the move below the job belongs to the UI side and must not be touched here.
void *wired_job_worker(void *arg) {
    thread_name_set("lan-tools");
    std::unique_ptr<WiredJob> job(static_cast<WiredJob *>(arg));
    run_sequence(*job);
    ui_async_job(std::move(job));
    return nullptr;
}

// Starts `what` on a worker; the page is locked until its end unless the cable notice shows.
// Without a worker the sequence runs here, as it must run all the same.
void wired_job_start(WiredSequence what) {
    // Copies the form while still on the UI thread, so later edits do not reach a sequence that is
    // already running.
    auto job = std::make_unique<WiredJob>(what, wifi_info);
    const bool lock = what != WiredSequence::LinkLoss;
    if (lock) page_lock(true);
    // The worker gets the bare pointer, and ownership is given up only after a successful start.
    // By then it may already have handed the job on or freed it, which does no harm, as `release`
    // does not look at the object.
    if (worker_thread_start("lan tools", wired_job_worker, job.get()) == 0) {
        job.release();  // the worker's now
        return;
    }
    log_printf_lvl(LOG_LEVEL_ERROR, "[ lan  ] no worker for the wired tools, running them here\n");
    // The UI stands still until the tools are done. `run` is then called directly, so the page is
    // unlocked in the same way as after a worker.
    run_sequence(*job);
    job->run();
}

// --- handlers ---

void new_wlan_list_dhcp_event(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_SHORT_CLICKED) return;
    broadband_wifi_t &w = g_broadband_wifi;
    clickable(w.wifi_page, false);
    set_state(g_ui_network.screen_WIFI_imgbtn_back, LV_STATE_DISABLED, true);
    clickable(w.wifi_checkbox_dhcp, false);
    clickable(w.wifi_checkbox_static, false);
    show(w.No_wired_rotation, true);
    wired_dhcp_connect();
    lv_timer_t *t = lv_timer_create(wired_rotation_timer_, 1000, nullptr);
    // One check a second for at most 20 seconds; the timer callback unlocks the page when the
    // watch ends.
    lv_timer_set_repeat_count(t, 20);
    // Comes last because it deletes the button whose event is being handled.
    page_clean();
}

void new_wlan_list_event(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_SHORT_CLICKED) return;
    wired_job_start(WiredSequence::Release);
}

// The row title of a refused field, or null for a failure of the commands.
const char *fault_row_title(StaticFault f) {
    switch (f) {
        case StaticFault::Ip:
            return kRowTitles[0];
        case StaticFault::Mask:
            return kRowTitles[1];
        case StaticFault::Gateway:
            return kRowTitles[2];
        case StaticFault::PrimaryDns:
            return kRowTitles[3];
        case StaticFault::SecondaryDns:
            return kRowTitles[4];
        // A failure that belongs to no single row ends here, and the box then shows the general
        // message.
        default:
            return nullptr;
    }
}

void static_refused_box(StaticFault f) {
    std::string info;
    if (const char *row = fault_row_title(f)) {
        // The row's title in place of the phrase's "%s"; a translation is never a format.
        info = lv_i18n_get_text("lan_static_field_invalid");
        size_t at = info.find("%s");
        if (at != std::string::npos) info.replace(at, 2, lv_i18n_get_text(row));
    } else {
        info = lv_i18n_get_text("lan_static_apply_failed");
    }
    message_box_create(lv_i18n_get_text("Static_IP"), info.c_str(), nullptr, lv_i18n_get_text("OK"),
                       nullptr, nullptr, nullptr, nullptr, nullptr);
}

void connect_static_wifi(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_SHORT_CLICKED) return;
    // Checked here first, so that a wrong entry is reported without locking the page or starting a
    // worker. The sequence itself can still return a fault, which `WiredJob::run` shows in the
    // same box.
    StaticFault fault = wired_static_check(wifi_info);
    if (fault != StaticFault::None) {
        // The form stays editable; the box names the entry to correct.
        static_refused_box(fault);
        return;
    }
    wired_job_start(WiredSequence::StaticApply);
}

void disconnect_static_wifi(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_SHORT_CLICKED) return;
    wired_static_cancel();
    new_wifi_list_ip_static();
    set_state(g_broadband_wifi.wifi_checkbox_dhcp, LV_STATE_DISABLED, false);
}

void save_static_date_event_cb(lv_event_t *e);

// Opens the keypad in an overlay on the screen, not in the panel, so the rows can scroll behind
// it. The box it types into is chosen afterwards by `serve_box`.
void open_number_keyboard() {
    broadband_wifi_t &w = g_broadband_wifi;
    lv_obj_t *overlay = lv_obj_create(g_ui_network.screen_WIFI);
    lv_obj_remove_style_all(overlay);
    lv_obj_set_size(overlay, 1126, 306);
    lv_obj_align(overlay, LV_ALIGN_BOTTOM_RIGHT, 0, 0);
    lv_obj_clear_flag(overlay, LV_OBJ_FLAG_SCROLLABLE);
    lv_obj_add_flag(overlay, LV_OBJ_FLAG_CLICKABLE);
    lv_obj_set_style_bg_color(overlay, lv_color_hex(0x22272D), LV_PART_MAIN);
    lv_obj_set_style_bg_opa(overlay, UI_INPUT_OVERLAY_OPA, LV_PART_MAIN);
    create_keyboard d{};
    d.obj = overlay;
    d.x = 0;
    d.y = -20;
    d.w = 1060;
    d.h = 260;
    d.space = 13;  // the keys of every number keypad of the program
    d.fon = ui_font(Roboto_Bold_48);
    d.align = LV_ALIGN_BOTTOM_MID;
    d.event = save_static_date_event_cb;
    s_number_kb = lv_Create_number_Keyboard(d, KB_NUMBER_INT);
    lv_obj_add_event_cb(s_number_kb, keyboard_beep_event_handler, LV_EVENT_ALL, nullptr);
    // Enter starts off even if the form is complete; the first change of a box sets it by the
    // common rule.
    set_state(kb_number_enter_btn(s_number_kb), LV_STATE_DISABLED, true);
    w.wifi_key_obj = overlay;
    // Room below the last row, so the lower rows can scroll above the keyboard.
    lv_obj_t *spacer = lv_obj_create(panel());
    lv_obj_remove_style_all(spacer);
    // As high as the keyboard's overlay. It becomes the last child of the panel, after five rows
    // and the button, and `delete_spacer` relies on that place.
    lv_obj_set_size(spacer, 968, 306);
    pageState = ecomponent_static_key;
}

// Moves the keyboard to another box. The one served before loses its frame and cursor and gets its
// dash back, which shows only if it was left empty; the new one drops its dash so that the cursor
// stands alone.
void serve_box(lv_obj_t *box) {
    if (valid(s_served_box)) {
        lv_textarea_set_placeholder_text(s_served_box, "-");
        lv_obj_clear_state(s_served_box, LV_STATE_CHECKED);
        show_cursor(s_served_box, false);
    }
    lv_textarea_set_placeholder_text(box, "");
    lv_obj_add_state(box, LV_STATE_CHECKED);
    show_cursor(box, true);
    s_served_box = box;
    if (valid(s_number_kb)) lv_keyboard_set_textarea(s_number_kb, box);
    lv_obj_t *row = lv_obj_get_parent(box);
    // Brings the box's row to the top of the panel. Rows are 133 high with gaps of 14, so the
    // fifth lies at 4 * 147 = 588.
    if (lv_obj_t *p = panel()) lv_obj_scroll_to_y(p, lv_obj_get_y(row), LV_ANIM_ON);
}

void new_wlan_list_stiatic_event(lv_event_t *e) {
    lv_event_code_t code = lv_event_get_code(e);
    if (code == LV_EVENT_SHORT_CLICKED) {
        // With the keyboard already open, a tap on another box only redirects it; a second overlay
        // would replace the pointer to the first.
        if (pageState != ecomponent_static_key) open_number_keyboard();
        serve_box(lv_event_get_target(e));
    } else if (code == LV_EVENT_VALUE_CHANGED) {
        update_page_button();
    }
}

// The row's text from its boxes, "-" for an empty one; numbers above 255 become 255.
void row_to_field(int row, char *field, size_t cap) {
    // Boxes holding "10", "", "300" and "7" give "10.-.255.7". The limited number is also written
    // back to its box, so the screen agrees with what is saved.
    std::string text;
    for (int i = 0; i < kBoxes; ++i) {
        lv_obj_t *box = s_boxes[row][i];
        const char *t = valid(box) ? lv_textarea_get_text(box) : "";
        if (*t && atoi(t) > 255) {
            lv_textarea_set_text(box, "255");
            // Fetched again because setting the text can move the buffer that the old pointer
            // referred to.
            t = lv_textarea_get_text(box);
        }
        if (i) text += '.';
        text += *t ? t : "-";
    }
    snprintf(field, cap, "%s", text.c_str());
}

// Deletes the overlay at once, so it must not be called from an event of the keyboard itself; the
// Enter handler uses a delayed deletion instead. Numbers already typed stay in the boxes but are
// not copied to `wifi_info`.
void close_keyboard_overlay() {
    broadband_wifi_t &w = g_broadband_wifi;
    if (valid(s_served_box)) {
        lv_obj_clear_state(s_served_box, LV_STATE_CHECKED);
        lv_textarea_set_placeholder_text(s_served_box, "-");
        show_cursor(s_served_box, false);
    }
    s_served_box = nullptr;
    if (valid(w.wifi_key_obj)) lv_obj_del(w.wifi_key_obj);
    w.wifi_key_obj = nullptr;
    s_number_kb = nullptr;
}

void delete_spacer() {
    lv_obj_t *p = panel();
    uint32_t n = p ? lv_obj_get_child_cnt(p) : 0;
    // Five rows and the button make 6 children, so only a seventh can be the spacer. Without one
    // nothing is deleted, and a repeated call does no harm.
    if (n > kRows + 1) lv_obj_del(lv_obj_get_child(p, int32_t(n - 1)));
}

void save_static_date_event_cb(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_PRESSED) return;
    log_printf_lvl(LOG_LEVEL_INFO, "[ %s : %d ]%s", "save_static_date_event_cb", 2485, "\n");
    // Saves the whole form, not just the box being served, in the row order of `kRowTitles`.
    row_to_field(0, wifi_info.ip, sizeof wifi_info.ip);
    row_to_field(1, wifi_info.maks, sizeof wifi_info.maks);
    row_to_field(2, wifi_info.gateway, sizeof wifi_info.gateway);
    row_to_field(3, wifi_info.pNds, sizeof wifi_info.pNds);
    row_to_field(4, wifi_info.sNds, sizeof wifi_info.sNds);
    // The keyboard deletes itself with its overlay: done after this handler returns.
    broadband_wifi_t &w = g_broadband_wifi;
    if (valid(s_served_box)) {
        lv_obj_clear_state(s_served_box, LV_STATE_CHECKED);
        lv_textarea_set_placeholder_text(s_served_box, "-");
        show_cursor(s_served_box, false);
    }
    s_served_box = nullptr;
    if (valid(w.wifi_key_obj)) lv_obj_del_async(w.wifi_key_obj);
    w.wifi_key_obj = nullptr;
    // Cleared before the button update below, which would otherwise still set the Enter key of a
    // keyboard that is about to be deleted.
    s_number_kb = nullptr;
    update_page_button();
    delete_spacer();
    // Applies the loss of the spacer to the layout right away instead of at the next refresh.
    if (lv_obj_t *p = panel()) lv_obj_update_layout(p);
    pageState = ecomponent_idle;
}
}  // namespace

// Brings the LAN page in line with the cable. With a link, an applied static setup takes
// precedence over DHCP; a link value of 0 releases the interface and shows the cable notice; other
// values leave an empty page. It is called on entering the tab, after a release and after a failed
// DHCP watch.
void wired_rotation_timer() {
    broadband_wifi_t &w = g_broadband_wifi;
    int link = is_interface_connected(net_eth_if());
    if (link == 1 && (NET_state & eWI_FI_STATIC)) {
        set_state(w.wifi_checkbox_dhcp, LV_STATE_DISABLED, true);
        set_state(w.wifi_checkbox_dhcp, LV_STATE_CHECKED, false);
        set_state(w.wifi_checkbox_static, LV_STATE_CHECKED, true);
        set_state(w.wifi_checkbox_static, LV_STATE_DISABLED, false);
        new_wifi_list_ip_static_del();
    } else if (link == 1) {
        dhcp_info_or_dhcp_view();
        NET_state |= eLAN_CABLE_DHCP;
        set_state(w.wifi_checkbox_dhcp, LV_STATE_CHECKED, true);
        set_state(w.wifi_checkbox_dhcp, LV_STATE_DISABLED, false);
        set_state(w.wifi_checkbox_static, LV_STATE_CHECKED, false);
        set_state(w.wifi_checkbox_static, LV_STATE_DISABLED, false);
        show(w.No_wired_network, false);
    } else if (link == 0) {
        wired_link_loss();
        // The release runs on a worker without locking the page, as the notice shown below already
        // takes its place. Both choices are disabled until a later call finds a link.
        wired_job_start(WiredSequence::LinkLoss);
        page_clean();
        set_state(w.wifi_checkbox_dhcp, LV_STATE_DISABLED, true);
        set_state(w.wifi_checkbox_static, LV_STATE_DISABLED, true);
        show(w.No_wired_network, true);
    } else {
        page_clean();
        log_printf_lvl(LOG_LEVEL_INFO, "[ lan  ] 网口未插入\n");
        show(w.No_wired_network, false);
    }
}

void switch_pages_wlan(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_PRESSED) return;
    broadband_wifi_t &w = g_broadband_wifi;
    if (!valid(w.wlan_page) || !lv_obj_has_state(w.wlan_page, LV_STATE_CHECKED)) return;
    beep();
    lv_obj_clear_state(w.wlan_page, LV_STATE_CHECKED);
    lv_obj_add_state(w.wifi_page, LV_STATE_CHECKED);
    // Removes the Wi-Fi rows from the shared panel before the LAN view is drawn into it.
    page_clean();
    show(w.wifi_new_btn, false);
    show(w.wifi_clean_btn, false);
    page_state = ePAGE_WLAN;
    wired_rotation_timer();
    show(w.wifi_checkbox_dhcp, true);
    show(w.wifi_checkbox_static, true);
    network_ip_line_update();
    show(w.tabview_wifi_state, false);
}

void wifi_checkbox_dhcp_event_cb(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_SHORT_CLICKED) return;
    broadband_wifi_t &w = g_broadband_wifi;
    // Tests the other box because LVGL has already toggled the tapped one. If DHCP was the choice
    // before, the view is left as it is.
    if (page_state == ePAGE_WLAN && valid(w.wifi_checkbox_static) &&
        lv_obj_has_state(w.wifi_checkbox_static, LV_STATE_CHECKED))
        dhcp_info_or_dhcp_view();
    // Both states are set outright: a second tap on the chosen box would otherwise clear its tick
    // and leave neither selected.
    set_state(w.wifi_checkbox_dhcp, LV_STATE_CHECKED, true);
    set_state(w.wifi_checkbox_static, LV_STATE_CHECKED, false);
}

void wifi_checkbox_dhcp_static_event_cb(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_SHORT_CLICKED) return;
    broadband_wifi_t &w = g_broadband_wifi;
    if (page_state == ePAGE_WLAN && valid(w.wifi_checkbox_dhcp) &&
        lv_obj_has_state(w.wifi_checkbox_dhcp, LV_STATE_CHECKED)) {
        log_printf_lvl(LOG_LEVEL_INFO, "[ lan  ] 设置静态 ip\n");
        // An applied setup is shown read-only with "Disconnect"; otherwise the editable form
        // appears.
        if (NET_state & eWI_FI_STATIC)
            new_wifi_list_ip_static_del();
        else
            new_wifi_list_ip_static();
    }
    set_state(w.wifi_checkbox_static, LV_STATE_CHECKED, true);
    set_state(w.wifi_checkbox_dhcp, LV_STATE_CHECKED, false);
}

// Closes the keyboard without saving. `pageState` is not changed here, so the caller has to set it
// back.
void lan_number_keyboard_close() {
    close_keyboard_overlay();
    delete_spacer();
}

// Drops the pointers and deletes nothing: it is meant for when the widgets go away with their
// screen.
void lan_page_reset() {
    memset(s_boxes, 0, sizeof s_boxes);
    s_page_btn = nullptr;
    s_served_box = nullptr;
    s_number_kb = nullptr;
}
