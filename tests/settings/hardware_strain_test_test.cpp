// The strain-gauge test through the board simulator: the four readings as the board answers them
// (whole numbers from a thousand up, newtons below), a silent board and a reopened overlay
// showing dashes, Up on an unhomed axis homing before the move, Down homing only, Back during a
// move stopping it and going to the top, the overlay refused while something else holds the
// printer, the screen's stop ending polling and the home wait, and the printer held from the
// overlay's opening until it closed and the plate is still (Back's move to the top let finish; a
// motor fault's stop at once, the overlay's screen left).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "core/config.h"
#include "machine/board/board_replies.h"
#include "machine/print/print_status.h"
#include "settings/hardware_strain_test.h"
#include "support/case_name.h"
#include "support/engine_in_process.h"
#include "support/hardware_put_back.h"
#include "support/test_screens.h"
#include "ui/hardware_busy.h"
#include "ui/lv_i18n.h"
#include "ui/msgbox.h"

namespace {

ui_hardware_strain_test_t &ui_rec() {
    return g_ui_hardware_strain_test;
}

float be_float(const uint8_t *p) {
    uint32_t b = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    float f;
    memcpy(&f, &b, 4);
    return f;
}

// One Z command the board got: homing, stop, or an absolute move with its target.
struct ZCommand {
    enum Kind { HOME, STOP, MOVE } kind;
    float mm;
    bool operator==(const ZCommand &o) const {
        return kind == o.kind && (kind != MOVE || std::fabs(mm - o.mm) < 0.001f);
    }
};

std::ostream &operator<<(std::ostream &os, const ZCommand &c) {
    static const char *const names[] = {"home", "stop", "move"};
    os << names[c.kind];
    if (c.kind == ZCommand::MOVE) os << " " << c.mm;
    return os;
}

class StrainTest : public InProcessPrint {
  protected:
    void SetUp() override {
        InProcessPrint::SetUp();
        start_sims(report_ms_);
        start_engine();
        // The moves are aimed by the Z offset the board tells at its start: in before any.
        ASSERT_TRUE(pump10([this] { return Config.Z_offset == boards_->z_offset(); })) << log();
        ui([this] {
            lv_obj_t *scr = scr_ = lv_obj_create(nullptr);
            lv_obj_t *list = lv_obj_create(scr);
            lv_obj_set_size(list, 1100, 600);
            lv_obj_set_pos(list, 160, 100);
            lv_obj_set_flex_flow(list, LV_FLEX_FLOW_COLUMN);
            lv_scr_load(scr);
            ui_hardware_strain_test_setup(list, scr);
            ui_hardware_strain_test_register();
            ui_hardware_strain_test_reveal();
        });
        // The axis state of an earlier test's board stays in the program's record.
        devState.homingCpt[0] = 0;
        boards_->clear_received();
    }
    void TearDown() override {
        ui([] { ui_hardware_strain_test_stop(); });
        G_EnumZVQDLPPrintPrintStatus = IDLE;
        InProcessPrint::TearDown();
    }

    static void press(lv_obj_t *const &o) {
        ui([&] { lv_event_send(o, LV_EVENT_CLICKED, nullptr); });
    }
    static std::string label(int sensor) {
        std::string t;
        ui([&] { t = lv_label_get_text(ui_rec().val[sensor]); });
        return t;
    }
    static bool overlay_shown() {
        bool shown = false;
        ui([&] { shown = !lv_obj_has_flag(ui_rec().cont, LV_OBJ_FLAG_HIDDEN); });
        return shown;
    }
    bool pump10(const std::function<bool()> &done, int ms = 60000) {
        return pump_until(done, ms, 10);
    }
    void pump_program_ms(int ms) {
        uint64_t end = mono_ms() + uint64_t(ms);
        pump10([&] { return mono_ms() >= end; }, 60000);
    }
    std::vector<ZCommand> z_commands() {
        std::vector<ZCommand> out;
        for (const SimFrame &f : boards_->received()) {
            if (f.channel() != 0 || f.group() != 0x70) continue;
            if (f.sub() == 0x00) out.push_back({ZCommand::HOME, 0});
            if (f.sub() == 0x07) out.push_back({ZCommand::STOP, 0});
            if (f.sub() == 0x13) out.push_back({ZCommand::MOVE, be_float(f.payload())});
        }
        return out;
    }
    // Homes the axis as the Down button does on an unhomed axis, and waits for it.
    void home_first() {
        ASSERT_EQ(devState.homingCpt[0], 0) << "the board starts unhomed";
        uint32_t seq = axis_home_done_seq();
        press(ui_rec().btn_to_bottom);
        ASSERT_TRUE(pump10([&] { return axis_home_done_seq() != seq && devState.homingCpt[0]; }))
            << log();
        boards_->clear_received();
    }
    bool has_log(const std::string &text) { return log().find(text) != std::string::npos; }
    static float top() { return 150.0f - Config.Z_offset; }
    static float bottom() { return 0.0f - Config.Z_offset; }

    // The board's delay of move reports.
    int report_ms_ = 40;
    lv_obj_t *scr_ = nullptr;  // the screen under the overlay
};

}  // namespace

TEST_F(StrainTest, ReadingsShowWholeNumbersFromAThousandAndTenthsBelowWithNewtons) {
    // Sensor order: left-top, left-bottom, right-bottom, right-top.
    ASSERT_TRUE(boards_->control("pressure=1234.0,-56.7,999.94,-1000.6"));
    press(ui_rec().btn_entry);
    EXPECT_TRUE(overlay_shown());
    struct Row {
        const char *name;
        int sensor;
        const char *shown;
    };
    const Row rows[] = {
        {"WholeAboveAThousand", 0, "1234\n12.3 N"},
        {"NegativeTenths", 1, "-56.7\n-0.6 N"},
        {"JustBelowAThousandRoundsUpOnlyInNewtons", 2, "999.9\n10.0 N"},
        {"NegativeWholeIsTruncated", 3, "-1000\n-10.0 N"},
    };
    ASSERT_TRUE(pump10([&] { return label(0) != "--\n-- N"; })) << log();
    pump_program_ms(300);
    for (const Row &r : rows) EXPECT_EQ(label(r.sensor), r.shown) << r.name;
    // Four polls a second, and every fourth refresh logs what came: four lines in four seconds
    // (counted on the program's side, which a loaded machine does not delay).
    const std::string line = "[ strain ] reply=";
    auto lines = [&] {
        std::string l = log();
        int n = 0;
        for (size_t at = l.find(line); at != std::string::npos; at = l.find(line, at + 1)) ++n;
        return n;
    };
    int before = lines();
    pump_program_ms(4000);
    EXPECT_GE(lines() - before, 3);
    EXPECT_LE(lines() - before, 5);
    ASSERT_TRUE(board_caught_up()) << log();
    EXPECT_GT(boards_->pressure_reads(), 8);
    EXPECT_TRUE(has_log("[ strain ] reply=")) << log();
    EXPECT_TRUE(has_log("1234.00 -56.70 999.94 -1000.60")) << log();
}

TEST_F(StrainTest, ASilentBoardLeavesDashesUntilItsFirstReplyAndReopeningStartsAfresh) {
    boards_->silent = true;
    press(ui_rec().btn_entry);
    pump_program_ms(1500);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(label(i), "--\n-- N") << i;
    EXPECT_TRUE(has_log("[ strain ] reply=0  ")) << log();
    boards_->silent = false;
    ASSERT_TRUE(boards_->control("pressure=10,20,30,40"));
    ASSERT_TRUE(pump10([&] { return label(3) == "40.0\n0.4 N"; })) << log();

    // Closed and opened again: dashes until a reply to this opening.
    ui([] { ui_hardware_strain_test_stop(); });
    ASSERT_TRUE(pump10([] { return hw_owner_holder() == HW_NONE; })) << log();
    ASSERT_TRUE(board_caught_up()) << log();  // every reply to the polls before is in
    boards_->silent = true;
    press(ui_rec().btn_entry);
    pump_program_ms(600);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(label(i), "--\n-- N") << i;
    boards_->silent = false;
}

TEST_F(StrainTest, UpOnAnUnhomedAxisHomesThenMovesToTheTopOnceTheHomingIsDone) {
    ASSERT_EQ(devState.homingCpt[0], 0);
    // The homing ends when the test says so: a delay of the board's own would run on the
    // machine's time, which a loaded machine lets pass before the program's.
    BoardLevelingScript sc = boards_->leveling_script();
    sc.home_ms = -1;
    boards_->set_leveling_script(sc);
    press(ui_rec().btn_entry);
    press(ui_rec().btn_to_top);
    pump_program_ms(400);
    // Still homing: nothing moves yet.
    ASSERT_TRUE(board_caught_up()) << log();
    EXPECT_EQ(z_commands(), (std::vector<ZCommand>{{ZCommand::STOP, 0}, {ZCommand::HOME, 0}}));
    ASSERT_TRUE(boards_->control("home=done"));
    ASSERT_TRUE(pump10([&] { return z_commands().size() >= 3; })) << log();
    EXPECT_EQ(
        z_commands(),
        (std::vector<ZCommand>{{ZCommand::STOP, 0}, {ZCommand::HOME, 0}, {ZCommand::MOVE, top()}}));
    EXPECT_TRUE(pump10([] { return devState.homingCpt[0] != 0; }));
}

TEST_F(StrainTest, DownOnAnUnhomedAxisOnlyHomes) {
    press(ui_rec().btn_entry);
    home_first();
    pump_program_ms(1000);
    ASSERT_TRUE(board_caught_up()) << log();
    EXPECT_EQ(z_commands(), std::vector<ZCommand>{});
    // Homed, Down goes to the bottom.
    press(ui_rec().btn_to_bottom);
    ASSERT_TRUE(pump10([&] { return z_commands().size() >= 2; })) << log();
    EXPECT_EQ(z_commands(),
              (std::vector<ZCommand>{{ZCommand::STOP, 0}, {ZCommand::MOVE, bottom()}}));
}

TEST_F(StrainTest, BackDuringAMoveStopsItHidesTheOverlayAndGoesToTheTop) {
    press(ui_rec().btn_entry);
    home_first();
    press(ui_rec().btn_to_bottom);
    press(ui_rec().btn_to_top);  // a second move while the first runs
    press(ui_rec().imgbtn_back);
    EXPECT_FALSE(overlay_shown());
    ASSERT_TRUE(pump10([&] { return z_commands().size() >= 6; })) << log();
    EXPECT_EQ(z_commands(), (std::vector<ZCommand>{{ZCommand::STOP, 0},
                                                   {ZCommand::MOVE, bottom()},
                                                   {ZCommand::STOP, 0},
                                                   {ZCommand::MOVE, top()},
                                                   {ZCommand::STOP, 0},
                                                   {ZCommand::MOVE, top()}}));
    // Polling ended with the overlay: once the board has read what was sent before, nothing
    // more comes.
    ASSERT_TRUE(board_caught_up()) << log();
    int reads = boards_->pressure_reads();
    pump_program_ms(1000);
    ASSERT_TRUE(board_caught_up()) << log();
    EXPECT_EQ(boards_->pressure_reads(), reads);
}

TEST_F(StrainTest, WhileSomethingElseHoldsThePrinterTheOverlayIsRefusedWithTheBusyBox) {
    ASSERT_TRUE(hw_owner_take(HW_PRINT, 0));
    press(ui_rec().btn_entry);
    EXPECT_FALSE(overlay_shown());
    int slot = -1;
    ui([&] { slot = message_box_find_by_info(hw_busy_text(HW_PRINT).c_str()); });
    EXPECT_GE(slot, 0);
    pump_program_ms(500);
    ASSERT_TRUE(board_caught_up()) << log();
    EXPECT_EQ(z_commands(), std::vector<ZCommand>{});
    EXPECT_EQ(boards_->pressure_reads(), 0);
    EXPECT_EQ(hw_owner_holder(), HW_PRINT);
    hw_owner_release(HW_PRINT);
}

TEST_F(StrainTest, TheScreensStopEndsPollingAndTheHomeWaitStoppingThePlate) {
    BoardLevelingScript sc = boards_->leveling_script();
    sc.home_ms = -1;  // the homing never completes
    boards_->set_leveling_script(sc);
    press(ui_rec().btn_entry);
    press(ui_rec().btn_to_top);
    pump_program_ms(500);
    ui([] { ui_hardware_strain_test_stop(); });
    EXPECT_FALSE(overlay_shown());
    ASSERT_TRUE(pump10([] { return hw_owner_holder() == HW_NONE; })) << log();
    // What was sent before the stop may still be on its way to the board: counted first.
    ASSERT_TRUE(board_caught_up()) << log();
    EXPECT_EQ(z_commands(), (std::vector<ZCommand>{
                                {ZCommand::STOP, 0}, {ZCommand::HOME, 0}, {ZCommand::STOP, 0}}));
    int reads = boards_->pressure_reads();
    size_t commands = z_commands().size();
    pump_program_ms(1500);
    ASSERT_TRUE(board_caught_up()) << log();
    EXPECT_EQ(boards_->pressure_reads(), reads);
    EXPECT_EQ(z_commands().size(), commands);
}

enum class StrainEnd { Back, ScreensStop, OverlayDeleted, MotorFault };

struct StrainEndCase {
    const char *name;
    StrainEnd end;
    int report_ms;    // the board's delay of a move's end report
    int stop_ms = 0;  // the board's delay of a stop's report: the plate slows down that long
};

class StrainTestHold : public StrainTest, public ::testing::WithParamInterface<StrainEndCase> {
  protected:
    StrainTestHold() { report_ms_ = GetParam().report_ms; }
    void TearDown() override {
        hw_owner_events = hw_owner_events_t{};
        StrainTest::TearDown();
    }
    // The overlay's screen as the program shows it, the hardware-testing screen, and the board
    // error's way out as the program wires it.
    void as_the_program_shows_it() {
        ui([this] {
            register_test_screens();
            ui_screen_register(
                SCREEN_HARDWARE_TESTING, [] {}, &scr_);
            ui_LoadScreen(SCREEN_HARDWARE_TESTING, false, LV_SCR_LOAD_ANIM_NONE, 0, 0);
        });
        ASSERT_EQ(ui_get_current_screen_id(), SCREEN_HARDWARE_TESTING);
        hw_owner_events.holder_stopped_by_board = ui_hw_stopped_by_board;
    }
};

TEST_P(StrainTestHold, TheOverlayHoldsThePrinterUntilItClosedAndThePlateIsStill) {
    const StrainEndCase &c = GetParam();
    if (c.end == StrainEnd::MotorFault) {
        ASSERT_NO_FATAL_FAILURE(as_the_program_shows_it());
    }
    // Homed as far as the program knows: the moves go without a homing first.
    devState.homingCpt[0] = 1;
    if (c.stop_ms > 0) {
        BoardLevelingScript sc = boards_->leveling_script();
        sc.stop_ms = c.stop_ms;
        boards_->set_leveling_script(sc);
    }
    press(ui_rec().btn_entry);
    ASSERT_EQ(hw_owner_holder(), HW_STRAIN_TEST);
    press(ui_rec().btn_to_bottom);
    ASSERT_TRUE(pump10([&] { return z_commands().size() >= 2; })) << log();
    switch (c.end) {
        case StrainEnd::Back:
            press(ui_rec().imgbtn_back);
            break;
        case StrainEnd::ScreensStop:
            ui([] { ui_hardware_strain_test_stop(); });
            break;
        case StrainEnd::OverlayDeleted:
            ui([this] {
                lv_scr_load(lv_obj_create(nullptr));
                lv_obj_del(scr_);
            });
            break;
        case StrainEnd::MotorFault:
            // The plate stops at once and the overlay's screen is left for the home page.
            ASSERT_TRUE(boards_->control("board-error=motor"));
            ASSERT_TRUE(pump10([] { return ui_get_current_screen_id() == SCREEN_MAINPAGE; }))
                << log();
            break;
    }
    ASSERT_TRUE(pump10([] { return hw_owner_holder() == HW_NONE; })) << log();
    ASSERT_TRUE(board_caught_up()) << log();
    std::vector<ZCommand> z = z_commands();
    ASSERT_FALSE(z.empty());
    if (c.end == StrainEnd::Back)
        EXPECT_EQ(z.back(), (ZCommand{ZCommand::MOVE, top()})) << "the move to the top stopped";
    else
        EXPECT_EQ(z.back(), (ZCommand{ZCommand::STOP, 0}));
    expect_hardware_put_back(*boards_, *fpga_, {0, false}, c.name);
}

INSTANTIATE_TEST_SUITE_P(
    Ends, StrainTestHold,
    ::testing::Values(
        StrainEndCase{"BackLetsTheMoveToTheTopFinish", StrainEnd::Back, 40},
        // The board reports no end within the test: only a stop ends the move.
        StrainEndCase{"TheScreensStop", StrainEnd::ScreensStop, 3600000},
        StrainEndCase{"TheOverlayDeleted", StrainEnd::OverlayDeleted, 3600000},
        StrainEndCase{"AMotorFault", StrainEnd::MotorFault, 3600000},
        // The plate comes to rest 150 ms after each stop (program time passes
        // faster than that in the test's pumps, but less than the bound): held
        // until the board says so (`moving` until its stop report).
        StrainEndCase{"BackAfterASlowStop", StrainEnd::Back, 40, 150},
        StrainEndCase{"TheScreensStopSlowToRest", StrainEnd::ScreensStop, 3600000, 150},
        StrainEndCase{"TheOverlayDeletedSlowToRest", StrainEnd::OverlayDeleted, 3600000, 150},
        StrainEndCase{"AMotorFaultSlowToRest", StrainEnd::MotorFault, 3600000, 150}),
    CaseName());
