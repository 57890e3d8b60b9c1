// The first-use guide on the LCD test screen through the board and FPGA simulators: the
// introduction and its skip question, white, grid and black with the stage saved at each step and
// the hand-over to the levelling check, the printer held by the guide from its white step to that
// hand-over, and the screen deleted at each point of the guide (no UV light after it, everything
// put back and the printer let go once the guide's worker has ended, the guide stopped).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "calibration/smart_leveling.h"
#include "settings/lcd_test_fixture.h"
#include "support/case_name.h"
#include "support/hardware_put_back.h"
#include "ui/hardware_busy.h"
#include "ui/msgbox.h"

namespace {

class LcdTestGuide : public LcdTestRun {
  protected:
    void SetUp() override {
        first_use_ = 1;
        LcdTestRun::SetUp();
        ui([] { Configuration_write(); });
        open();
    }
    void start_guide() {
        send(g_ui_lcdtest.btn_9, LV_EVENT_SHORT_CLICKED);
        ASSERT_TRUE(shown(&ui_lcdtest_t::cont_LCD_Test));
        send(g_ui_lcdtest.btn_10);
    }
};

TEST_F(LcdTestGuide, TheIntroductionAsksBeforeSkipping) {
    EXPECT_TRUE(shown(&ui_lcdtest_t::cont_Initial_Setup));
    EXPECT_FALSE(shown(&ui_lcdtest_t::btn_question));  // no help while the guide runs
    send(g_ui_lcdtest.btn_8, LV_EVENT_SHORT_CLICKED);
    EXPECT_TRUE(shown(&ui_lcdtest_t::Notice_shade));
    send(g_ui_lcdtest.btn_11);
    EXPECT_FALSE(shown(&ui_lcdtest_t::Notice_shade));
    EXPECT_TRUE(shown(&ui_lcdtest_t::cont_Initial_Setup));
    EXPECT_EQ(first_use_on_file(), 1);

    send(g_ui_lcdtest.btn_8, LV_EVENT_SHORT_CLICKED);
    send(g_ui_lcdtest.btn_12);
    EXPECT_EQ(first_use_on_file(), 0);  // saved at once
    EXPECT_EQ(Config.first_use, 0);
    EXPECT_EQ(ui_get_current_screen_id(), SCREEN_MAINPAGE);
    EXPECT_EQ(g_ui_lcdtest.screen, nullptr);
    EXPECT_TRUE(uv_switches().empty());
}

TEST_F(LcdTestGuide, WhiteGridAndBlackTenSecondsEachThenTheLevellingCheck) {
    start_guide();
    EXPECT_FALSE(shown(&ui_lcdtest_t::cont_Initial_Setup));
    EXPECT_FALSE(shown(&ui_lcdtest_t::cont_LCD_Test));
    EXPECT_FALSE(shown(&ui_lcdtest_t::btn_7));  // the guided run cannot be stopped
    EXPECT_TRUE(shown(&ui_lcdtest_t::LCD_test_screen));
    EXPECT_EQ(countdown_label(), "00:10");

    // The stage on file and what the overlay previewed, each time it changed.
    std::vector<int> stages{first_use_on_file()};
    std::vector<std::string> previews;
    // Passes where the guide's screen stood and the printer was neither the guide's nor the
    // levelling check's it hands on to (the check holds it a pass before its screen shows).
    int unheld = 0;
    uint64_t begun = mono_ms();
    ASSERT_TRUE(pump_until(
        [&] {
            hw_holder_t h = hw_owner_holder();
            if (g_ui_lcdtest.screen && h != HW_LCD_TEST && h != HW_LEVELING_CHECK) ++unheld;
            int s = first_use_on_file();
            if (s != stages.back()) stages.push_back(s);
            std::string p = !g_ui_lcdtest.screen                          ? "gone"
                            : shown(&ui_lcdtest_t::LCD_testing_show_grid) ? "grid"
                            : shown(&ui_lcdtest_t::LCD_testing_showing)   ? "solid"
                                                                          : "none";
            // Between two pictures both previews may be hidden for a pass.
            if (p != "none" && (previews.empty() || previews.back() != p)) previews.push_back(p);
            return ui_get_current_screen_id() == SCREEN_LEVEL_DETECT;
        },
        180000, 10))
        << log();
    uint64_t took = mono_ms() - begun;
    ASSERT_TRUE(pump_until([] { return !g_ui_lcdtest.screen; }, 10000, 10));
    if (previews.back() != "gone") previews.push_back("gone");
    // Three 10 s steps and three 1 s pauses; each blank of the LCD waits for the FPGA as well.
    EXPECT_GE(took, 32000u);
    EXPECT_LE(took, 60000u);
    EXPECT_EQ(stages, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(previews, (std::vector<std::string>{"solid", "grid", "solid", "gone"}));
    EXPECT_EQ(g_smart_leveling_type, 1);
    EXPECT_TRUE(worker_ended(3));
    EXPECT_EQ(unheld, 0) << "the guide let go of the printer between its steps";
    // Held on by the levelling check, or let go with everything put back.
    ASSERT_TRUE(pump_until([] { return !hw_owner_holds(HW_LCD_TEST); }, 60000, 10)) << log();
    expect_all_off();
    const std::string guide = "white black image black black black";
    EXPECT_EQ(patterns().substr(0, guide.size()), guide);
    std::vector<FpgaPattern> shown = fpga_->patterns();
    for (size_t i = 6; i < shown.size(); ++i) EXPECT_EQ(shown[i].kind, FpgaPattern::BLACK);
    std::vector<int> uv = uv_switches();
    ASSERT_GE(uv.size(), 6u);
    EXPECT_EQ(std::vector<int>(uv.begin(), uv.begin() + 6), (std::vector<int>{1, 0, 1, 0, 1, 0}));
    for (size_t i = 6; i < uv.size(); ++i) EXPECT_EQ(uv[i], 0);
}

TEST_F(LcdTestGuide, TheWhiteStepIsRefusedWithTheBusyBoxWhileSomethingElseHoldsThePrinter) {
    ASSERT_TRUE(hw_owner_take(HW_VAT_CLEANING, 0));
    start_guide();
    int box = -1;
    ui([&] { box = message_box_find_by_info(hw_busy_text(HW_VAT_CLEANING).c_str()); });
    EXPECT_GE(box, 0);
    // The step stays where it was, to be started again.
    EXPECT_TRUE(shown(&ui_lcdtest_t::cont_LCD_Test));
    EXPECT_FALSE(shown(&ui_lcdtest_t::LCD_test_screen));
    pump_ms(500);
    ASSERT_TRUE(board_caught_up()) << log();
    EXPECT_TRUE(uv_switches().empty());
    EXPECT_EQ(patterns(), "");
    EXPECT_EQ(count("worker start"), 0);
    EXPECT_EQ(first_use_on_file(), 1);
    hw_owner_release(HW_VAT_CLEANING);
}

struct DeleteCase {
    const char *name;
    int stage;            // the stage on file when the screen goes
    const char *when;     // the log line, or the countdown text, to wait for
    int uv_before;        // UV switch commands sent by then
    const char *shown;    // patterns shown in the end, the put-back's black last
    const char *stopped;  // the log line of the stop
};

const char *const kRunStopped = "[ lcd test ] screen gone, run stopped";

const DeleteCase kDeleteCases[] = {
    {"DuringTheWhiteStep", 1, "00:05", 1, "white black black", kRunStopped},
    {"BetweenWhiteAndGrid", 1, "countdown done, first_use 1; worker end", 2, "white black black",
     "[ lcd test ] screen gone, guide stops at step 1"},
    {"DuringTheGridStep", 2, "00:04", 3, "white black image black black", kRunStopped},
    {"DuringTheBlackStep", 3, "00:07", 5, "white black image black black black black", kRunStopped},
};

class LcdTestGuideDeleted : public LcdTestGuide,
                            public ::testing::WithParamInterface<DeleteCase> {};

TEST_P(LcdTestGuideDeleted, StopsTheGuideWithoutUvAndStillSwitchesEverythingOff) {
    const DeleteCase &c = GetParam();
    start_guide();
    const std::string when = c.when;
    const bool on_log = when.find("worker end") != std::string::npos;
    ASSERT_TRUE(pump_until(
        [&] {
            return first_use_on_file() == c.stage &&
                   (on_log ? engine_->log_has(when) : lcdtest_countdown_text() == when);
        },
        180000, 10))
        << log();
    // The commands sent by then reach the board a moment later.
    ASSERT_TRUE(pump_until([&] { return int(uv_switches().size()) >= c.uv_before; }, 60000, 1));
    ASSERT_EQ(int(uv_switches().size()), c.uv_before);
    ui([] { ui_LoadScreen(SCREEN_MAINPAGE, true, LV_SCR_LOAD_ANIM_NONE, 0, 0); });
    ASSERT_EQ(g_ui_lcdtest.screen, nullptr);
    size_t uv_at_delete = uv_switches().size();
    // The guide's worker runs on the program's clock, which has not moved since.
    EXPECT_EQ(hw_owner_holder(), HW_LCD_TEST) << "let go before the guide's worker ended";

    // The step stops at its next tick (or the guide after its pause), not at its end.
    ASSERT_TRUE(pump_until([] { return hw_owner_holder() == HW_NONE; }, 60000, 10)) << log();
    EXPECT_TRUE(engine_->log_has(c.stopped)) << log();
    EXPECT_EQ(count("worker end"), c.stage) << "a step ran after the screen was deleted";
    // Well past the rest of the whole guide.
    pump_ms(35000);
    ASSERT_TRUE(board_caught_up()) << log();
    expect_hardware_put_back(*boards_, *fpga_, {0, false}, c.name);
    expect_all_off();
    std::vector<int> uv = uv_switches();
    for (size_t i = uv_at_delete; i < uv.size(); ++i)
        EXPECT_EQ(uv[i], 0) << "UV switched on after the screen was deleted";
    EXPECT_EQ(patterns(), c.shown);
    EXPECT_EQ(first_use_on_file(), c.stage);
    EXPECT_NE(ui_get_current_screen_id(), SCREEN_LEVEL_DETECT);
    EXPECT_EQ(ui_get_current_screen_id(), SCREEN_MAINPAGE);
}

INSTANTIATE_TEST_SUITE_P(LcdTest, LcdTestGuideDeleted, ::testing::ValuesIn(kDeleteCases),
                         CaseName());

}  // namespace
