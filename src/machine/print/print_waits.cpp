// Limits and decisions of the print engine's waits (see the header).
#include "machine/print/print_waits.h"

#include <algorithm>
#include <cmath>

// Each function turns a layer number, a time or a print type into a limit, a next step or a
// temperature, and keeps nothing between calls. The layer limit adds the board's own rest to the
// job's times, and the step functions test their conditions in order of rank, so the first match
// decides.
float board_rest_after_retract_s(int n) {
    if (n <= 0) return 0.0f;
    if (n == 1) return 150.0f;
    if (n <= 14) return 40.0f;
    return 40.0f - float(n - 14);
}

uint32_t print_layer_wait_limit_ms(int n, const PrintParaSt &p) {
    float r = p.restTimeAfterRetract < 0.0f ? 0.0f : p.restTimeAfterRetract;
    // The board's figure falls below zero from layer 55 on; r is not negative here, so the larger
    // of the two never shortens the limit.
    float rest = std::max(r, board_rest_after_retract_s(n));
    float s = p.bottomExposureTime + p.restTimeAfterLift + p.restTimeBeforeLift + rest;
    // The negated test also catches NaN, which leaves just the 60 s margin.
    if (!(s >= 0.0f)) return 60000;
    // Out-of-range header values must not wrap the limit.
    double ms = (std::trunc(double(s)) + 60.0) * 1000.0;
    return ms > 4.0e9 ? 4000000000u : uint32_t(ms);
}

WaitStep report_wait_step(bool flag, bool cancel, bool paused, uint64_t elapsed_ms,
                          uint32_t limit_ms) {
    // A report that has arrived wins over a cancel, a pause or an expired limit seen in the same
    // poll.
    if (flag) return WaitStep::Done;
    if (cancel) return WaitStep::Cancelled;
    if (paused) return WaitStep::Paused;
    if (elapsed_ms > limit_ms) return WaitStep::TimedOut;
    return WaitStep::Wait;
}

TeokStep teok_low_step(uint64_t low_ms, uint64_t since_resend_ms) {
    if (low_ms > 119999) return TeokStep::GiveUp;
    if (since_resend_ms > 4999) return TeokStep::Resend;
    return TeokStep::Wait;
}

int terminate_polls_after_send(int send_no) {
    return send_no < PRINT_TERMINATE_SENDS ? 30 : 0;
}

int reopen_limit(int print_type) {
    return print_type == 1 ? 10 : 3;
}
uint32_t reopen_pause_ms(int print_type) {
    return print_type == 1 ? 1000 : 500;
}

float heat_profile_target_c(float h) {
    if (h <= 100.0f) return 30.0f;
    if (h >= 150.0f) return 23.0f;
    // At 120 mm this gives 27.2, which the rounding below turns into 27.0.
    float t = 30.0f - (h - 100.0f) / 50.0f * 7.0f;
    return std::round(t * 2.0f) / 2.0f;
}

float temp_comp_ramp_c(float base_c, float target_c, int64_t elapsed_ms, int64_t dur_ms) {
    if (elapsed_ms <= 0) return base_c;
    if (dur_ms <= 0 || elapsed_ms >= dur_ms) return target_c;
    return base_c + float(double(elapsed_ms) / double(dur_ms)) * (target_c - base_c);
}
