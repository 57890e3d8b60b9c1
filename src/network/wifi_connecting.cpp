// The connecting phase both Wi-Fi screens share: a spinner and a 1000 ms timer of 30 runs that
// reads each second what the last status query found (a worker asks the daemon, which may take
// 10 s to answer), saves the credentials once it has joined the network that was asked for, and
// shows "Connection Failed" when it never does; a phase that ends without an address ends the
// attempt with it. And the check of a typed pass phrase before any attempt. UI thread.
#include <cstring>

#include "base/log.h"
#include "core/config.h"
#include "machine/board/board_commands.h"  // PresetLights, status_light_set
#include "network/network_ui.h"
#include "network/wifi.h"
#include "network/wifi_manager.h"
#include "network/wifi_screen.h"
#include "platform/net_iface.h"
#include "ui/lv_i18n.h"
#include "ui/msgbox.h"
#include "ui/topbar.h"

lv_timer_t *connect_timer;
lv_obj_t *s_connect_rotator;
bool s_connect_dhcp_shown;

namespace {
constexpr uint32_t kConnectPeriodMs = 1000;
constexpr int kConnectRuns = 30;

// The network the phase waits for: only its "COMPLETED" is a success.
char s_connect_ssid[sizeof wifi_user];
// Whether it was joined with a pass phrase: a failure on an open network names none.
bool s_connect_secured;

// One-shot: the configured status light, a second after a success.
void status_light_set_later(lv_timer_t *t) {
    status_light_set(Config.Status_Light);
    lv_timer_del(t);
}

void light_success() {
    PresetLights(2);
    lv_timer_create(status_light_set_later, 1000, nullptr);
}

void copy_cut(char *dst, size_t cap, const char *src) {
    size_t n = strnlen(src, cap - 1);
    memcpy(dst, src, n);
    dst[n] = '\0';
}

void save_credentials(lv_obj_t *overlay) {
    pthread_mutex_lock(&Configuration_mutex);  // the rewrite reads Config on other threads
    copy_cut(Config.wifi_ssid, sizeof Config.wifi_ssid, wifi_user);
    copy_cut(Config.wifi_psw, sizeof Config.wifi_psw, wifi_pass);
    log_printf_lvl(LOG_LEVEL_INFO, "[ Configuration ] wifi ssid: %s, psw len: %u\n",
                   Config.wifi_ssid, unsigned(strlen(Config.wifi_psw)));
    pthread_mutex_unlock(&Configuration_mutex);
    if (Configuration_write() != 0)
        log_printf_lvl(LOG_LEVEL_ERROR, "[ wifi ] the joined network could not be saved\n");
    connecting_ui_end(overlay);
    status_bar_opa(255);
}

void connecting_timer(lv_timer_t *t) {
    auto *overlay = static_cast<lv_obj_t *>(t->user_data);
    // The toolkit counts a run before calling: the last run sees 0.
    int remain = int(t->repeat_count);
    bool assoc = wifi_associated_with_seen(s_connect_ssid);
    // For the next run: the attempt's worker asks only while it runs.
    if (remain > 0) wifi_status_refresh(nullptr);
    bool ip = assoc && !get_ip_address(net_wlan_if()).empty();
    log_printf_lvl(LOG_LEVEL_TRACE, "[ wifi ] connecting tick, remain=%d assoc=%d ip=%d\n", remain,
                   assoc ? 1 : 0, ip ? 1 : 0);
    if (!assoc) {
        if (remain > 0) return;
        log_printf_lvl(LOG_LEVEL_WARN, "[ wifi ] 连线失败: 逾时仍未关联\n");
        PresetLights(0);
        wifi_credentials_back_to_saved();
        // Over when the user reads "Connection Failed": the next attempt must not wait for it.
        wifi_connection_stop(false);
        connecting_ui_end(overlay);
        message_box_create(lv_i18n_get_text("Connection_Failed"),
                           lv_i18n_get_text(s_connect_secured ? "sentence_82" : "wifi_open_failed"),
                           nullptr, lv_i18n_get_text("OK"), nullptr, wifi_create_pop_event_cb,
                           nullptr, nullptr, nullptr);
        return;
    }
    if (ip) {
        light_success();
        log_printf_lvl(LOG_LEVEL_INFO, "[ wifi ] connected: %s (已取得 IP)\n", wifi_user);
        save_credentials(overlay);
        return;
    }
    if (remain > 0) {
        if (!s_connect_dhcp_shown && s_connect_rotator && lv_obj_is_valid(s_connect_rotator)) {
            lv_obj_t *label = lv_obj_get_child(s_connect_rotator, 1);
            if (label) lv_label_set_text_fmt(label, "%s…", lv_i18n_get_text("IP_Address"));
            s_connect_dhcp_shown = true;
        }
        return;
    }
    log_printf_lvl(LOG_LEVEL_WARN, "[ wifi ] 关联成功但逾时仍无 IP: %s (背景会继续等 DHCP)\n",
                   wifi_user);
    // The DHCP client goes on in the background; the user may choose again at once.
    wifi_connection_stop(false);
    light_success();
    save_credentials(overlay);
}
}  // namespace

void connecting_ui_start(lv_obj_t *overlay, lv_obj_t *content, bool network_screen) {
    snprintf(s_connect_ssid, sizeof s_connect_ssid, "%s", wifi_user);
    s_connect_secured = wifi_pass[0] != '\0';
    s_connect_rotator = Net_create_rotator(content, "Connecting…", 700);
    lv_obj_center(s_connect_rotator);
    s_connect_dhcp_shown = false;
    if (connect_timer) lv_timer_del(connect_timer);
    connect_timer = lv_timer_create(connecting_timer, kConnectPeriodMs, overlay);
    lv_timer_set_repeat_count(connect_timer, kConnectRuns);
    if (network_screen) pageState = ecomponent_icon;
    PresetLights(5);
}

void connecting_ui_end(lv_obj_t *overlay) {
    if (overlay && lv_obj_is_valid(overlay)) lv_obj_del(overlay);
    if (g_broadband_wifi.wifi_key_obj == overlay) {
        g_broadband_wifi.wifi_key_obj = nullptr;
        g_broadband_wifi.key_textarea = nullptr;
    }
    s_connect_rotator = nullptr;
    s_connect_dhcp_shown = false;
    if (connect_timer) {
        // Deleting the running timer inside its own last run is what the toolkit expects.
        lv_timer_t *t = connect_timer;
        connect_timer = nullptr;
        if (t->repeat_count != 0) lv_timer_del(t);
    }
    if (g_broadband_wifi.tabview_wifi_panel && lv_obj_is_valid(g_broadband_wifi.tabview_wifi_panel))
        scan_wifi_func();
    else
        fb_list_rebuild();
    pageState = ecomponent_idle;
}

void wifi_credentials_back_to_saved() {
    snprintf(wifi_user, sizeof wifi_user, "%.*s", int(sizeof Config.wifi_ssid), Config.wifi_ssid);
    snprintf(wifi_pass, sizeof wifi_pass, "%.*s", int(sizeof Config.wifi_psw), Config.wifi_psw);
    log_printf_lvl(LOG_LEVEL_INFO, "[ wifi ] reconnection stays with the saved network: %s\n",
                   wifi_user[0] ? wifi_user : "(none)");
}

bool wifi_pass_phrase_accepted(const char *typed) {
    if (wifi_pass_phrase_valid(typed)) return true;
    log_printf_lvl(LOG_LEVEL_WARN, "[ wifi ] typed pass phrase refused: %zu chars\n",
                   typed ? strnlen(typed, 1024) : size_t(0));
    message_box_create(lv_i18n_get_text("Notice"), lv_i18n_get_text("wifi_pass_phrase_invalid"),
                       nullptr, lv_i18n_get_text("OK"), nullptr, nullptr, nullptr, nullptr,
                       nullptr);
    return false;
}

void wifi_create_pop_event_cb(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_SHORT_CLICKED) return;
    status_light_set(Config.Status_Light);
    status_bar_opa(255);
}
