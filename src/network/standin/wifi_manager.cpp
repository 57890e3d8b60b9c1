// Stand-in: no daemon is reached; connections are refused or logged. The once-only log flag is
// an atomic so any thread may call.
#include "network/wifi_manager.h"

#include <atomic>
#include <cstring>

#include "base/log.h"

// Answers the Wi-Fi calls without touching a network: state queries return false and the other
// calls just log. pthread_connect_wifi() takes no arguments and reads wifi_user and wifi_pass, so
// a caller fills both buffers first, while pthread_connect_open_wifi() gets its network name as a
// parameter.
char wifi_user[1024];
char wifi_pass[1024];

namespace {
std::atomic<bool> s_wifi_logged{false};
}

int WifiManage_pthread_start_wifi() {
    if (!s_wifi_logged.exchange(true))
        log_printf_lvl(LOG_LEVEL_INFO, "[ wifi ] Wi-Fi manager not built yet\n");
    return 0;
}

void wifi_scaner_cleanup() {
    log_printf_lvl(LOG_LEVEL_DEBUG, "[ wifi ] no scan threads to clean up\n");
}

bool wifi_connection_in_progress() {
    return false;
}

bool wifi_is_associated() {
    return false;
}

void wifi_dhcp_restart() {
    log_printf_lvl(LOG_LEVEL_DEBUG, "[ wifi ] DHCP restart not built yet\n");
}

void pthread_connect_wifi() {
    if (wifi_user[0] == '\0') {
        log_printf_lvl(LOG_LEVEL_WARN, "[ wifi ] refusing connection with an empty SSID\n");
        return;
    }
    // The precision 1023 and strnlen() keep both reads inside the 1024-byte buffers even without a
    // terminator. Of the pass phrase only its length reaches the log.
    log_printf_lvl(LOG_LEVEL_INFO,
                   "[ wifi ] connect to %.1023s (pass phrase %zu chars) not built yet\n", wifi_user,
                   strnlen(wifi_pass, sizeof wifi_pass));
}

void pthread_connect_open_wifi(const char *ssid) {
    // The null test has to come first, since ssid[0] is read right after it.
    if (!ssid || ssid[0] == '\0') {
        log_printf_lvl(LOG_LEVEL_WARN, "[ wifi ] refusing connection with an empty SSID\n");
        return;
    }
    log_printf_lvl(LOG_LEVEL_INFO, "[ wifi ] connect to open network %s not built yet\n", ssid);
}
