// g_print_state and the print-state lock (plain, non-recursive; never held across I/O or UI).
#include "core/print_state.h"

#include <pthread.h>

#include <cmath>
#include <cstring>

// Zero-initialised, so the error cause starts as PRINT_CAUSE_OK and the first real cause can be
// recorded.
print_state_t g_print_state{};

namespace {
pthread_mutex_t s_state_mutex = PTHREAD_MUTEX_INITIALIZER;

int clamp_percent(int p) {
    return p < 0 ? 0 : (p > 100 ? 100 : p);
}

// Unlocks on every return path, including the early one in print_state_set_error.
struct Guard {
    Guard() { pthread_mutex_lock(&s_state_mutex); }
    ~Guard() { pthread_mutex_unlock(&s_state_mutex); }
};
}  // namespace

// For direct access to g_print_state. The setters and the snapshot take the same lock, so calling
// one of them while holding it would deadlock.
void print_state_lock() {
    pthread_mutex_lock(&s_state_mutex);
}
void print_state_unlock() {
    pthread_mutex_unlock(&s_state_mutex);
}

// With total zero or negative the layers are stored but the previous progress stays.
void print_state_set_layer(int cur, int total) {
    Guard g;
    g_print_state.cur_layer = cur;
    g_print_state.total_layer = total;
    if (total > 0) {
        // Layer 1 of 3 gives 33.3 and is stored as 33; layer 5 of 4 gives 125 and is clamped to
        // 100.
        float p = float(cur) * 100.0f / float(total);
        // A layer past the total or a negative one must not push the bar outside 0..100.
        g_print_state.progress_percent = clamp_percent(std::isfinite(p) ? int(p) : 0);
    }
}

void print_state_set_height(float cur_mm, float total_mm) {
    Guard g;
    g_print_state.cur_height_mm = cur_mm;
    g_print_state.total_height_mm = total_mm;
}

void print_state_set_time(int used_s, int total_s) {
    Guard g;
    g_print_state.time_used_s = used_s;
    g_print_state.time_total_s = total_s;
}

void print_state_set_exposure_times(int normal_ms, int bottom_ms) {
    Guard g;
    g_print_state.normal_exposure_ms = normal_ms;
    g_print_state.bottom_exposure_ms = bottom_ms;
}

void print_state_set_status(int status) {
    Guard g;
    g_print_state.status = status;
}

void print_state_set_controls_enabled(bool en) {
    Guard g;
    g_print_state.controls_enabled = en;
}

void print_state_set_progress(int percent) {
    Guard g;
    g_print_state.progress_percent = clamp_percent(percent);
}

void print_state_set_error(const char *msg) {
    Guard g;
    g_print_state.error_active = true;
    if (!msg) {
        g_print_state.error_message[0] = '\0';
        return;
    }
    // The scan stops at 127 characters, which leaves room for the terminator, so a longer message
    // is cut.
    size_t n = strnlen(msg, sizeof g_print_state.error_message - 1);
    memcpy(g_print_state.error_message, msg, n);
    g_print_state.error_message[n] = '\0';
}

// Resetting the cause also lets the next print_state_set_error_cause take effect.
void print_state_clear_error() {
    Guard g;
    g_print_state.error_message[0] = '\0';
    g_print_state.error_active = false;
    g_print_state.error_cause = PRINT_CAUSE_OK;
}

void print_state_set_error_cause(print_error_cause_t cause) {
    Guard g;
    if (g_print_state.error_cause == PRINT_CAUSE_OK) g_print_state.error_cause = cause;
}

print_error_cause_t print_state_get_error_cause() {
    Guard g;
    return print_error_cause_t(g_print_state.error_cause);
}

// The copy is made before the guard unlocks, so its fields belong together.
print_state_t print_state_snapshot() {
    Guard g;
    return g_print_state;
}
