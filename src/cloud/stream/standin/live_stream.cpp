// Stand-in: no stream; the service logs once that it is absent.
#include "cloud/stream/live_stream.h"

#include <atomic>

#include "base/log.h"

namespace {
std::atomic<bool> s_stream_logged{false};
}

int tutk_run() {
    if (!s_stream_logged.exchange(true))
        log_printf_lvl(LOG_LEVEL_INFO, "[ tutk ] live stream not built yet\n");
    return 0;
}

void tutk_stop_running() {
    log_printf_lvl(LOG_LEVEL_DEBUG, "[ tutk ] live stream not running\n");
}
