// The network settings screen (`SCREEN_WIFI`: Wi-Fi and LAN pages) and the first-boot Wi-Fi
// layer of the first-start wizard. Owns `g_ui_network` and `g_ui_network_fb`; UI thread (or
// `mutex` held), except the atomic screen flag.
#pragma once
#include "lvgl.h"

struct ui_network_t {
    lv_obj_t *screen_WIFI;
    lv_obj_t *screen_WIFI_main_cont;
    lv_obj_t *screen_WIFI_imgbtn_back;
    lv_obj_t *screen_WIFI_main_icon;
    lv_obj_t *screen_WIFI_orange_block;
    lv_obj_t *screen_WIFI_label_title;
    lv_obj_t *screen_WIFI_label_IP;
    // Overlays built hidden; nothing shows them (the pages have their own indicators).
    lv_obj_t *screen_WIFI_cont_cont_Connecting, *screen_WIFI_cont_Connec,
        *screen_WIFI_label_connecting, *screen_WIFI_img_connecting,
        *screen_WIFI_connecting_imgbtn_back;
    lv_obj_t *screen_WIFI_cont_Scanning, *screen_WIFI_cont_scanning, *screen_WIFI_label_scanning,
        *screen_WIFI_img_scanning;
    lv_obj_t *screen_WIFI_cont_No_signal, *screen_WIFI_cont_no_signal, *screen_WIFI_label_no_signal,
        *screen_WIFI_img_no_signal;
};
extern ui_network_t g_ui_network;

// The first-boot layer; zeroed whenever its own buttons delete it.
struct ui_network_first_boot_t {
    lv_obj_t *screen_WIFI_FB;
    lv_obj_t *screen_WIFI_FB_title;
    lv_obj_t *screen_WIFI_FB_list;
    lv_obj_t *screen_WIFI_FB_scrollbar;
    lv_obj_t *fb_wifi_panel;
    lv_obj_t *fb_wifi_loader;
    lv_obj_t *screen_WIFI_FB_btn_back;
    lv_obj_t *screen_WIFI_FB_btn_next;
    lv_obj_t *fb_wifi_btn_refresh;
    lv_obj_t *fb_wifi_btn_unlink;
    lv_obj_t *btn_back;      // close button of the password page while it exists
    lv_obj_t *status_label;  // address line in the joined network's row
};
extern ui_network_first_boot_t g_ui_network_fb;

// Builds the network settings screen (registry entry of SCREEN_WIFI).
void setup_scr_screen_WIFI();
// True while the network settings screen exists (atomic; any thread).
bool ui_network_is_wifi_screen_active();
// Builds the first-boot Wi-Fi layer on the active screen and starts a scan.
void setup_scr_screen_WIFI_FirstBoot();
// True while the first-boot Wi-Fi layer exists, whatever deletes it (atomic; any thread).
bool ui_network_is_first_boot_active();
// The forget button (on click): forgets the network and refreshes the list that is shown.
void wifi_clean_btn_event_cb(lv_event_t *e);
