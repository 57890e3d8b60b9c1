// Status monitor of the UI hooks (/proc/self/status, /proc/meminfo, /proc/self/stat).
#include "network/sdcp/hooks/vnc_status_monitor.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>

#include "core/ui_thread.h"
#include "lvgl.h"

namespace {
// Samples process and system memory, the toolkit heap and CPU load into a struct of ready-made
// texts. The timer callback and the init both go through the tick, which reads /proc afresh and
// derives CPU use from the difference to the previous tick. The timer is made and deleted inside
// ui_dispatch, and a null s_timer tells the other calls that the monitor is off.
unsigned s_period_ms = 5000;
lv_timer_t *s_timer;
vnc_status_t s_last;
unsigned long long s_last_cpu_ticks;
timespec s_last_wall{};

// The number after `key` in a "Key:  value" file, 0 when absent.
unsigned long read_field(const char *path, const char *key) {
    FILE *f = fopen(path, "re");
    if (!f) return 0;
    char line[256];
    unsigned long v = 0;
    size_t klen = strlen(key);
    while (fgets(line, sizeof line, f))
        if (strncmp(line, key, klen) == 0) {
            sscanf(line + klen, "%lu", &v);
            break;
        }
    fclose(f);
    return v;
}

unsigned long long cpu_ticks() {
    FILE *f = fopen("/proc/self/stat", "re");
    if (!f) return 0;
    char buf[1024];
    size_t n = fread(buf, 1, sizeof buf - 1, f);
    fclose(f);
    buf[n] = '\0';
    const char *p = strrchr(buf, ')');  // the command name may hold blanks
    unsigned long long ut = 0, st = 0;
    // The scan starts at the state letter, two past the last ')', skips 11 fields (3 to 13) and
    // takes fields 14 and 15, user and system time in clock ticks.
    if (p) sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &ut, &st);
    return ut + st;
}

void timer_cb(lv_timer_t *) {
    vnc_status_monitor_tick();
}
}  // namespace

std::string vnc_format_kb(unsigned long kb) {
    char buf[32];
    // 1023 gives "1023KB" and 1536 gives "1.5MB".
    if (kb < 1024)
        snprintf(buf, sizeof buf, "%luKB", kb);
    else
        snprintf(buf, sizeof buf, "%.1fMB", double(kb) / 1024.0);
    return buf;
}

void vnc_status_monitor_tick() {
    vnc_status_t s;
    s.rss = vnc_format_kb(read_field("/proc/self/status", "VmRSS:"));
    s.vm = vnc_format_kb(read_field("/proc/self/status", "VmSize:"));
    s.threads = std::to_string(read_field("/proc/self/status", "Threads:"));
    s.mem_total = vnc_format_kb(read_field("/proc/meminfo", "MemTotal:"));
    s.mem_avail = vnc_format_kb(read_field("/proc/meminfo", "MemAvailable:"));
    lv_mem_monitor_t mon;
    lv_mem_monitor(&mon);
    s.heap_used = vnc_format_kb((mon.total_size - mon.free_size) / 1024);
    s.heap_free = vnc_format_kb(mon.free_size / 1024);
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    unsigned long long ticks = cpu_ticks();
    double wall =
        double(now.tv_sec - s_last_wall.tv_sec) + double(now.tv_nsec - s_last_wall.tv_nsec) / 1e9;
    double used = double(ticks - s_last_cpu_ticks) / double(sysconf(_SC_CLK_TCK));
    // The first tick has no baseline (tv_sec is 0) and reports 0.0%. Later, 250 ticks at 100 per
    // second over 5 s make 50%; several busy cores can exceed 100, hence the cap.
    double pct = s_last_wall.tv_sec && wall > 0 ? 100.0 * used / wall : 0.0;
    if (pct > 100.0) pct = 100.0;
    char cpu[16];
    snprintf(cpu, sizeof cpu, "%.1f%%", pct);
    s.cpu = cpu;
    s_last_cpu_ticks = ticks;
    s_last_wall = now;
    s_last = s;
}

void vnc_status_monitor_init() {
    ui_dispatch([] {
        if (s_timer) return;
        s_timer = lv_timer_create(timer_cb, s_period_ms, nullptr);
        // An immediate tick fills the texts and sets the CPU baseline without waiting a whole
        // period.
        vnc_status_monitor_tick();
    });
}

void vnc_status_monitor_deinit() {
    ui_dispatch([] {
        if (s_timer) lv_timer_del(s_timer);
        s_timer = nullptr;
    });
}

void vnc_status_monitor_set_period(unsigned ms) {
    // Stored even when no timer runs, so that a later init starts with this period.
    s_period_ms = ms;
    ui_dispatch([ms] {
        if (s_timer) lv_timer_set_period(s_timer, ms);
    });
}

vnc_status_t vnc_status_monitor_last() {
    return s_last;
}
