// The UI loop: 10 ms passes of the toolkit's timer handler under `mutex`, the queued time
// zone applied between passes, and a memory report every 60 s. Also the toolkit's tick, which
// follows the monotonic clock.
#pragma once
#include <cstdint>

// Where the toolkit's tick stands: the monotonic time of the last step (0: not started) and
// the part of a millisecond that passed but is not in the tick yet.
struct main_tick_state {
    uint64_t last_ns;
    uint64_t carry_ns;
};
// Milliseconds to add to the toolkit's tick for the time from the last step to `now_ns`; the
// rest below a millisecond is carried to the next step, so no time is lost. The first step, or
// a clock that went back, only starts the count and adds nothing.
uint32_t main_tick_step(main_tick_state *s, uint64_t now_ns);
// Brings the toolkit's tick up to the monotonic clock (any thread: the tick thread, and the
// loop before each pass so the timers see the time that really passed).
void main_tick_catch_up();

// Runs passes until G_ThreadExitFlag is set.
void main_loop_run();
// How long to sleep after a pass that started at `start_ms` and ends at `now_ms` (u32 wrap).
uint32_t main_loop_sleep_ms(uint32_t start_ms, uint32_t now_ms);
// Reads /proc/meminfo and logs the figures (debug level) and a new lowest MemAvailable.
void Main_PrintMemoryInfo();
