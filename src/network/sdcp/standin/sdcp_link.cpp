// Stand-in: no server is started.
#include "network/sdcp/sdcp_link.h"

#include <atomic>

#include "base/log.h"

// Init and deinit only write log lines; the atomic exchange lets the first init call log and keeps
// repeated or concurrent calls quiet.
std::atomic<unsigned> g_active_uploads{0};

namespace {
std::atomic<bool> s_sdcp_logged{false};
}

int sdcp_link_init() {
    if (!s_sdcp_logged.exchange(true))
        log_printf_lvl(LOG_LEVEL_INFO, "[sdcp] LAN link not built yet\n");
    return 0;
}

void sdcp_link_deinit() {
    log_printf_lvl(LOG_LEVEL_DEBUG, "[sdcp] LAN link not running\n");
}
