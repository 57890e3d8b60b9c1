// The toolkit's tick follows the monotonic clock: each step adds the whole milliseconds that
// really passed and carries the rest, so sleeps that overshoot do not slow the toolkit's time.
#include <gtest/gtest.h>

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
}  // namespace
