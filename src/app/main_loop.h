// The UI loop: 10 ms passes of the toolkit's timer handler under `mutex`, the queued time
// zone applied between passes, and a memory report every 60 s.
#pragma once
#include <cstdint>

// Runs passes until G_ThreadExitFlag is set.
void main_loop_run();
// How long to sleep after a pass that started at `start_ms` and ends at `now_ms` (u32 wrap).
uint32_t main_loop_sleep_ms(uint32_t start_ms, uint32_t now_ms);
// Reads /proc/meminfo and logs the figures (debug level) and a new lowest MemAvailable.
void Main_PrintMemoryInfo();
