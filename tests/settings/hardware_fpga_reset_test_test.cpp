// The FPGA reset endurance test. Without devices (every reset fails at once, on a clock the test
// sets): the interval limits, the elapsed time, a start refused while something else holds the
// printer. Through the board and FPGA simulators on the program's stepped clock: rounds and
// resets counted, a stop seen within a hold tick, the UV light off and the LCD black at the end in
// the command log, failures by kind (reset line, ready check, picture) with the first one's round
// and step, no UV at all with the switch off, a stop from the screen's deletion that a new Start
// waits for, and the printer held by a run until its worker has put everything back whichever
// way it ends.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "base/utils.h"  // G_ThreadExitFlag
#include "machine/print/print_status.h"
#include "platform/gpio.h"   // GPIO_FPGA_RESET
#include "lib/vxm_writer.h"  // vxm_grid_records
#include "settings/hardware_fpga_reset_test.h"
#include "support/case_name.h"
#include "support/engine_in_process.h"
#include "support/hardware_put_back.h"
#include "support/ui_fixture.h"
#include "ui/hardware_busy.h"
#include "ui/lv_i18n.h"
#include "ui/msgbox.h"

namespace {

ui_hardware_fpga_reset_test_t &ui_rec() {
    return g_ui_hardware_fpga_reset_test;
}

std::string text_of(lv_obj_t *label) {
    return label && lv_obj_is_valid(label) ? lv_label_get_text(label) : "";
}

// The hardware-testing screen as far as the test needs it: a list for the entry row and the
// screen itself under the overlay.
lv_obj_t *host_screen() {
    lv_obj_t *scr = lv_obj_create(nullptr);
    lv_obj_t *list = lv_obj_create(scr);
    lv_obj_set_size(list, 1100, 600);
    lv_obj_set_pos(list, 160, 100);
    lv_obj_set_flex_flow(list, LV_FLEX_FLOW_COLUMN);
    lv_scr_load(scr);
    ui_hardware_fpga_reset_test_setup(list, scr);
    ui_hardware_fpga_reset_test_register();
    ui_hardware_fpga_reset_test_reveal();
    return scr;
}

void click(lv_obj_t *o) {
    lv_event_send(o, LV_EVENT_CLICKED, nullptr);
}

// A clock that stands where the test puts it; its sleeps take a real millisecond and move
// nothing, so the worker's loop runs on while the elapsed time stays exact.
class StandingClock : public Clock {
  public:
    uint64_t monotonic_ns() override { return now_.load(); }
    void sleep_ns(uint64_t) override { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }
    void set_s(uint64_t s) { now_ = s * 1'000'000'000ull; }

  private:
    std::atomic<uint64_t> now_{5'000'000'000'000ull};
};

// ---- without devices ---------------------------------------------------------------------------

class FpgaResetTestScreen : public UiFixture {
  protected:
    void SetUp() override {
        UiFixture::SetUp();
        scr_ = host_screen();
    }
    void TearDown() override {
        // No worker may outlive the test: stop it and wait until Start reads "Start" again.
        ui_hardware_fpga_reset_test_stop();
        EXPECT_TRUE(wait_idle());
        ui_hardware_fpga_reset_test_stop();  // the refresh timer the last opening made
        UiFixture::TearDown();
    }
    void open() { click(ui_rec().btn_entry); }
    // The worker has ended: the refresh shows "Start" (refreshed by a click on the entry).
    bool wait_idle() {
        for (int i = 0; i < 20000; ++i) {
            open();
            if (text_of(ui_rec().btn_start_label) == "Start") return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    lv_obj_t *scr_ = nullptr;
};

struct IntervalCase {
    const char *name;
    int presses;  // + when positive, - when negative
    const char *shown;
};

class FpgaResetTestInterval : public FpgaResetTestScreen,
                              public ::testing::WithParamInterface<IntervalCase> {};

TEST_P(FpgaResetTestInterval, StaysWithinOneToTenSeconds) {
    const IntervalCase &c = GetParam();
    open();
    // Start from the lower end whatever an earlier test left.
    for (int i = 0; i < 12; ++i) click(ui_rec().btn_minus);
    for (int i = 0; i < (c.presses > 0 ? c.presses : -c.presses); ++i)
        click(c.presses > 0 ? ui_rec().btn_plus : ui_rec().btn_minus);
    EXPECT_EQ(text_of(ui_rec().val_interval), c.shown);
}

INSTANTIATE_TEST_SUITE_P(Presses, FpgaResetTestInterval,
                         ::testing::Values(IntervalCase{"MinusAtOneStaysOne", -1, "1 s"},
                                           IntervalCase{"PlusFromOne", 1, "2 s"},
                                           IntervalCase{"NinePlusesReachTen", 9, "10 s"},
                                           IntervalCase{"PlusAtTenStaysTen", 10, "10 s"},
                                           IntervalCase{"FarBeyondTen", 25, "10 s"}),
                         CaseName());

TEST_F(FpgaResetTestScreen, OpensIdleWithNothingCounted) {
    EXPECT_TRUE(lv_obj_has_flag(ui_rec().cont, LV_OBJ_FLAG_HIDDEN));
    open();
    EXPECT_FALSE(lv_obj_has_flag(ui_rec().cont, LV_OBJ_FLAG_HIDDEN));
    EXPECT_EQ(text_of(ui_rec().val_rounds), "0  (resets 0)");
    EXPECT_EQ(text_of(ui_rec().val_phase), "Idle");
    EXPECT_EQ(text_of(ui_rec().val_fails), "0");
    EXPECT_EQ(text_of(ui_rec().val_first), "-");
    EXPECT_EQ(text_of(ui_rec().btn_start_label), "Start");
    click(ui_rec().imgbtn_back);
    EXPECT_TRUE(lv_obj_has_flag(ui_rec().cont, LV_OBJ_FLAG_HIDDEN));
}

TEST_F(FpgaResetTestScreen, ElapsedTimeReadsHoursMinutesSeconds) {
    // Never destroyed: a worker that outlived a failed test may still sleep on it.
    static StandingClock &clock = *new StandingClock;
    ScopedClock scoped(clock);
    clock.set_s(5000);
    open();
    click(ui_rec().btn_start);
    clock.set_s(5000 + 3600 + 2 * 60 + 3);
    run_ms(250);
    EXPECT_EQ(text_of(ui_rec().val_elapsed), "1:02:03");
    click(ui_rec().btn_start);  // stop
    EXPECT_EQ(text_of(ui_rec().btn_start_label), "Stopping...");
    EXPECT_TRUE(lv_obj_has_state(ui_rec().btn_start, LV_STATE_DISABLED));
    ASSERT_TRUE(wait_idle());
    clock.set_s(9000);
    run_ms(250);
    // Stopped: the time of the run, not the time since its start.
    EXPECT_EQ(text_of(ui_rec().val_elapsed), "1:02:03");
}

TEST_F(FpgaResetTestScreen, WithoutTheResetLineEveryStepFailsAsAResetAndTheRunGoesOn) {
    open();
    for (int i = 0; i < 12; ++i) click(ui_rec().btn_minus);
    click(ui_rec().btn_start);
    EXPECT_EQ(text_of(ui_rec().btn_start_label), "Stop");
    EXPECT_TRUE(lv_obj_has_state(ui_rec().sw_uv, LV_STATE_DISABLED));
    // A few failed steps on the system clock's one-second holds would take long: stop after
    // the first and look at what it recorded.
    bool failed = false;
    for (int i = 0; i < 20000 && !failed; ++i) {
        run_ms(10);
        failed = text_of(ui_rec().val_fails) != "0";
        if (!failed) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(failed);
    click(ui_rec().btn_start);
    ASSERT_TRUE(wait_idle());
    EXPECT_EQ(text_of(ui_rec().val_fails), "1  (last: reset, round 1)");
    EXPECT_EQ(text_of(ui_rec().val_kinds), "reset 1   ready check 0   image 0");
    EXPECT_EQ(text_of(ui_rec().val_first), "reset, round 1, Full white");
    EXPECT_EQ(text_of(ui_rec().val_rounds), "0  (resets 1)");
    EXPECT_EQ(text_of(ui_rec().val_phase), "Idle");
    EXPECT_FALSE(lv_obj_has_state(ui_rec().sw_uv, LV_STATE_DISABLED));
}

TEST_F(FpgaResetTestScreen, AStartIsRefusedWithTheBusyBoxWhileSomethingElseHoldsThePrinter) {
    for (hw_holder_t holder : {HW_PRINT, HW_LCD_TEST}) {
        ASSERT_TRUE(hw_owner_take(holder, 0));
        open();
        click(ui_rec().btn_start);
        const std::string text = hw_busy_text(holder);
        EXPECT_GE(message_box_find_by_info(text.c_str()), 0) << hw_holder_name(holder);
        EXPECT_EQ(text_of(ui_rec().btn_start_label), "Start") << hw_holder_name(holder);
        EXPECT_EQ(hw_owner_holder(), holder);
        message_box_close_by_info(text.c_str());
        hw_owner_release(holder);
    }
}

// ---- through the simulators ---------------------------------------------------------------

class FpgaResetTestRun : public InProcessPrint {
  protected:
    void SetUp() override {
        InProcessPrint::SetUp();
        write_grid_image();
        start_sims();
        start_engine();
        ui([this] {
            scr_ = host_screen();
            click(ui_rec().btn_entry);
            // Holds of one second keep the rounds short.
            for (int i = 0; i < 12; ++i) click(ui_rec().btn_minus);
        });
        set_uv(true);  // the switch keeps its state from one opening to the next
        fpga_->clear_patterns();
        boards_->clear_received();
    }
    void TearDown() override {
        ui([] { ui_hardware_fpga_reset_test_stop(); });
        // No worker may outlive the simulators it talks to.
        EXPECT_TRUE(wait_log("[ FPGA RESET TEST ] stop:", 120000)) << log();
        EXPECT_TRUE(pump_until(
            [] {
                press(ui_rec().btn_entry);  // opening refreshes
                return label(ui_rec().btn_start_label) == "Start";
            },
            60000))
            << log();
        ui([] { ui_hardware_fpga_reset_test_stop(); });
        InProcessPrint::TearDown();
    }

    static std::string label(lv_obj_t *const &l) {
        std::string t;
        ui([&] { t = text_of(l); });
        return t;
    }
    static void press(lv_obj_t *const &o) {
        ui([&] { click(o); });
    }
    void set_uv(bool on) {
        ui([on] {
            if (on)
                lv_obj_add_state(ui_rec().sw_uv, LV_STATE_CHECKED);
            else
                lv_obj_clear_state(ui_rec().sw_uv, LV_STATE_CHECKED);
        });
    }
    // Holds of a second at 1 ms a pass cost a loaded machine minutes: 10 ms a pass.
    bool wait_log(const std::string &text, int ms) {
        return InProcessPrint::wait_log(text, ms, 10);
    }
    // Pumps 10 ms of program time a pass.
    bool pump10(const std::function<bool()> &done, int ms = 30000) {
        return pump_until(done, ms, 10);
    }
    int log_count(const std::string &needle) {
        std::string l = log();
        int n = 0;
        for (size_t at = l.find(needle); at != std::string::npos; at = l.find(needle, at + 1)) ++n;
        return n;
    }
    // The UV switch commands the board got, in order (1 on, 0 off).
    std::vector<int> uv_switches() {
        std::vector<int> out;
        for (const SimFrame &f : boards_->received())
            if (f.channel() == 0 && f.group() == 0x71 && f.sub() == 0x02)
                out.push_back(f.payload()[0]);
        return out;
    }
    int fan_commands() { return boards_->count(0, 0x60, 0x03); }
    // Breaks or mends the FPGA's reset line: a folder where its value file was fails the write.
    void reset_line(bool working) {
        std::string value =
            root_ + "/sys/class/gpio/gpio" + std::to_string(reset_gpio()) + "/value";
        std::filesystem::remove_all(value);
        if (working)
            std::ofstream(value) << "1";
        else
            std::filesystem::create_directory(value);
    }
    static int reset_gpio() { return GPIO_FPGA_RESET; }
    std::string grid_path() const { return root_ + "/mnt/firstprint/Grid_image.bin"; }
    // The grid picture the LCD shows: a white line four lines thick every 400 lines, as
    // run-length records (lead: 0xC0 white, 0x00 black; three length bytes).
    void write_grid_image() {
        std::vector<uint8_t> bytes;
        auto run = [&](bool white, uint32_t len) {
            bytes.push_back(uint8_t((white ? 0xC0 : 0x00) | 0x30 | (len & 0x0F)));
            uint32_t rest = len >> 4;
            bytes.push_back(uint8_t(rest >> 16));
            bytes.push_back(uint8_t(rest >> 8));
            bytes.push_back(uint8_t(rest));
        };
        for (uint32_t y = 0; y < FpgaSim::kLines; y += 400) {
            uint32_t lines = std::min<uint32_t>(4, FpgaSim::kLines - y);
            run(true, lines * FpgaSim::kLinePixels);
            uint32_t dark = std::min<uint32_t>(396, FpgaSim::kLines - y - lines);
            if (dark) run(false, dark * FpgaSim::kLinePixels);
        }
        std::filesystem::create_directories(root_ + "/mnt/firstprint");
        std::ofstream(grid_path(), std::ios::binary)
            .write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    }

    lv_obj_t *scr_ = nullptr;
};

}  // namespace

TEST_F(FpgaResetTestRun, RoundsCountAndAStopInAHoldEndsWithinATickWithTheUvOffAndTheLcdBlack) {
    press(ui_rec().btn_start);
    ASSERT_TRUE(wait_log("[ FPGA RESET TEST ] start, interval 1 s, UV on", 60000)) << log();
    ASSERT_TRUE(wait_log("round 2 Full white shown, hold 1 s (UV on)", 60000)) << log();
    EXPECT_EQ(label(ui_rec().btn_start_label), "Stop");
    pump10([&] { return label(ui_rec().val_phase) == "Full white"; }, 60000);
    EXPECT_EQ(label(ui_rec().val_phase), "Full white");
    pump10([&] { return label(ui_rec().val_rounds) == "1  (resets 3)"; }, 60000);
    EXPECT_EQ(label(ui_rec().val_rounds), "1  (resets 3)");
    EXPECT_EQ(label(ui_rec().val_fails), "0");

    // Stop during the hold of round 2's white image, after its UV on reached the board.
    ASSERT_TRUE(pump10([&] {
        std::vector<int> uv = uv_switches();
        return uv.size() >= 6 && uv.back() == 1;
    }));
    size_t before = uv_switches().size();
    uint64_t stop_ms = mono_ms();
    press(ui_rec().btn_start);
    EXPECT_EQ(label(ui_rec().btn_start_label), "Stopping...");
    EXPECT_EQ(label(ui_rec().val_phase), "Stopping...");
    uint64_t off_ms = 0;
    ASSERT_TRUE(pump_until(
        [&] {
            std::vector<int> uv = uv_switches();
            if (uv.size() > before && uv.back() == 0) off_ms = mono_ms();
            return off_ms != 0;
        },
        60000, 1))
        << log();
    // A hold tick is 100 ms; the command's way to the board adds a little (more on a loaded
    // machine), far below the one-second hold a stop must not wait out.
    EXPECT_LE(off_ms - stop_ms, 250u);

    ASSERT_TRUE(wait_log("[ FPGA RESET TEST ] stop: rounds=1 resets=3 fails=0", 60000)) << log();
    ASSERT_TRUE(pump10([&] { return label(ui_rec().btn_start_label) == "Start"; }, 60000));
    EXPECT_EQ(label(ui_rec().val_rounds), "1  (resets 3)");  // round 2 did not complete
    EXPECT_EQ(label(ui_rec().val_phase), "Idle");
    ASSERT_TRUE(board_caught_up()) << log();  // frames on their way to the board
    std::vector<int> uv = uv_switches();
    ASSERT_FALSE(uv.empty());
    EXPECT_EQ(uv.back(), 0);
    // Before each image the light went off, on for its hold: off, on, off, on, off, on, off.
    EXPECT_EQ(uv, (std::vector<int>{0, 1, 0, 1, 0, 1, 0}));
    std::vector<FpgaPattern> p = fpga_->patterns();
    ASSERT_FALSE(p.empty());
    EXPECT_EQ(p.back().kind, FpgaPattern::BLACK);
    EXPECT_GE(fpga_->resets(), 3u);
    // Fans on for the UV, then back as they were (off) with the light as it was.
    std::vector<SimFrame> frames = boards_->received();
    std::vector<std::vector<uint8_t>> fans;
    for (const SimFrame &f : frames)
        if (f.channel() == 0 && f.group() == 0x60 && f.sub() == 0x03)
            fans.emplace_back(f.payload(), f.payload() + 3);
    ASSERT_EQ(fans.size(), 2u);
    EXPECT_EQ(fans[0][0], 1);
    EXPECT_EQ(fans[0][2], 1);
    EXPECT_EQ(fans[1][0], uint8_t(fan_state));
    EXPECT_EQ(fans[1][2], uint8_t(fan_state));
}

// Stop while the FPGA stalls in a step (its readiness check waits for the FPGA's answer): once
// the FPGA answers, the step's pattern still shows, but the light it would have switched on
// stays off.
TEST_F(FpgaResetTestRun, AStopWhileTheFpgaStallsInAStepLeavesTheUvOff) {
    press(ui_rec().btn_start);
    ASSERT_TRUE(wait_log("round 1 Full white shown, hold 1 s (UV on)", 60000)) << log();
    // In the hold: the next step's reset comes, then its check stalls on the frozen FPGA.
    fpga_->set_frozen(true);
    const int resets = log_count("after-release+500ms");
    ASSERT_TRUE(pump10([&] { return log_count("after-release+500ms") > resets; }, 60000)) << log();
    ASSERT_TRUE(board_caught_up()) << log();
    const size_t before = uv_switches().size();
    press(ui_rec().btn_start);  // Stop
    fpga_->set_frozen(false);
    ASSERT_TRUE(wait_log("[ FPGA RESET TEST ] stop:", 60000)) << log();
    ASSERT_TRUE(board_caught_up()) << log();
    std::vector<int> uv = uv_switches();
    for (size_t i = before; i < uv.size(); ++i)
        EXPECT_EQ(uv[i], 0) << "the UV went on after the stop\n" << log();
}

struct FaultCase {
    const char *name;
    bool never_ready;  // else the grid picture is missing
    const char *failed_log;
    const char *fails, *kinds, *first;
    std::vector<int> uv;  // the UV switch commands of the run
};

class FpgaResetTestFault : public FpgaResetTestRun,
                           public ::testing::WithParamInterface<FaultCase> {};

TEST_P(FpgaResetTestFault, IsCountedByItsKindAndTheRunGoesOn) {
    const FaultCase &c = GetParam();
    if (c.never_ready)
        fpga_->set_version(0xFF, 0xFF);  // the version query never answers validly
    else
        std::filesystem::remove(grid_path());
    press(ui_rec().btn_start);
    ASSERT_TRUE(wait_log(c.failed_log, 60000)) << log();
    press(ui_rec().btn_start);  // in the grid's hold
    ASSERT_TRUE(wait_log("[ FPGA RESET TEST ] stop:", 120000)) << log();
    run_program_ms(300);                      // a refresh of the labels
    ASSERT_TRUE(board_caught_up()) << log();  // frames on their way to the board
    EXPECT_EQ(label(ui_rec().val_first), c.first);
    EXPECT_EQ(label(ui_rec().val_fails), c.fails);
    EXPECT_EQ(label(ui_rec().val_kinds), c.kinds);
    EXPECT_EQ(label(ui_rec().val_rounds), "0  (resets 2)");
    // The light goes on only for a picture that was shown.
    EXPECT_EQ(uv_switches(), c.uv);
    fpga_->set_version(0x01, 0x07);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FpgaResetTestFault,
    ::testing::Values(FaultCase{"NeverReady", true, "round 1 Grid: ready check failed",
                                "2  (last: ready check, round 1)",
                                "reset 0   ready check 2   image 0",
                                "ready check, round 1, Full white", std::vector<int>{0, 0, 0}},
                      FaultCase{"NoGridPicture", false, "round 1 Grid: image failed",
                                "1  (last: image, round 1)", "reset 0   ready check 0   image 1",
                                "image, round 1, Grid", std::vector<int>{0, 1, 0, 0}}),
    CaseName());

TEST_F(FpgaResetTestRun, TheGridPictureTheSimulatedRootLaysOutIsShownWithoutAFailure) {
    std::vector<uint8_t> grid = vxm_grid_records();
    std::ofstream(grid_path(), std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char *>(grid.data()), std::streamsize(grid.size()));
    set_uv(false);
    press(ui_rec().btn_start);
    ASSERT_TRUE(wait_log("round 1 Grid shown, hold 1 s\n", 120000)) << log();
    FpgaImageStats shown = fpga_->last_image();
    press(ui_rec().btn_start);  // in the grid's hold: round 1 does not complete
    ASSERT_TRUE(wait_log("[ FPGA RESET TEST ] stop: rounds=0 resets=2 fails=0", 120000)) << log();
    EXPECT_EQ(shown.pixels, uint64_t(FpgaSim::kLinePixels) * FpgaSim::kLines);
    EXPECT_GT(shown.lit_pixels, 0u);
    EXPECT_EQ(label(ui_rec().val_fails), "0");
}

TEST_F(FpgaResetTestRun, AResetFailingInTheGridStepIsRecordedWithItsRoundAndStepInRed) {
    set_uv(false);
    press(ui_rec().btn_start);
    ASSERT_TRUE(wait_log("round 2 Full white shown, hold 1 s\n", 60000)) << log();
    reset_line(false);
    ASSERT_TRUE(wait_log("round 2 Grid: reset failed", 120000)) << log();
    reset_line(true);
    ASSERT_TRUE(wait_log("round 3 Full white shown", 60000)) << log();
    pump10([&] { return label(ui_rec().val_rounds).rfind("2  ", 0) == 0; }, 60000);
    EXPECT_EQ(label(ui_rec().val_fails), "1  (last: reset, round 2)");
    EXPECT_EQ(label(ui_rec().val_first), "reset, round 2, Grid");
    EXPECT_EQ(label(ui_rec().val_kinds), "reset 1   ready check 0   image 0");
    // A round with a failure still counts.
    EXPECT_EQ(label(ui_rec().val_rounds).substr(0, 3), "2  ");
    bool red = false;
    ui([&] {
        red = lv_obj_get_style_text_color(ui_rec().val_fails, LV_PART_MAIN).full ==
              lv_color_hex(0xF2574A).full;
    });
    EXPECT_TRUE(red);
}

TEST_F(FpgaResetTestRun, WithTheUvSwitchOffNoLightIsSwitchedOnAndTheFansAreLeftAlone) {
    set_uv(false);
    press(ui_rec().btn_start);
    ASSERT_TRUE(wait_log("[ FPGA RESET TEST ] start, interval 1 s, UV off", 60000)) << log();
    ASSERT_TRUE(wait_log("round 2 Full white shown, hold 1 s\n", 60000)) << log();
    press(ui_rec().btn_start);
    ASSERT_TRUE(wait_log("[ FPGA RESET TEST ] stop:", 120000)) << log();
    ASSERT_TRUE(board_caught_up()) << log();
    EXPECT_EQ(uv_switches(), std::vector<int>{0});  // once, at the end
    EXPECT_EQ(fan_commands(), 0);
    EXPECT_EQ(boards_->count(0, 0x71, 0x00), 0);  // no exposure time either
}

enum class FrtEnd { StopButton, Back, ScreensStop, OverlayDeleted, ProgramExit, MotorFault };

struct FrtEndCase {
    const char *name;
    FrtEnd end;
};

class FpgaResetTestHold : public FpgaResetTestRun,
                          public ::testing::WithParamInterface<FrtEndCase> {};

TEST_P(FpgaResetTestHold, ARunHoldsThePrinterUntilItsWorkerHasPutEverythingBack) {
    const FrtEndCase &c = GetParam();
    ui([] {
        fan_state = 0;
        fan_en(0, light_state, 0);
    });
    press(ui_rec().btn_start);
    ASSERT_EQ(hw_owner_holder(), HW_FPGA_RESET_TEST);
    ASSERT_TRUE(wait_log("round 1 Full white shown, hold 1 s (UV on)", 120000)) << log();
    ASSERT_TRUE(pump10([&] {
        std::vector<int> uv = uv_switches();
        return !uv.empty() && uv.back() == 1;
    }));
    switch (c.end) {
        case FrtEnd::StopButton:
            press(ui_rec().btn_start);
            break;
        case FrtEnd::Back:
            press(ui_rec().imgbtn_back);
            break;
        case FrtEnd::ScreensStop:
            ui([] { ui_hardware_fpga_reset_test_stop(); });
            break;
        case FrtEnd::OverlayDeleted:
            ui([this] {
                lv_scr_load(lv_obj_create(nullptr));
                lv_obj_del(scr_);
                scr_ = host_screen();
            });
            break;
        case FrtEnd::ProgramExit:
            G_ThreadExitFlag = 1;
            break;
        case FrtEnd::MotorFault:
            ASSERT_TRUE(boards_->control("board-error=motor"));
            break;
    }
    ASSERT_TRUE(wait_log("[ FPGA RESET TEST ] stop:", 120000)) << log();
    ASSERT_TRUE(pump10([] { return hw_owner_holder() == HW_NONE; })) << log();
    ASSERT_TRUE(board_caught_up()) << log();
    expect_hardware_put_back(*boards_, *fpga_, {0, false}, c.name);
    // No line says an image was dropped that was then shown after all.
    EXPECT_EQ(log().find(" dropped"), std::string::npos) << log();
}

INSTANTIATE_TEST_SUITE_P(Ends, FpgaResetTestHold,
                         ::testing::Values(FrtEndCase{"StopButton", FrtEnd::StopButton},
                                           FrtEndCase{"Back", FrtEnd::Back},
                                           FrtEndCase{"TheScreensStop", FrtEnd::ScreensStop},
                                           FrtEndCase{"TheOverlayDeleted", FrtEnd::OverlayDeleted},
                                           FrtEndCase{"ProgramExit", FrtEnd::ProgramExit},
                                           FrtEndCase{"MotorFault", FrtEnd::MotorFault}),
                         CaseName());

TEST_F(FpgaResetTestRun, DeletingTheScreenStopsTheWorkerWhichAnewStartWaitsFor) {
    press(ui_rec().btn_start);
    ASSERT_TRUE(wait_log("round 1 Full white shown, hold 1 s (UV on)", 120000)) << log();
    ASSERT_TRUE(pump10([&] {
        std::vector<int> uv = uv_switches();
        return !uv.empty() && uv.back() == 1;
    }));
    // What the hardware-testing screen's delete event does: stop without waiting, then go.
    ui([this] {
        ui_hardware_fpga_reset_test_stop();
        lv_scr_load(lv_obj_create(nullptr));
        lv_obj_del(scr_);
        scr_ = host_screen();
    });
    EXPECT_EQ(ui_rec().cont != nullptr, true);
    // The worker may still be on its way out: the new overlay's Start only asks it to stop.
    press(ui_rec().btn_entry);
    press(ui_rec().btn_start);
    EXPECT_EQ(label(ui_rec().btn_start_label), "Stopping...");
    ASSERT_TRUE(wait_log("[ FPGA RESET TEST ] stop:", 120000)) << log();
    ASSERT_TRUE(pump10([&] { return label(ui_rec().btn_start_label) == "Start"; }, 60000));
    EXPECT_EQ(log_count("[ FPGA RESET TEST ] start,"), 1);
    ASSERT_TRUE(board_caught_up()) << log();
    std::vector<int> uv = uv_switches();
    ASSERT_FALSE(uv.empty());
    EXPECT_EQ(uv.back(), 0);
    EXPECT_EQ(fpga_->patterns().back().kind, FpgaPattern::BLACK);

    // Now a Start starts a new worker.
    press(ui_rec().btn_start);
    EXPECT_TRUE(pump10([&] { return log_count("round 1 Full white shown") == 2; })) << log();
    EXPECT_EQ(log_count("[ FPGA RESET TEST ] start,"), 2);
}
