// Print status machine: the transition table and the two ways of changing the value.
#include "machine/print/print_status.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "base/clock.h"
#include "base/log.h"
#include "machine/print/print_events.h"
#include "machine/print/print_file.h"

std::atomic<int> G_EnumZVQDLPPrintPrintStatus{IDLE};

namespace {
struct Transition {
    int from, to;
};
// Every allowed change besides "to itself" and "to STOP_HAND".
constexpr Transition kAllowed[] = {
    {IDLE, PREPARE_PRINT},    {IDLE, RESUME_PRINT},       {PREPARE_PRINT, PRINTING},
    {RESUME_PRINT, PRINTING}, {RESUMING, PRINTING},       {PRINTING, PAUSEING},
    {PRINTING, STOPING},      {PAUSEING, PAUSED},         {PAUSED, RESUMING},
    {STOPING, STOPPED},       {STOPPED, COMPLETE},        {STOPPED, IDLE},
    {STOP_HAND, STOPING},     {STOP_HAND, STOP_HAND_END}, {STOP_HAND_END, IDLE},
    {COMPLETE, IDLE},
};

// Wakes the waiters of `print_status_wait_change`. The lock is taken between the change and the
// notice, so a waiter that found the old value under it is already waiting when told. Never
// destroyed: a thread may still wait while the process exits.
struct ChangeWake {
    std::mutex m;
    std::condition_variable cv;
};
ChangeWake &change_wake() {
    static ChangeWake *w = new ChangeWake;
    return *w;
}
void wake_status_waiters() {
    ChangeWake &w = change_wake();
    { std::lock_guard<std::mutex> lk(w.m); }
    w.cv.notify_all();
}

bool wakes_log_flush(int to) {
    return to == PRINTING || to == STOPPED || to == STOP_HAND || to == COMPLETE;
}

// Held from a change to the end of its report: a change made on another thread right after it
// (the print loop taking a resume on to PRINTING) reports after it, so the last report is the
// status that stands (the cloud kept "resuming" for a running print).
std::mutex &change_order() {
    static std::mutex *m = new std::mutex;
    return *m;
}

// What follows an accepted change: the layer count reset on IDLE, the report, the flush.
void after_change(int from, int to) {
    log_printf_lvl(LOG_LEVEL_INFO, "[STATUS] %s(%d) -> %s(%d)\n", zvq_dlp_print_status_name(from),
                   from, zvq_dlp_print_status_name(to), to);
    if (to == IDLE) {
        VXM_Main_Obj.CurrentLayerNumber = 0;
        print_events.mqtt_report_print_status(IDLE);
        return;
    }
    print_events.mqtt_report_print_status(to);
    if (wakes_log_flush(to)) log_flush_persistent_async();
}
}  // namespace

bool print_status_allowed(int from, int to) {
    for (const Transition &t : kAllowed)
        if (t.from == from && t.to == to) return true;
    return false;
}

int zvq_dlp_print_set_status(int from, int to) {
    if (to != from && to != STOP_HAND && !print_status_allowed(from, to)) {
        log_printf_lvl(LOG_LEVEL_INFO, "[STATUS] reject set %d -> %d\n", from, to);
        return 0;
    }
    std::lock_guard<std::mutex> order(change_order());
    int found = from;
    if (!G_EnumZVQDLPPrintPrintStatus.compare_exchange_strong(found, to)) {
        log_printf_lvl(LOG_LEVEL_INFO, "[STATUS] CAS fail want %d -> %d, current=%d\n", from, to,
                       found);
        return 0;
    }
    wake_status_waiters();
    after_change(from, to);
    return 1;
}

void zvq_dlp_print_force_status(int to) {
    std::lock_guard<std::mutex> order(change_order());
    int old = G_EnumZVQDLPPrintPrintStatus.exchange(to);
    wake_status_waiters();
    if (to == STOP_HAND) {
        after_change(old, to);
        return;
    }
    if (old != to && !print_status_allowed(old, to))
        log_printf_lvl(LOG_LEVEL_WARN, "[STATUS] FORCE illegal %d -> %d\n", old, to);
    after_change(old, to);
}

bool zvq_dlp_print_is_active() {
    int s = G_EnumZVQDLPPrintPrintStatus.load();
    return s >= PREPARE_PRINT && s <= RESUMING;
}

void print_status_wait_change(int seen, uint64_t ms) {
    if (clock_is_system()) {
        ChangeWake &w = change_wake();
        std::unique_lock<std::mutex> lk(w.m);
        w.cv.wait_for(lk, std::chrono::milliseconds(ms),
                      [seen] { return G_EnumZVQDLPPrintPrintStatus.load() != seen; });
        return;
    }
    constexpr uint64_t kSliceMs = 10;
    for (uint64_t left = ms; left > 0 && G_EnumZVQDLPPrintPrintStatus.load() == seen;) {
        uint64_t slice = left < kSliceMs ? left : kSliceMs;
        sleep_ms(slice);
        left -= slice;
    }
}

const char *zvq_dlp_print_status_name(int status) {
    static const char *const kNames[] = {"IDLE",     "PREPARE_PRINT", "RESUME_PRINT",  "PRINTING",
                                         "PAUSEING", "PAUSED",        "RESUMING",      "STOPING",
                                         "STOPPED",  "STOP_HAND",     "STOP_HAND_END", "COMPLETE"};
    if (status < 0 || status >= int(sizeof kNames / sizeof kNames[0])) return "?";
    return kNames[status];
}
