// The network settings screen's frame: screen, side bar, title, address line, the hidden
// overlays, its screen events and the back button's state machine. The pages are in
// broadband_wifi.cpp (Wi-Fi) and lan_page.cpp (cable). UI thread; `s_wifi_screen_active` is
// read by the supervision thread.
#include <atomic>
#include <cstring>

#include "base/log.h"
#include "cloud/remote_control.h"  // First_Use_RemoteControl_ui
#include "core/config.h"
#include "machine/board/board_commands.h"  // status_light_set
#include "network/network_ui.h"
#include "network/wifi_manager.h"
#include "network/wifi_screen.h"
#include "pictures.h"
#include "platform/net_iface.h"
#include "ui/font_manager.h"
#include "ui/lv_i18n.h"
#include "ui/screen_registry.h"
#include "ui/shared_styles.h"
#include "ui/sidebar.h"
#include "ui/topbar.h"
#include "ui/ui_pictures.h"
#include "ui/ui_record.h"

// Builds the network screen once per visit and keeps its widgets in g_ui_network, which is emptied
// again when the screen is deleted. Loading the screen opens the Wi-Fi page and starts a timer
// that refreshes the address line; unloading stops that timer. The back button acts on pageState,
// closing the keyboard, cancelling a connection or leaving the screen, while page_state selects
// the interface whose address is shown.
ui_network_t g_ui_network;

void network_ip_line_update() {
    lv_obj_t *line = g_ui_network.screen_WIFI_label_IP;
    // The record is empty before the screen is built and after it is deleted, so a call at those
    // times does nothing.
    if (!line || !lv_obj_is_valid(line)) return;
    // ePAGE_WLAN selects net_eth_if() here; any other value, such as the ePAGE_WIFI set when the
    // screen is built, selects net_wlan_if().
    std::string ip = get_ip_address(page_state == ePAGE_WLAN ? net_eth_if() : net_wlan_if());
    if (ip.empty())
        lv_label_set_text(line, lv_i18n_get_text("NO_IP"));
    else
        lv_label_set_text_fmt(line, "IP %s", ip.c_str());
}

namespace {
std::atomic<bool> s_wifi_screen_active{false};

void net_start_timer_callback(lv_timer_t *) {
    network_ip_line_update();
}

void leave_screen() {
    scan_generation_bump();
    // During first use the way on depends on a saved network: with an SSID the remote control step
    // is drawn on the current screen, without one SCREEN_LCDTEST is loaded. Otherwise the main
    // page follows.
    if (Config.first_use == 1) {
        if (Config.wifi_ssid[0] != '\0') {
            status_bar_show(0);
            First_Use_RemoteControl_ui(lv_scr_act());
        } else {
            ui_LoadScreen(SCREEN_LCDTEST, true, LV_SCR_LOAD_ANIM_FADE_ON, 0, 0);
        }
        return;
    }
    ui_LoadScreen(SCREEN_MAINPAGE, true, LV_SCR_LOAD_ANIM_FADE_ON, 0, 0);
}

void wifi_page_return_event_handler(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_SHORT_CLICKED) return;
    broadband_wifi_t &w = g_broadband_wifi;
    ewifi_component was = pageState;
    // The old state is copied and idle set before the branch runs, so each press steps back one
    // level: with the keyboard open, the first press closes it and the next, finding idle, leaves
    // the screen, unless another state was set in between.
    pageState = ecomponent_idle;
    switch (was) {
        case ecomponent_idle:
            leave_screen();
            break;
        case ecomponent_key:
            if (w.wifi_key_obj && lv_obj_is_valid(w.wifi_key_obj)) lv_obj_del(w.wifi_key_obj);
            // Both pointers are cleared with the deletion so that later code does not reach
            // widgets of the closed keyboard.
            w.wifi_key_obj = nullptr;
            w.key_textarea = nullptr;
            scan_wifi_func();
            status_bar_opa(255);
            log_printf_lvl(LOG_LEVEL_DEBUG, "[ wifi ] 离开键盘页面\n");
            break;
        case ecomponent_icon: {
            // Before the list is drawn again: the network left is not shown as joined.
            wifi_disable_start();
            // The timer goes before the widgets are deleted, so it cannot fire for an attempt that
            // is being cancelled. The rotator pointer and the DHCP flag are reset with it, and the
            // next attempt starts afresh.
            if (connect_timer) lv_timer_del(connect_timer);
            connect_timer = nullptr;
            s_connect_rotator = nullptr;
            s_connect_dhcp_shown = false;
            scan_wifi_func();
            if (w.wifi_key_obj && lv_obj_is_valid(w.wifi_key_obj)) lv_obj_del(w.wifi_key_obj);
            w.wifi_key_obj = nullptr;
            w.key_textarea = nullptr;
            // Puts the status light back to the configured setting.
            status_light_set(Config.Status_Light);
            status_bar_opa(255);
            wifi_credentials_back_to_saved();
            wifi_connection_stop(true);
            log_printf_lvl(LOG_LEVEL_INFO, "[ wifi ] 连接过程中使用者返回, 已断开\n");
            break;
        }
        case ecomponent_static_key:
            lan_number_keyboard_close();
            break;
        default:
            break;
    }
}

void ui_event_lv_wifi_init(lv_event_t *e) {
    lv_event_code_t code = lv_event_get_code(e);
    broadband_wifi_t &w = g_broadband_wifi;
    if (code == LV_EVENT_SCREEN_LOAD_START) {
        // Empties the panel before wifi_open(), so widgets of an earlier load do not stay beneath
        // the new ones.
        if (w.tabview_wifi_panel) lv_obj_clean(w.tabview_wifi_panel);
        wifi_open();
        // The null test keeps a repeated load from starting a second timer. An address that
        // arrives later appears within about 2000 ms.
        if (!w.network_start_timer)
            w.network_start_timer = lv_timer_create(net_start_timer_callback, 2000, nullptr);
        // The timer first fires after a full period, so the line is filled once right away.
        network_ip_line_update();
    } else if (code == LV_EVENT_SCREEN_UNLOAD_START) {
        // leave_screen() bumps the generation too; doing it here covers screen changes that did
        // not come from the back button.
        scan_generation_bump();
        if (w.network_start_timer) lv_timer_del(w.network_start_timer);
        w.network_start_timer = nullptr;
    }
}

void screen_WIFI_event_handler(lv_event_t *e) {
    lv_event_code_t code = lv_event_get_code(e);
    if (code == LV_EVENT_SCREEN_LOADED) {
        lv_obj_t *cont = g_ui_network.screen_WIFI_main_cont;
        if (cont && lv_obj_is_valid(cont)) {
            lv_obj_clear_flag(cont, LV_OBJ_FLAG_SCROLLABLE);
            lv_obj_invalidate(cont);
        }
        lv_wifi_flush();
    } else if (code == LV_EVENT_DELETE) {
        log_printf_lvl(LOG_LEVEL_INFO, "[ %s : %d ]%s", "network_destroy", 416, "\n");
        broadband_wifi_widgets_reset();
        // Clearing the record drops the pointers to the deleted widgets, which makes the null
        // tests elsewhere, as in network_ip_line_update(), take effect.
        g_ui_network = ui_network_t{};
        s_wifi_screen_active.store(false);
    }
}

void hide_parent_event(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_CLICKED) return;
    // The object to hide comes as the callback's user data. It is hidden, not deleted, so its
    // pointers in g_ui_network stay usable for showing it again.
    auto *target = static_cast<lv_obj_t *>(lv_event_get_user_data(e));
    if (target && lv_obj_is_valid(target)) lv_obj_add_flag(target, LV_OBJ_FLAG_HIDDEN);
}

// A full-screen shade with a box, a label and a picture, built hidden.
void hidden_overlay(lv_obj_t *parent, lv_obj_t **shade, lv_obj_t **box, lv_obj_t **label,
                    lv_obj_t **img, const char *phrase, const void *picture) {
    *shade = lv_obj_create(parent);
    // Removing all styles takes away the theme's padding, border and background, leaving the look
    // to shade_style.
    lv_obj_remove_style_all(*shade);
    lv_obj_add_style(*shade, &guider_ui.shade_style, LV_PART_MAIN);
    lv_obj_add_flag(*shade, LV_OBJ_FLAG_HIDDEN);
    *box = lv_obj_create(*shade);
    lv_obj_set_size(*box, 600, 360);
    lv_obj_center(*box);
    lv_obj_set_style_bg_color(*box, lv_color_hex(UI_COLOR_MSGBOX), LV_PART_MAIN);
    lv_obj_set_style_border_width(*box, 0, LV_PART_MAIN);
    *img = lv_img_create(*box);
    lv_img_set_src(*img, picture);
    lv_obj_align(*img, LV_ALIGN_TOP_MID, 0, 30);
    *label = net_label(*box, lv_i18n_get_text(phrase), Roboto_Medium_32, 0xFFFFFF);
    lv_obj_align(*label, LV_ALIGN_BOTTOM_MID, 0, -40);
}
}  // namespace

bool ui_network_is_wifi_screen_active() {
    return s_wifi_screen_active.load();
}

void setup_scr_screen_WIFI() {
    ui_network_t &ui = g_ui_network;
    // Starts from an empty record so that no pointer of a previous screen survives.
    ui = ui_network_t{};
    // A null parent makes this object a screen of its own, which is not visible until it is
    // loaded.
    ui.screen_WIFI = lv_obj_create(nullptr);
    lv_obj_set_size(ui.screen_WIFI, UI_SCREEN_W, UI_SCREEN_H);
    ui_screen_style(ui.screen_WIFI);

    ui.screen_WIFI_main_cont = lv_obj_create(ui.screen_WIFI);
    lv_obj_remove_style_all(ui.screen_WIFI_main_cont);
    lv_obj_set_size(ui.screen_WIFI_main_cont, UI_SCREEN_W, UI_SCREEN_H);
    lv_obj_set_style_bg_img_src(ui.screen_WIFI_main_cont, &_backgroundImage_1280x720, LV_PART_MAIN);

    lv_obj_t *bar = ui_sidebar_create(ui.screen_WIFI_main_cont);
    ui_sidebar_add_indicator(ui.screen_WIFI_main_cont);
    ui.screen_WIFI_main_icon = lv_img_create(bar);
    lv_img_set_src(ui.screen_WIFI_main_icon, &network_main_icon);
    lv_obj_set_pos(ui.screen_WIFI_main_icon, 32, 56);
    lv_obj_set_size(ui.screen_WIFI_main_icon, 80, 80);
    ui.screen_WIFI_imgbtn_back = ui_sidebar_add_back(bar);

    ui.screen_WIFI_orange_block = lv_obj_create(ui.screen_WIFI_main_cont);
    lv_obj_remove_style_all(ui.screen_WIFI_orange_block);
    lv_obj_set_pos(ui.screen_WIFI_orange_block, orange_block_x, orange_block_y);
    lv_obj_set_size(ui.screen_WIFI_orange_block, orange_block_w, orange_block_h);
    lv_obj_set_style_bg_color(ui.screen_WIFI_orange_block, lv_color_hex(UI_COLOR_ORANGE),
                              LV_PART_MAIN);
    // With its styles removed the block has a transparent background, so the colour needs this
    // opacity to be seen.
    lv_obj_set_style_bg_opa(ui.screen_WIFI_orange_block, LV_OPA_COVER, LV_PART_MAIN);

    ui.screen_WIFI_label_title =
        net_label(ui.screen_WIFI_main_cont, lv_i18n_get_text("Network"), Roboto_Bold_48, 0xFFFFFF);
    lv_obj_set_pos(ui.screen_WIFI_label_title, title_x, title_y);

    ui.screen_WIFI_label_IP =
        net_label(ui.screen_WIFI_main_cont, lv_i18n_get_text("NO_IP"), Roboto_Medium_28, 0xB3BCC6);
    lv_obj_set_pos(ui.screen_WIFI_label_IP, 207, 136);
    lv_obj_set_size(ui.screen_WIFI_label_IP, 792, 48);
    // The label has a fixed size, so text too long for it ends in dots instead of growing over its
    // neighbours.
    lv_label_set_long_mode(ui.screen_WIFI_label_IP, LV_LABEL_LONG_DOT);

    hidden_overlay(ui.screen_WIFI, &ui.screen_WIFI_cont_cont_Connecting,
                   &ui.screen_WIFI_cont_Connec, &ui.screen_WIFI_label_connecting,
                   &ui.screen_WIFI_img_connecting, "Connecting…", &_wifi_loader_alpha_66x66);
    // This button sits on the shade and only hides it; cancelling an attempt is the work of the
    // side bar's back button in state ecomponent_icon.
    ui.screen_WIFI_connecting_imgbtn_back =
        ui_sidebar_add_back(ui.screen_WIFI_cont_cont_Connecting);
    hidden_overlay(ui.screen_WIFI, &ui.screen_WIFI_cont_Scanning, &ui.screen_WIFI_cont_scanning,
                   &ui.screen_WIFI_label_scanning, &ui.screen_WIFI_img_scanning, "sentence_84",
                   &_wifi_loader_alpha_66x66);
    hidden_overlay(ui.screen_WIFI, &ui.screen_WIFI_cont_No_signal, &ui.screen_WIFI_cont_no_signal,
                   &ui.screen_WIFI_label_no_signal, &ui.screen_WIFI_img_no_signal, "sentence_83",
                   &wifi_no_signal);

    lv_wifi_init(ui.screen_WIFI);

    // Both handlers receive all events of the screen and pick their own: the first acts on load
    // start and unload start, the second on loaded and delete.
    lv_obj_add_event_cb(ui.screen_WIFI, ui_event_lv_wifi_init, LV_EVENT_ALL, nullptr);
    lv_obj_add_event_cb(ui.screen_WIFI, screen_WIFI_event_handler, LV_EVENT_ALL, nullptr);
    lv_obj_add_event_cb(ui.screen_WIFI_imgbtn_back, wifi_page_return_event_handler,
                        LV_EVENT_SHORT_CLICKED, nullptr);
    lv_obj_add_event_cb(ui.screen_WIFI_connecting_imgbtn_back, hide_parent_event, LV_EVENT_CLICKED,
                        ui.screen_WIFI_cont_cont_Connecting);
    // Each build begins idle on the Wi-Fi page, so a back press before anything is opened leaves
    // the screen.
    pageState = ecomponent_idle;
    page_state = ePAGE_WIFI;
    // Set last, once the widgets exist, and cleared on the delete event; the flag therefore stays
    // true while another screen is shown, as long as this one is not deleted.
    s_wifi_screen_active.store(true);
}
