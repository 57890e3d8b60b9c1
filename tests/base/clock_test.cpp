// The clock seam as the tests drive it: a sleep on the stepped clock lasts its stepped time
// however slowly the stepper runs, and moves the time itself once the stepper has stood still
// for a second.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "base/clock.h"
#include "support/case_name.h"
#include "support/stepped_clock.h"

namespace {

constexpr uint64_t kMs = 1'000'000ull;

// A thread that sleeps `ns` on `clock` once and says when it woke.
class Sleeper {
  public:
    Sleeper(SteppedClock &clock, uint64_t ns)
        : thread_([this, &clock, ns] {
              clock.sleep_ns(ns);
              std::lock_guard<std::mutex> lk(m_);
              woke_ = true;
              cv_.notify_all();
          }) {}
    ~Sleeper() { thread_.join(); }
    // True once the sleep ended; waits for it at most `limit`.
    bool woke_within(std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> lk(m_);
        return cv_.wait_for(lk, limit, [this] { return woke_; });
    }

  private:
    std::mutex m_;
    std::condition_variable cv_;
    bool woke_ = false;
    std::thread thread_;
};

TEST(SteppedClock, ASleepLastsItsSteppedTimeWhenTheStepperRunsSlowerThanRealTime) {
    SteppedClock clock(kMs);
    Sleeper s(clock, 20 * kMs);
    clock.advance_ns(10 * kMs);
    // Ten times the sleep's length in real time, the stepper still stepping, slowly: still
    // asleep.
    for (int i = 0; i < 40; ++i) {
        EXPECT_FALSE(s.woke_within(std::chrono::milliseconds(5)));
        clock.advance_ns(kMs / 10);
    }
    clock.advance_ns(6 * kMs);
    EXPECT_TRUE(s.woke_within(std::chrono::seconds(60)));
}

TEST(SteppedClock, AStepperStandingStillLetsTheSleepMoveTheTime) {
    SteppedClock clock(kMs);
    Sleeper s(clock, 20 * kMs);
    ASSERT_TRUE(s.woke_within(std::chrono::seconds(60)));
    EXPECT_GE(clock.monotonic_ns(), 21 * kMs);
}

// Waits outside the seam (poll, condition variables) last their whole length only on the system
// clock; under any installed clock they are cut into slices that watch it.
TEST(ClockSeam, TellsWhetherTheSystemClockIsInUse) {
    EXPECT_TRUE(clock_is_system());
    {
        TestClock clock;
        ScopedClock use(clock);
        EXPECT_FALSE(clock_is_system());
    }
    EXPECT_TRUE(clock_is_system());
}

// The countdowns' tick for the screenshot walks: a setting out of its bounds, or no number,
// leaves the tick within them, never a countdown that runs faster or stands for hours.
struct TickRow {
    const char *name;
    const char *setting;  // null: not set
    uint64_t tick_ms;
};

class CountdownTick : public ::testing::TestWithParam<TickRow> {};

TEST_P(CountdownTick, StaysWithinItsBounds) {
    const TickRow &row = GetParam();
    if (row.setting)
        setenv("PRINTER_TEST_COUNTDOWN_TICK_MS", row.setting, 1);
    else
        unsetenv("PRINTER_TEST_COUNTDOWN_TICK_MS");
    const uint64_t tick = countdown_tick_ms();
    unsetenv("PRINTER_TEST_COUNTDOWN_TICK_MS");
    EXPECT_EQ(tick, row.tick_ms);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CountdownTick,
    ::testing::Values(TickRow{"NotSet", nullptr, 100}, TickRow{"Slower", "600", 600},
                      TickRow{"FasterThanTheTick", "20", 100}, TickRow{"Negative", "-5", 100},
                      TickRow{"NoNumber", "slow", 100}, TickRow{"Empty", "", 100},
                      TickRow{"BeyondTenSeconds", "999999", 10000}),
    CaseName());

}  // namespace
