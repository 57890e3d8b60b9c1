// The shutdown's waits on devices and services (the camera, the time-lapse recorder, the cloud,
// the LAN link, the live stream), each bounded: a step runs on a thread of its own and is waited
// for until its own bound or the exit's deadline, whichever comes first. A step that has not
// ended by then is left to the process's end (logged) and the shutdown goes on; the process then
// ends without running the static destructors, which such a step may still be using. Owns the
// deadline and the count of steps left; main thread only.
#pragma once
#include <cstdint>

// The exit's deadline: `budget_ms` from now on the program clock.
void exit_steps_begin(uint64_t budget_ms);
// Milliseconds left until the exit's deadline (0 once it has passed).
uint64_t exit_steps_left_ms();
// Runs `fn` and waits for it at most `bound_ms`, and no later than the deadline (but always
// `kExitStepMinMs`, so a step that ends at once is not left for a deadline already passed).
// True when it ended; false when it was left running.
bool exit_step(const char *name, void (*fn)(), uint64_t bound_ms);
constexpr uint64_t kExitStepMinMs = 200;
// Steps left running so far (also the workers the shutdown gave up on, `exit_steps_note_left`).
int exit_steps_left_running();
void exit_steps_note_left(int count);
// Tests: forgets the deadline and the steps left.
void exit_steps_reset();
