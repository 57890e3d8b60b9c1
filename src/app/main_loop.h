// The UI loop: passes of the toolkit's timer handler under `mutex`, at least 10 ms apart and
// otherwise as the work asks, the queued time zone applied between passes, and a memory
// report every 60 s. Also the toolkit's tick, which follows the monotonic clock.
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

// Runs passes until G_ThreadExitFlag is set. Between passes the loop sleeps on its work: the
// next toolkit timer, a touch (while the pointer's read timer rests) and the wake of another
// thread that released the UI lock; passes stay at least 10 ms apart.
void main_loop_run();
// The rest of the 10 ms pass after a pass that started at `start_ms` and ends at `now_ms`
// (u32 wrap).
uint32_t main_loop_sleep_ms(uint32_t start_ms, uint32_t now_ms);
// How long the loop may sleep after such a pass with the next toolkit timer due in
// `next_timer_ms` (LV_NO_TIMER_READY: none): the rest of the pass at least, else until that
// timer, at most one second (the exit flag is looked at then).
uint32_t main_loop_wait_ms(uint32_t start_ms, uint32_t now_ms, uint32_t next_timer_ms);
// Whether the pointer's read timer may rest: nothing touches the panel or waits to be read
// (`at_rest`), no scroll coasts on, and the pointer has been quiet for `quiet_ms`, long enough
// for a click or a long press to have ended.
bool main_loop_input_may_rest(bool at_rest, bool scrolling, uint32_t quiet_ms);

// The tick thread's alarm: armed (a 50 ms interval timer) while a pass runs, so the tick
// thread wakes only when a pass runs long. main_tick_alarm_wait blocks until it fires and
// returns true, false on an error; main_tick_alarm_fire wakes the waiter at once (shutdown).
void main_tick_alarm_arm(bool armed);
bool main_tick_alarm_wait();
void main_tick_alarm_fire();
// Reads /proc/meminfo and logs the figures (debug level) and a new lowest MemAvailable.
void Main_PrintMemoryInfo();
