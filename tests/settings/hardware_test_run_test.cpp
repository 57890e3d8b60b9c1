// The hardware-testing screen through the board and FPGA simulators, on the program's stepped
// clock: the fan frames from the switch, the limit indicator following the board's switch, the
// jog of an unhomed and a homed plate up to the travel's ends, the LCD test row's FPGA reset.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "base/clock.h"
#include "calibration/ui_z_axis.h"  // ZAXIS_SLIDER_TOP
#include "core/config.h"
#include "core/ui_thread.h"
#include "machine/board/board_commands.h"
#include "machine/board/board_replies.h"
#include "machine/fpga/fpga_link.h"
#include "settings/hardware_test.h"
#include "support/engine_in_process.h"

namespace {

constexpr float kTop = float(ZAXIS_SLIDER_TOP) / 10.0f;

class HardwareTestRun : public InProcessPrint {
  protected:
    void SetUp() override {
        InProcessPrint::SetUp();
        start_sims();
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
    template <class Fn>
    static void ui(Fn fn) {
        pthread_mutex_lock(&mutex);
        fn();
        pthread_mutex_unlock(&mutex);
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

}  // namespace
