// Settings of the LAN link from the environment; the chosen set is kept under a small lock
// because the start (bootstrap thread) and readers (server, discovery) may differ.
#include "network/sdcp/sdcp_settings.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>

#include "base/log.h"

namespace {
std::mutex s_lock;
// Empty until options are set or first read; after that the environment is not consulted again for
// them.
std::optional<sdcp_options_t> s_set;

// The variable as a number in [lo, hi]; nullopt when absent, logged when invalid.
std::optional<int> env_int(const char *name, long lo, long hi) {
    const char *v = getenv(name);
    if (!v || !*v) return std::nullopt;
    char *end = nullptr;
    errno = 0;
    long n = strtol(v, &end, 10);
    // "80x" fails because `end` stops at the x, and a value too large for long fails through
    // errno, which is why errno is cleared first. The bounds passed in this file fit an int, so
    // the cast below loses nothing.
    if (errno != 0 || *end != '\0' || n < lo || n > hi) {
        log_printf_lvl(LOG_LEVEL_WARN, "[sdcp] %s=%s ignored (%ld..%ld)\n", name, v, lo, hi);
        return std::nullopt;
    }
    return int(n);
}
}  // namespace

sdcp_options_t sdcp_options_from_env() {
    sdcp_options_t o{};
    snprintf(o.bind_addr, sizeof o.bind_addr, "%s", "0.0.0.0");
    o.udp_port = env_int("PRINTER_SDCP_UDP_PORT", 0, 65535).value_or(SDCP_UDP_PORT_DEFAULT);
    o.tcp_port = env_int("PRINTER_SDCP_TCP_PORT", 0, 65535).value_or(SDCP_TCP_PORT_DEFAULT);
    o.max_ws_clients = env_int("PRINTER_SDCP_MAX_CLIENTS", SDCP_MAX_CLIENTS_MIN, 1024)
                           .value_or(SDCP_MAX_CLIENTS_DEFAULT);
    o.cycle_ms = 5000;
    o.listen_retry_ms = 5000;
    o.http_idle_ms = 60000;
    o.ws_idle_ms = SDCP_WS_IDLE_MS_DEFAULT;
    o.max_connections = env_int("PRINTER_SDCP_MAX_CONNECTIONS",
                                SDCP_MAX_CLIENTS_MIN + SDCP_HTTP_CONNECTIONS_MIN, 4096)
                            .value_or(SDCP_MAX_CONNECTIONS_DEFAULT);
    const char *bind = getenv("PRINTER_SDCP_BIND");
    if (bind && *bind) {
        if (strlen(bind) < sizeof o.bind_addr)
            snprintf(o.bind_addr, sizeof o.bind_addr, "%s", bind);
        else
            log_printf_lvl(LOG_LEVEL_WARN, "[sdcp] PRINTER_SDCP_BIND too long, ignored\n");
    }
    return o;
}

void sdcp_link_set_options(const sdcp_options_t &opts) {
    std::lock_guard<std::mutex> lk(s_lock);
    sdcp_options_t o = opts;
    o.bind_addr[sizeof o.bind_addr - 1] = '\0';
    // Only this field is raised to its minimum; the others are stored as given, so the helpers
    // below handle zero and negative values themselves.
    if (o.max_ws_clients < SDCP_MAX_CLIENTS_MIN) o.max_ws_clients = SDCP_MAX_CLIENTS_MIN;
    s_set = o;
}

sdcp_options_t sdcp_link_options() {
    {
        std::lock_guard<std::mutex> lk(s_lock);
        if (s_set) return *s_set;
    }
    sdcp_options_t o = sdcp_options_from_env();
    std::lock_guard<std::mutex> lk(s_lock);
    // The lock was released while the environment was read, so another thread may have stored a
    // set meanwhile; that one wins and `o` is dropped.
    if (!s_set) s_set = o;
    return *s_set;
}

int sdcp_connection_cap(const sdcp_options_t &opts) {
    int cap = opts.max_connections > 0 ? opts.max_connections : SDCP_MAX_CONNECTIONS_DEFAULT;
    int ws = opts.max_ws_clients > 0 ? opts.max_ws_clients : SDCP_MAX_CLIENTS_DEFAULT;
    // The WebSocket limit takes precedence over a smaller total: with 10 connections and 20
    // clients configured, the cap is 20 plus SDCP_HTTP_CONNECTIONS_MIN, which keeps room for plain
    // HTTP.
    return cap < ws + SDCP_HTTP_CONNECTIONS_MIN ? ws + SDCP_HTTP_CONNECTIONS_MIN : cap;
}

int sdcp_ws_clients_per_host(const sdcp_options_t &opts) {
    int ws = opts.max_ws_clients > 0 ? opts.max_ws_clients : SDCP_MAX_CLIENTS_DEFAULT;
    // Half the limit, rounded down: 5 gives 2, while 1 would give 0 and is raised to 1 so a host
    // can still connect.
    return ws / 2 > 0 ? ws / 2 : 1;
}

int sdcp_ws_idle_ms(const sdcp_options_t &opts) {
    return opts.ws_idle_ms > 0 ? opts.ws_idle_ms : SDCP_WS_IDLE_MS_DEFAULT;
}

bool sdcp_ui_hooks_enabled() {
    const char *v = getenv("PRINTER_UI_HOOKS");
    // Only the exact text "1" enables the hooks; "true" or "01" does not.
    return v && strcmp(v, "1") == 0;
}
