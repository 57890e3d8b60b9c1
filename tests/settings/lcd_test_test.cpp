// The LCD test's countdown texts, and its runs through the board and FPGA simulators: a whole
// run counting down with what the simulators recorded (patterns, UV light, fans, status light),
// Stop, a stale stop request, a worker that cannot start, and an FPGA held by another
// transaction (the screen never waits for it).
#include <gtest/gtest.h>

#include <pthread.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/clock.h"
#include "settings/lcd_test_fixture.h"
#include "support/case_name.h"
#include "support/fpga_hold.h"

namespace {

// ---- the countdown texts --------------------------------------------------------------------

struct TextCase {
    const char *name;
    int tick;  // -1: lcdtest_time_text(seconds) instead
    int seconds;
    const char *text;
};

const TextCase kTextCases[] = {
    {"FirstTickOfFifteenSeconds", 149, 0, "00:15"},
    {"TenthTickOfFifteenSeconds", 140, 0, "00:15"},
    {"EleventhTickOfFifteenSeconds", 139, 0, "00:14"},
    {"LastTickShowsOneSecond", 0, 0, "00:01"},
    {"FirstTickOfThreeMinutes", 1799, 0, "03:00"},
    {"SecondAfterAMinute", 599, 0, "01:00"},
    {"JustUnderAMinute", 589, 0, "00:59"},
    {"RunStartOfThreeMinutes", -1, 180, "03:00"},
    {"RunStartOfFifteenSeconds", -1, 15, "00:15"},
    {"TheEnd", -1, 0, "00:00"},
    {"NegativeCountsAsZero", -1, -5, "00:00"},
};

class CountdownText : public ::testing::TestWithParam<TextCase> {};

TEST_P(CountdownText, ShowsMinutesAndSecondsTwoDigitsEach) {
    const TextCase &c = GetParam();
    EXPECT_EQ(c.tick >= 0 ? lcdtest_tick_text(c.tick) : lcdtest_time_text(c.seconds), c.text);
}

INSTANTIATE_TEST_SUITE_P(LcdTest, CountdownText, ::testing::ValuesIn(kTextCases), CaseName());

// ---- runs through the simulators ------------------------------------------------------------

int failing_create(void *(*)(void *), void *) {
    return EAGAIN;
}

TEST_F(LcdTestRun, AFifteenSecondWhiteRunCountsDownEverySecondAndSwitchesEverythingOff) {
    open();
    EXPECT_EQ(exptime, 15);
    run(&ui_lcdtest_t::LCD_test_btn_full_on);
    EXPECT_TRUE(shown(&ui_lcdtest_t::LCD_test_screen));
    EXPECT_TRUE(shown(&ui_lcdtest_t::btn_7));
    EXPECT_EQ(countdown_label(), "00:15");
    std::vector<std::string> texts, labels;
    ASSERT_TRUE(pump_noting(
        [&] {
            std::string l = countdown_label();
            if (shown(&ui_lcdtest_t::LCD_test_screen) && (labels.empty() || labels.back() != l))
                labels.push_back(l);
            return worker_ended();
        },
        &texts))
        << log();
    std::vector<std::string> expected;
    for (int s = 15; s >= 0; --s) expected.push_back(lcdtest_time_text(s));
    EXPECT_EQ(texts, expected);
    // The overlay closes with the last text.
    std::vector<std::string> seen(expected.begin(), expected.end() - 1);
    if (labels.size() == expected.size()) seen = expected;
    EXPECT_EQ(labels, seen);
    EXPECT_FALSE(shown(&ui_lcdtest_t::LCD_test_screen));

    expect_all_off();
    // The worker's own black and UV off, then the let-go's.
    EXPECT_EQ(patterns(), "white black black");
    EXPECT_EQ(uv_switches(), (std::vector<int>{1, 0, 0}));
    EXPECT_EQ(boards_->count(0, 0x71, 0x00), 1);  // the exposure time
    // Busy while exposing, done at the end, then the configured scheme a second later.
    EXPECT_EQ(presets(), (std::vector<int>{5, 2, 224}));
}

// The screenshot walks' setting: each tick of the countdown lasts
// PRINTER_TEST_COUNTDOWN_TICK_MS, so a run stands long enough to be pictured on a busy machine.
TEST_F(LcdTestRun, ATestSettingLengthensTheCountdownsTicks) {
    setenv("PRINTER_TEST_COUNTDOWN_TICK_MS", "300", 1);
    open();
    const uint64_t started = mono_ms();
    run(&ui_lcdtest_t::LCD_test_btn_full_on);
    std::vector<std::string> texts;
    bool ended = pump_noting([&] { return worker_ended(); }, &texts);
    unsetenv("PRINTER_TEST_COUNTDOWN_TICK_MS");
    ASSERT_TRUE(ended) << log();
    EXPECT_GE(mono_ms() - started, 150u * 300u) << "the fifteen seconds' 150 ticks";
}

TEST_F(LcdTestRun, StopEndsAThreeMinuteGridRunAtOnceAndHoldsTheModesForHalfASecond) {
    open();
    send(g_ui_lcdtest.LCD_test_btn_180_sec);
    EXPECT_EQ(exptime, 180);
    ui([] {
        EXPECT_TRUE(lv_obj_has_state(g_ui_lcdtest.LCD_test_btn_180_sec, LV_STATE_CHECKED));
        EXPECT_FALSE(lv_obj_has_state(g_ui_lcdtest.LCD_test_btn_15_sec, LV_STATE_CHECKED));
    });
    run(&ui_lcdtest_t::LCD_test_btn_grid);
    EXPECT_EQ(countdown_label(), "03:00");
    EXPECT_TRUE(shown(&ui_lcdtest_t::LCD_testing_show_grid));
    EXPECT_FALSE(shown(&ui_lcdtest_t::LCD_testing_showing));
    pump_ms(1500);
    EXPECT_EQ(countdown_label(), "02:59");
    // The pattern and its light come from the FPGA worker, beside the countdown.
    ASSERT_TRUE(pump_until([&] { return uv_switches() == std::vector<int>{1}; }, 30000, 10))
        << ::testing::PrintToString(uv_switches());

    send(g_ui_lcdtest.btn_7);
    EXPECT_FALSE(shown(&ui_lcdtest_t::LCD_test_screen));
    EXPECT_TRUE(disabled(&ui_lcdtest_t::LCD_test_btn_full_on));
    EXPECT_TRUE(disabled(&ui_lcdtest_t::LCD_test_btn_grid));
    pump_ms(400);
    EXPECT_TRUE(disabled(&ui_lcdtest_t::LCD_test_btn_black));
    pump_ms(200);
    EXPECT_FALSE(disabled(&ui_lcdtest_t::LCD_test_btn_black));
    ASSERT_TRUE(pump_until([&] { return worker_ended(); }, 60000, 10)) << log();
    expect_all_off();
    EXPECT_EQ(patterns(), "image black black");
    EXPECT_EQ(uv_switches(), (std::vector<int>{1, 0, 0, 0}));
    EXPECT_EQ(timer_stop.load(), 0);
    EXPECT_TRUE(engine_->log_has("[ lcd test ] stopped, first_use 0; worker end")) << log();
}

TEST_F(LcdTestRun, AStopLeftOverFromAnEarlierRunDoesNotEndTheNextOne) {
    open();
    timer_stop = 1;
    run(&ui_lcdtest_t::LCD_test_btn_black);
    pump_ms(1500);
    EXPECT_EQ(countdown_label(), "00:14");
    EXPECT_TRUE(shown(&ui_lcdtest_t::LCD_test_screen));
    send(g_ui_lcdtest.btn_7);
}

TEST_F(LcdTestRun, AWorkerThatCannotStartLeavesTheUvOffAndTheOverlayClosed) {
    open();
    lcdtest_thread_create = failing_create;
    send(g_ui_lcdtest.LCD_test_btn_full_on);
    EXPECT_FALSE(shown(&ui_lcdtest_t::LCD_test_screen));
    pump_ms(300);
    EXPECT_TRUE(uv_switches().empty());
    EXPECT_EQ(patterns(), "");
    EXPECT_TRUE(engine_->log_has("[ lcd test ] thread create failed")) << log();
}

TEST_F(LcdTestRun, ARunReturnsWhileTheFpgaIsHeldAndItsLightFollowsTheImage) {
    open();
    {
        FpgaHold hold;
        run(&ui_lcdtest_t::LCD_test_btn_full_on);
        EXPECT_TRUE(hold.holding()) << "the run waited for the FPGA on the UI thread";
        EXPECT_TRUE(shown(&ui_lcdtest_t::LCD_test_screen));
        EXPECT_EQ(countdown_label(), "00:15");
        EXPECT_EQ(patterns(), "");
        EXPECT_TRUE(uv_switches().empty());
    }
    ASSERT_TRUE(pump_until([&] { return uv_switches() == std::vector<int>{1}; }, 30000, 10))
        << log();
    EXPECT_EQ(patterns(), "white");
    ASSERT_TRUE(pump_until([&] { return last_fans() == std::make_pair(1, 1); }, 10000, 10));
    send(g_ui_lcdtest.btn_7);
    ASSERT_TRUE(pump_until([&] { return worker_ended(); }, 60000, 10)) << log();
    expect_all_off();
    EXPECT_EQ(patterns(), "white black black");
}

TEST_F(LcdTestRun, APatternStillOnItsWayWhenTheCountdownEndsBringsNoLightAndIsBlankedAfter) {
    open();
    {
        FpgaHold hold(std::chrono::seconds(60));
        run(&ui_lcdtest_t::LCD_test_btn_full_on);
        ASSERT_TRUE(hold.holding());
        ASSERT_TRUE(pump_until([] { return lcdtest_countdown_text() == "00:00"; }, 60000, 10))
            << log();
        pump_ms(200);
        EXPECT_EQ(patterns(), "");
        EXPECT_FALSE(worker_ended()) << "the black image came before the pattern";
    }
    ASSERT_TRUE(pump_until([&] { return worker_ended(); }, 60000, 10)) << log();
    expect_all_off();
    EXPECT_EQ(patterns(), "white black black");
    EXPECT_EQ(uv_switches(), (std::vector<int>{0, 0})) << "the light came on after the countdown";
    EXPECT_TRUE(engine_->log_has("a countdown ended since the run began, UV stays off")) << log();
}

}  // namespace
