// The beeper: the touch beep, played at once on the caller's thread (the script sounds in the
// background, so the call returns at once), and status-beep series, each played by a short
// recorded worker of its own (joined at shutdown; a series ends early at the program's exit)
// so that callers never wait and no series waits for another. The beep switches of the
// configuration gate the requests. Owns the workers' count and the tone (the PWM period) that
// series set while they play.
#pragma once

// One status-beep request; each worker gets its own copy.
struct beeper {
    int times;      // number of beeps
    int beep_us;    // length of one beep in µs; 0 or less: the script's default
    int frequency;  // PWM period for the tone; 0 or less: leave the tone
};
typedef beeper beep_arg;

constexpr int BEEP_PWM_REST_PERIOD = 2000;

// Touch beep: when `Config.touch_beep` is set, one script run now (`beep_us` as for beep_arg).
void beep(int beep_us = 0);
// Status beeps: when `Config.status_beep` is set, starts a worker for the series; returns at
// once (the series is dropped once the program is exiting). Any thread.
void beep_event(int times, int beep_us, int frequency);

// Lets beeps sound (start-up; again after a stop). Returns 0.
int beeper_start();
// No further beeps; running series end after the beep they are playing, and this waits for
// them (shutdown).
void beeper_stop();
// Blocks until no series plays (tests).
void beeper_drain();
// Series playing now (tests).
int beeper_active_workers();
