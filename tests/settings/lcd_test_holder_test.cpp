// The LCD test as a holder of the printer's hardware, through the board and FPGA simulators: a
// run holds the printer from its start until its worker has ended and everything is back (UV
// off, LCD black, fans as they were), whichever way the run ends (the program's exit and the
// board's errors among them); a run is refused with the busy box while something else holds the
// printer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/utils.h"  // G_ThreadExitFlag
#include "settings/lcd_test_fixture.h"
#include "support/case_name.h"
#include "support/hardware_put_back.h"
#include "ui/hardware_busy.h"
#include "ui/msgbox.h"

namespace {

enum class End { CountdownDone, Stop, Back, ScreenDeleted, ProgramExit, MotorFault, OverPressure };

struct EndCase {
    const char *name;
    End end;
};

const EndCase kEndCases[] = {
    {"CountdownDone", End::CountdownDone},
    {"Stop", End::Stop},
    {"Back", End::Back},
    {"ScreenDeleted", End::ScreenDeleted},
    {"ProgramExit", End::ProgramExit},
    {"MotorFault", End::MotorFault},
    {"OverPressure", End::OverPressure},
};

class LcdTestHold : public LcdTestRun, public ::testing::WithParamInterface<EndCase> {};

TEST_P(LcdTestHold, ARunHoldsThePrinterUntilItsWorkerHasPutEverythingBack) {
    const EndCase &c = GetParam();
    open();
    ui([] {
        fan_state = 1;
        fan_en(1, light_state, 1);
    });
    // Only the countdown of its own end runs out; the others would run three minutes.
    if (c.end != End::CountdownDone) send(g_ui_lcdtest.LCD_test_btn_180_sec);
    run(&ui_lcdtest_t::LCD_test_btn_full_on);
    ASSERT_EQ(hw_owner_holder(), HW_LCD_TEST);
    ASSERT_TRUE(pump_until([&] { return uv_switches() == std::vector<int>{1}; }, 60000, 10))
        << log();
    switch (c.end) {
        case End::CountdownDone:
            break;
        case End::Stop:
            send(g_ui_lcdtest.btn_7);
            break;
        case End::Back:
            send(g_ui_lcdtest.imgbtn_2);
            break;
        case End::ScreenDeleted:
            ui([] { ui_LoadScreen(SCREEN_MAINPAGE, true, LV_SCR_LOAD_ANIM_NONE, 0, 0); });
            break;
        case End::ProgramExit:
            G_ThreadExitFlag = 1;
            break;
        case End::MotorFault:
            ASSERT_TRUE(boards_->control("board-error=motor"));
            ASSERT_TRUE(pump_until(
                [&] { return count("[ owner ] LCD test ended by the board's motor fault") > 0; },
                60000, 0));
            break;
        case End::OverPressure:
            ASSERT_TRUE(boards_->control("board-error=over-pressure"));
            ASSERT_TRUE(pump_until(
                [&] { return count("[ owner ] LCD test ended by the board's over-pressure") > 0; },
                60000, 0));
            break;
    }
    // The worker counts on the program's clock, which has not moved since.
    EXPECT_EQ(hw_owner_holder(), HW_LCD_TEST) << "let go before the worker ended";
    const uint64_t from = mono_ms();
    ASSERT_TRUE(pump_until([] { return hw_owner_holder() == HW_NONE; }, 120000, 10)) << log();
    // Each black image takes the FPGA's readiness check, seconds on this clock: far below the
    // three minutes of the run.
    if (c.end != End::CountdownDone) {
        EXPECT_LE(mono_ms() - from, 30000u) << "the run went on";
    }
    EXPECT_TRUE(worker_ended()) << log();
    EXPECT_TRUE(engine_->log_has("[ owner ] LCD test lets go of the hardware, put back")) << log();
    ASSERT_TRUE(board_caught_up()) << log();
    expect_hardware_put_back(*boards_, *fpga_, {1, false}, c.name);
    // The FPGA was there all along: no line may say the LCD was left unblanked, nor that an
    // image was dropped that was then shown after all.
    EXPECT_FALSE(engine_->log_has("LCD not blanked")) << log();
    EXPECT_FALSE(engine_->log_has(" dropped")) << log();
    if (c.end == End::MotorFault || c.end == End::OverPressure) {
        // The run's screen is gone, the light stayed off.
        EXPECT_FALSE(shown(&ui_lcdtest_t::LCD_test_screen));
        EXPECT_EQ(uv_switches().back(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(LcdTest, LcdTestHold, ::testing::ValuesIn(kEndCases), CaseName());

TEST_F(LcdTestRun, ARunIsRefusedWithTheBusyBoxWhileSomethingElseHoldsThePrinter) {
    open();
    ASSERT_TRUE(hw_owner_take(HW_PRINT, 0));
    run(&ui_lcdtest_t::LCD_test_btn_full_on);
    EXPECT_FALSE(shown(&ui_lcdtest_t::LCD_test_screen));
    int box = -1;
    ui([&] { box = message_box_find_by_info(hw_busy_text(HW_PRINT).c_str()); });
    EXPECT_GE(box, 0);
    pump_ms(500);
    ASSERT_TRUE(board_caught_up()) << log();
    EXPECT_TRUE(uv_switches().empty());
    EXPECT_TRUE(presets().empty());
    EXPECT_EQ(last_fans(), std::make_pair(-1, -1));
    EXPECT_EQ(patterns(), "");
    EXPECT_EQ(count("worker start"), 0);
    EXPECT_EQ(hw_owner_holder(), HW_PRINT);
    hw_owner_release(HW_PRINT);
}

}  // namespace
