// Stand-ins of the cloud state calls: the state and flag word are kept, errors are logged.
#include "cloud/cloud_board_standin.h"

#include "base/log.h"

// Keeps a print state and a flag word in two atomics, which the setters write and the two getters
// at the end read back, so no caller needs a lock.
timelapse_ctx *timelapse;

namespace {
std::atomic<int> g_print_state{0};
std::atomic<uint32_t> g_flags{0};
}  // namespace

void drel_ota_set_print_state(int state) {
    g_print_state = state;
}
// Sets first, then clears, so a bit in both masks ends up clear: set 0x3 with clear 0x1 leaves
// 0x2. A reader between the two steps sees the bits not yet cleared.
void drel_ota_set_flag(uint32_t set_mask, uint32_t clear_mask) {
    g_flags.fetch_or(set_mask);
    g_flags.fetch_and(~clear_mask);
}
int drel_ota_mark_cancel(int arg) {
    g_flags.fetch_or(0x800);
    g_print_state = 4;
    return arg;
}
void drel_ota_send_printer_error(int state, const char *code) {
    g_print_state = state;
    log_printf_lvl(LOG_LEVEL_INFO, "[ MQTT ] printer error: %s (state=%d, print_id=%u)\n",
                   code ? code : "", state, 0u);
}
void timelapse_update(timelapse_ctx *recorder, int layer) {
    if (!recorder) log_printf_lvl(LOG_LEVEL_WARN, "[ %s ] module not malloc\n", "timelapse_update");
    (void)layer;
}
int drel_ota_print_state() {
    return g_print_state.load();
}
uint32_t drel_ota_flags() {
    return g_flags.load();
}
