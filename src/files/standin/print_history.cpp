// Stand-in: no database; the rows are only logged and numbered.
#include "files/print_history.h"

#include <atomic>

#include "base/log.h"

namespace {
std::atomic<int> s_rows{0};
}

int print_history_prepare_context(const char *) {
    return 0;
}
int print_history_begin(int start_layer) {
    log_printf_lvl(LOG_LEVEL_INFO, "[history] begin row at layer %d\n", start_layer);
    return s_rows.fetch_add(1) + 1;
}
void print_history_finalize(int state, int layers, int reason) {
    log_printf_lvl(LOG_LEVEL_INFO, "[history] finalize state=%d layers=%d reason=%d\n", state,
                   layers, reason);
}
