// The record of who holds the printer's hardware: one holder at a time, a start's check atomic
// with the take, hand-overs, and the let-go that puts back what the holder drives (a plate move
// let finish or stopped at its bound, the heaters as the user's switch has them, the fans as
// they were) before anyone else may take it; and every holder left by the program's exit and
// by the board's errors.
#include "machine/print/hardware_owner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/config.h"
#include "machine/board/board_commands.h"
#include "machine/board/board_frames.h"
#include "machine/board/board_replies.h"
#include "machine/board/board_uart.h"
#include "base/utils.h"  // G_ThreadExitFlag
#include "support/case_name.h"
#include "support/stepped_clock.h"

namespace {
struct Sent {
    uint8_t group, sub;
    std::vector<uint8_t> payload;
};
std::mutex g_sent_m;
std::vector<Sent> g_sent;

std::vector<Sent> sent(uint8_t group, uint8_t sub) {
    std::lock_guard<std::mutex> lk(g_sent_m);
    std::vector<Sent> out;
    for (const Sent &s : g_sent)
        if (s.group == group && s.sub == sub) out.push_back(s);
    return out;
}

class HardwareOwner : public ::testing::Test {
  protected:
    void SetUp() override {
        hw_owner_reset();
        board_motion_forget();
        DefaultConfiguration();
        UartContext_init();
        sUC.UartContext_Send = [](const BYTE *d, UINT n) {
            std::lock_guard<std::mutex> lk(g_sent_m);
            if (n >= UINT(FRAME_OVERHEAD))
                g_sent.push_back({d[8], d[9], {d + FRAME_HEAD_LEN, d + n - 1}});
            return true;
        };
        {
            std::lock_guard<std::mutex> lk(g_sent_m);
            g_sent.clear();
        }
        clock_.set_stepper(std::this_thread::get_id());
        clock_install(&clock_);
        fan_state = 0;
        heater_air_working = 0;
        heater_vat_working = 0;
    }
    void TearDown() override {
        // A let-go still under way is waited for: it sends through this test's hook.
        EXPECT_TRUE(step_until([] { return hw_owner_holder() == HW_NONE; }));
        G_ThreadExitFlag = 0;
        light_state = 0;
        hw_owner_reset();
        clock_install(nullptr);
        UartContext_init();
        fan_state = 0;
    }
    // Steps the program's clock `step_ms` a pass until `done` holds (30 s of real time at most).
    template <class Done>
    bool step_until(Done done, uint64_t step_ms = 10) {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            clock_.advance_ns(step_ms * 1'000'000ull);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return true;
    }
    SteppedClock &clock_ = test_stepped_clock();
};

TEST_F(HardwareOwner, OneHolderAtATimeAndOnlyTheHolderLetsGo) {
    EXPECT_EQ(hw_owner_holder(), HW_NONE);
    ASSERT_TRUE(hw_owner_take(HW_VAT_CLEANING, 0));
    EXPECT_FALSE(hw_owner_take(HW_PRINT, 0));
    EXPECT_FALSE(hw_owner_take(HW_VAT_CLEANING, 0)) << "a second start of the same action";
    hw_owner_release(HW_PRINT);  // not the holder: nothing changes
    EXPECT_TRUE(hw_owner_holds(HW_VAT_CLEANING));
    hw_owner_release(HW_VAT_CLEANING);
    EXPECT_EQ(hw_owner_holder(), HW_NONE);
    EXPECT_TRUE(hw_owner_take(HW_PRINT, 0));
    hw_owner_release(HW_PRINT);
}

TEST_F(HardwareOwner, AStartsOwnCheckDecidesWithTheTake) {
    EXPECT_FALSE(hw_owner_take(HW_PRINT, 0, [] { return false; }));
    EXPECT_EQ(hw_owner_holder(), HW_NONE);
    ASSERT_TRUE(hw_owner_take(HW_PRINT, 0, [] { return true; }));
    hw_owner_release(HW_PRINT);
}

TEST_F(HardwareOwner, ManyThreadsRaceAndExactlyOneWins) {
    std::atomic<int> won{0};
    std::vector<std::thread> racers;
    for (int i = 0; i < 8; ++i)
        racers.emplace_back([&won] {
            if (hw_owner_take(HW_PRINT, 0)) won.fetch_add(1);
        });
    for (auto &t : racers) t.join();
    EXPECT_EQ(won.load(), 1);
    hw_owner_release(HW_PRINT);
}

TEST_F(HardwareOwner, AHandOverKeepsThePrinterHeldAndCarriesWhatTheFirstDrove) {
    fan_state = 0;
    ASSERT_TRUE(hw_owner_take(HW_LEVELING_CHECK, HW_DRIVES_PLATE));
    EXPECT_FALSE(hw_owner_pass(HW_Z_AXIS, HW_MANUAL_LEVELING, 0)) << "not the holder";
    ASSERT_TRUE(hw_owner_pass(HW_LEVELING_CHECK, HW_MANUAL_LEVELING, HW_DRIVES_FANS));
    EXPECT_TRUE(hw_owner_holds(HW_MANUAL_LEVELING));
    fan_state = 1;
    hw_owner_end(HW_MANUAL_LEVELING);
    EXPECT_FALSE(hw_owner_pass(HW_MANUAL_LEVELING, HW_PRINT, 0)) << "letting go";
    ASSERT_TRUE(step_until([] { return hw_owner_holder() == HW_NONE; }));
    EXPECT_EQ(sent(0x70, 0x07).size(), 1u) << "the plate the first drove is stopped";
    ASSERT_EQ(sent(0x60, 0x03).size(), 1u);
    EXPECT_EQ(sent(0x60, 0x03)[0].payload[0], 0) << "the fans as they were at the first take";
    EXPECT_EQ(fan_state, 0);
}

TEST_F(HardwareOwner, TheHeatersGoBackToTheUsersSwitchOnlyWhenTheHolderChangedThem) {
    Config.Heater = true;
    Config.vat_heat = true;
    heater_air_working = 1;
    heater_vat_working = 1;
    ASSERT_TRUE(hw_owner_take(HW_CONNECTION_CHECK, HW_DRIVES_HEAT));
    hw_owner_end(HW_CONNECTION_CHECK);
    ASSERT_TRUE(step_until([] { return hw_owner_holder() == HW_NONE; }));
    EXPECT_TRUE(sent(0x60, 0x05).empty()) << "unchanged heaters: nothing sent";

    ASSERT_TRUE(hw_owner_take(HW_CONNECTION_CHECK, HW_DRIVES_HEAT));
    set_heat_sw(0, 0);
    hw_owner_end(HW_CONNECTION_CHECK);
    ASSERT_TRUE(step_until([] { return hw_owner_holder() == HW_NONE; }));
    EXPECT_EQ(heater_air_working.load(), 1);
    EXPECT_EQ(heater_vat_working.load(), 1);
}

TEST_F(HardwareOwner, AMoveLetFinishEndsTheHoldAtItsEndReportWithoutAStop) {
    ASSERT_TRUE(hw_owner_take(HW_MANUAL_LEVELING, HW_DRIVES_PLATE));
    ASSERT_TRUE(motor_Movement_abs_NonBlocking(150, 0, 0));
    hw_owner_end(HW_MANUAL_LEVELING, {nullptr, true});
    // Time passes and the move still runs: the printer stays held.
    for (int i = 0; i < 100; ++i) clock_.advance_ns(10'000'000ull);
    EXPECT_TRUE(hw_owner_holds(HW_MANUAL_LEVELING));
    EXPECT_FALSE(hw_owner_take(HW_PRINT, 0));
    motor_move_done_notify();
    ASSERT_TRUE(step_until([] { return hw_owner_holder() == HW_NONE; }));
    EXPECT_TRUE(sent(0x70, 0x07).empty()) << "the park ran to its end";
}

TEST_F(HardwareOwner, AMoveThatNeverReportsItsEndIsStoppedAtTheBound) {
    ASSERT_TRUE(hw_owner_take(HW_MANUAL_LEVELING, HW_DRIVES_PLATE));
    ASSERT_TRUE(AxisReset(1, 0, 0));
    hw_owner_end(HW_MANUAL_LEVELING, {nullptr, true});
    ASSERT_TRUE(step_until([] { return hw_owner_holder() == HW_NONE; }, 200));
    EXPECT_EQ(sent(0x70, 0x07).size(), 1u);
}

TEST_F(HardwareOwner, ABoardStopEndsTheMovesToldBeforeItAndANewHolderStartsFromAStillPlate) {
    ASSERT_TRUE(motor_Movement_NonBlocking(10, 0, 0));
    ASSERT_TRUE(motor_Movement_NonBlocking(10, 0, 0));
    EXPECT_FALSE(board_motion_settled());
    motor_move_done_notify();
    EXPECT_FALSE(board_motion_settled()) << "one of two moves ended";
    ASSERT_TRUE(MovementStops(1, 1, 1));
    // A park told after the stop: the stop's answer does not end it, its own report does.
    ASSERT_TRUE(motor_Movement_abs_NonBlocking(150, 0, 0));
    board_motion_stopped();
    EXPECT_FALSE(board_motion_settled()) << "the park after the stop counted as ended";
    motor_move_done_notify();
    EXPECT_TRUE(board_motion_settled());
    ASSERT_TRUE(motor_Movement_NonBlocking(10, 0, 0));
    ASSERT_TRUE(hw_owner_take(HW_Z_AXIS, HW_DRIVES_PLATE));
    EXPECT_TRUE(board_motion_settled()) << "an end report the board never sent is forgotten";
    hw_owner_release(HW_Z_AXIS);
}
// A holder lets go when its moves have ended: a park it lets finish at the park's end report, a
// move it stops once the board answered that stop (its 70 07 report), not when the stop was
// sent; a board that never answers is waited for a bounded time. Every holder that moves the
// plate, every way its end goes.
enum class MoveEnd { ParkFinishes, Stopped, StopNeverAnswered };
struct MoveEndRow {
    const char *name;
    hw_holder_t who;
    MoveEnd end;
};

class HolderMoveEnds : public HardwareOwner, public ::testing::WithParamInterface<MoveEndRow> {};

TEST_P(HolderMoveEnds, LetGoOnlyOnceTheMovesHaveEnded) {
    const MoveEndRow &r = GetParam();
    ASSERT_TRUE(hw_owner_take(r.who, HW_DRIVES_PLATE));
    ASSERT_TRUE(motor_Movement_abs_NonBlocking(150, 0, 0));
    const bool park = r.end == MoveEnd::ParkFinishes;
    std::thread end([&r, park] { hw_owner_end(r.who, {nullptr, park}); });
    if (!park) {
        ASSERT_TRUE(step_until([] { return !sent(0x70, 0x07).empty(); }, 1));
    }
    // Time passes and the plate still moves: the printer stays held.
    for (int i = 0; i < 20; ++i) clock_.advance_ns(10'000'000ull);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(hw_owner_holds(r.who)) << "let go while the plate moves";
    if (hw_owner_take(HW_PRINT, 0)) {
        ADD_FAILURE() << "taken while the plate moves";
        hw_owner_release(HW_PRINT);
    }
    if (park) motor_move_done_notify();
    if (r.end == MoveEnd::Stopped) board_motion_stopped();
    ASSERT_TRUE(step_until([] { return hw_owner_holder() == HW_NONE; }));
    end.join();
    EXPECT_EQ(sent(0x70, 0x07).empty(), park) << "a park is not stopped, a stopped move is";
    EXPECT_EQ(board_motion_settled(), r.end != MoveEnd::StopNeverAnswered);
}

std::vector<MoveEndRow> move_end_rows() {
    const struct {
        const char *name;
        hw_holder_t who;
    } holders[] = {{"ManualLeveling", HW_MANUAL_LEVELING},
                   {"LevelingCheck", HW_LEVELING_CHECK},
                   {"ZAxis", HW_Z_AXIS},
                   {"StrainTest", HW_STRAIN_TEST},
                   {"FactoryTest", HW_FACTORY_TEST},
                   {"RemoteMove", HW_REMOTE_MOVE}};
    const struct {
        const char *name;
        MoveEnd end;
    } ends[] = {{"ParkFinishes", MoveEnd::ParkFinishes},
                {"Stopped", MoveEnd::Stopped},
                {"StopNeverAnswered", MoveEnd::StopNeverAnswered}};
    static std::vector<std::string> names;
    names.reserve(std::size(holders) * std::size(ends));
    std::vector<MoveEndRow> out;
    for (const auto &h : holders)
        for (const auto &e : ends) {
            names.push_back(std::string(h.name) + e.name);
            out.push_back({names.back().c_str(), h.who, e.end});
        }
    return out;
}

INSTANTIATE_TEST_SUITE_P(Table, HolderMoveEnds, ::testing::ValuesIn(move_end_rows()), CaseName());

// A stop the board answers only after the next holder has taken the printer ends the moves told
// before that stop, never the new holder's: its park still holds the printer until its end.
TEST_F(HardwareOwner, AStopAnsweredLateDoesNotEndTheNextHoldersMoves) {
    ASSERT_TRUE(hw_owner_take(HW_STRAIN_TEST, HW_DRIVES_PLATE));
    ASSERT_TRUE(motor_Movement_abs_NonBlocking(0, 0, 0));
    ASSERT_TRUE(MovementStops(1, 1, 1));
    hw_owner_release(HW_STRAIN_TEST);
    ASSERT_TRUE(hw_owner_take(HW_Z_AXIS, HW_DRIVES_PLATE));
    ASSERT_TRUE(motor_Movement_abs_NonBlocking(150, 0, 0));
    board_motion_stopped();  // the first holder's stop, answered now
    EXPECT_FALSE(board_motion_settled()) << "the new holder's move counted as ended";
    hw_owner_end(HW_Z_AXIS, {nullptr, true});
    for (int i = 0; i < 100; ++i) clock_.advance_ns(10'000'000ull);
    EXPECT_TRUE(hw_owner_holds(HW_Z_AXIS)) << "the park still travels";
    motor_move_done_notify();
    ASSERT_TRUE(step_until([] { return hw_owner_holder() == HW_NONE; }));
}

// A stop from the LAN or the phone tells the holder once (a second stop, or a board error after
// it, tells nobody again); a print's stop is the print's own, and nothing holding the printer is
// nothing to stop.
TEST_F(HardwareOwner, ARemoteStopTellsTheHolderOnce) {
    static std::vector<hw_holder_t> told;
    told.clear();
    hw_owner_events.holder_stopped_remotely = [](hw_holder_t who) { told.push_back(who); };
    hw_holder_t who = HW_PRINT;
    EXPECT_EQ(hw_owner_remote_stop("the LAN", &who), HW_REMOTE_STOP_NOTHING);
    EXPECT_EQ(who, HW_NONE);
    ASSERT_TRUE(hw_owner_take(HW_PRINT, 0));
    EXPECT_EQ(hw_owner_remote_stop("the LAN"), HW_REMOTE_STOP_NOTHING);
    hw_owner_release(HW_PRINT);

    ASSERT_TRUE(hw_owner_take(HW_Z_AXIS, HW_DRIVES_PLATE));
    EXPECT_EQ(hw_owner_remote_stop("the LAN"), HW_REMOTE_STOP_ENDED);
    EXPECT_EQ(hw_owner_remote_stop("the cloud"), HW_REMOTE_STOP_ENDED);
    hw_owner_board_error("motor fault");
    EXPECT_EQ(told, std::vector<hw_holder_t>{HW_Z_AXIS});
    EXPECT_EQ(sent(0x70, 0x07).size(), 2u) << "the plate stopped by the first stop and the error";
    board_motion_stopped();
    board_motion_stopped();
    hw_owner_end(HW_Z_AXIS);
    ASSERT_TRUE(step_until([] { return hw_owner_holder() == HW_NONE; }));
    EXPECT_EQ(told.size(), 1u);
    hw_owner_events = hw_owner_events_t{};
}

// ---- every holder x the program's exit and the board's errors ---------------------------------

enum class Way { ProgramExit, OverPressure, MotorFault, SilentBoard };

struct HolderWay {
    const char *name;
    hw_holder_t who;
    unsigned drives;  // as the holder takes the printer
    Way way;
    bool ended;  // this way ends it (the print and an update have their own ways)
};

std::vector<hw_holder_t> g_told;

class HolderWays : public HardwareOwner, public ::testing::WithParamInterface<HolderWay> {
  protected:
    void SetUp() override {
        HardwareOwner::SetUp();
        g_told.clear();
        hw_owner_events.holder_stopped_by_board = [](hw_holder_t who) { g_told.push_back(who); };
    }
    void TearDown() override {
        G_ThreadExitFlag = 0;
        light_state = 0;
        mcu_silent = false;
        hw_owner_events = hw_owner_events_t{};
        HardwareOwner::TearDown();
        Config.Heater = false;
        Config.vat_heat = false;
    }
    // The payload byte 0 of the last command `group` `sub` sent, -1 when none was.
    static int last(uint8_t group, uint8_t sub) {
        std::vector<Sent> s = sent(group, sub);
        return s.empty() ? -1 : s.back().payload[0];
    }
};

// The heaters are on by the user's switch, the fans and the chamber light on; the holder lights
// the UV and moves the plate as far as it drives them. Whatever way it is left, nothing stays lit
// or moving, and at the exit no heater, fan or light stays on while the user's switch is kept for
// the next start, and nobody takes the printer any more.
TEST_P(HolderWays, LeaveNothingLitMovingOrHeatingBehind) {
    const HolderWay &c = GetParam();
    Config.Heater = true;
    Config.vat_heat = true;
    heater_air_working = 1;
    heater_vat_working = 1;
    ASSERT_TRUE(hw_owner_take(c.who, c.drives));
    {
        std::lock_guard<std::mutex> lk(g_sent_m);
        g_sent.clear();
    }
    const bool light = c.who == HW_PRINT || (c.drives & HW_DRIVES_LIGHT);
    const bool plate = c.who == HW_PRINT || (c.drives & HW_DRIVES_PLATE);
    switch (c.way) {
        case Way::ProgramExit:
            light_state = 1;
            fan_state = 1;
            G_ThreadExitFlag = 1;
            EXPECT_EQ(hw_owner_end_at_exit(), c.who);
            EXPECT_EQ(hw_owner_holder(), HW_NONE) << "let go at the exit";
            ASSERT_FALSE(sent(0x60, 0x03).empty()) << "no fan and light command at the exit";
            EXPECT_EQ(sent(0x60, 0x03).back().payload, (std::vector<uint8_t>{0, 0, 0, 0}))
                << "a fan or the chamber light left on";
            EXPECT_EQ(light_state, 0);
            EXPECT_FALSE(hw_owner_take(HW_PRINT, 0)) << "taken after the exit's put-back";
            EXPECT_EQ(last(0x71, 0x02), light ? 0 : -1) << "the UV";
            EXPECT_EQ(sent(0x70, 0x07).size(), plate ? 1u : 0u) << "the plate's stop";
            ASSERT_FALSE(sent(0x60, 0x05).empty()) << "no heater command at the exit";
            EXPECT_EQ(sent(0x60, 0x05).back().payload, (std::vector<uint8_t>{0, 0, 0, 0}))
                << "a heater left on";
            EXPECT_TRUE(Config.Heater) << "the user's switch is the next start's";
            return;
        case Way::OverPressure:
        case Way::MotorFault: {
            const bool pressed = c.way == Way::OverPressure;
            EXPECT_EQ(hw_owner_board_error(pressed ? "over-pressure" : "motor fault", pressed),
                      c.ended ? c.who : HW_NONE);
            // Only the plate pressed on something is lifted by the holder's end.
            EXPECT_EQ(hw_owner_lift_asked(c.who), c.ended && pressed);
            break;
        }
        case Way::SilentBoard:
            mcu_silent = true;
            EXPECT_EQ(hw_owner_board_silent(), c.ended ? c.who : HW_NONE);
            EXPECT_FALSE(hw_owner_lift_asked(c.who));
            break;
    }
    if (!c.ended) {
        EXPECT_TRUE(hw_owner_holds(c.who)) << "runs on";
        EXPECT_FALSE(hw_owner_stop_asked(c.who));
        EXPECT_TRUE(g_told.empty());
        EXPECT_TRUE(sent(0x71, 0x02).empty());
        EXPECT_TRUE(sent(0x70, 0x07).empty());
        hw_owner_release(c.who);
        return;
    }
    // At once: the UV off and the plate stopped; the holder is told and carries nothing on.
    EXPECT_EQ(last(0x71, 0x02), light ? 0 : -1) << "the UV";
    EXPECT_EQ(sent(0x70, 0x07).size(), plate ? 1u : 0u) << "the plate's stop";
    EXPECT_TRUE(hw_owner_stop_asked(c.who));
    EXPECT_EQ(g_told, std::vector<hw_holder_t>{c.who});
    EXPECT_FALSE(hw_owner_pass(c.who, HW_LEVELING_CHECK, 0)) << "handed on after the error";
    EXPECT_FALSE(hw_owner_take(HW_PRINT, 0)) << "free before its own end";
    // A second report tells nobody again; a motor fault takes back a lift.
    hw_owner_board_error("motor fault");
    EXPECT_EQ(g_told.size(), 1u);
    EXPECT_FALSE(hw_owner_lift_asked(c.who));
    mcu_silent = false;
    // Its own way out puts back the rest and lets go; the heaters as the user's switch has them.
    hw_owner_end(c.who);
    ASSERT_TRUE(step_until([] { return hw_owner_holder() == HW_NONE; }));
    EXPECT_EQ(last(0x71, 0x02), light ? 0 : -1);
    EXPECT_EQ(heater_air_working.load(), 1);
    EXPECT_FALSE(hw_owner_stop_asked(c.who));
    ASSERT_TRUE(hw_owner_take(c.who, c.drives)) << "a new run starts afresh";
    EXPECT_FALSE(hw_owner_stop_asked(c.who));
    hw_owner_release(c.who);
}

constexpr unsigned L = HW_DRIVES_LIGHT, P = HW_DRIVES_PLATE, H = HW_DRIVES_HEAT, F = HW_DRIVES_FANS;

struct HolderCase {
    const char *name;
    hw_holder_t who;
    unsigned drives;
    bool ended_by_board;        // a board error ends it
    bool needs_the_main_board;  // the board's silence ends it, and refuses its start
};

const std::vector<HolderCase> &holder_cases() {
    static const std::vector<HolderCase> holders = {
        {"Print", HW_PRINT, 0, false, false},
        {"ResumeOffer", HW_RESUME_OFFER, 0, false, false},
        {"VatCleaning", HW_VAT_CLEANING, L | F, true, true},
        {"ManualLeveling", HW_MANUAL_LEVELING, P, true, true},
        {"LevelingCheck", HW_LEVELING_CHECK, P, true, true},
        {"ZAxis", HW_Z_AXIS, P, true, true},
        {"LcdTest", HW_LCD_TEST, L | F, true, true},
        {"LightTest", HW_LIGHT_TEST, L, true, true},
        // The checks of the board link are there to find out about a silent board.
        {"ConnectionCheck", HW_CONNECTION_CHECK, L | H | F, true, false},
        {"SelfTest", HW_SELF_TEST, H | F | L, true, false},
        {"StrainTest", HW_STRAIN_TEST, P, true, true},
        {"FpgaResetTest", HW_FPGA_RESET_TEST, L | F, true, true},
        {"FactoryTest", HW_FACTORY_TEST, HW_DRIVES_ALL, true, true},
        {"RemoteMove", HW_REMOTE_MOVE, P, true, true},
        {"Update", HW_UPDATE, L, false, false},
    };
    return holders;
}

std::vector<HolderWay> holder_ways() {
    const std::vector<HolderCase> &holders = holder_cases();
    static const struct {
        const char *name;
        Way way;
    } ways[] = {{"ProgramExit", Way::ProgramExit},
                {"OverPressure", Way::OverPressure},
                {"MotorFault", Way::MotorFault},
                {"SilentBoard", Way::SilentBoard}};
    static std::vector<std::string> names;
    std::vector<HolderWay> out;
    names.reserve(holders.size() * std::size(ways));
    for (const HolderCase &h : holders)
        for (const auto &w : ways) {
            names.push_back(std::string(h.name) + w.name);
            bool ended = w.way == Way::SilentBoard ? h.needs_the_main_board : h.ended_by_board;
            out.push_back({names.back().c_str(), h.who, h.drives, w.way, ended});
        }
    return out;
}

INSTANTIATE_TEST_SUITE_P(Table, HolderWays, ::testing::ValuesIn(holder_ways()), CaseName());

// A holder's worker that had not yet seen the exit sends one more step after the exit's put-back
// (a layer's light, its own way out restoring the fans and the user's heaters): the put-back once
// more, after the workers are joined, has the last word.
TEST_F(HardwareOwner, TheExitsLastWordFollowsAStepAWorkerSentAfterThePutBack) {
    ASSERT_TRUE(hw_owner_take(HW_VAT_CLEANING, HW_DRIVES_LIGHT | HW_DRIVES_FANS));
    G_ThreadExitFlag = 1;
    const hw_holder_t ended = hw_owner_end_at_exit();
    ASSERT_EQ(ended, HW_VAT_CLEANING);
    ASSERT_TRUE(SetExposureSwitch(1));
    ASSERT_TRUE(fan_en(1, 1, 1));
    ASSERT_TRUE(set_heat_sw(1, 1));
    hw_owner_exit_last_word(ended);
    EXPECT_EQ(sent(0x71, 0x02).back().payload[0], 0) << "the UV";
    EXPECT_EQ(sent(0x60, 0x03).back().payload, (std::vector<uint8_t>{0, 0, 0, 0}));
    EXPECT_EQ(sent(0x60, 0x05).back().payload, (std::vector<uint8_t>{0, 0, 0, 0}));
    EXPECT_FALSE(sent(0x70, 0x07).empty()) << "the plate's stop";
}

// While the main board is silent, a holder that needs its answers does not start; the rest start
// as ever, and once the board is heard again everyone starts.
TEST_F(HardwareOwner, ASilentMainBoardRefusesTheHoldersThatNeedItsAnswers) {
    for (const HolderCase &h : holder_cases()) {
        SCOPED_TRACE(h.name);
        mcu_silent = true;
        EXPECT_EQ(hw_owner_take(h.who, h.drives), !h.needs_the_main_board);
        hw_owner_release(h.who);
        mcu_silent = false;
        EXPECT_TRUE(hw_owner_take(h.who, h.drives));
        hw_owner_release(h.who);
    }
}

// A refused start's log says why the take refused it, whichever reason it was: never "held by
// nobody".
struct RefusalCase {
    const char *name;
    hw_holder_t holder;  // who holds the printer first
    bool silent;         // the main board does not answer
    bool exiting;
    hw_holder_t who;  // the start
    unsigned drives;
    const char *why;
};

class Refusal : public HardwareOwner, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(Refusal, SaysWhyTheTakeRefused) {
    const RefusalCase &c = GetParam();
    if (c.holder != HW_NONE) {
        ASSERT_TRUE(hw_owner_take(c.holder, 0));
    }
    mcu_silent = c.silent;
    if (c.exiting) hw_owner_end_at_exit();
    EXPECT_EQ(hw_owner_refusal(c.who, c.drives), c.why);
    EXPECT_EQ(hw_owner_take(c.who, c.drives), c.why[0] == '\0');
    mcu_silent = false;
    if (c.holder != HW_NONE) hw_owner_release(c.holder);
    hw_owner_release(c.who);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Refusal,
    ::testing::Values(
        RefusalCase{"Free", HW_NONE, false, false, HW_LIGHT_TEST, HW_DRIVES_LIGHT, ""},
        RefusalCase{"HeldByAPrint", HW_PRINT, false, false, HW_LIGHT_TEST, HW_DRIVES_LIGHT,
                    "print holds the printer"},
        RefusalCase{"LightTestOnASilentBoard", HW_NONE, true, false, HW_LIGHT_TEST, HW_DRIVES_LIGHT,
                    "the main board does not answer"},
        RefusalCase{"HeldWhileTheBoardIsSilent", HW_VAT_CLEANING, true, false, HW_LIGHT_TEST,
                    HW_DRIVES_LIGHT, "vat cleaning holds the printer"},
        RefusalCase{"UpdateOnASilentBoard", HW_NONE, true, false, HW_UPDATE, HW_DRIVES_LIGHT, ""},
        RefusalCase{"Exiting", HW_NONE, false, true, HW_UPDATE, HW_DRIVES_LIGHT,
                    "the program is exiting"}),
    CaseName());
}  // namespace
