// Wi-Fi daemon control and scanning: one control connection per operation to the daemon's
// socket, and the access-point table `G_wifinameset` that each scan rewrites. Holds no policy.
// The table is written under `mutex` (its rows stay at fixed addresses: screens keep pointers
// to them); the daemon operations take no lock of their own.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

// One access point of the last scan.
struct Wifi_Name {
    char name[64];  // network name, decoded to its bytes, at most 63 of them
    char password[32];
    int namelength;
    int passlength;
    int fields;      // signal strength as the magnitude of the dBm value: smaller is stronger
    char flags[64];  // "Open" or "WPA2 PSK"
    int frequency;   // 5000 for a 5 GHz network, 2400 otherwise
};

constexpr int WIFI_TABLE_MAX = 50;

struct Wifi_Name_Set {
    Wifi_Name wifi_info[WIFI_TABLE_MAX];  // in the order the scan first met them
    int sum;                              // valid entries
    int paga;
    char nameing[64];  // the network the daemon reported at start-up
};

extern Wifi_Name_Set G_wifinameset;

// Start-up: one STATUS to the daemon; records the joined network's name in `nameing`.
// 0 when answered, -1 when the socket cannot be opened or the request failed.
int WifiManage_pthread_start_wifi();
// Disables the configured networks: 0 when the daemon answered "OK", else -1.
int WifiManage_pthread_close_wifi();
// Replaces the daemon's networks by one for `name` (`password` NULL: open network), enables
// and saves it: 0 after SAVE_CONFIG succeeded, else -1. A pass phrase that is not valid
// (wifi_pass_phrase_valid) is refused before the daemon is touched. Sleeps 1 s
// (clock seam) after disabling, so only for worker threads.
int WifiManage_pthread_add_wifi(const char *name, const char *password);
// A pass phrase the daemon takes for WPA-PSK: 8 to 63 printable ASCII characters.
bool wifi_pass_phrase_valid(const char *pass_phrase);
// Runs one scan (seconds) and refills `G_wifinameset`; worker threads only. A scan that fails
// leaves the table as it was.
void WifiManage_pthread_wifi();

// The daemon's escape notation (backslash escapes, \xHH, octal) decoded into `out` (`size`
// bytes with the terminator); at most size - 1 bytes, NUL-terminated when room is left.
void utils_printf_decode(char *out, size_t size, const char *in);
// Value 0..15 of a hexadecimal digit, else -1.
int utils_hex2num(char c);
// Value of the two hexadecimal digits at the start of `hex`, else -1.
int utils_hex2byte(const char *hex);

// The daemon's control socket for the Wi-Fi interface (below the device root).
std::string wifi_ctrl_path();
// One request on its own connection: 0 with the reply (at most 2047 bytes), -1 when the socket
// cannot be opened (logged with `what`) or the exchange failed.
int wifi_ctrl_request(const char *cmd, std::string *reply, const char *what);

// Parses `iwlist IF scan` output into `table` by the scan rules: hidden cells skipped, a name
// seen twice kept once with the stronger cell's values, first-met order, at most 50 entries,
// names decoded from iwlist's \xHH notation and cut to 63 bytes. Returns the entry count.
int iwlist_scan_parse(std::string_view scan, Wifi_Name_Set *table);

// Finds the cell whose decoded ESSID equals `ssid` exactly and reads its signed signal level
// (dBm): 0 with *level set, or -1.
int iwlist_signal_level(std::string_view scan, std::string_view ssid, int *level);

// What STATUS reports: the name line (daemon notation, empty when absent) and the state.
struct WifiStatus {
    bool has_ssid = false;
    std::string ssid;
    bool has_state = false;
    std::string state;
};
// Reads the "ssid=" and "wpa_state=" lines of a STATUS reply ("bssid=" is not a name line).
WifiStatus wifi_status_parse(std::string_view reply);
