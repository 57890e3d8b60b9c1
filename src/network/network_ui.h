// What the network screens share among themselves: the page widgets and states of the network
// screen, the scan control (one scan in the whole system), the connecting phase of both Wi-Fi
// screens, and the LAN page's entry points. UI thread or `mutex` held, unless noted.
#pragma once
#include <cstdint>

#include "lvgl.h"
#include "network/wifi.h"

enum page_info { ePAGE_WIFI = 0, ePAGE_WLAN = 1 };
enum ewifi_component {
    ecomponent_idle = 1,
    ecomponent_key = 2,
    ecomponent_icon = 3,
    ecomponent_dhcp = 4,
    ecomponent_static = 5,
    ecomponent_static_key = 6,
};
extern page_info page_state;
extern ewifi_component pageState;

// The page widgets of the network screen; cleared by broadband_wifi_widgets_reset.
struct broadband_wifi_t {
    lv_obj_t *tabview_home;
    lv_obj_t *wifi_page;  // tab buttons; the inactive one is checked
    lv_obj_t *wlan_page;
    lv_obj_t *tabview_wifi_panel;
    lv_obj_t *tabview_wifi_state;
    lv_obj_t *wifi_wifiloader_new;
    lv_obj_t *No_wired_rotation;
    lv_obj_t *No_wired_network;
    lv_obj_t *wifi_new_btn;
    lv_obj_t *wifi_clean_btn;
    lv_obj_t *wifi_checkbox_dhcp;
    lv_obj_t *wifi_checkbox_static;
    lv_obj_t *wifi_key_obj;
    lv_obj_t *key_textarea;  // the password field while the password page is open
    lv_timer_t *network_start_timer;
};
extern broadband_wifi_t g_broadband_wifi;

// The line under the title: the address of the shown tab's interface, or "IP not acquired".
// Filled when a tab opens and every 2 s while the screen is shown.
void network_ip_line_update();

// Shared by both Wi-Fi screens: the connecting phase's timer and spinner.
extern lv_timer_t *connect_timer;
extern lv_obj_t *s_connect_rotator;
extern bool s_connect_dhcp_shown;

// Scan control, under `mutex`: a scan worker exists; the generation that running workers
// compare with before they draw.
extern bool s_scaner_running;
extern uint32_t s_scan_generation;
// Advances the generation under `mutex`, so running scans drop their results.
void scan_generation_bump();
// Starts a detached scan worker `fn` (argument: the generation) unless one runs; logs
// `fail_text` when the thread cannot be created. False when nothing was started.
bool scan_worker_start(void *(*fn)(void *), const char *fail_text);

// Signal level 3 (magnitude below 60), 2 (below 80) or 1.
int wifi_signal_level(int fields);
// The level's picture.
const void *wifi_level_picture(int level);

// Starts the connecting phase: spinner in `content`, `connect_timer` with `overlay` as user
// data, status light preset 5; `network_screen` also sets `pageState`.
void connecting_ui_start(lv_obj_t *overlay, lv_obj_t *content, bool network_screen);
// Ends it: deletes `overlay`, the timer and the spinner, rebuilds the list shown.
void connecting_ui_end(lv_obj_t *overlay);
// An attempt that was left or failed: the reconnection credentials become the saved network's
// again (none when nothing is saved), so the network that was not joined is not retried.
void wifi_credentials_back_to_saved();
// A typed pass phrase the daemon would take (wifi_pass_phrase_valid): true. Otherwise says so
// in a box and returns false; the caller then changes nothing.
bool wifi_pass_phrase_accepted(const char *typed);
// "OK" of the Wi-Fi failure boxes: restores the configured status light and the top bar.
void wifi_create_pop_event_cb(lv_event_t *e);
// A spinner block (turning picture and a phrase) of `width` on `parent`; its label is the
// block's second child.
lv_obj_t *Net_create_rotator(lv_obj_t *parent, const char *phrase, lv_coord_t width);

// Network screen: rebuilds the Wi-Fi list from the table.
void scan_wifi_func();
// Network screen: shows the Wi-Fi page with the last table (no scan).
void wifi_open();
// Starts a scan of the network screen.
int lv_wifi_flush();
// Deletes the address-line timer and clears every page widget pointer.
void broadband_wifi_widgets_reset();
// Builds the page widgets on `scr` and binds their handlers.
void lv_wifi_init(lv_obj_t *scr);

// First-boot layer: rebuilds its list (true when the layer's list exists).
bool fb_list_rebuild();
// First-boot layer: starts a scan when the layer exists and none runs.
void fb_wifi_flush();

// LAN page (tab on press).
void switch_pages_wlan(lv_event_t *e);
void wifi_checkbox_dhcp_event_cb(lv_event_t *e);
void wifi_checkbox_dhcp_static_event_cb(lv_event_t *e);
// The LAN page's refresh by the cable link state.
void wired_rotation_timer();
// Back button with the number keyboard open.
void lan_number_keyboard_close();
// Forgets the LAN page's widget pointers (the screen is being deleted).
void lan_page_reset();
// Phrase-labelled helpers shared by the pages.
lv_obj_t *net_label(lv_obj_t *parent, const char *text, const lv_font_t *font, uint32_t color);
// A 64 x 64 orange icon button with `picture` drawn white (nearly black while disabled).
lv_obj_t *net_icon_button(lv_obj_t *parent, const void *picture, lv_coord_t x, lv_coord_t y);
// A pass phrase field (one line, masked, at most 63 characters, framed, in the list font) of
// `w` x `h` at the top of `content`, and the keyboard at its foot (`kb_w` wide); `cb` gets the
// keyboard's events with `user`. The field.
lv_obj_t *net_password_entry(lv_obj_t *content, lv_coord_t w, lv_coord_t h, lv_coord_t kb_w,
                             lv_event_cb_t cb, void *user);
// Enables or disables a button and its picture (nothing for an invalid button).
void net_button_set_enabled(lv_obj_t *btn, bool on);
