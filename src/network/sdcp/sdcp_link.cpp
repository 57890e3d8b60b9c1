// Start and stop of the LAN slicer link: the discovery responder and the server, with the
// optional UI hooks beside them. Called by the bootstrap thread (start) and the shutdown (stop).
#include "network/sdcp/sdcp_link.h"

#include <cerrno>
#include <cstring>
#include <mutex>

#include "base/log.h"
#include "network/sdcp/hooks/vnc_hooks.h"
#include "network/sdcp/sdcp_discovery.h"
#include "network/sdcp/sdcp_server.h"
#include "network/sdcp/sdcp_settings.h"

std::atomic<int> g_sdcp_should_exit{0};

namespace {
std::mutex s_link_lock;  // the start and the stop may come from different threads
bool g_inited = false;
bool g_hooks = false;
}  // namespace

int sdcp_link_init() {
    std::lock_guard<std::mutex> lk(s_link_lock);
    if (g_inited) return 0;
    sdcp_options_t opts = sdcp_link_options();
    g_sdcp_should_exit = 0;
    if (sdcp_ui_hooks_enabled()) g_hooks = vnc_hooks_start() == 0;
    if (sdcp_discovery_start(opts.bind_addr, opts.udp_port) != 0) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[sdcp] FATAL: sdcp_discovery_start failed: %s\n",
                       strerror(errno));
        return -1;
    }
    if (sdcp_server_start(opts, nullptr) != 0) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[sdcp] FATAL: sdcp_server_start failed: %s\n",
                       strerror(errno));
        g_sdcp_should_exit = 1;
        sdcp_discovery_stop();
        return -1;
    }
    g_inited = true;
    log_printf_lvl(LOG_LEVEL_INFO, "[sdcp] init OK (udp:%d, tcp:%d)\n", opts.udp_port,
                   opts.tcp_port);
    return 0;
}

void sdcp_link_deinit() {
    std::lock_guard<std::mutex> lk(s_link_lock);
    if (g_hooks) {
        vnc_hooks_stop();
        g_hooks = false;
    }
    if (!g_inited) return;
    log_printf_lvl(LOG_LEVEL_INFO, "[sdcp] deinit...\n");
    g_sdcp_should_exit = 1;
    sdcp_server_stop();
    sdcp_discovery_stop();
    g_inited = false;
    log_printf_lvl(LOG_LEVEL_INFO, "[sdcp] deinit OK\n");
}
