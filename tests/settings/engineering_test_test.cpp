// The engineering test screen through the board and FPGA simulators on the program's stepped
// clock: a whole run's dots, an item without an answer, leaving with and without a run (the UI
// loop keeps running while both threads end, then the home page), the limit dots of the
// monitor following the board within about a second, the printer held by a run until its worker
// has put everything back (status light included) whichever way it ends, a start refused
// while something else holds the printer, and the page clear of the status bar.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/clock.h"
#include "base/utils.h"  // G_ThreadExitFlag
#include "calibration/chamber_light.h"
#include "core/config.h"
#include "core/ui_thread.h"
#include "machine/board/board_commands.h"
#include "settings/engineering_test.h"
#include "support/case_name.h"
#include "support/engine_in_process.h"
#include "support/hardware_put_back.h"
#include "support/test_screens.h"
#include "ui/hardware_busy.h"
#include "ui/msgbox.h"
#include "ui/screen_registry.h"

namespace {

// OTHER also stands for an object that is null or deleted, so a comparison with GREEN or RED fails
// on a page that is gone instead of reading freed memory.
enum Dot { GREEN, RED, OTHER };

// SetUp opens the test screen and waits for its threads; a test then clicks, pumps program time
// and reads the dots, the log and the frames the simulators received; TearDown ends the threads
// before the base class takes the rest down.
class EngineeringTest : public InProcessPrint {
  protected:
    void SetUp() override {
        InProcessPrint::SetUp();
        start_sims();
        start_engine();
        // Drops the frames of the engine's start, so a later "nothing was sent" or "last command"
        // check sees what came after this point.
        boards_->clear_received();
        ui([] {
            register_test_screens();
            ui_screen_register(SCREEN_TEST, setup_scr_screen_test, &g_ui_test.screen);
            ui_LoadScreen(SCREEN_TEST, false, LV_SCR_LOAD_ANIM_NONE, 0, 0);
        });
        // Leaving or setting a stop flag before the threads are up would race their start, so no
        // test body begins until they report running.
        ASSERT_TRUE(pump_until([] { return engineering_test_threads_running(); }, 60000, 10));
    }
    void TearDown() override {
        // A test may end with the page still open or a run under way, so both stop flags are
        // raised here whatever the test did.
        stop_self_test_pthread = 1;
        stop_status_thread_flag = 1;
        // EXPECT rather than ASSERT: a failed ASSERT would return at once and skip the base
        // class's TearDown.
        EXPECT_TRUE(pump_until([] { return !engineering_test_threads_running(); }, 120000, 10))
            << log();
        InProcessPrint::TearDown();
    }

    // Takes a pointer to member, so the object is looked up in g_ui_test when the lambda runs and
    // belongs to the screen loaded at that moment.
    static void click(lv_obj_t *ui_test_t::*member) {
        ui([member] { lv_event_send(g_ui_test.*member, LV_EVENT_CLICKED, nullptr); });
    }
    // Searches the whole log of the test, so a line already written matches at once; waiting for a
    // second "worker end" in one test would not wait.
    bool wait_log(const std::string &text, int ms) {
        return pump_until([&] { return log().find(text) != std::string::npos; }, ms, 10);
    }
    static Dot dot(lv_obj_t *ui_test_t::*member) {
        Dot d = OTHER;
        ui([&] {
            lv_obj_t *o = g_ui_test.*member;
            if (!o || !lv_obj_is_valid(o)) return;
            // The mask drops the alpha byte. The expected colours below pass through the same
            // lv_color_to32, so a display depth that rounds colours rounds both sides alike.
            uint32_t c = lv_color_to32(lv_obj_get_style_bg_color(o, LV_PART_MAIN)) & 0xFFFFFF;
            d = c == (lv_color_to32(lv_color_hex(0x29BF25)) & 0xFFFFFF)   ? GREEN
                : c == (lv_color_to32(lv_color_hex(0xFF0000)) & 0xFFFFFF) ? RED
                                                                          : OTHER;
        });
        return d;
    }
    // Keeps the order of the arguments. The dots are read in separate UI calls, so they are no
    // single snapshot while a run is still colouring them.
    static std::vector<Dot> dots(std::initializer_list<lv_obj_t * ui_test_t::*> members) {
        std::vector<Dot> out;
        for (auto m : members) out.push_back(dot(m));
        return out;
    }
    // Reads the button without a validity check, so the test screen must still be loaded.
    static bool start_clickable() {
        bool on = false;
        ui([&] { on = lv_obj_has_flag(g_ui_test.screen_test_btn_1, LV_OBJ_FLAG_CLICKABLE); });
        return on;
    }
    // Leaves the screen; true when the home page shows within `ms` of program time while the
    // UI loop keeps running.
    bool leave(int ms) {
        click(&ui_test_t::screen_test_btn_2);
        uint64_t until = mono_ms() + uint64_t(ms);
        // The predicate also ends the pump once the deadline has passed, hence the second look at
        // the screen id: with ms = 5000 and no home page, pump_until returns true just after 5000
        // ms and the id check turns that into false.
        return pump_until(
                   [&] {
                       return ui_get_current_screen_id() == SCREEN_MAINPAGE || mono_ms() > until;
                   },
                   60000, 10) &&
               ui_get_current_screen_id() == SCREEN_MAINPAGE;
    }
    // Later frames overwrite earlier ones, so the result is the last payload sent for the mode:
    // {0} means switched off last, empty means never sent. Mode 6 is looked for on channel 1, the
    // others on channel 0.
    std::vector<uint8_t> last_self_test(int mode) {
        std::vector<uint8_t> p;
        for (const SimFrame &f : boards_->received())
            if (f.channel() == (mode == 6 ? 1 : 0) && f.group() == 0x63 && f.sub() == mode &&
                f.kind() == 0)
                p.assign(f.payload(), f.payload() + f.len());
        return p;
    }
};

using U = ui_test_t;

// The status bar's 66 px band stays clear (its printer name met the Stop button), with the
// page's margin below it, and everything stays on the screen.
TEST_F(EngineeringTest, ThePageKeepsItsMarginBelowTheStatusBar) {
    ui([] {
        lv_obj_t *scr = g_ui_test.screen;
        // LVGL computes positions lazily; without this the coordinates could be those from before
        // the layout.
        lv_obj_update_layout(scr);
        for (uint32_t i = 0; i < lv_obj_get_child_cnt(scr); i++) {
            lv_area_t a;
            lv_obj_get_coords(lv_obj_get_child(scr, int32_t(i)), &a);
            // The top edge may be at 90 or lower. y2 is the last row inside the object, so 719 is
            // the largest value allowed.
            EXPECT_GE(a.y1, 66 + 24) << "child " << i;
            EXPECT_LT(a.y2, 720) << "child " << i;
        }
    });
}

TEST_F(EngineeringTest, AWholeRunColoursEveryRowFromItsAnswer) {
    // The answers mix ones and zeros so that a dot tied to the wrong byte shows: {1, 0, 1} must
    // give GREEN, RED, GREEN. They are set before the click, since the run asks for them right
    // after it.
    boards_->set_self_test_answer(0, {1, 0, 1});
    boards_->set_self_test_answer(2, {1, 1, 0});
    boards_->set_self_test_answer(4, {0});
    boards_->set_self_test_answer(6, {1, 0});
    boards_->set_self_test_answer(8, {1, 1, 1, 0, 1});
    boards_->set_self_test_answer(10, {0, 1, 1});
    boards_->set_self_test_answer(12, {1, 1, 0, 1});
    click(&U::screen_test_btn_1);
    // Read straight after the click, with no pumping between, so the button must be blocked by the
    // click itself.
    EXPECT_FALSE(start_clickable());
    ASSERT_TRUE(wait_log("engineering test worker end", 60000)) << log();
    EXPECT_TRUE(start_clickable());
    EXPECT_EQ(
        dots({&U::screen_test_label_fan1, &U::screen_test_label_fan2, &U::screen_test_label_fan3}),
        (std::vector<Dot>{GREEN, RED, GREEN}));
    EXPECT_EQ(dots({&U::screen_test_label_motor1, &U::screen_test_label_motor2,
                    &U::screen_test_label_motor3}),
              (std::vector<Dot>{GREEN, GREEN, RED}));
    EXPECT_EQ(dots({&U::screen_test_label_led}), (std::vector<Dot>{RED}));
    EXPECT_EQ(dots({&U::screen_test_label_heater1, &U::screen_test_label_heater2}),
              (std::vector<Dot>{GREEN, RED}));
    EXPECT_EQ(dots({&U::screen_test_label_temper1, &U::screen_test_label_temper2,
                    &U::screen_test_label_temper3, &U::screen_test_label_temper4,
                    &U::screen_test_label_temper5}),
              (std::vector<Dot>{GREEN, GREEN, GREEN, RED, GREEN}));
    EXPECT_EQ(dots({&U::screen_test_label_limit1, &U::screen_test_label_limit2,
                    &U::screen_test_label_limit3}),
              (std::vector<Dot>{RED, GREEN, GREEN}));
    EXPECT_EQ(dots({&U::screen_test_label_pressure1, &U::screen_test_label_pressure2,
                    &U::screen_test_label_pressure3, &U::screen_test_label_pressure4}),
              (std::vector<Dot>{GREEN, GREEN, RED, GREEN}));
    // Every mode was switched on, then off again.
    for (int mode = 0; mode <= 12; mode += 2)
        EXPECT_EQ(last_self_test(mode), (std::vector<uint8_t>{0})) << "mode " << mode;
}

TEST_F(EngineeringTest, StartSwitchesTheChamberLightOffThroughItsOneSwitch) {
    boards_->set_self_test_answer(0, {1, 1, 1});
    ui([] { ui_light_set(true); });
    // Makes sure an auto-off timer exists first; otherwise the null check after the click would
    // prove nothing.
    ASSERT_NE(light_on_timer, nullptr);
    click(&U::screen_test_btn_1);
    EXPECT_EQ(light_state, 0);
    EXPECT_EQ(light_on_timer, nullptr) << "an auto-off left to switch off a light that is off";
    EXPECT_EQ(fan_state, 0);
    ASSERT_TRUE(wait_log("engineering test worker end", 60000)) << log();
}

TEST_F(EngineeringTest, AnItemWithoutAnswerTimesOutRedAndTheRunGoesOn) {
    // An empty answer keeps the board silent for mode 2 alone; the other items keep the
    // simulator's own answers.
    boards_->set_self_test_answer(2, {});
    uint64_t start = mono_ms();
    click(&U::screen_test_btn_1);
    ASSERT_TRUE(wait_log("engineering test worker end", 60000)) << log();
    EXPECT_GE(mono_ms() - start, 10000u);
    // Items are counted from 0 in the log, so the motor, mode 2, is item 1.
    EXPECT_NE(log().find("item 1: 逾时 10000ms 无回覆"), std::string::npos);
    EXPECT_EQ(dots({&U::screen_test_label_motor1, &U::screen_test_label_motor2,
                    &U::screen_test_label_motor3}),
              (std::vector<Dot>{RED, RED, RED}));
    // Green needs a real answer, so the run went on to the LED item after the motor's timeout.
    EXPECT_EQ(dots({&U::screen_test_label_led}), (std::vector<Dot>{GREEN}));
}

TEST_F(EngineeringTest, LeavingWithoutARunEndsTheMonitorAndShowsTheHomePage) {
    // The predicate is never true, so this just lets 300 ms of program time pass with the monitor
    // at work.
    pump_until([] { return false; }, 300, 10);
    ASSERT_TRUE(leave(5000)) << log();
    EXPECT_FALSE(engineering_test_threads_running());
    EXPECT_EQ(g_ui_test.screen, nullptr);
    EXPECT_EQ(stop_status_thread_flag.load(), 0);
    // The value left is 2 with or without a run; the next test expects the same.
    EXPECT_EQ(stop_self_test_pthread.load(), 2);
}

TEST_F(EngineeringTest, LeavingDuringAnItemSwitchesItsModeOffAndShowsTheHomePage) {
    boards_->set_self_test_answer(2, {});  // the run waits in the motor item
    click(&U::screen_test_btn_1);
    // Waits for the mode's first frame, so the screen is left with the mode on and the {0} checked
    // below must come from the stop.
    ASSERT_TRUE(pump_until([this] { return !last_self_test(2).empty(); }, 60000, 10));
    // The 5000 ms allowed are half of the item's 10000 ms timeout, so success shows that leaving
    // cuts the wait short.
    ASSERT_TRUE(leave(5000)) << log();
    EXPECT_FALSE(engineering_test_threads_running());
    EXPECT_EQ(last_self_test(2), (std::vector<uint8_t>{0}));
    EXPECT_NE(log().find("engineering test worker end (stopped)"), std::string::npos);
    EXPECT_EQ(stop_self_test_pthread.load(), 2);
}

enum class EngEnd { RunsToItsEnd, Leave, ScreenDeleted, ProgramExit, OverPressure };

struct EngEndCase {
    const char *name;
    EngEnd end;
};

class EngineeringTestHold : public EngineeringTest,
                            public ::testing::WithParamInterface<EngEndCase> {};

TEST_P(EngineeringTestHold, ARunHoldsThePrinterUntilItsWorkerHasPutEverythingBack) {
    const EngEndCase &c = GetParam();
    // The user's heater switch and fans on, the status light configured white.
    pthread_mutex_lock(&Configuration_mutex);
    // Written under the mutex because the program's other threads read Config too.
    Config.Heater = 1;
    Config.vat_heat = 1;
    Config.Status_Light = 1;
    pthread_mutex_unlock(&Configuration_mutex);
    ui([] {
        set_heat_sw(1, 1);
        fan_state = 1;
        fan_en(1, light_state, 1);
    });
    // With a silent motor the run stays in that item, so the endings below strike in mid-run; the
    // natural end keeps the motor's answer.
    if (c.end != EngEnd::RunsToItsEnd) boards_->set_self_test_answer(2, {});  // motor waits
    click(&U::screen_test_btn_1);
    // The hold must be taken by the click, before the worker has done anything.
    ASSERT_EQ(hw_owner_holder(), HW_SELF_TEST);
    if (c.end != EngEnd::RunsToItsEnd) {
        ASSERT_TRUE(pump_until([this] { return !last_self_test(2).empty(); }, 60000, 10));
        switch (c.end) {
            case EngEnd::Leave:
                click(&U::screen_test_btn_2);
                break;
            case EngEnd::ScreenDeleted:
                ui([] { ui_LoadScreen(SCREEN_MAINPAGE, true, LV_SCR_LOAD_ANIM_NONE, 0, 0); });
                break;
            case EngEnd::OverPressure:
                ASSERT_TRUE(boards_->control("board-error=over-pressure"));
                break;
            // ProgramExit is the one end left for this branch.
            default:
                G_ThreadExitFlag = 1;
                break;
        }
    }
    ASSERT_TRUE(wait_log("engineering test worker end", 120000)) << log();
    if (c.end == EngEnd::OverPressure) {
        // The screen stays, ready for another run.
        bool again = false;
        // Polled, because the button may come back a little after the worker's last log line.
        ASSERT_TRUE(pump_until(
            [&] {
                ui([&] {
                    again = lv_obj_has_flag(g_ui_test.screen_test_btn_1, LV_OBJ_FLAG_CLICKABLE);
                });
                return again;
            },
            60000, 10))
            << log();
    }
    // Order matters: the hold goes first, then the simulators catch up, and only then are their
    // records compared; frames still on the way would make the last command look stale.
    ASSERT_TRUE(pump_until([] { return hw_owner_holder() == HW_NONE; }, 60000, 10)) << log();
    ASSERT_TRUE(board_caught_up()) << log();
    expect_hardware_put_back(*boards_, *fpga_, {1, true}, c.name);
    // The payload 1 is the Status_Light value configured at the top of the test.
    EXPECT_EQ(last_board_command(*boards_, 0, 0x73, 0x00), (std::vector<uint8_t>{1}))
        << "the status light left off";
}

INSTANTIATE_TEST_SUITE_P(Ends, EngineeringTestHold,
                         ::testing::Values(EngEndCase{"RunsToItsEnd", EngEnd::RunsToItsEnd},
                                           EngEndCase{"Leave", EngEnd::Leave},
                                           EngEndCase{"ScreenDeleted", EngEnd::ScreenDeleted},
                                           EngEndCase{"ProgramExit", EngEnd::ProgramExit},
                                           EngEndCase{"OverPressure", EngEnd::OverPressure}),
                         CaseName());

TEST_F(EngineeringTest, AStartIsRefusedWithTheBusyBoxWhileSomethingElseHoldsThePrinter) {
    ASSERT_TRUE(hw_owner_take(HW_PRINT, 0));
    click(&U::screen_test_btn_1);
    int box = -1;
    // Looks for the exact text made for HW_PRINT, so a box naming another holder would not be
    // found.
    ui([&] { box = message_box_find_by_info(hw_busy_text(HW_PRINT).c_str()); });
    EXPECT_GE(box, 0);
    EXPECT_TRUE(start_clickable());
    // Gives a worker started by mistake time to send something before the checks for silence.
    pump_until([] { return false; }, 300, 10);
    ASSERT_TRUE(board_caught_up()) << log();
    EXPECT_TRUE(last_self_test(0).empty());
    EXPECT_TRUE(last_board_command(*boards_, 1, 0x60, 0x05).empty()) << "the heaters touched";
    EXPECT_TRUE(last_board_command(*boards_, 0, 0x73, 0x00).empty()) << "the status light touched";
    // The refused start must neither take the hold over nor release it.
    EXPECT_EQ(hw_owner_holder(), HW_PRINT);
    hw_owner_release(HW_PRINT);
}

// The dots are compared in the order z0, z1, x0. The second round flips z1 and x0 and leaves z0,
// so both directions of change are seen: GREEN, RED, GREEN becomes GREEN, GREEN, RED.
TEST_F(EngineeringTest, LimitDotsFollowTheBoardWithinAboutASecond) {
    boards_->limit_z0 = 1;
    boards_->limit_z1 = 0;
    boards_->limit_x0 = 1;
    uint64_t set_at = mono_ms();
    auto shown = [] {
        return dots({&U::screen_test_label_12, &U::screen_test_label_13,
                     &U::screen_test_label_14}) == std::vector<Dot>{GREEN, RED, GREEN};
    };
    // Steps of 1 ms keep the measured delay close to the real one; the 60000 is just the limit for
    // a hang, and the 2200 ms below is the requirement.
    ASSERT_TRUE(pump_until(shown, 60000, 1));
    EXPECT_LE(mono_ms() - set_at, 2200u);
    boards_->limit_z1 = 1;
    boards_->limit_x0 = 0;
    // Restarted after the switches change, so the second delay is measured on its own.
    set_at = mono_ms();
    ASSERT_TRUE(pump_until(
        [] {
            return dots({&U::screen_test_label_12, &U::screen_test_label_13,
                         &U::screen_test_label_14}) == std::vector<Dot>{GREEN, GREEN, RED};
        },
        60000, 1));
    EXPECT_LE(mono_ms() - set_at, 2200u);
}

}  // namespace
