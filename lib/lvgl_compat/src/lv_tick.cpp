// The toolkit's millisecond tick, advanced by the tick thread and read by the UI thread.
#include <atomic>

#include "lv_core.h"
#include "lv_fs.h"  // lv_init registers the "S:" driver

namespace {
std::atomic<uint32_t> g_tick{0};
bool g_inited = false;
}  // namespace

extern "C" void lv_tick_inc(uint32_t tick_period) {
    g_tick.fetch_add(tick_period, std::memory_order_relaxed);
}

extern "C" uint32_t lv_tick_get(void) {
    return g_tick.load(std::memory_order_relaxed);
}

extern "C" uint32_t lv_tick_elaps(uint32_t prev_tick) {
    return lv_tick_get() - prev_tick;
}

void lv_timer_core_init();
void lv_timer_core_deinit();
void lv_core_modules_init();
void lv_core_modules_deinit();

extern "C" void lv_init(void) {
    if (g_inited) return;
    lv_timer_core_init();
    lv_core_modules_init();
    lv_fs_stdio_init();
    g_inited = true;
}

extern "C" void lv_deinit(void) {
    if (!g_inited) return;
    lv_core_modules_deinit();
    lv_timer_core_deinit();
    g_inited = false;
}

extern "C" bool lv_is_initialized(void) {
    return g_inited;
}
