// The Wi-Fi daemon's control socket: one connection per operation through the wpa_ctrl client
// (opened, asked in order, closed before returning), the start-up status query, configuring
// the one network the printer uses and disabling it, and the daemon's escape notation.
#include <stddef.h>  // wpa_ctrl.h uses size_t without including it
#include <wpa_ctrl.h>

#include <cctype>
#include <charconv>
#include <cstring>
#include <memory>

#include "base/clock.h"
#include "base/dev_path.h"
#include "base/log.h"
#include "network/wifi.h"
#include "platform/net_iface.h"

namespace {
constexpr size_t kReplyMax = 2048;

struct CtrlClose {
    void operator()(wpa_ctrl *c) const { wpa_ctrl_close(c); }
};
using Ctrl = std::unique_ptr<wpa_ctrl, CtrlClose>;

Ctrl ctrl_open(const char *what) {
    std::string path = wifi_ctrl_path();
    // The client's own socket goes where the device's temporary files go.
    std::string client_dir = dev_path("/tmp");
    Ctrl c(wpa_ctrl_open2(path.c_str(), client_dir.c_str()));
    if (!c)
        log_printf_lvl(LOG_LEVEL_ERROR,
                       "[ wifi ] wpa_ctrl_open(%s) failed (%s): wpa_supplicant 没起来?\n",
                       path.c_str(), what);
    return c;
}

// -1 on a transport failure, else 0 with the reply.
int exchange(wpa_ctrl *c, std::string_view cmd, std::string *reply) {
    char buf[kReplyMax];
    size_t len = sizeof buf - 1;
    int rc = wpa_ctrl_request(c, cmd.data(), cmd.size(), buf, &len, nullptr);
    if (rc < 0) return -1;
    reply->assign(buf, len);
    return 0;
}

bool is_ok(const std::string &reply) {
    return reply.starts_with("OK");
}

// The reply without its line end, for log lines.
std::string trimmed(const std::string &reply) {
    size_t end = reply.find_first_of("\r\n");
    return reply.substr(0, end == std::string::npos ? reply.size() : end).substr(0, 120);
}

// One step of the configuration: the command's reply must be "OK"; otherwise `what` is logged
// with the reply. The command itself is never logged (it may carry the pass phrase).
bool step(wpa_ctrl *c, const std::string &cmd, const char *what) {
    std::string reply;
    if (exchange(c, cmd, &reply) != 0) {
        log_printf_lvl(LOG_LEVEL_WARN, "[ wifi ] control request failed on the socket\n");
        return false;
    }
    if (is_ok(reply)) return true;
    log_printf_lvl(LOG_LEVEL_WARN, "[ wifi ] %s 失败: %s\n", what, trimmed(reply).c_str());
    return false;
}

// The name as hexadecimal digits: the daemon stores any bytes this way, and no quote or line
// break in a name can reach its saved file.
std::string hex_of(const char *name) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(name); *p; ++p) {
        out.push_back(digits[*p >> 4]);
        out.push_back(digits[*p & 15]);
    }
    return out;
}
}  // namespace

bool wifi_pass_phrase_valid(const char *p) {
    if (!p) return false;
    // A quote inside stays harmless: the daemon reads up to the last quote of the line.
    size_t n = strnlen(p, 64);
    if (n < 8 || n > 63) return false;
    for (size_t i = 0; i < n; ++i)
        if (p[i] < 0x20 || p[i] > 0x7e) return false;
    return true;
}

std::string wifi_ctrl_path() {
    return dev_path("/var/run/wpa_supplicant/" + std::string(net_wlan_if()));  // logical path
}

int wifi_ctrl_request(const char *cmd, std::string *reply, const char *what) {
    Ctrl c = ctrl_open(what);
    if (!c) return -1;
    return exchange(c.get(), cmd, reply);
}

int WifiManage_pthread_start_wifi() {
    std::string reply;
    if (wifi_ctrl_request("STATUS", &reply, "start") != 0) return -1;
    WifiStatus st = wifi_status_parse(reply);
    if (st.has_ssid)
        snprintf(G_wifinameset.nameing, sizeof G_wifinameset.nameing, "%.32s", st.ssid.c_str());
    log_printf_lvl(LOG_LEVEL_INFO, "[ wifi ] daemon status: ssid=%s state=%s\n",
                   st.has_ssid ? st.ssid.c_str() : "-", st.has_state ? st.state.c_str() : "-");
    return 0;
}

int WifiManage_pthread_close_wifi() {
    Ctrl c = ctrl_open("close");
    if (!c) return -1;
    std::string reply;
    // Every network the daemon holds: since ids are whatever ADD_NETWORK returned, a fixed id
    // could miss the one in use.
    if (exchange(c.get(), "DISABLE_NETWORK all", &reply) != 0) return -1;
    if (is_ok(reply)) return 0;
    log_printf_lvl(LOG_LEVEL_WARN, "[ wifi ] DISABLE_NETWORK 失败: %s\n", trimmed(reply).c_str());
    return -1;
}

int WifiManage_pthread_add_wifi(const char *name, const char *password) {
    log_printf_lvl(LOG_LEVEL_INFO, "[ wifi ] add network: ssid=%s (psk len=%u)\n",
                   name ? name : "(null)", password ? unsigned(strlen(password)) : 0u);
    if (!name || !*name || strlen(name) > 63) {
        log_printf_lvl(LOG_LEVEL_WARN, "[ wifi ] network name refused: %zu bytes\n",
                       name ? strlen(name) : size_t(0));
        return -1;
    }
    if (password && !wifi_pass_phrase_valid(password)) {
        log_printf_lvl(LOG_LEVEL_WARN,
                       "[ wifi ] pass phrase refused: %zu chars, 8 to 63 printable ASCII needed\n",
                       strnlen(password, 1024));
        return -1;
    }
    WifiManage_pthread_close_wifi();
    sleep_ms(1000);

    Ctrl c = ctrl_open("add");
    if (!c) return -1;
    wpa_ctrl *w = c.get();
    // One network in the daemon: what an earlier attempt left is removed, not piled up.
    if (!step(w, "REMOVE_NETWORK all", "REMOVE_NETWORK all")) return -1;
    std::string reply;
    if (exchange(w, "ADD_NETWORK", &reply) != 0) return -1;
    int id = -1;
    auto [end, ec] = std::from_chars(reply.data(), reply.data() + reply.size(), id);
    if (ec != std::errc() || id < 0 || (end != reply.data() + reply.size() && *end != '\n')) {
        log_printf_lvl(LOG_LEVEL_WARN, "[ wifi ] ADD_NETWORK 失败: %s\n", trimmed(reply).c_str());
        return -1;
    }
    const std::string net = "SET_NETWORK " + std::to_string(id) + " ";
    if (!step(w, net + "ssid " + hex_of(name), "SET_NETWORK ssid")) return -1;
    if (password) {
        if (!step(w, net + "key_mgmt WPA-PSK", "SET_NETWORK key_mgmt(WPA-PSK)")) return -1;
        if (!step(w, net + "psk \"" + password + "\"", "SET_NETWORK psk")) return -1;
    } else if (!step(w, net + "key_mgmt NONE", "SET_NETWORK key_mgmt(NONE)")) {
        return -1;
    }
    if (!step(w, "ENABLE_NETWORK " + std::to_string(id), "ENABLE_NETWORK")) return -1;
    if (!step(w, "SAVE_CONFIG", "SAVE_CONFIG")) return -1;
    return 0;
}

WifiStatus wifi_status_parse(std::string_view reply) {
    WifiStatus st;
    size_t pos = 0;
    while (pos < reply.size()) {
        size_t eol = reply.find('\n', pos);
        if (eol == std::string_view::npos) eol = reply.size();
        std::string_view line = reply.substr(pos, eol - pos);
        pos = eol + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!st.has_ssid && line.starts_with("ssid=")) {
            st.has_ssid = true;
            st.ssid.assign(line.substr(5, 1023));
        } else if (!st.has_state && line.starts_with("wpa_state=")) {
            st.has_state = true;
            st.state.assign(line.substr(10, 63));
        }
    }
    return st;
}

int utils_hex2num(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

int utils_hex2byte(const char *hex) {
    int a = utils_hex2num(hex[0]);
    if (a < 0) return -1;
    int b = utils_hex2num(hex[1]);
    if (b < 0) return -1;
    return (a << 4) | b;
}

void utils_printf_decode(char *out, size_t size, const char *in) {
    if (!out || size == 0) return;
    size_t n = 0;
    auto put = [&](char c) {
        if (n + 1 < size) out[n++] = c;
    };
    const char *p = in ? in : "";
    while (*p && n + 1 < size) {
        if (*p != '\\') {
            put(*p++);
            continue;
        }
        ++p;  // the backslash
        switch (*p) {
            case '\0':
                break;
            case '\\':
            case '"':
                put(*p++);
                break;
            case 'n':
                put('\n');
                ++p;
                break;
            case 'r':
                put('\r');
                ++p;
                break;
            case 't':
                put('\t');
                ++p;
                break;
            case 'e':
                put('\033');
                ++p;
                break;
            case 'x': {
                ++p;
                int v = utils_hex2byte(p);
                if (v >= 0) {
                    put(char(v));
                    p += 2;
                } else if ((v = utils_hex2num(*p)) >= 0) {
                    put(char(v));
                    ++p;
                }
                break;
            }
            case '0' ... '7': {
                int v = 0;
                for (int i = 0; i < 3 && *p >= '0' && *p <= '7'; ++i) v = v * 8 + (*p++ - '0');
                put(char(v & 0xff));
                break;
            }
            default:
                put(*p++);
                break;
        }
    }
    if (n < size) out[n] = '\0';
}
