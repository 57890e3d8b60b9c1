// The network settings screen and the first-boot Wi-Fi page. Owns `g_ui_network`.
#pragma once
#include "lvgl.h"

struct ui_network_t {
    lv_obj_t *screen;
};
extern ui_network_t g_ui_network;

void setup_scr_screen_WIFI();
// The first-boot Wi-Fi step: a full-screen layer on the active screen; deleting it shows that
// screen again.
void setup_scr_screen_WIFI_FirstBoot();
// True while the Wi-Fi settings screen is open.
bool ui_network_is_wifi_screen_active();
