// The clock seam: every waiting loop of the program reads time and sleeps through here, so
// tests drive time with a TestClock instead of sleeping on the wall clock.
#pragma once
#include <atomic>
#include <cstdint>

class Clock {
  public:
    virtual ~Clock() = default;
    virtual uint64_t monotonic_ns() = 0;
    virtual void sleep_ns(uint64_t ns) = 0;
};

// The clock in use (the system clock unless a test installed another).
Clock &clock_now_source();
// Installs `c` as the clock; nullptr restores the system clock.
void clock_install(Clock *c);
// Whether the system clock is in use: a wait outside the seam (poll, a condition variable) may
// then last its whole length; under another clock it is cut into slices that watch that clock.
bool clock_is_system();

uint64_t mono_ns();
uint64_t mono_ms();
uint64_t mono_s();
void sleep_ms(uint64_t ms);
void sleep_us(uint64_t us);
// Monotonic milliseconds as u32, 0 replaced by 1 so that 0 can mean "never".
uint32_t Main_GetTime0();
// The tick of the countdowns the screens show (the vat cleaning's, the LCD test's): 100 ms, or
// PRINTER_TEST_COUNTDOWN_TICK_MS (100 to 10000) for the screenshot walks, whose pictures of a
// countdown need it to stand longer on a busy machine.
uint64_t countdown_tick_ms();

// Test clock: time stands still until advanced; a sleep advances it by the sleep's length
// and returns at once, so loops that sleep run instantly with exact simulated time.
class TestClock : public Clock {
  public:
    explicit TestClock(uint64_t start_ns = 1'000'000'000ull) : now_(start_ns) {}
    uint64_t monotonic_ns() override { return now_.load(); }
    void sleep_ns(uint64_t ns) override {
        slept_.fetch_add(ns);
        now_.fetch_add(ns);
    }
    void advance_ms(uint64_t ms) { now_.fetch_add(ms * 1'000'000ull); }
    uint64_t slept_ms() const { return slept_.load() / 1'000'000ull; }

  private:
    std::atomic<uint64_t> now_;
    std::atomic<uint64_t> slept_{0};
};

// Installs a clock for the life of a scope.
class ScopedClock {
  public:
    explicit ScopedClock(Clock &c) { clock_install(&c); }
    ~ScopedClock() { clock_install(nullptr); }
    ScopedClock(const ScopedClock &) = delete;
    ScopedClock &operator=(const ScopedClock &) = delete;
};
