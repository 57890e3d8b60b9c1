// Vat cleaning runs through the board and FPGA simulators, on the program's stepped clock: the
// countdown of a whole run, Stop while preparing and while exposing with the timeline the
// simulators recorded (no UV switched on and no white image after Stop, black at the end,
// fans off, Start back within a tick), an FPGA that cannot show the white image, the printer
// held from Start to the worker's end and put back on every way out (the program's exit and the
// board's errors among them), and a Start refused while another holds the printer.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/utils.h"  // G_ThreadExitFlag
#include "calibration/vat_cleaning.h"
#include "core/config.h"
#include "core/ui_thread.h"
#include "support/case_name.h"
#include "support/engine_in_process.h"
#include "support/hardware_put_back.h"
#include "support/test_screens.h"
#include "ui/hardware_busy.h"
#include "ui/msgbox.h"

namespace {

uint64_t steady_us() {
    return uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

// Only bounds a run that went wrong: every wait ends on its condition.
constexpr int kLimitMs = 240000;

class VatCleaningRun : public InProcessPrint {
  protected:
    void SetUp() override {
        InProcessPrint::SetUp();
        start_sims();
        start_engine();
        fpga_->clear_patterns();
        boards_->clear_received();
        timer_stop = 0;
        pthread_mutex_lock(&mutex);
        ui_screen_register(SCREEN_VAT_CLEANING, setup_scr_screen_Vat_Cleaning,
                           &g_ui_vat_cleaning.screen);
        ui_screen_register(SCREEN_MAINPAGE, build_test_screen<SCREEN_MAINPAGE>,
                           &test_screen[SCREEN_MAINPAGE]);
        ui_LoadScreen(SCREEN_VAT_CLEANING, false, LV_SCR_LOAD_ANIM_NONE, 0, 0);
        pthread_mutex_unlock(&mutex);
    }
    void TearDown() override {
        // No worker may outlive the simulators it talks to.
        EXPECT_TRUE(
            pump_until([] { return worker_threads_running("vat cleaning") == 0; }, kLimitMs, 10))
            << log();
        InProcessPrint::TearDown();
    }

    static void click(lv_obj_t *o) {
        ui([o] { lv_event_send(o, LV_EVENT_CLICKED, nullptr); });
    }
    void start(int seconds) {
        ui([seconds] {
            lv_obj_t *s = g_ui_vat_cleaning.screen_Vat_Cleaning_slider_1;
            lv_slider_set_value(s, seconds, LV_ANIM_OFF);
            lv_event_send(s, LV_EVENT_VALUE_CHANGED, nullptr);
        });
        click(g_ui_vat_cleaning.vat_cleaning_btn_start);
    }
    static bool overlay_shown() {
        bool shown = false;
        ui([&] {
            lv_obj_t *o = g_ui_vat_cleaning.vat_cleaning_ing_main;
            shown = o && lv_obj_is_valid(o) && !lv_obj_has_flag(o, LV_OBJ_FLAG_HIDDEN);
        });
        return shown;
    }
    static std::string time_label() {
        std::string text;
        ui([&] { text = lv_label_get_text(g_ui_vat_cleaning.vat_cleaning_ing_label_time); });
        return text;
    }
    static bool start_clickable() {
        bool on = false;
        ui([&] {
            on = lv_obj_has_flag(g_ui_vat_cleaning.vat_cleaning_btn_start, LV_OBJ_FLAG_CLICKABLE);
        });
        return on;
    }
    // Pumps, 10 ms of program time a pass, until the overlay shows `text`.
    bool wait_label(const std::string &text) {
        return pump_until([&] { return overlay_shown() && time_label() == text; }, kLimitMs, 10);
    }
    // Stop as the user presses it; the steady time after it returned.
    // The worker sees a Stop at its next tick: the time is stepped to that tick, then the
    // program runs without the test moving its time, so a loaded machine's late wake-up is not
    // counted as program time, while a second tick (another 100 ms) would be.
    void expect_stop_seen_at_the_next_tick(uint64_t program_at_stop) {
        ASSERT_TRUE(
            pump_until([&] { return start_clickable() || program_ms() >= program_at_stop + 100; },
                       kLimitMs, 1));
        ASSERT_TRUE(pump_until([] { return start_clickable(); }, kLimitMs, 0));
        EXPECT_LT(program_ms() - program_at_stop, 200u);
    }
    uint64_t stop() {
        click(g_ui_vat_cleaning.vat_cleaning_ing_btn_stop);
        return steady_us();
    }

    // The UV switch commands the board got, in order (1 on, 0 off).
    std::vector<int> uv_switches() {
        std::vector<int> out;
        for (const SimFrame &f : boards_->received())
            if (f.channel() == 0 && f.group() == 0x71 && f.sub() == 0x02)
                out.push_back(f.payload()[0]);
        return out;
    }
    std::vector<int> presets() {
        std::vector<int> out;
        for (const SimFrame &f : boards_->received())
            if (f.channel() == 0 && f.group() == 0x73 && f.sub() == 0x03)
                out.push_back(f.payload()[0]);
        return out;
    }
    // The fans of the last fan and light command (fan 1, fan 2), {-1, -1} when none.
    std::pair<int, int> last_fans() {
        std::pair<int, int> fans{-1, -1};
        for (const SimFrame &f : boards_->received())
            if (f.channel() == 0 && f.group() == 0x60 && f.sub() == 0x03)
                fans = {f.payload()[0], f.payload()[2]};
        return fans;
    }
    std::string pattern_kinds() {
        std::string kinds;
        for (const FpgaPattern &p : fpga_->patterns())
            kinds += (kinds.empty() ? "" : " ") + std::string(FpgaSim::pattern_name(p.kind));
        return kinds;
    }
    // Waits until the FPGA has shown `n` frames since the test began.
    bool wait_patterns(size_t n) {
        return pump_until([&] { return fpga_->patterns().size() >= n; }, kLimitMs, 10);
    }
    static uint64_t program_ms() { return mono_ms(); }

    // Checks made after a Stop returned at `stopped_us`: the UV never went on after Stop's off,
    // the LCD black after Stop and after any white image, the fans off.
    void expect_stopped_safely(uint64_t stopped_us) {
        ASSERT_TRUE(wait_log("worker end", kLimitMs)) << log();
        ASSERT_TRUE(pump_until(
            [&] {
                auto p = fpga_->patterns();
                return !p.empty() && p.back().kind == FpgaPattern::BLACK &&
                       p.back().us > stopped_us;
            },
            kLimitMs, 10))
            << pattern_kinds();
        ASSERT_TRUE(board_caught_up()) << log();  // frames on their way to the board
        std::vector<int> uv = uv_switches();
        bool off_seen = false;
        for (int v : uv) {
            if (v == 0) off_seen = true;
            EXPECT_FALSE(off_seen && v == 1) << "UV switched on after Stop";
        }
        EXPECT_TRUE(off_seen);
        // A white image already on its way may still arrive (without UV): black follows it.
        for (const FpgaPattern &p : fpga_->patterns()) {
            if (p.kind == FpgaPattern::WHITE) {
                EXPECT_LT(p.us, fpga_->patterns().back().us) << "white left on the LCD";
            }
        }
        EXPECT_EQ(fpga_->patterns().back().kind, FpgaPattern::BLACK);
        EXPECT_EQ(last_fans(), std::make_pair(0, 0));
        EXPECT_FALSE(overlay_shown());
        EXPECT_TRUE(start_clickable());
        EXPECT_EQ(timer_stop.load(), 0);
    }
};

}  // namespace

TEST_F(VatCleaningRun, ADefaultRunCountsFiveToOneThenTwentyToZeroAndLeavesTheLcdBlack) {
    std::vector<std::string> texts, labels;
    ui([] { ASSERT_EQ(lv_slider_get_value(g_ui_vat_cleaning.screen_Vat_Cleaning_slider_1), 20); });
    click(g_ui_vat_cleaning.vat_cleaning_btn_start);
    EXPECT_FALSE(start_clickable());
    ASSERT_TRUE(pump_until(
        [&] {
            std::string t = vat_cleaning_time_text();
            if (!t.empty() && (texts.empty() || texts.back() != t)) texts.push_back(t);
            if (overlay_shown()) {
                std::string l = time_label();
                if (labels.empty() || labels.back() != l) labels.push_back(l);
            }
            // The log is read only once the last second shows, so a pass stays short.
            return t == "00" && log().find("worker end") != std::string::npos;
        },
        kLimitMs, 10))
        << log();
    ASSERT_TRUE(board_caught_up()) << log();

    std::vector<std::string> expected = {"5", "4", "3", "2", "1", "20"};
    for (int s = 19; s >= 0; --s) {
        char two[4];
        snprintf(two, sizeof two, "%02d", s);
        expected.push_back(two);
    }
    EXPECT_EQ(texts, expected);
    // The overlay shows the same, except that it closes with the last tick.
    std::vector<std::string> shown(expected.begin(), expected.end() - 1);
    if (labels.size() == expected.size()) shown = expected;
    EXPECT_EQ(labels, shown);
    EXPECT_FALSE(overlay_shown());
    EXPECT_TRUE(start_clickable());
    EXPECT_EQ(time_label(), "5");

    EXPECT_EQ(uv_switches(), (std::vector<int>{1, 0}));
    EXPECT_EQ(boards_->count(0, 0x71, 0x00), 1);  // the exposure time
    // The status light: busy while exposing, then the configured scheme back.
    EXPECT_EQ(presets(), (std::vector<int>{5, 224}));
    EXPECT_EQ(last_fans(), std::make_pair(0, 0));
    EXPECT_EQ(pattern_kinds(), "white black");
    EXPECT_TRUE(engine_->log_has("[ tankclean ] exposure done; worker end")) << log();
}

// The screenshot walks' setting: each tick of the countdowns lasts
// PRINTER_TEST_COUNTDOWN_TICK_MS, so the five seconds of the preparation stand long enough to be
// pictured on a busy machine.
TEST_F(VatCleaningRun, ATestSettingLengthensTheCountdownsTicks) {
    setenv("PRINTER_TEST_COUNTDOWN_TICK_MS", "300", 1);
    uint64_t started = program_ms();
    start(1);
    bool exposing = wait_log("SetExposureSwitch: 1", kLimitMs, 10);
    uint64_t exposed_at = program_ms();
    unsetenv("PRINTER_TEST_COUNTDOWN_TICK_MS");
    ASSERT_TRUE(exposing) << log();
    EXPECT_GE(exposed_at - started, 50u * 300u) << "fifty ticks of preparation";
    EXPECT_TRUE(engine_->log_has("[ tankclean ] preparing, 5 s")) << log();
    EXPECT_TRUE(engine_->log_has("[ tankclean ] preparing, 1 s")) << log();
    ASSERT_TRUE(wait_log("worker end", kLimitMs, 10)) << log();
    EXPECT_GE(program_ms() - exposed_at, 10u * 300u) << "ten ticks of exposure";
}

TEST_F(VatCleaningRun, StopWhilePreparingNeverSwitchesTheUvOnAndBlanksTheLcd) {
    start(10);
    ASSERT_TRUE(wait_label("3")) << log();
    uint64_t program_at_stop = program_ms();
    uint64_t stopped = stop();
    EXPECT_FALSE(overlay_shown());
    ASSERT_NO_FATAL_FAILURE(expect_stop_seen_at_the_next_tick(program_at_stop));
    expect_stopped_safely(stopped);
    EXPECT_EQ(uv_switches(), (std::vector<int>{0, 0}));  // Stop's, then the put-back's
    EXPECT_EQ(pattern_kinds(), "black");
    EXPECT_TRUE(engine_->log_has("stopped while preparing; worker end")) << log();
}

TEST_F(VatCleaningRun, StopWhileExposingSwitchesTheUvOffAndBlanksTheLcdAtOnce) {
    start(10);
    ASSERT_TRUE(wait_label("08")) << log();
    uint64_t program_at_stop = program_ms();
    uint64_t stopped = stop();
    ASSERT_NO_FATAL_FAILURE(expect_stop_seen_at_the_next_tick(program_at_stop));
    expect_stopped_safely(stopped);
    std::vector<int> uv = uv_switches();
    ASSERT_GE(uv.size(), 2u);
    EXPECT_EQ(uv.front(), 1);
    EXPECT_EQ(pattern_kinds(), "white black");
    EXPECT_TRUE(engine_->log_has("stopped while exposing; worker end")) << log();
}

TEST_F(VatCleaningRun, AnFpgaThatCannotShowWhiteEndsAfterThePreparationWithoutUv) {
    fpga_->set_version(0, 0);  // no valid version: the exposure gate stays shut
    start(10);
    ASSERT_TRUE(wait_label("1")) << log();
    ASSERT_TRUE(wait_log("worker end", kLimitMs)) << log();
    ASSERT_TRUE(board_caught_up()) << log();
    EXPECT_TRUE(engine_->log_has("[ tankclean ] FPGA unavailable; skip full-screen exposure"))
        << log();
    EXPECT_EQ(uv_switches(), (std::vector<int>{0}));  // the put-back's: never on
    EXPECT_EQ(pattern_kinds(), "");
    EXPECT_EQ(last_fans(), std::make_pair(0, 0));
    EXPECT_FALSE(overlay_shown());
    EXPECT_TRUE(start_clickable());
}

// Stop pressed while the white image waits at the FPGA's readiness gate returns at once (the
// UI thread never waits for the FPGA), and no UV follows the image: the worker finds Stop's
// request before the UV step and blanks the LCD after the white image.
TEST_F(VatCleaningRun, StopWhileTheWhiteImageIsOnItsWayReturnsAtOnceAndLetsNoUvFollow) {
    const std::string gate = "[ FPGA PINS ] before-exposure";
    auto gates = [&] {
        std::string text = log();
        int n = 0;
        for (size_t at = text.find(gate); at != std::string::npos; at = text.find(gate, at + 1))
            ++n;
        return n;
    };
    const int before = gates();
    FpgaFaults slow;
    slow.teok_toggling = true;  // the gate gives TE_OK seconds before it lets the image pass
    fpga_->set_faults(slow);
    start(10);
    ASSERT_TRUE(wait_label("10")) << log();
    ASSERT_TRUE(pump_until([&] { return gates() > before; }, kLimitMs, 1)) << log();
    uint64_t stopped = stop();
    auto whites = [&] {
        int n = 0;
        for (const FpgaPattern &p : fpga_->patterns()) n += p.kind == FpgaPattern::WHITE;
        return n;
    };
    EXPECT_EQ(whites(), 0) << "Stop waited for the image at the FPGA's gate";
    EXPECT_FALSE(overlay_shown());
    fpga_->set_faults(FpgaFaults{});
    expect_stopped_safely(stopped);
    EXPECT_EQ(uv_switches(), (std::vector<int>{0, 0}));
    EXPECT_TRUE(engine_->log_has("stopped while exposing; worker end")) << log();
}

// ---- the printer held from Start to the worker's end ------------------------------------------

namespace {
enum class Leave { ItsEnd, Stop, ScreenDeleted, FpgaFails, ProgramExit, MotorFault, OverPressure };
struct EndRoad {
    const char *name;
    Leave leave;
    const char *at;  // the countdown shown when the road leaves the run ("" none)
    const char *log_end;
};
class VatCleaningEnds : public VatCleaningRun, public ::testing::WithParamInterface<EndRoad> {
  protected:
    void TearDown() override {
        G_ThreadExitFlag = 0;  // the engine's own end asks again
        VatCleaningRun::TearDown();
    }
};
}  // namespace

TEST_P(VatCleaningEnds, EveryWayOutPutsTheHardwareBackAndFreesThePrinter) {
    const EndRoad &r = GetParam();
    const HardwareBefore before{fan_state, Config.Heater};
    if (r.leave == Leave::FpgaFails) fpga_->set_version(0, 0);
    start(10);
    EXPECT_TRUE(hw_owner_holds(HW_VAT_CLEANING));
    if (*r.at) {
        ASSERT_TRUE(wait_label(r.at)) << log();
    }
    switch (r.leave) {
        case Leave::Stop:
            stop();
            break;
        case Leave::ScreenDeleted:
            ui([] { ui_LoadScreen(SCREEN_MAINPAGE, true, LV_SCR_LOAD_ANIM_NONE, 0, 0); });
            ASSERT_EQ(g_ui_vat_cleaning.screen, nullptr);
            break;
        case Leave::ProgramExit:
            G_ThreadExitFlag = 1;
            break;
        case Leave::MotorFault:
            ASSERT_TRUE(boards_->control("board-error=motor"));
            break;
        case Leave::OverPressure:
            ASSERT_TRUE(boards_->control("board-error=over-pressure"));
            break;
        default:
            break;
    }
    ASSERT_TRUE(wait_log(r.log_end, kLimitMs, 10)) << log();
    if (r.leave == Leave::MotorFault || r.leave == Leave::OverPressure) {
        // The screen shows the run stopped, ready for another.
        EXPECT_TRUE(engine_->log_has("[ owner ] vat cleaning ended by the board's")) << log();
        ASSERT_TRUE(pump_until([&] { return start_clickable(); }, kLimitMs, 10));
        EXPECT_FALSE(overlay_shown());
    }
    ASSERT_TRUE(pump_until(
        [] { return hw_owner_holder() == HW_NONE && worker_threads_running("vat cleaning") == 0; },
        kLimitMs, 10))
        << log();
    ASSERT_TRUE(board_caught_up()) << log();
    expect_hardware_put_back(*boards_, *fpga_, before, r.name);
    EXPECT_EQ(timer_stop.load(), 0);
    // No line says an image was dropped that was then shown after all.
    EXPECT_EQ(log().find(" dropped"), std::string::npos) << log();
}

INSTANTIATE_TEST_SUITE_P(
    Table, VatCleaningEnds,
    ::testing::Values(
        EndRoad{"ItsEnd", Leave::ItsEnd, "", "exposure done; worker end"},
        EndRoad{"StopWhilePreparing", Leave::Stop, "3", "stopped while preparing; worker end"},
        EndRoad{"StopWhileExposing", Leave::Stop, "08", "stopped while exposing; worker end"},
        EndRoad{"ScreenDeletedWhilePreparing", Leave::ScreenDeleted, "3",
                "stopped while preparing; worker end"},
        EndRoad{"ScreenDeletedWhileExposing", Leave::ScreenDeleted, "08",
                "stopped while exposing; worker end"},
        EndRoad{"FpgaCannotShowWhite", Leave::FpgaFails, "1", "[ tankclean ] worker end"},
        EndRoad{"ProgramExitWhileExposing", Leave::ProgramExit, "08",
                "stopped while exposing; worker end"},
        EndRoad{"MotorFaultWhilePreparing", Leave::MotorFault, "3",
                "stopped while preparing; worker end"},
        EndRoad{"MotorFaultWhileExposing", Leave::MotorFault, "08",
                "stopped while exposing; worker end"},
        EndRoad{"OverPressureWhileExposing", Leave::OverPressure, "08",
                "stopped while exposing; worker end"}),
    CaseName());

// Until the worker has ended the printer stays held: a print start in between is refused.
TEST_F(VatCleaningRun, ThePrinterStaysHeldUntilTheWorkerHasEnded) {
    start(10);
    ASSERT_TRUE(wait_label("08")) << log();
    stop();
    EXPECT_FALSE(hw_owner_take(HW_PRINT, 0)) << "taken while the worker still runs";
    ASSERT_TRUE(wait_log("stopped while exposing; worker end", kLimitMs, 10)) << log();
    ASSERT_TRUE(pump_until([] { return hw_owner_holder() == HW_NONE; }, kLimitMs, 10));
    EXPECT_TRUE(hw_owner_take(HW_PRINT, 0));
    hw_owner_release(HW_PRINT);
}

TEST_F(VatCleaningRun, AStartWhileAnotherHoldsThePrinterIsRefusedWithNothingSent) {
    ASSERT_TRUE(hw_owner_take(HW_PRINT, 0));
    boards_->clear_received();
    fpga_->clear_patterns();
    start(10);
    bool busy_box = false;
    ui([&] { busy_box = message_box_find_by_info(hw_busy_text(HW_PRINT).c_str()) >= 0; });
    EXPECT_TRUE(busy_box);
    EXPECT_TRUE(start_clickable());
    EXPECT_FALSE(overlay_shown());
    run_program_ms(1000);
    ASSERT_TRUE(board_caught_up()) << log();
    EXPECT_TRUE(uv_switches().empty());
    EXPECT_EQ(boards_->count(0, 0x60, 0x03), 0);  // no fans
    EXPECT_EQ(boards_->count(0, 0x71, 0x00), 0);  // no exposure time
    EXPECT_EQ(pattern_kinds(), "");
    EXPECT_FALSE(engine_->log_has("[ tankclean ] start")) << log();
    EXPECT_TRUE(hw_owner_holds(HW_PRINT));
    hw_owner_release(HW_PRINT);
    ui([] { message_box_close_by_info(hw_busy_text(HW_PRINT).c_str()); });
}
