// The hardware-testing screen through the board and FPGA simulators, on the program's stepped
// clock: the fan frames from the switch, the limit indicator following the board's switch, the
// jog of an unhomed and a homed plate up to the travel's ends, the printer held by a jog until its
// move ended (let finish, or stopped when the screen goes or the program exits), the LCD test
// row's FPGA reset holding the printer until the reset has ended.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/utils.h"  // G_ThreadExitFlag
#include "base/worker_threads.h"
#include "calibration/ui_z_axis.h"  // ZAXIS_SLIDER_TOP
#include "core/config.h"
#include "core/ui_thread.h"
#include "machine/board/board_commands.h"
#include "machine/board/board_replies.h"
#include "machine/fpga/fpga_link.h"
#include "settings/hardware_test.h"
#include "support/case_name.h"
#include "support/engine_in_process.h"
#include "support/hardware_put_back.h"

namespace {

constexpr float kTop = float(ZAXIS_SLIDER_TOP) / 10.0f;

class HardwareTestRun : public InProcessPrint {
  protected:
    void SetUp() override {
        InProcessPrint::SetUp();
        start_sims(report_ms_);
        start_engine();
        Config.Z_offset = boards_->z_offset();  // the board's zero, as a homing would read it
        fan_state = 0;
        light_state = 0;
        boards_->clear_received();
        ui([] {
            ui_screen_register(SCREEN_HARDWARE_TESTING, setup_scr_screen_Hardware_Testing,
                               &g_ui_hardware_test.screen);
            ui_screen_register(
                SCREEN_LCDTEST, [] { lcd_screen = lv_obj_create(nullptr); }, &lcd_screen);
            ui_LoadScreen(SCREEN_HARDWARE_TESTING, false, LV_SCR_LOAD_ANIM_NONE, 0, 0);
        });
    }
    void TearDown() override {
        // No reset thread may outlive the simulators it talks to.
        EXPECT_TRUE(pump_until([] { return fpga_reset_pending.load() == 0; }, 60000));
        ui([] {
            lv_obj_t *s = g_ui_hardware_test.screen;
            if (s && lv_obj_is_valid(s)) {
                if (lv_scr_act() == s) lv_scr_load(lv_obj_create(nullptr));
                lv_obj_del(s);
            }
            g_ui_hardware_test = ui_hardware_test_t{};
        });
        InProcessPrint::TearDown();
    }
    static void click(lv_obj_t *o) {
        ui([o] { lv_event_send(o, LV_EVENT_CLICKED, nullptr); });
    }
    static bool checked(lv_obj_t *o) {
        bool on = false;
        ui([&] { on = lv_obj_has_state(o, LV_STATE_CHECKED); });
        return on;
    }
    // The fan and light commands the board got: (fan 1, light, fan 2).
    std::vector<std::vector<int>> fan_frames() {
        std::vector<std::vector<int>> out;
        for (const SimFrame &f : boards_->received())
            if (f.channel() == 0 && f.group() == 0x60 && f.sub() == 0x03)
                out.push_back({f.payload()[0], f.payload()[1], f.payload()[2]});
        return out;
    }
    int moves() { return boards_->count(0, 0x70, 0x02); }
    // Waits until the board has answered the position query after the last move.
    bool settled() {
        return pump_until(
            [] { return motor_Location_flag.load() != 2 && MovementFlag.z0.load() != 1; }, 60000,
            10);
    }

    // Homes the plate and waits until the board has answered where it is.
    void home() {
        ui([] { AxisReset(1, 0, 0); });
        ASSERT_TRUE(pump_until([] { return devState.homingCpt[0] != 0; }, 60000, 10)) << log();
        ASSERT_TRUE(settled());
    }

    // The board's delay of move and homing reports.
    int report_ms_ = 40;
    static inline lv_obj_t *lcd_screen;
};

TEST_F(HardwareTestRun, TheFanSwitchSwitchesTheFansAndKeepsTheLight) {
    lv_obj_t *sw = g_ui_hardware_test.screen_Hardware_Testing_sw_1;
    ui([sw] {
        lv_obj_add_state(sw, LV_STATE_CHECKED);
        lv_event_send(sw, LV_EVENT_VALUE_CHANGED, nullptr);
    });
    ASSERT_TRUE(pump_until([&] { return fan_frames().size() == 1; }, 60000));
    EXPECT_EQ(fan_frames().back(), (std::vector<int>{1, 0, 1}));
    EXPECT_EQ(fan_state, 1);
    ui([] {
        EXPECT_STREQ(lv_label_get_text(g_ui_hardware_test.screen_Hardware_Testing_label_4), "ON");
    });

    light_state = 1;
    ui([sw] {
        lv_obj_clear_state(sw, LV_STATE_CHECKED);
        lv_event_send(sw, LV_EVENT_VALUE_CHANGED, nullptr);
    });
    ASSERT_TRUE(pump_until([&] { return fan_frames().size() == 2; }, 60000));
    EXPECT_EQ(fan_frames().back(), (std::vector<int>{0, 1, 0}));
    EXPECT_EQ(fan_state, 0);
    ui([] {
        EXPECT_STREQ(lv_label_get_text(g_ui_hardware_test.screen_Hardware_Testing_label_4), "OFF");
    });
}

TEST_F(HardwareTestRun, TheLimitIndicatorFollowsTheBoardsSwitchWithinAboutAPeriod) {
    lv_obj_t *lamp = g_ui_hardware_test.screen_Hardware_Testing_btn_7;
    // Let one poll pass so the switch changes right after a query: the slowest case.
    // One program millisecond a pass: the board's answer, late by tens of real milliseconds,
    // comes as late in program time as it would on the printer.
    const int polls = boards_->count(0, 0x50, 0x00);
    ASSERT_TRUE(pump_until([&] { return boards_->count(0, 0x50, 0x00) > polls; }, 60000));
    EXPECT_FALSE(checked(lamp));
    for (bool pressed : {true, false}) {
        boards_->limit_z0 = pressed;
        const uint64_t from = mono_ms();
        ASSERT_TRUE(pump_until([&] { return checked(lamp) == pressed; }, 120000))
            << "pressed " << pressed;
        EXPECT_LE(mono_ms() - from, 1700u) << "pressed " << pressed;
    }
}

TEST_F(HardwareTestRun, TheJogMovesOnlyAHomedPlateAndStopsAtTheTravelEnds) {
    lv_obj_t *up = g_ui_hardware_test.screen_Hardware_Testing_btn_8;
    lv_obj_t *down = g_ui_hardware_test.screen_Hardware_Testing_btn_9;
    click(up);
    pump_until([] { return false; }, 200, 10);
    ASSERT_TRUE(board_caught_up()) << log();
    EXPECT_EQ(moves(), 0);
    EXPECT_TRUE(log().find("refused: Z not homed") != std::string::npos) << log();

    ui([] { AxisReset(1, 0, 0); });
    ASSERT_TRUE(pump_until([] { return devState.homingCpt[0] != 0; }, 60000, 10));
    ASSERT_TRUE(settled());
    // Heights count from the plate's zero, the board's positions from its home below it.
    const float zero = -Config.Z_offset;
    EXPECT_NEAR(boards_->z_position(), zero, 0.01f);
    click(down);
    click(up);
    ASSERT_TRUE(pump_until([&] { return moves() == 1; }, 60000, 10));
    ASSERT_TRUE(
        pump_until([&] { return std::fabs(motor_Location - (zero + 10.0f)) < 0.01f; }, 60000, 10));
    EXPECT_NEAR(boards_->z_position(), zero + 10.0f, 0.01f);

    const float near_top = zero + kTop - 5.0f;
    ui([&] { motor_Movement_abs_NonBlocking(near_top, 0, 0); });
    ASSERT_TRUE(
        pump_until([&] { return std::fabs(motor_Location - near_top) < 0.01f; }, 60000, 10));
    ASSERT_TRUE(settled());
    click(up);
    pump_until([] { return false; }, 200, 10);
    ASSERT_TRUE(board_caught_up()) << log();
    EXPECT_EQ(moves(), 1);
    click(down);
    ASSERT_TRUE(pump_until([&] { return moves() == 2; }, 60000, 10));
    ASSERT_TRUE(pump_until([&] { return std::fabs(motor_Location - (near_top - 10.0f)) < 0.01f; },
                           60000, 10));
}

TEST_F(HardwareTestRun, TheLcdTestRowResetsTheFpgaThenOpensTheLcdTest) {
    const unsigned resets = fpga_->resets();
    click(g_ui_hardware_test.screen_Hardware_Testing_btn_LCD_Test);
    ASSERT_TRUE(pump_until([&] { return fpga_->resets() > resets; }, 60000, 10));
    EXPECT_EQ(ui_get_current_screen_id(), SCREEN_LCDTEST);
    EXPECT_TRUE(lv_obj_is_valid(g_ui_hardware_test.screen));  // kept for the way back
}

TEST_F(HardwareTestRun, TheLcdTestRowHoldsThePrinterUntilItsFpgaResetHasEnded) {
    fpga_->clear_patterns();
    click(g_ui_hardware_test.screen_Hardware_Testing_btn_LCD_Test);
    ASSERT_EQ(hw_owner_holder(), HW_LCD_TEST);
    ASSERT_TRUE(pump_until([] { return hw_owner_holder() == HW_NONE; }, 60000, 10)) << log();
    EXPECT_EQ(worker_threads_running("fpga reset"), 0) << "let go before the reset ended";
    EXPECT_EQ(fpga_reset_pending.load(), 0);
    ASSERT_TRUE(board_caught_up()) << log();
    expect_hardware_put_back(*boards_, *fpga_, {0, false}, "LCD test row");
}

enum class JogEnd { MoveEnds, ScreenDeleted, ProgramExit };

struct JogEndCase {
    const char *name;
    JogEnd end;
    int report_ms;  // the board's delay of a move's end report
};

const JogEndCase kJogEndCases[] = {
    {"TheMoveEnds", JogEnd::MoveEnds, 40},
    // The board reports no end within the test: only a stop ends the move.
    {"TheScreenIsDeleted", JogEnd::ScreenDeleted, 3600000},
    {"TheProgramExits", JogEnd::ProgramExit, 3600000},
};

class HardwareTestJogHold : public HardwareTestRun,
                            public ::testing::WithParamInterface<JogEndCase> {
  protected:
    HardwareTestJogHold() { report_ms_ = GetParam().report_ms; }
};

TEST_P(HardwareTestJogHold, AJogHoldsThePrinterUntilItsMoveHasEnded) {
    const JogEndCase &c = GetParam();
    if (c.report_ms < 1000) {
        home();
        ASSERT_FALSE(HasFatalFailure());
    } else {
        // Homed as far as the program knows (the board's state reports come too late here).
        devState.homingCpt[0] = 1;
        motor_Location = boards_->z_position();
    }
    boards_->clear_received();
    click(g_ui_hardware_test.screen_Hardware_Testing_btn_8);
    ASSERT_EQ(hw_owner_holder(), HW_Z_AXIS);
    ASSERT_TRUE(pump_until([&] { return moves() == 1; }, 60000, 10)) << log();
    switch (c.end) {
        case JogEnd::MoveEnds:
            break;
        case JogEnd::ScreenDeleted:
            ui([] {
                lv_scr_load(lv_obj_create(nullptr));
                lv_obj_del(g_ui_hardware_test.screen);
            });
            break;
        case JogEnd::ProgramExit:
            G_ThreadExitFlag = 1;
            break;
    }
    ASSERT_TRUE(pump_until([] { return hw_owner_holder() == HW_NONE; }, 60000, 10)) << log();
    ASSERT_TRUE(board_caught_up()) << log();
    // A move let finish is not stopped.
    EXPECT_EQ(boards_->count(0, 0x70, 0x07, 0) > 0, c.end != JogEnd::MoveEnds);
    expect_hardware_put_back(*boards_, *fpga_, {0, false}, c.name);
}

INSTANTIATE_TEST_SUITE_P(Ends, HardwareTestJogHold, ::testing::ValuesIn(kJogEndCases), CaseName());

}  // namespace
