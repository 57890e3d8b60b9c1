// Settings of the LAN slicer link and the UI hooks, read once from the environment at the
// link's start: PRINTER_SDCP_UDP_PORT (3000), PRINTER_SDCP_TCP_PORT (3030), PRINTER_SDCP_BIND
// ("0.0.0.0"), PRINTER_SDCP_MAX_CLIENTS (WebSocket clients served, 32, at least 16; at most
// half of them from one address),
// PRINTER_SDCP_MAX_CONNECTIONS (TCP connections open at once, WebSocket clients included, 64,
// at least 8 above the WebSocket clients) and PRINTER_UI_HOOKS (1 enables the remote-view hooks;
// off by default). Port 0 takes a free port (the bound ports are logged and readable), so
// tests and several programs run side by side.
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
    int max_connections;  // TCP connections open at once; 0: the default (sdcp_connection_cap)
    // A WebSocket client that sends nothing for half of this is pinged, and dropped when nothing
    // (its pong included) has come for the whole of it; 0: the default.
    int ws_idle_ms;
};

inline constexpr int SDCP_UDP_PORT_DEFAULT = 3000;
inline constexpr int SDCP_TCP_PORT_DEFAULT = 3030;
inline constexpr int SDCP_MAX_CLIENTS_DEFAULT = 32;
inline constexpr int SDCP_MAX_CLIENTS_MIN = 16;
// Every connection holds a descriptor of the process: a few dozen serve a slicer or two with
// room to spare and leave the rest of the open-file limit to the printer.
inline constexpr int SDCP_MAX_CONNECTIONS_DEFAULT = 64;
// A slicer on a poor link has minutes to answer a ping; one that went away without a word gives
// its slot back within five.
inline constexpr int SDCP_WS_IDLE_MS_DEFAULT = 300000;
// Connections kept for plain HTTP (uploads, thumbnails, health) when the WebSocket clients are
// all taken.
inline constexpr int SDCP_HTTP_CONNECTIONS_MIN = 8;

// The connections the server keeps open at once: `max_connections` (the default when 0), and
// at least the WebSocket clients plus SDCP_HTTP_CONNECTIONS_MIN.
int sdcp_connection_cap(const sdcp_options_t &opts);

// The WebSocket clients one peer address may hold at once (handshakes under way included): half
// the clients served, so that one host, whatever it opens, never locks another slicer out.
int sdcp_ws_clients_per_host(const sdcp_options_t &opts);
// `ws_idle_ms`, or the default when it is 0 or below.
int sdcp_ws_idle_ms(const sdcp_options_t &opts);

// The defaults with the environment's values over them (invalid values are logged and
// ignored).
sdcp_options_t sdcp_options_from_env();
// The options the next link start uses instead of the environment's (embedding, tests).
void sdcp_link_set_options(const sdcp_options_t &opts);
// The options of the running link (or of the next start).
sdcp_options_t sdcp_link_options();
// True when PRINTER_UI_HOOKS is "1".
bool sdcp_ui_hooks_enabled();
