// Wi-Fi connection attempts: the starter takes the connect lock (a flag, since the worker
// releases it on its own thread), the detached worker configures the daemon, restarts the
// DHCP client and polls for an address on the clock seam. Also the status query over the
// control socket. The worker shares nothing with the UI but `wifi_connecting` and the lock.
#include <pthread.h>

#include <cstring>
#include <memory>

#include "base/clock.h"
#include "base/log.h"
#include "base/thread_name.h"
#include "base/worker_threads.h"
#include "network/wifi.h"
#include "network/wifi_manager.h"
#include "platform/command.h"
#include "platform/net_iface.h"

char wifi_user[1024];
char wifi_pass[1024];
std::atomic<bool> wifi_connecting{false};

namespace {
constexpr int kAddressPolls = 60;

// The connect lock: taken by the thread that asks, released by the worker when it ends.
std::atomic<bool> s_connect_lock{false};

struct wifi_connect_request_t {
    char ssid[1024];
    char password[1024];
    int open;
};

void flush_interface(const char *ifname) {
    for (const char *what : {"addr", "route"}) {
        CommandResult r = command_run({"ip", what, "flush", "dev", ifname});
        if (!r.ok())
            log_printf_lvl(LOG_LEVEL_WARN, "[ net ] ip %s flush dev %s: status %d\n", what, ifname,
                           r.status);
    }
}

void *wifi_connection_worker(void *arg) {
    thread_name_set("wifi-connect");
    std::unique_ptr<wifi_connect_request_t> req(static_cast<wifi_connect_request_t *>(arg));
    const char *wlan = net_wlan_if();
    // A refused configuration still gets its DHCP round: the supervision decides what follows.
    WifiManage_pthread_add_wifi(req->ssid, req->open ? nullptr : req->password);
    dhcp_client_end(wlan);
    flush_interface(wlan);
    sleep_ms(1000);
    dhcp_client_start(wlan);
    int failed = 0;
    for (; failed < kAddressPolls; ++failed) {
        std::string ip = get_ip_address(wlan);
        if (!ip.empty()) {
            log_printf_lvl(LOG_LEVEL_INFO, "[ wifi ] dhcp ok: %s (%ds)\n", ip.c_str(), failed);
            break;
        }
        if (!worker_sleep_ms(1000)) break;  // the program is exiting
    }
    if (failed == kAddressPolls) {
        log_printf_lvl(LOG_LEVEL_WARN,
                       "[ wifi ] 关联成功但 %ds 内没拿到 IP, 交给轮询继续重启 udhcpc\n",
                       kAddressPolls);
        sleep_ms(1000);
    }
    req.reset();
    wifi_connecting.store(false);
    s_connect_lock.store(false);
    return nullptr;
}

void copy_cut(char *dst, size_t cap, const char *src) {
    size_t n = strnlen(src, cap - 1);
    memcpy(dst, src, n);
    dst[n] = '\0';
}
}  // namespace

int wifi_connection_start(int open, const char *ssid, const char *psw) {
    if (!ssid || !*ssid) {
        log_printf_lvl(LOG_LEVEL_WARN, "[ wifi ] refusing connection with an empty SSID\n");
        return -1;
    }
    bool expected = false;
    if (!s_connect_lock.compare_exchange_strong(expected, true)) {
        log_printf_lvl(LOG_LEVEL_WARN,
                       "[ wifi ] connection already in progress, skipping request\n");
        return -1;
    }
    auto *req = new (std::nothrow) wifi_connect_request_t{};
    if (!req) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ wifi ] no memory for a connection request\n");
        s_connect_lock.store(false);
        return -1;
    }
    copy_cut(req->ssid, sizeof req->ssid, ssid);
    if (!open && psw) copy_cut(req->password, sizeof req->password, psw);
    req->open = open ? 1 : 0;
    wifi_connecting.store(true);
    int rc = worker_thread_start("wifi connect", wifi_connection_worker, req);
    if (rc != 0) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ wifi ] connect thread create failed: %s\n",
                       strerror(rc));
        wifi_connecting.store(false);
        delete req;
        s_connect_lock.store(false);
        return -1;
    }
    return 0;
}

bool wifi_connection_in_progress() {
    return wifi_connecting.load();
}

void pthread_connect_wifi() {
    // A copy: the screens may rewrite the credentials while the worker starts.
    char ssid[sizeof wifi_user], psw[sizeof wifi_pass];
    copy_cut(ssid, sizeof ssid, wifi_user);
    copy_cut(psw, sizeof psw, wifi_pass);
    wifi_connection_start(0, ssid, psw);
    memset(psw, 0, sizeof psw);
}

void pthread_connect_open_wifi(const char *ssid) {
    wifi_connection_start(1, ssid, nullptr);
}

int get_wifi_CurrentName(char *name, int *state) {
    if (name) name[0] = '\0';
    if (state) *state = -1;
    std::string reply;
    if (wifi_ctrl_request("STATUS", &reply, "status") != 0) return -1;
    WifiStatus st = wifi_status_parse(reply);
    if (st.has_ssid && name) {
        log_printf_lvl(LOG_LEVEL_DEBUG, "[ wifi ] wpa status: ssid=%s\n", st.ssid.c_str());
        copy_cut(name, 1024, st.ssid.c_str());
    }
    if (st.has_state)
        log_printf_lvl(LOG_LEVEL_DEBUG, "[ wifi ] wpa state : %s\n", st.state.c_str());
    // Not associated, the daemon prints no name line: that counts as no answer.
    if (!st.has_ssid || !st.has_state) return -1;
    int cmp = strcmp("COMPLETED", st.state.c_str());
    if (state) *state = cmp;
    return cmp;
}

namespace {
// A name in the daemon's notation as its bytes.
std::string decoded_name(const char *raw) {
    if (!strchr(raw, '\\')) return raw;
    char decoded[1024];
    utils_printf_decode(decoded, sizeof decoded, raw);
    return decoded;
}
}  // namespace

std::string wifi_joined_name() {
    char raw[1024];
    int state = 0;
    get_wifi_CurrentName(raw, &state);
    return decoded_name(raw);
}

bool wifi_associated_with(const char *ssid) {
    char raw[1024];
    int state = 0;
    if (!ssid || !*ssid || get_wifi_CurrentName(raw, &state) != 0) return false;
    return decoded_name(raw) == ssid;
}

bool wifi_is_associated() {
    char name[1024];
    int state = 0;
    return get_wifi_CurrentName(name, &state) == 0;
}
