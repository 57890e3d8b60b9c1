// The Wi-Fi and LAN-link services other subsystems call, as stand-ins until the network
// subsystem lands: safe neutral answers, one log line each. The interface query is real.
// Owns the reconnection credentials `wifi_user` / `wifi_pass` (shared with the supervision).
#pragma once

// Network name and pass phrase used for reconnection; the pass phrase is never logged.
extern char wifi_user[1024];
extern char wifi_pass[1024];

// Opens the Wi-Fi daemon's control socket and records the joined network: 0 or -1.
int WifiManage_pthread_start_wifi();
// Makes running scan threads drop their results (shutdown).
void wifi_scaner_cleanup();
// Starts the LAN slicer link; 0, or -1 when it cannot start.
int sdcp_link_init();
// Stops the LAN slicer link.
void sdcp_link_deinit();
// 1 when the interface is running, 0 when it is not, -1 when it cannot be queried.
int is_interface_connected(const char *ifname);
// True while a Wi-Fi connection worker runs.
bool wifi_connection_in_progress();
// True while the Wi-Fi settings screen is open.
bool ui_network_is_wifi_screen_active();
// True when the Wi-Fi daemon reports a current network.
bool wifi_is_associated();
// Starts the Wi-Fi DHCP client again unless it still runs.
void wifi_dhcp_restart();
// Starts a connection worker with copies of `wifi_user` / `wifi_pass`.
void pthread_connect_wifi();
// The same for an open network named `ssid`.
void pthread_connect_open_wifi(const char *ssid);
