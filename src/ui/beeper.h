// The beeper: the touch beep and status-beep series, played by ONE worker thread from a queue
// so that callers never wait and never start a thread per beep. The worker sounds the beeper
// output and sets its tone; the beep switches of the configuration gate the requests. Owns the
// worker thread (started once, stopped and joined at shutdown) and its queue lock.
#pragma once

// One status-beep request, copied into the queue.
struct beeper {
    int times;      // number of beeps
    int beep_us;    // length of one beep in µs; 0 or less: the script's default
    int frequency;  // PWM period for the tone; 0 or less: leave the tone
};
typedef beeper beep_arg;

constexpr int BEEP_PWM_REST_PERIOD = 2000;

// Touch beep: when `Config.touch_beep` is set, queues one beep (`beep_us` as for beep_arg).
void beep(int beep_us = 0);
// Status beeps: when `Config.status_beep` is set, queues the series; returns at once. Any thread.
void beep_event(int times, int beep_us, int frequency);

// Starts the worker (once; later calls do nothing). 0, or -1 when the thread cannot start.
int beeper_start();
// Stops the worker after the request it is playing and joins it; queued requests are dropped.
void beeper_stop();
// Blocks until the queue is empty and the worker is idle (tests).
void beeper_drain();
