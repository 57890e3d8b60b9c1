// The wired link's command sequences (DHCP connect and release, static apply and cancel, link
// loss), the static form `wifi_info` and `NET_state`, and forgetting the Wi-Fi network. UI
// thread; each tool through the command runner with its exit status checked.
#include <arpa/inet.h>

#include <cstring>

#include "base/log.h"
#include "core/config.h"
#include "network/wifi.h"
#include "network/wifi_manager.h"
#include "platform/command.h"
#include "platform/net_iface.h"

Net_info wifi_info = {"-.-.-.-", "-.-.-.-", "-.-.-.-", "114.114.114.114", "8.8.8.8"};
int NET_state = eWI_FI_OUT;

namespace {
bool run_checked(const std::vector<std::string> &argv) {
    CommandResult r = command_run(argv);
    if (r.ok()) return true;
    std::string line;
    for (const std::string &a : argv) line += (line.empty() ? "" : " ") + a;
    log_printf_lvl(LOG_LEVEL_WARN, "[ lan  ] %s: status %d\n", line.c_str(), r.status);
    return false;
}

void flush_interface(const char *ifname) {
    run_checked({"ip", "addr", "flush", "dev", ifname});
    run_checked({"ip", "route", "flush", "dev", ifname});
}

bool is_ipv4(const char *text) {
    in_addr a{};
    return inet_pton(AF_INET, text, &a) == 1;
}
}  // namespace

void net_info_reset() {
    snprintf(wifi_info.ip, sizeof wifi_info.ip, "%s", "-.-.-.-");
    snprintf(wifi_info.maks, sizeof wifi_info.maks, "%s", "-.-.-.-");
    snprintf(wifi_info.gateway, sizeof wifi_info.gateway, "%s", "-.-.-.-");
    snprintf(wifi_info.pNds, sizeof wifi_info.pNds, "%s", "114.114.114.114");
    snprintf(wifi_info.sNds, sizeof wifi_info.sNds, "%s", "8.8.8.8");
}

bool wired_dhcp_connect() {
    const char *eth = net_eth_if();
    // One client per interface: a second would fight the first over the lease.
    dhcp_client_end(eth);
    return dhcp_client_start(eth);
}

void wired_dhcp_release() {
    const char *eth = net_eth_if();
    dhcp_client_end(eth);
    flush_interface(eth);
}

int wired_static_apply() {
    const char *eth = net_eth_if();
    const struct {
        const char *name;
        const char *value;
    } fields[] = {{"ip", wifi_info.ip},
                  {"netmask", wifi_info.maks},
                  {"gateway", wifi_info.gateway},
                  {"primary dns", wifi_info.pNds},
                  {"secondary dns", wifi_info.sNds}};
    for (const auto &f : fields) {
        if (is_ipv4(f.value)) continue;
        log_printf_lvl(LOG_LEVEL_WARN, "[ lan  ] static %s refused: %.32s\n", f.name, f.value);
        return -1;
    }
    dhcp_client_end(eth);
    if (!run_checked({"ifconfig", eth, wifi_info.ip, "netmask", wifi_info.maks})) return -1;
    if (!run_checked({"route", "add", "default", "gw", wifi_info.gateway})) return -1;
    if (resolv_conf_write(wifi_info.pNds, wifi_info.sNds) != 0) return -1;
    log_printf_lvl(LOG_LEVEL_INFO, "[ lan  ] 套用静态 ip 设定\n");
    NET_state |= eWI_FI_STATIC;
    return 0;
}

void wired_static_cancel() {
    dhcp_client_end(net_eth_if());
    net_info_reset();
    log_printf_lvl(LOG_LEVEL_INFO, "[ lan  ] 取消静态 ip 设定\n");
    NET_state &= ~eWI_FI_STATIC;
}

void wired_link_loss() {
    const char *eth = net_eth_if();
    dhcp_client_end(eth);
    flush_interface(eth);
    net_info_reset();
    log_printf_lvl(LOG_LEVEL_INFO, "[ lan  ] 网口断开, 清掉 ip/route\n");
    NET_state &= ~eWI_FI_STATIC;
}

void wifi_forget() {
    WifiManage_pthread_close_wifi();
    log_printf_lvl(LOG_LEVEL_INFO, "[ %s : %d ]%s", "wifi_clean_btn_event_cb", 923, "\n");
    log_printf_lvl(LOG_LEVEL_INFO, "[ wifi ] disconnect\n");
    const char *wlan = net_wlan_if();
    dhcp_client_end(wlan);
    flush_interface(wlan);
    memset(Config.wifi_ssid, 0, sizeof Config.wifi_ssid);
    memset(Config.wifi_psw, 0, sizeof Config.wifi_psw);
    memset(wifi_user, 0, sizeof wifi_user);
    memset(wifi_pass, 0, sizeof wifi_pass);
    if (Configuration_write() != 0)
        log_printf_lvl(LOG_LEVEL_ERROR, "[ wifi ] forgotten network not saved\n");
    NET_state &= ~eWI_FI_STATIC;
}
