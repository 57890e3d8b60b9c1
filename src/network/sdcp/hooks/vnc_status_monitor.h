// The process status monitor of the hooks: resident and virtual size, threads, system memory,
// the toolkit heap and CPU use, refreshed by a toolkit timer (every 5 s unless changed) into
// texts that nothing shows (a debugger or a test reads them). UI thread or `mutex` held.
#pragma once
#include <string>

struct vnc_status_t {
    std::string rss, vm, threads, mem_total, mem_avail, heap_used, heap_free, cpu;
};

void vnc_status_monitor_init();
void vnc_status_monitor_deinit();
void vnc_status_monitor_set_period(unsigned ms);
// One refresh now.
void vnc_status_monitor_tick();
vnc_status_t vnc_status_monitor_last();
// A size in KiB as "%uKB" below 1 MiB, else "%.1fMB".
std::string vnc_format_kb(unsigned long kb);
