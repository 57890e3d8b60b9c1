// The wired link's command sequences (DHCP connect and release, static apply and cancel, link
// loss), the static form `wifi_info` and `NET_state`, and forgetting the Wi-Fi network. The form
// and the flags are the UI thread's; the sequences that run tools are for workers (the LAN
// page's, the forget worker). Each tool through the command runner with its exit status checked.
#include <arpa/inet.h>

#include <cstring>

#include "base/log.h"
#include "base/thread_name.h"
#include "base/worker_threads.h"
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

// The dotted address as a number in host order.
bool ipv4_of(const char *text, uint32_t *out) {
    in_addr a{};
    if (inet_pton(AF_INET, text, &a) != 1) return false;
    *out = ntohl(a.s_addr);
    return true;
}

// Not 0.x, loopback, multicast, reserved or broadcast: an address a host may have.
bool unicast(uint32_t a) {
    uint32_t first = a >> 24;
    return first != 0 && first != 127 && first < 224;
}

// A host of the subnet: neither its own address nor its broadcast (where it has hosts at all).
bool host_of(uint32_t a, uint32_t mask) {
    if (!unicast(a)) return false;
    if (mask >= 0xFFFFFFFEu) return true;  // /31 and /32 have no such addresses
    return (a & ~mask) != 0 && (a & ~mask) != ~mask;
}

// Ones from the top, then zeros; at least one.
bool contiguous_mask(uint32_t m) {
    return m != 0 && (~m & (~m + 1)) == 0;
}

// The field's name for the log and its value.
const char *fault_field(const Net_info &form, StaticFault f, const char **value) {
    switch (f) {
        case StaticFault::Ip:
            *value = form.ip;
            return "ip";
        case StaticFault::Mask:
            *value = form.maks;
            return "netmask";
        case StaticFault::Gateway:
            *value = form.gateway;
            return "gateway";
        case StaticFault::PrimaryDns:
            *value = form.pNds;
            return "primary dns";
        case StaticFault::SecondaryDns:
            *value = form.sNds;
            return "secondary dns";
        default:
            *value = "";
            return "?";
    }
}

StaticFault check_form(const Net_info &form) {
    uint32_t ip = 0, mask = 0, gw = 0, dns = 0;
    if (!ipv4_of(form.maks, &mask) || !contiguous_mask(mask)) return StaticFault::Mask;
    if (!ipv4_of(form.ip, &ip) || !host_of(ip, mask)) return StaticFault::Ip;
    if (!ipv4_of(form.gateway, &gw) || !host_of(gw, mask) || (gw & mask) != (ip & mask) || gw == ip)
        return StaticFault::Gateway;
    // A name server may be the printer's own resolver (loopback), never 0 or a group address.
    auto server_ok = [&](const char *text) {
        return ipv4_of(text, &dns) && (dns >> 24) != 0 && (dns >> 24) < 224;
    };
    if (!server_ok(form.pNds)) return StaticFault::PrimaryDns;
    if (!server_ok(form.sNds)) return StaticFault::SecondaryDns;
    return StaticFault::None;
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

StaticFault wired_static_check(const Net_info &form) {
    StaticFault f = check_form(form);
    if (f == StaticFault::None) return f;
    const char *value = "";
    const char *field = fault_field(form, f, &value);
    log_printf_lvl(LOG_LEVEL_WARN, "[ lan  ] static %s refused: %.32s (ip %.32s, mask %.32s)\n",
                   field, value, form.ip, form.maks);
    return f;
}

StaticFault wired_static_run(const Net_info &form) {
    const char *eth = net_eth_if();
    dhcp_client_end(eth);
    if (!run_checked({"ifconfig", eth, form.ip, "netmask", form.maks})) return StaticFault::System;
    if (!run_checked({"route", "add", "default", "gw", form.gateway})) return StaticFault::System;
    if (resolv_conf_write(form.pNds, form.sNds) != 0) return StaticFault::System;
    log_printf_lvl(LOG_LEVEL_INFO, "[ lan  ] 套用静态 ip 设定\n");
    return StaticFault::None;
}

void wired_static_cancel() {
    dhcp_client_end(net_eth_if());
    net_info_reset();
    log_printf_lvl(LOG_LEVEL_INFO, "[ lan  ] 取消静态 ip 设定\n");
    NET_state &= ~eWI_FI_STATIC;
}

void wired_link_loss() {
    net_info_reset();
    log_printf_lvl(LOG_LEVEL_INFO, "[ lan  ] 网口断开, 清掉 ip/route\n");
    NET_state &= ~eWI_FI_STATIC;
}

namespace {
void forget_steps() {
    WifiManage_pthread_close_wifi();
    wifi_status_disabled();
    const char *wlan = net_wlan_if();
    dhcp_client_end(wlan);
    flush_interface(wlan);
}

void *forget_worker(void *) {
    thread_name_set("wifi-forget");
    forget_steps();
    return nullptr;
}
}  // namespace

void wifi_forget() {
    wifi_status_disabling();
    log_printf_lvl(LOG_LEVEL_INFO, "[ %s : %d ]%s", "wifi_clean_btn_event_cb", 923, "\n");
    log_printf_lvl(LOG_LEVEL_INFO, "[ wifi ] disconnect\n");
    // The daemon may take 10 s per request: the screen goes on without waiting for it.
    if (worker_thread_start("wifi forget", forget_worker) != 0) forget_steps();
    pthread_mutex_lock(&Configuration_mutex);  // the rewrite reads Config on other threads
    memset(Config.wifi_ssid, 0, sizeof Config.wifi_ssid);
    memset(Config.wifi_psw, 0, sizeof Config.wifi_psw);
    pthread_mutex_unlock(&Configuration_mutex);
    memset(wifi_user, 0, sizeof wifi_user);
    memset(wifi_pass, 0, sizeof wifi_pass);
    if (Configuration_write() != 0)
        log_printf_lvl(LOG_LEVEL_ERROR, "[ wifi ] forgotten network not saved\n");
    NET_state &= ~eWI_FI_STATIC;
}
