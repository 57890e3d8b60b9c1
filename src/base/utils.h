// Small helpers every layer uses: the process exit request, a wall-clock millisecond tick
// and the temperature unit conversion. No state of their own but the exit flag.
#pragma once
#include <atomic>
#include <cstdint>

// Exit request (0 or 1), set by the SIGINT/SIGTERM handler, read by every long-lived loop.
extern std::atomic<int> G_ThreadExitFlag;

// Sets the exit flag and wakes the threads asleep in `worker_sleep_ms`; async-signal-safe.
void thread_exit_request();
// The descriptor that turns readable at `thread_exit_request` (an eventfd, made on the first
// call; -1 when none could be made). A store of the flag alone wakes no one.
int thread_exit_event_fd();

// Wall clock in milliseconds (seconds * 1000 + microseconds / 1000), wrapping at 2^32.
uint32_t get_tick_count();

// 32 + celsius * 1.8, truncated toward zero (20 -> 68, -17 -> 1); clamped to the int range.
int CtoF(int celsius);
