// The pace of an attempt that is retried until it works (the cloud registration, the live
// stream's bring-up): after a failure the next attempt waits a fixed interval, and an attempt
// that repeats the last failure runs quietly, so a lasting failure is told once per change.
// Plain data and functions of the current time (milliseconds on the clock seam): the thread
// that retries only sleeps and asks them.
#pragma once
#include <climits>
#include <cstdint>

constexpr int RETRY_NONE = INT_MIN;  // no attempt recorded yet

struct retry_pace_t {
    uint64_t next_ms = 0;   // no attempt before this time
    int last = RETRY_NONE;  // outcome of the last attempt: 0 worked, anything else failed
};

// An attempt may run at `now_ms`.
bool retry_due(const retry_pace_t &p, uint64_t now_ms);
// Milliseconds until an attempt may run (0 when one may run now).
uint64_t retry_wait_ms(const retry_pace_t &p, uint64_t now_ms);
// The last attempt failed: the next one repeats a failure and logs quietly.
bool retry_failing(const retry_pace_t &p);
// Records an attempt's outcome at `now_ms`: after a failure the next attempt waits
// `interval_ms`, after a success it may run at once. True when the outcome differs from the last
// one (the caller tells it).
bool retry_record(retry_pace_t *p, int outcome, uint64_t now_ms, uint64_t interval_ms);
