// Stand-in: no database; the rows are only logged and numbered, and the store finds none.
#include "files/print_history.h"

#include <atomic>

#include "base/log.h"

namespace {
// Numbers and logs the rows without keeping them. Lookups therefore return null with a count of 0,
// and the active id and begin time read 0 even between a begin and a finalize.
std::atomic<int> s_rows{0};
}

int print_history_prepare_context(const char *) {
    return 0;
}
int print_history_begin(int start_layer) {
    log_printf_lvl(LOG_LEVEL_INFO, "[history] begin row at layer %d\n", start_layer);
    // fetch_add returns the value before the addition, so the first row is 1 and concurrent begins
    // get different ids.
    return s_rows.fetch_add(1) + 1;
}
void print_history_finalize(int state, int layers, int reason) {
    log_printf_lvl(LOG_LEVEL_INFO, "[history] finalize state=%d layers=%d reason=%d\n", state,
                   layers, reason);
}

int init_sq_hisory() {
    log_printf_lvl(LOG_LEVEL_INFO, "[history] history store not built yet\n");
    return -1;
}
FileRecord *get_recent_files_extended(int, int *count) {
    if (count) *count = 0;
    return nullptr;
}
FileRecord *get_files_by_ids(const int *, int, int *count) {
    if (count) *count = 0;
    return nullptr;
}
FileRecord *get_files_by_begin_times(const int *, int, int *count) {
    if (count) *count = 0;
    return nullptr;
}
int print_history_active_id() {
    return 0;
}
int print_history_get_active_begin_time() {
    return 0;
}
