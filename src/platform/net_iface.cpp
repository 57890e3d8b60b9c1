// Interface queries through ioctl on a datagram socket; the flags are plain atomics.
#include "platform/net_iface.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/dev_path.h"
#include "base/log.h"

std::atomic<bool> g_net_connect{false};
std::atomic<int> wifi_status{0};
std::atomic<bool> eth0_status{false};
std::atomic<int> signal_val{0};

namespace {
std::atomic<NetIfaceSource *> s_source{nullptr};

const char *env_or(const char *name, const char *fallback) {
    const char *v = getenv(name);
    return (v && *v) ? v : fallback;
}

// A desktop has no Wi-Fi chip: below the device root the simulated Wi-Fi leaves its DHCP lease
// ("address=..." and "netmask=..." lines in /var/run/sim-net/<if>) while it is associated.
// 0 with the text, -1 when the text does not fit, 1 when there is no lease to read.
int sim_lease_ipv4(const char *ifname, bool netmask, char *out, size_t len) {
    if (!dev_root_is_set()) return 1;
    std::string path = dev_path(std::string("/var/run/sim-net/") + ifname);
    FILE *f = fopen(path.c_str(), "r");
    if (!f) return 1;
    const char *key = netmask ? "netmask=" : "address=";
    char line[96];
    int rc = 1;
    while (fgets(line, sizeof line, f)) {
        if (strncmp(line, key, strlen(key)) != 0) continue;
        std::string value = line + strlen(key);
        while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) value.pop_back();
        in_addr probe{};
        if (inet_pton(AF_INET, value.c_str(), &probe) != 1) break;
        rc = value.size() < len ? 0 : -1;
        if (rc == 0) memcpy(out, value.c_str(), value.size() + 1);
        break;
    }
    fclose(f);
    return rc;
}

// The one SIOCGIF* address query: SIOCGIFADDR or SIOCGIFNETMASK as dotted text.
int ifreq_ipv4(const char *ifname, unsigned long request, char *out, size_t len) {
    if (!ifname || !out || len == 0 || strnlen(ifname, IFNAMSIZ) >= IFNAMSIZ) return -1;
    if (NetIfaceSource *src = s_source.load())
        return src->ipv4(ifname, request == SIOCGIFNETMASK, out, len);
    int lease = sim_lease_ipv4(ifname, request == SIOCGIFNETMASK, out, len);
    if (lease <= 0) return lease;
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ net ] socket() failed: %s\n", strerror(errno));
        return -1;
    }
    ifreq ifr{};
    memcpy(ifr.ifr_name, ifname, strlen(ifname));
    ifr.ifr_addr.sa_family = AF_INET;
    int rc = ioctl(fd, request, &ifr);
    close(fd);
    // No address is the normal state of an unplugged interface: polled every few seconds, so
    // it is not logged here.
    if (rc < 0) return -1;
    sockaddr_in sin{};
    memcpy(&sin, &ifr.ifr_addr, sizeof sin);
    char text[INET_ADDRSTRLEN];
    if (!inet_ntop(AF_INET, &sin.sin_addr, text, sizeof text)) return -1;
    size_t n = strnlen(text, sizeof text);
    if (n >= len) {
        log_printf_lvl(LOG_LEVEL_WARN, "[ net ] %s address %s does not fit %zu bytes\n", ifname,
                       text, len);
        return -1;
    }
    memcpy(out, text, n + 1);
    return 0;
}
}  // namespace

void net_iface_source_install(NetIfaceSource *source) {
    s_source.store(source);
}

bool net_connected() {
    return g_net_connect.load();
}

const char *net_wlan_if() {
    static const char *name = env_or("PRINTER_WLAN_IF", "wlan0");
    return name;
}

const char *net_eth_if() {
    static const char *name = env_or("PRINTER_ETH_IF", "eth0");
    return name;
}

int get_ip(const char *ifname, char *out, size_t len) {
    return ifreq_ipv4(ifname, SIOCGIFADDR, out, len);
}

std::string net_host_name() {
    char name[256];
    if (gethostname(name, sizeof name) != 0) {
        log_printf_lvl(LOG_LEVEL_WARN, "[ net ] gethostname failed: %s\n", strerror(errno));
        return {};
    }
    name[sizeof name - 1] = '\0';
    return name;
}

int get_netmask(const char *ifname, char *out, size_t len) {
    return ifreq_ipv4(ifname, SIOCGIFNETMASK, out, len);
}

void get_mac(const char *ifname, char *out, size_t len) {
    if (!ifname || !out || len == 0) return;
    // A desktop has no Wi-Fi chip: the simulation names the address of its Wi-Fi interface.
    const char *sim_mac = getenv("PRINTER_WLAN_MAC");
    if (sim_mac && strlen(sim_mac) == 12 && strcmp(ifname, net_wlan_if()) == 0 &&
        strspn(sim_mac, "0123456789abcdef") == 12) {
        snprintf(out, len, "%s", sim_mac);
        return;
    }
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ net ] socket() failed: %s\n", strerror(errno));
        return;
    }
    ifreq ifr{};
    memcpy(ifr.ifr_name, ifname, strnlen(ifname, IFNAMSIZ - 1));
    int rc = ioctl(fd, SIOCGIFHWADDR, &ifr);
    close(fd);
    if (rc < 0) return;  // no such interface: the normal case for an absent Wi-Fi chip
    const auto *a = reinterpret_cast<const unsigned char *>(ifr.ifr_hwaddr.sa_data);
    snprintf(out, len, "%02x%02x%02x%02x%02x%02x", a[0], a[1], a[2], a[3], a[4], a[5]);
}

int is_interface_connected(const char *ifname) {
    if (!ifname || strnlen(ifname, IFNAMSIZ) >= IFNAMSIZ) {
        log_printf_lvl(LOG_LEVEL_WARN, "[ net ] bad interface name: %.32s\n",
                       ifname ? ifname : "(null)");
        return -1;
    }
    if (NetIfaceSource *src = s_source.load()) return src->running(ifname);
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ net ] socket() failed: %s\n", strerror(errno));
        return -1;
    }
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
