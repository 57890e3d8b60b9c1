// Settings of the LAN slicer link and the UI hooks, read once from the environment at the
// link's start: PRINTER_SDCP_UDP_PORT (3000), PRINTER_SDCP_TCP_PORT (3030), PRINTER_SDCP_BIND
// ("0.0.0.0"), PRINTER_SDCP_MAX_CLIENTS (WebSocket clients served, 32, at least 16) and
// PRINTER_UI_HOOKS (1 enables the remote-view hooks; off by default). Port 0 takes a free port
// (the bound ports are logged and readable), so tests and several programs run side by side.
#pragma once
#include <cstdint>

struct sdcp_options_t {
    char bind_addr[64];
    int udp_port;
    int tcp_port;
    int max_ws_clients;
    int cycle_ms;         // report cycle: reports compared and pushed, idle uploads reaped
    int listen_retry_ms;  // a failed listen is tried again after this long
    int http_idle_ms;     // an HTTP connection that sends nothing for this long is closed
};

inline constexpr int SDCP_UDP_PORT_DEFAULT = 3000;
inline constexpr int SDCP_TCP_PORT_DEFAULT = 3030;
inline constexpr int SDCP_MAX_CLIENTS_DEFAULT = 32;
inline constexpr int SDCP_MAX_CLIENTS_MIN = 16;

// The defaults with the environment's values over them (invalid values are logged and
// ignored).
sdcp_options_t sdcp_options_from_env();
// The options the next link start uses instead of the environment's (embedding, tests).
void sdcp_link_set_options(const sdcp_options_t &opts);
// The options of the running link (or of the next start).
sdcp_options_t sdcp_link_options();
// True when PRINTER_UI_HOOKS is "1".
bool sdcp_ui_hooks_enabled();
