// Stand-ins of the history, USB flag and retention calls (see the header).
#include "files/print_engine_files_standin.h"

#include "base/log.h"

// Keeps the history in memory only: begin hands out row numbers from a counter, finalize stores
// the outcome, and the two getters read it back.
std::atomic<int> usb_dev_change{0};

namespace {
std::atomic<int> s_rows{0};
std::atomic<int> s_last_state{-1};
std::atomic<int> s_last_layers{-1};
}  // namespace

int print_history_prepare_context(const char *) {
    return 0;
}
int print_history_begin(int start_layer) {
    log_printf_lvl(LOG_LEVEL_INFO, "[history] begin row at layer %d\n", start_layer);
    // fetch_add gives the count before adding, so the first row is 1, never the 0 that means no
    // row.
    return s_rows.fetch_add(1) + 1;
}
void print_history_finalize(int state, int layers, int reason) {
    log_printf_lvl(LOG_LEVEL_INFO, "[history] finalize state=%d layers=%d reason=%d\n", state,
                   layers, reason);
    // `reason` is only logged, so no getter returns it.
    s_last_state = state;
    s_last_layers = layers;
}
void timelapse_file_number_limit() {}
int print_history_last_state() {
    return s_last_state.load();
}
int print_history_last_layers() {
    return s_last_layers.load();
}
