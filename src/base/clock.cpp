// System clock behind the clock seam (CLOCK_MONOTONIC, nanosleep restarted on EINTR).
#include "base/clock.h"

#include <cerrno>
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

SystemClock g_system;
std::atomic<Clock *> g_clock{&g_system};
}  // namespace

Clock &clock_now_source() {
    return *g_clock.load();
}
void clock_install(Clock *c) {
    g_clock.store(c ? c : &g_system);
}
uint64_t mono_ns() {
    return g_clock.load()->monotonic_ns();
}
uint64_t mono_ms() {
    return mono_ns() / 1'000'000ull;
}
uint64_t mono_s() {
    return mono_ns() / 1'000'000'000ull;
}
void sleep_ms(uint64_t ms) {
    g_clock.load()->sleep_ns(ms * 1'000'000ull);
}
void sleep_us(uint64_t us) {
    g_clock.load()->sleep_ns(us * 1'000ull);
}
