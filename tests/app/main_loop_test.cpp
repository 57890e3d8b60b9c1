// The toolkit's tick follows the monotonic clock: each step adds the whole milliseconds that
// really passed and carries the rest, so sleeps that overshoot do not slow the toolkit's time.
// Between passes the loop waits on its work: at least the rest of a 10 ms pass, else until
// the next timer (one second at most); the pointer's reading rests once the panel is quiet;
// the tick thread's alarm fires only while it is armed.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "lvgl.h"
#include "app/main_loop.h"
#include "base/clock.h"
#include "support/case_name.h"

namespace {
constexpr uint64_t kMs = 1'000'000;
constexpr uint64_t kStart = 5'000 * kMs;

struct TickCase {
    const char *name;
    std::vector<uint64_t> gaps_ns;  // time between steps, after a first step at kStart
    std::vector<uint32_t> added;    // ms each step adds
};

class TickStep : public ::testing::TestWithParam<TickCase> {};

TEST_P(TickStep, AddsTheWholeMillisecondsThatPassedAndCarriesTheRest) {
    const TickCase &c = GetParam();
    main_tick_state s{};
    EXPECT_EQ(main_tick_step(&s, kStart), 0u) << "the first step only starts the count";
    uint64_t now = kStart;
    ASSERT_EQ(c.gaps_ns.size(), c.added.size());
    for (size_t i = 0; i < c.gaps_ns.size(); i++) {
        now += c.gaps_ns[i];
        EXPECT_EQ(main_tick_step(&s, now), c.added[i]) << "step " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, TickStep,
    ::testing::Values(TickCase{"ExactMillisecondsAddThemselves", {1 * kMs, 10 * kMs}, {1, 10}},
                      // A 1 ms sleep that takes 1.3 ms: ten of them are 13 ms, not 10.
                      TickCase{"OvershootingSleepsAddTheirRealLength",
                               std::vector<uint64_t>(10, 1'300'000),
                               {1, 1, 1, 2, 1, 1, 2, 1, 1, 2}},
                      TickCase{"ShortStepsAddUpThroughTheCarry",
                               {400'000, 400'000, 400'000, 800'000},
                               {0, 0, 1, 1}},
                      TickCase{"NoTimeAddsNothing", {0, 0}, {0, 0}},
                      TickCase{"ALongStallIsAddedInOneStep", {3'600'000 * kMs + 1}, {3'600'000}}),
    CaseName());

TEST(TickStepClock, AClockThatGoesBackRestartsTheCountWithoutAddingTime) {
    main_tick_state s{};
    main_tick_step(&s, kStart);
    EXPECT_EQ(main_tick_step(&s, kStart + 2'500'000), 2u);
    EXPECT_EQ(main_tick_step(&s, kStart - 10 * kMs), 0u);
    EXPECT_EQ(main_tick_step(&s, kStart - 7 * kMs), 3u);
}

TEST(TickCatchUp, BringsTheToolkitTickUpToTheClock) {
    TestClock clock;
    ScopedClock use(clock);
    main_tick_catch_up();  // whatever an earlier clock left, the count starts here
    main_tick_catch_up();
    uint32_t t0 = lv_tick_get();
    clock.advance_ms(25);
    clock.sleep_ns(600'000);
    main_tick_catch_up();
    EXPECT_EQ(lv_tick_elaps(t0), 25u);
    clock.sleep_ns(400'000);
    main_tick_catch_up();
    EXPECT_EQ(lv_tick_elaps(t0), 26u) << "the carried 0.6 ms was lost";
}
struct WaitCase {
    const char *name;
    uint32_t elapsed_ms;  // the pass's own length
    uint32_t next_timer_ms;
    uint32_t wait_ms;
};

class LoopWait : public ::testing::TestWithParam<WaitCase> {};

TEST_P(LoopWait, WaitsTheRestOfThePassThenUntilTheNextTimer) {
    const WaitCase &c = GetParam();
    const uint32_t start = 0xFFFFFFF0u;  // the millisecond count wraps inside some passes
    EXPECT_EQ(main_loop_wait_ms(start, start + c.elapsed_ms, c.next_timer_ms), c.wait_ms);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LoopWait,
    ::testing::Values(WaitCase{"TimerDueNowWaitsOnlyTheRestOfThePass", 3, 0, 7},
                      WaitCase{"TimerDueWithinThePassWaitsTheRestOfThePass", 2, 5, 8},
                      WaitCase{"LaterTimerIsWaitedFor", 2, 990, 990},
                      WaitCase{"LongPassWithATimerDueGoesOnAtOnce", 25, 0, 0},
                      WaitCase{"LongPassStillWaitsForALaterTimer", 25, 400, 400},
                      WaitCase{"NoTimerWaitsOneSecond", 1, LV_NO_TIMER_READY, 1000},
                      WaitCase{"FarTimerWaitsOneSecond", 1, 60000, 1000}),
    CaseName());

struct RestCase {
    const char *name;
    bool at_rest, scrolling;
    uint32_t quiet_ms;
    bool rests;
};

class PointerRest : public ::testing::TestWithParam<RestCase> {};

TEST_P(PointerRest, RestsOnlyWhenThePanelIsQuiet) {
    const RestCase &c = GetParam();
    EXPECT_EQ(main_loop_input_may_rest(c.at_rest, c.scrolling, c.quiet_ms), c.rests);
}

INSTANTIATE_TEST_SUITE_P(Table, PointerRest,
                         ::testing::Values(RestCase{"QuietLongEnough", true, false, 500, true},
                                           RestCase{"JustReleased", true, false, 120, false},
                                           RestCase{"FingerDown", false, false, 5000, false},
                                           RestCase{"ScrollCoastsOn", true, true, 5000, false}),
                         CaseName());

TEST(TickAlarm, FiresOnlyWhileArmedAndWakesItsWaiterAtOnceWhenFired) {
    main_tick_alarm_arm(true);
    EXPECT_TRUE(main_tick_alarm_wait()) << "an armed alarm fires within its 50 ms";
    main_tick_alarm_arm(false);
    std::atomic<bool> woke{false};
    std::thread waiter([&] {
        main_tick_alarm_wait();
        woke = true;
    });
    // Disarmed, the waiter sleeps until the shutdown fires the alarm.
    main_tick_alarm_fire();
    waiter.join();
    EXPECT_TRUE(woke.load());
}
}  // namespace
