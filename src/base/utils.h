// Small helpers every layer uses: the process exit request, a wall-clock millisecond tick
// and the temperature unit conversion. No state of their own but the exit flag.
#pragma once
#include <atomic>
#include <cstdint>

// Exit request (0 or 1), set by the SIGINT/SIGTERM handler, read by every long-lived loop.
extern std::atomic<int> G_ThreadExitFlag;

// Wall clock in milliseconds (seconds * 1000 + microseconds / 1000), wrapping at 2^32.
uint32_t get_tick_count();

// 32 + celsius * 1.8, truncated toward zero (20 -> 68, -17 -> 1); clamped to the int range.
int CtoF(int celsius);
