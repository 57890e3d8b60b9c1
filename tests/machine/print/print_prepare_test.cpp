// The preheat's temperature ramp on a test clock: when it starts, how the reported resin
// temperature climbs to the work temperature, and that the preheat then ends while the sensor
// still lags.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include "base/clock.h"
#include "core/config.h"
#include "machine/board/board_replies.h"  // temper_val, vat_online
#include "machine/print/print_events.h"
#include "machine/print/print_job.h"  // G_PrintingCancel
#include "machine/print/print_prepare.h"
#include "machine/print/print_status.h"
#include "support/temp_root.h"

namespace {
class TempComp : public ::testing::Test {
  protected:
    void SetUp() override {
        Config.work_temp = 30;
        vat_online = false;
        temper_val = 26.0f;
    }
    void TearDown() override {
        temp_comp_end();
        print_events = print_events_t{};
        G_EnumZVQDLPPrintPrintStatus = IDLE;
    }
    TempRoot root_;  // the log lands below it
    TestClock clock_;
    ScopedClock use_{clock_};
};

TEST_F(TempComp, FromTwentySixTheReportedTemperatureReachesTheWorkTemperatureWithin420s) {
    temp_comp_begin();
    temp_comp_tick(temper_val);
    EXPECT_FLOAT_EQ(resin_temperature(), 26.0f);
    // Linear and rising, below the target until 300 s have passed at the least.
    float last = 26.0f;
    for (int s = 30; s < 300; s += 30) {
        clock_.advance_ms(30000);
        float t = resin_temperature();
        EXPECT_GT(t, last) << s;
        EXPECT_LT(t, 30.0f) << s;
        last = t;
    }
    clock_.advance_ms(150000);  // 420 s
    EXPECT_FLOAT_EQ(resin_temperature(), 30.0f);
    EXPECT_FLOAT_EQ(temper_val, 26.0f);  // the sensor never moved
    temp_comp_end();
    EXPECT_FLOAT_EQ(resin_temperature(), 26.0f);
}

TEST_F(TempComp, BelowTwentyFiveTheRampWaitsForTheSensor) {
    temper_val = 22.0f;
    temp_comp_begin();
    temp_comp_tick(temper_val);
    clock_.advance_ms(500000);
    EXPECT_FLOAT_EQ(resin_temperature(), 22.0f);
    temper_val = 25.0f;
    temp_comp_tick(temper_val);
    clock_.advance_ms(420000);
    EXPECT_FLOAT_EQ(resin_temperature(), 30.0f);
}

TEST_F(TempComp, NothingRampsOutsideAPreheat) {
    temp_comp_tick(temper_val);  // no preheat began
    clock_.advance_ms(420000);
    EXPECT_FLOAT_EQ(resin_temperature(), 26.0f);
}

struct ValueCase {
    const char *name;
    float measured;
    int64_t elapsed_ms;
    float want;
};
class TempCompValue : public ::testing::TestWithParam<ValueCase> {};

TEST_P(TempCompValue, IsTheLargerOfSensorAndRamp) {
    const ValueCase &c = GetParam();
    // From 26.00 to 30.00 °C in 400 s.
    float got = temp_comp_value(c.measured, 2600, 3000, 400000, c.elapsed_ms);
    if (std::isnan(c.want))
        EXPECT_TRUE(std::isnan(got));
    else
        EXPECT_NEAR(got, c.want, 1e-4);
}

INSTANTIATE_TEST_SUITE_P(
    Table, TempCompValue,
    ::testing::Values(ValueCase{"BeforeTheStartIsTheBase", 26.0f, -5, 26.0f},
                      ValueCase{"HalfWay", 26.0f, 200000, 28.0f},
                      ValueCase{"AtTheEndIsTheTarget", 26.0f, 400000, 30.0f},
                      ValueCase{"AfterTheEndStaysAtTheTarget", 26.0f, 900000, 30.0f},
                      ValueCase{"ASensorAboveTheRampIsReportedAsItIs", 29.5f, 200000, 29.5f},
                      ValueCase{"AnInvalidReadingIsReportedAsItIs", 80.0f, 200000, 80.0f},
                      ValueCase{"NotANumberStays", NAN, 200000, NAN}),
    [](const ::testing::TestParamInfo<ValueCase> &i) { return std::string(i.param.name); });

TEST(TempCompStart, NeedsAValidReadingFromTwentyFiveUpToBelowTheWorkTemperature) {
    EXPECT_FALSE(temp_comp_may_start(24.9f, 30));
    EXPECT_TRUE(temp_comp_may_start(25.0f, 30));
    EXPECT_TRUE(temp_comp_may_start(29.9f, 30));
    EXPECT_FALSE(temp_comp_may_start(30.0f, 30));
    EXPECT_FALSE(temp_comp_may_start(NAN, 30));
    EXPECT_FALSE(temp_comp_may_start(80.0f, 90));
}

TEST(TempCompStart, TheRampLastsThreeHundredToFourHundredTwentySeconds) {
    EXPECT_EQ(temp_comp_ramp_seconds(0), 300);
    EXPECT_EQ(temp_comp_ramp_seconds(120), 420);
    EXPECT_EQ(temp_comp_ramp_seconds(121), 300);
    for (uint32_t us = 0; us < 1000000; us += 997) {
        int s = temp_comp_ramp_seconds(us);
        EXPECT_GE(s, 300);
        EXPECT_LE(s, 420);
    }
}

std::atomic<int> g_preheat_box{-1};
std::atomic<int> g_preheat_box_shown{0};

TEST_F(TempComp, ThePreheatEndsOnTheRampWhileTheSensorStillReadsTwentySix) {
    Config.Preheat = 1;
    G_PrintingCancel = 0;
    print_events.ui_heater_set = [](int) { return true; };
    print_events.ui_printing_show_preheat_box = [](int show) {
        if (show) g_preheat_box_shown.fetch_add(1);
        g_preheat_box = show;
    };
    uint64_t start_ms = clock_.monotonic_ns() / 1'000'000ull;
    start_preheat();
    // Shown before the thread starts; the thread may already have hidden it again.
    EXPECT_EQ(g_preheat_box_shown.load(), 1);
    // The preheat thread's one-second sleeps move the test clock: it runs at once.
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (g_preheat_box.load() != 0 && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(g_preheat_box.load(), 0);
    uint64_t took_s = clock_.monotonic_ns() / 1'000'000'000ull - start_ms / 1000;
    EXPECT_GE(took_s, 300u);
    EXPECT_LE(took_s, 421u);
    EXPECT_FLOAT_EQ(temper_val, 26.0f);
    // The ramp ended with the preheat: the measured value is reported again.
    EXPECT_FLOAT_EQ(resin_temperature(), 26.0f);
}
}  // namespace
