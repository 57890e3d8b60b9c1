// Stand-ins of the network subsystem's services (see the header). Nothing here holds a lock;
// the once-only log flags are atomics so any thread may call.
#include "network/network_services.h"

#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "base/log.h"

// Most calls here only log or return a fixed value: the two start calls report 0 without starting
// anything, and the Wi-Fi state queries answer false. is_interface_connected is the exception and
// asks the kernel for the interface's flags. pthread_connect_wifi takes its network from the two
// global buffers, so they must be filled before it is called.
char wifi_user[1024];
char wifi_pass[1024];

namespace {
std::atomic<bool> s_wifi_logged{false};
std::atomic<bool> s_sdcp_logged{false};

void log_once(std::atomic<bool> &flag, const char *line) {
    // exchange sets the flag and returns its old value in one step, so of several threads arriving
    // together just one logs.
    if (!flag.exchange(true)) log_printf_lvl(LOG_LEVEL_INFO, "%s", line);
}
}  // namespace

int WifiManage_pthread_start_wifi() {
    log_once(s_wifi_logged, "[ wifi ] Wi-Fi manager not built yet\n");
    return 0;
}

void wifi_scaner_cleanup() {
    log_printf_lvl(LOG_LEVEL_DEBUG, "[ wifi ] no scan threads to clean up\n");
}

int sdcp_link_init() {
    log_once(s_sdcp_logged, "[sdcp] LAN link not built yet\n");
    return 0;
}

void sdcp_link_deinit() {
    log_printf_lvl(LOG_LEVEL_DEBUG, "[sdcp] LAN link not running\n");
}

// Returns 1 when running, 0 when not and -1 on error, so compare with 1: a plain truth test would
// take an error for a connection.
int is_interface_connected(const char *ifname) {
    if (!ifname || strnlen(ifname, IFNAMSIZ) >= IFNAMSIZ) {
        log_printf_lvl(LOG_LEVEL_WARN, "[ net ] bad interface name: %.32s\n",
                       ifname ? ifname : "(null)");
        return -1;
    }
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ net ] socket() failed: %s\n", strerror(errno));
        return -1;
    }
    // Zeroed first, because the memcpy below leaves out the terminator. The check above limits
    // names to 15 characters, which keeps a zero byte at the end.
    ifreq ifr{};
    memcpy(ifr.ifr_name, ifname, strlen(ifname));
    int rc = ioctl(fd, SIOCGIFFLAGS, &ifr);
    int err = errno;
    close(fd);
    if (rc < 0) {
        log_printf_lvl(LOG_LEVEL_WARN, "[ net ] %s SIOCGIFFLAGS failed: %s\n", ifname,
                       strerror(err));
        return -1;
    }
    return (ifr.ifr_flags & IFF_RUNNING) ? 1 : 0;
}

bool wifi_connection_in_progress() {
    return false;
}

bool ui_network_is_wifi_screen_active() {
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
    // Only the length of the pass phrase is logged, never its text.
    log_printf_lvl(LOG_LEVEL_INFO,
                   "[ wifi ] connect to %.1023s (pass phrase %zu chars) not built yet\n", wifi_user,
                   strnlen(wifi_pass, sizeof wifi_pass));
}

void pthread_connect_open_wifi(const char *ssid) {
    if (!ssid || ssid[0] == '\0') {
        log_printf_lvl(LOG_LEVEL_WARN, "[ wifi ] refusing connection with an empty SSID\n");
        return;
    }
    log_printf_lvl(LOG_LEVEL_INFO, "[ wifi ] connect to open network %s not built yet\n", ssid);
}
