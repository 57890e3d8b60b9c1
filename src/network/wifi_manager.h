// The Wi-Fi and wired connection manager: the daemon's control socket, connection and scan
// workers and DHCP. Owns the reconnection credentials `wifi_user` / `wifi_pass` (shared with
// the network supervision).
#pragma once

// Network name and pass phrase used for reconnection; the pass phrase is never logged.
extern char wifi_user[1024];
extern char wifi_pass[1024];

// Opens the Wi-Fi daemon's control socket and records the joined network: 0 or -1.
int WifiManage_pthread_start_wifi();
// Makes running scan threads drop their results (shutdown).
void wifi_scaner_cleanup();
// True while a Wi-Fi connection worker runs.
bool wifi_connection_in_progress();
// True when the Wi-Fi daemon reports a current network.
bool wifi_is_associated();
// Starts the Wi-Fi DHCP client again unless it still runs.
void wifi_dhcp_restart();
// Starts a connection worker with copies of `wifi_user` / `wifi_pass`.
void pthread_connect_wifi();
// The same for an open network named `ssid`.
void pthread_connect_open_wifi(const char *ssid);
