// Stand-in: an empty titled screen; no network list.
#include "network/wifi_screen.h"

#include "ui/titled_screen.h"

ui_network_t g_ui_network;

void setup_scr_screen_WIFI() {
    ui_titled_screen(g_ui_network, "Network");
}

bool ui_network_is_wifi_screen_active() {
    return false;
}
