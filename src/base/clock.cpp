// System clock behind the clock seam (CLOCK_MONOTONIC, nanosleep restarted on EINTR).
#include "base/clock.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>

namespace {
class SystemClock : public Clock {
  public:
    uint64_t monotonic_ns() override {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return uint64_t(ts.tv_sec) * 1'000'000'000ull + uint64_t(ts.tv_nsec);
    }
    void sleep_ns(uint64_t ns) override {
        timespec req{time_t(ns / 1'000'000'000ull), long(ns % 1'000'000'000ull)};
        timespec rem{};
        while (nanosleep(&req, &rem) != 0 && errno == EINTR) req = rem;
    }
};

// Never destroyed: a detached thread may still read the clock while the process exits.
SystemClock &system_clock() {
    static SystemClock *c = new SystemClock;
    return *c;
}
// Null means the system clock, so the seam works before and after static initialisation.
std::atomic<Clock *> g_clock{nullptr};

Clock *current() {
    Clock *c = g_clock.load();
    return c ? c : &system_clock();
}
}  // namespace

Clock &clock_now_source() {
    return *current();
}
void clock_install(Clock *c) {
    g_clock.store(c);
}
bool clock_is_system() {
    return g_clock.load() == nullptr;
}
uint64_t mono_ns() {
    return current()->monotonic_ns();
}
uint64_t mono_ms() {
    return mono_ns() / 1'000'000ull;
}
uint64_t mono_s() {
    return mono_ns() / 1'000'000'000ull;
}
void sleep_ms(uint64_t ms) {
    current()->sleep_ns(ms * 1'000'000ull);
}
void sleep_us(uint64_t us) {
    current()->sleep_ns(us * 1'000ull);
}

uint32_t Main_GetTime0() {
    uint32_t ms = uint32_t(mono_ns() / 1'000'000ull);
    return ms == 0 ? 1 : ms;
}

uint64_t countdown_tick_ms() {
    constexpr int kTickMs = 100;
    const char *slow = getenv("PRINTER_TEST_COUNTDOWN_TICK_MS");
    return uint64_t(slow ? std::clamp(atoi(slow), kTickMs, 10000) : kTickMs);
}
