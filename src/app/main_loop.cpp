#include "app/main_loop.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "lvgl.h"
#include "base/clock.h"
#include "base/log.h"
#include "base/utils.h"
#include "core/timezone.h"
#include "core/ui_thread.h"

namespace {
long g_lowest_available = LONG_MAX;

std::mutex g_tick_lock;  // the tick thread and the loop both step the tick
main_tick_state g_tick;
}  // namespace

uint32_t main_tick_step(main_tick_state *s, uint64_t now_ns) {
    constexpr uint64_t kNsPerMs = 1'000'000;
    if (s->last_ns == 0 || now_ns < s->last_ns) {
        s->last_ns = now_ns;
        return 0;
    }
    uint64_t passed = now_ns - s->last_ns + s->carry_ns;
    s->last_ns = now_ns;
    uint64_t ms = passed / kNsPerMs;
    // A gap too long for one step keeps its excess for the next ones.
    if (ms > UINT32_MAX) ms = UINT32_MAX;
    s->carry_ns = passed - ms * kNsPerMs;
    return uint32_t(ms);
}

void main_tick_catch_up() {
    std::lock_guard<std::mutex> lock(g_tick_lock);
    uint32_t ms = main_tick_step(&g_tick, mono_ns());
    if (ms) lv_tick_inc(ms);
}

uint32_t main_loop_sleep_ms(uint32_t start_ms, uint32_t now_ms) {
    uint32_t elapsed = now_ms - start_ms;
    return elapsed < 10 ? 10 - elapsed : 0;
}

void Main_PrintMemoryInfo() {
    FILE *f = fopen("/proc/meminfo", "r");
    if (!f) {
        log_printf_lvl(LOG_LEVEL_ERROR, "无法打开 /proc/meminfo: %s\n", strerror(errno));
        return;
    }
    long total = 0, free_kb = 0, avail = 0;
    char line[256];
    while (fgets(line, sizeof line, f)) {
        if (!strncmp(line, "MemTotal:", 9))
            sscanf(line, "MemTotal: %ld kB", &total);
        else if (!strncmp(line, "MemFree:", 8))
            sscanf(line, "MemFree: %ld kB", &free_kb);
        else if (!strncmp(line, "MemAvailable:", 13))
            sscanf(line, "MemAvailable: %ld kB", &avail);
    }
    fclose(f);
    if (avail < g_lowest_available) {
        g_lowest_available = avail;
        log_printf_lvl(LOG_LEVEL_DEBUG,
                       "可用内存(最低): %ld KB (%.2f MB); 总内存: %ld KB (%.2f GB)\n", avail,
                       avail / 1024.0, total, total / 1024.0 / 1024.0);
    }
    log_printf_lvl(
        LOG_LEVEL_DEBUG,
        "总内存: %ld KB (%.2f MB)  空闲内存: %ld KB (%.2f MB)  可用内存: %ld KB (%.2f MB)\n", total,
        total / 1024.0, free_kb, free_kb / 1024.0, avail, avail / 1024.0);
}

void main_loop_run() {
    uint32_t last_report = Main_GetTime0();
    bool first_pass = true;
    while (!G_ThreadExitFlag.load()) {
        uint32_t start = Main_GetTime0();
        timezone_apply_pending();
        main_tick_catch_up();
        pthread_mutex_lock(&mutex);
        if (first_pass) {
            first_pass = false;
            log_printf_lvl(LOG_LEVEL_INFO, "[ TS ] lv_task_handler #1: %u ms\n", start);
        }
        lv_timer_handler();
        pthread_mutex_unlock(&mutex);
        uint32_t rest = main_loop_sleep_ms(start, Main_GetTime0());
        if (rest) sleep_us(uint64_t(rest) * 1000);
        if (start - last_report > 59999u) {
            Main_PrintMemoryInfo();
            last_report = start;
        }
    }
}
