// The cloud's event handler: each control request's answer and effect, the print stop, pause
// and resume rules, the binding state, the live-stream bits, the maintenance reset on the clock
// seam, the option request and events the handler does not know; then the answers as the phone
// app receives them through the broker.
#include <cJSON.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "base/clock.h"
#include "base/dev_path.h"
#include "base/log.h"
#include "base/worker_threads.h"
#include "cloud/camera/camera.h"
#include "cloud/cloud_callback.h"
#include "cloud/cloud_link.h"
#include "cloud/ota/cloud_fixture.h"
#include "cloud/ota/ota_messages.h"
#include "cloud/stream/live_stream.h"
#include "cloudsim/mosquitto_broker.h"
#include "cloudsim/phone_app.h"
#include "core/config.h"
#include "core/firmware_version.h"
#include "machine/board/board_commands.h"
#include "machine/board/board_protocol.h"
#include "machine/board/board_replies.h"
#include "machine/board/record_reset.h"
#include "machine/print/hardware_owner.h"
#include "machine/print/print_job.h"
#include "machine/print/print_record.h"
#include "machine/print/print_status.h"
#include "machine/print/print_timelapse.h"
#include "printing/home_reminders.h"
#include "printing/print_controls.h"  // pause_ack_thread_spawn
#include "printing/sent_frames.h"
#include "support/case_name.h"
#include "support/fake_command_runner.h"
#include "support/stepped_clock.h"
#include "support/ui_fixture.h"
#include "ui/hardware_busy.h"
#include "ui/lv_i18n.h"
#include "ui/topbar.h"

namespace {
// Reads the whole log anew on each call, so a check sees what was written up to that moment. A log
// file that cannot be opened yields an empty string, which makes every `logged` check false.
std::string program_log() {
    std::ifstream in(dev_path("/tmp/logs/app.log"), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}
// Plain substring search over the entire log: it tells neither how often nor in which order lines
// came. An EXPECT_FALSE on it therefore also covers everything written to that file earlier.
bool logged(const std::string &text) {
    return program_log().find(text) != std::string::npos;
}

// Board frames of the main board's motion group (move, home, stop).
size_t motion_frames() {
    // Adds up move (0x02), home (0x00) and stop (0x07) frames, so a sum of 0 proves that a refused
    // request reached the motors in none of the three forms.
    return SentFrames::of(CH_MCU, 0x70, 0x02).size() + SentFrames::of(CH_MCU, 0x70, 0x00).size() +
           SentFrames::of(CH_MCU, 0x70, 0x07).size();
}
// The count is tested first because `moves[0]` must not be touched on an empty list. Exact float
// comparison is sound here: the table's displacements are whole numbers a float holds exactly, and
// the other two payload floats must be plain zero.
bool one_move_of(float z) {
    auto moves = SentFrames::of(CH_MCU, 0x70, 0x02);
    return moves.size() == 1 && SentFrames::float_at(moves[0], 0) == z &&
           SentFrames::float_at(moves[0], 4) == 0.0f && SentFrames::float_at(moves[0], 8) == 0.0f;
}
uint8_t payload_byte(const std::vector<BYTE> &frame, int i) {
    return FrameView::at(frame.data(), 0).u8(i);
}
// Waits (30 s of real time at most) for `done`.
template <class Done>
bool wait_until(Done done) {
    // The limit is taken from the steady clock and not from the program's own clock, which some
    // cases replace or step. `done` is tried before the deadline is looked at, so a condition that
    // already holds succeeds at once; running out of time gives false.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::yield();
    }
    return true;
}
// The end of a platform move is finished by worker threads, found here by their names. A case that
// went on before both counts are 0 could miss frames they still send, or let them run into the
// next case's state.
bool let_go_done() {
    return wait_until([] {
        return worker_threads_running("platform move end") == 0 &&
               worker_threads_running("hardware put back") == 0;
    });
}

// Base of the handler's cases. The handler works on process-wide variables, so both SetUp and
// TearDown put them to a known idle state; a variable that a new case changes has to be added
// here, or it carries over to the cases after it.
class Callback : public UiFixture {
  protected:
    void SetUp() override {
        UiFixture::SetUp();
        // Many cases prove a branch by its log line, so the level is lowered to let such lines
        // through whatever their rank; TearDown puts it back to info.
        g_log_level = LOG_LEVEL_DEBUG;
        // Comes after the base SetUp so that frames sent while the screen was being built are not
        // counted as a request's effect.
        SentFrames::clear();
        mqtt.flags = 0;
        mqtt.print_state = STATE_IDLE;
        G_EnumZVQDLPPrintPrintStatus = IDLE;
        G_PrintingCancel = 0;
        resume_print_need = 0;
        resume_print_layer = 0;
        heater_alive = true;
        light_state = 0;
        // Not homed is the starting point: a move is then judged by its length alone. Rows that
        // need a known position call `homed_at`.
        devState.homingCpt[0] = 0;
        motor_Location = 0.0f;
        // A history end that differs from ePRINT_CANCEL, so that a stop which marks the print
        // cancelled can be told from one that leaves the history alone.
        his_file_set_state(ePRINT_ERROR);
    }
    void TearDown() override {
        // A platform move's hold ends at the move's end report, which no board sends here.
        board_motion_forget();
        // Has to precede the resets below: a thread still letting go of the printer would
        // otherwise work on variables that already belong to the next case.
        EXPECT_TRUE(let_go_done());
        mqtt.flags = 0;
        mqtt.print_state = STATE_IDLE;
        G_EnumZVQDLPPrintPrintStatus = IDLE;
        G_PrintingCancel = 0;
        resume_print_need = 0;
        g_stream_flag = 0;
        capture_flags = 0;
        devState.homingCpt[0] = 0;
        g_log_level = LOG_LEVEL_INFO;
        UiFixture::TearDown();
    }
    // Calls the handler directly on the test's own thread, so its answer and immediate effects can
    // be checked as soon as this returns. `ctx` stays null for events whose case needs no cloud
    // context.
    static int raise(EVENT_CODE_T e, intptr_t data = 0, ota_ctx_t *ctx = nullptr) {
        return ota_callback(ctx, 0, e, data);
    }
    static intptr_t move_record(int displacement) {
        // The record travels as an integer and the handler frees it, on a refusal too. Each raised
        // move therefore needs a fresh record, and it must come from calloc or malloc to match
        // that free.
        auto *p = static_cast<ota_platform_move_params_t *>(
            calloc(1, sizeof(ota_platform_move_params_t)));
        p->displacement = displacement;
        p->speed = 30;
        return reinterpret_cast<intptr_t>(p);
    }
    // As the cloud sees a print under way.
    static void printing(int cloud_state) {
        // Sets the flag, the cloud state and the engine's status together, since the handler's
        // rules draw on more than one of them. fetch_or leaves the other flag bits standing. Any
        // state but STATE_PAUSE gives the engine status PRINTING.
        mqtt.flags.fetch_or(MQTT_FLAG_PRINTING);
        mqtt.print_state = cloud_state;
        G_EnumZVQDLPPrintPrintStatus = cloud_state == STATE_PAUSE ? PAUSED : PRINTING;
    }

    FakeCommandRunner runner_;
    SentFrames sent_;
};

// ---- control requests: the answer and what happened -------------------------------------

struct ControlRow {
    const char *name;
    EVENT_CODE_T event;
    int word;         // displacement of a move (a record is made), temperature, else unused
    int cloud_state;  // a print is under way unless idle
    // Null when the row needs no preparation. It runs after the print state is set, so it can
    // still override what `printing` wrote.
    void (*before)();
    int code;
    // A plain function pointer, so the lambdas in the table cannot capture: they judge by global
    // state, sent frames and the log, and numbers from the row have to be repeated in them.
    bool (*effect)();
};

class ControlTable : public Callback, public ::testing::WithParamInterface<ControlRow> {};

TEST_P(ControlTable, AnswersWithWhatWasDone) {
    const ControlRow &r = GetParam();
    if (r.cloud_state != STATE_IDLE) printing(r.cloud_state);
    if (r.before) r.before();
    // Cleared after the row's preparation, because the effects count frames exactly and must see
    // the request's own frames and no others.
    SentFrames::clear();
    // The platform move is the one event in this table whose data is a pointer; the others get the
    // word itself. Passing a bare displacement for a move would have the handler read that number
    // as an address.
    intptr_t data = r.event == EVENT_CONTROL_STATUS_PLATFORM_MOVE ? move_record(r.word) : r.word;
    // A move record left unfreed shows as a leak at exit.
    EXPECT_EQ(raise(r.event, data), r.code);
    EXPECT_TRUE(r.effect()) << program_log();
}

// The axis homed, the board's last report putting the platform at `height` on the screen.
void homed_at(float height) {
    // The height shown is the board's location plus the Z offset. At 5 the location is 4.5, so a
    // travel check that forgot the offset would put a move of -5 at -0.5, below the bottom, and
    // refuse what the table expects to pass.
    devState.homingCpt[0] = 1;
    Config.Z_offset = 0.5f;
    motor_Location = height - 0.5f;
}

// The counterpart of the HeaterOn and HeaterOff rows, which expect exactly one frame of this
// command: an ignored or refused request must not switch the heater at all.
bool no_heater_switch() {
    return SentFrames::of(CH_HEATER, 0x60, 0x05).empty();
}

// The travel is 314. An unhomed move is bounded by its length either way, so 314 passes while 315
// and -315 do not. A homed one is bounded by where it ends: 300 + 14 = 314 and 5 - 5 = 0 pass, 300
// + 15 = 315 and 5 - 6 = -1 are refused. INT32_MIN has no positive counterpart in 32 bits, so a
// length check that simply negated it would overflow. Rows with another holder also check that the
// refusal left that hold in place.
const ControlRow kControls[] = {
    {"HeaterOn", EVENT_CONTROL_HEATER_ENABLE, 0, STATE_IDLE, nullptr, OTA_ACK_DONE,
     [] { return Config.Heater && SentFrames::of(CH_HEATER, 0x60, 0x05).size() == 1; }},
    {"HeaterOnWithoutHeaterBoardIsNotDone", EVENT_CONTROL_HEATER_ENABLE, 0, STATE_IDLE,
     [] { heater_alive = false; }, OTA_ACK_NO_HEATER,
     [] { return !Config.Heater && no_heater_switch(); }},
    {"HeaterOff", EVENT_CONTROL_HEATER_DISABLE, 0, STATE_IDLE, [] { Config.Heater = true; },
     OTA_ACK_DONE,
     [] { return !Config.Heater && SentFrames::of(CH_HEATER, 0x60, 0x05).size() == 1; }},
    {"HeaterTemperatureIsAnsweredDoneAndChangesNothing", EVENT_CONTROL_HEATER_TEMPERATURE, 55,
     STATE_IDLE, [] { Config.work_temp = 30; }, OTA_ACK_DONE,
     [] {
         // The request is answered as done although it has no effect, so the row's 55 may appear
         // in the log line alone. A stored value would show as 55 where `before` put 30.
         return Config.work_temp == 30 && !Config.Heater && no_heater_switch() &&
                logged("远程调温已移除, 忽略 (要求 55 C)");
     }},
    {"ChamberLightOn", EVENT_CONTROL_CHAMBER_LIGHT_ENABLE, 0, STATE_IDLE, nullptr, OTA_ACK_DONE,
     [] { return light_state == 1; }},
    {"ChamberLightOff", EVENT_CONTROL_CHAMBER_LIGHT_DISABLE, 0, STATE_PRINT,
     [] { light_state = 1; }, OTA_ACK_DONE, [] { return light_state == 0; }},
    {"StatusLightWhite", EVENT_CONTROL_STATUS_LIGHT_WHITE, 0, STATE_IDLE,
     [] { Config.Status_Light = 0; }, OTA_ACK_DONE, [] { return Config.Status_Light == 1; }},
    {"StatusLightRgb", EVENT_CONTROL_STATUS_LIGHT_RGB, 0, STATE_IDLE,
     [] { Config.Status_Light = 0; }, OTA_ACK_DONE, [] { return Config.Status_Light == 2; }},
    {"StatusLightOff", EVENT_CONTROL_STATUS_LIGHT_DISABLE, 0, STATE_IDLE,
     [] { Config.Status_Light = 1; }, OTA_ACK_DONE, [] { return Config.Status_Light == 0; }},
    {"MoveUpWhileIdle", EVENT_CONTROL_STATUS_PLATFORM_MOVE, 5, STATE_IDLE, nullptr, OTA_ACK_DONE,
     [] { return one_move_of(5.0f); }},
    {"MoveDownWhileIdle", EVENT_CONTROL_STATUS_PLATFORM_MOVE, -10, STATE_IDLE, nullptr,
     OTA_ACK_DONE, [] { return one_move_of(-10.0f); }},
    {"UnhomedMoveOfTheWholeTravel", EVENT_CONTROL_STATUS_PLATFORM_MOVE, 314, STATE_IDLE, nullptr,
     OTA_ACK_DONE, [] { return one_move_of(314.0f); }},
    {"UnhomedMoveBeyondTheTravelUp", EVENT_CONTROL_STATUS_PLATFORM_MOVE, 315, STATE_IDLE, nullptr,
     OTA_ACK_BEYOND_TRAVEL, [] { return motion_frames() == 0; }},
    {"UnhomedMoveBeyondTheTravelDown", EVENT_CONTROL_STATUS_PLATFORM_MOVE, -315, STATE_IDLE,
     nullptr, OTA_ACK_BEYOND_TRAVEL, [] { return motion_frames() == 0; }},
    {"MoveOfTheMostNegativeWord", EVENT_CONTROL_STATUS_PLATFORM_MOVE, INT32_MIN, STATE_IDLE,
     nullptr, OTA_ACK_BEYOND_TRAVEL, [] { return motion_frames() == 0; }},
    {"HomedMoveEndingAtTheTop", EVENT_CONTROL_STATUS_PLATFORM_MOVE, 14, STATE_IDLE,
     [] { homed_at(300.0f); }, OTA_ACK_DONE, [] { return one_move_of(14.0f); }},
    {"HomedMovePastTheTop", EVENT_CONTROL_STATUS_PLATFORM_MOVE, 15, STATE_IDLE,
     [] { homed_at(300.0f); }, OTA_ACK_BEYOND_TRAVEL, [] { return motion_frames() == 0; }},
    {"HomedMoveToTheBottom", EVENT_CONTROL_STATUS_PLATFORM_MOVE, -5, STATE_IDLE,
     [] { homed_at(5.0f); }, OTA_ACK_DONE, [] { return one_move_of(-5.0f); }},
    {"HomedMoveBelowTheBottom", EVENT_CONTROL_STATUS_PLATFORM_MOVE, -6, STATE_IDLE,
     [] { homed_at(5.0f); }, OTA_ACK_BEYOND_TRAVEL, [] { return motion_frames() == 0; }},
    {"MoveWhilePaused", EVENT_CONTROL_STATUS_PLATFORM_MOVE, 5, STATE_PAUSE, nullptr, OTA_ACK_BUSY,
     [] { return motion_frames() == 0; }},
    {"MoveWhilePrinting", EVENT_CONTROL_STATUS_PLATFORM_MOVE, 5, STATE_PRINT, nullptr, OTA_ACK_BUSY,
     [] { return motion_frames() == 0; }},
    {"HomeWhileIdle", EVENT_CONTROL_STATUS_PLATFORM_HOME, 0, STATE_IDLE, nullptr, OTA_ACK_DONE,
     [] {
         // The size test guards `f[0]`: with no frame sent the chain stops there and the row fails
         // instead of reading past an empty list.
         auto f = SentFrames::of(CH_MCU, 0x70, 0x00);
         return f.size() == 1 && payload_byte(f[0], 0) == 1 && payload_byte(f[0], 1) == 0;
     }},
    {"HomeWhilePaused", EVENT_CONTROL_STATUS_PLATFORM_HOME, 0, STATE_PAUSE, nullptr, OTA_ACK_BUSY,
     [] { return motion_frames() == 0; }},
    {"MoveWhileAnotherHoldsThePrinter", EVENT_CONTROL_STATUS_PLATFORM_MOVE, 5, STATE_IDLE,
     [] { hw_owner_take(HW_VAT_CLEANING, 0); }, OTA_ACK_BUSY,
     [] { return motion_frames() == 0 && hw_owner_holds(HW_VAT_CLEANING); }},
    {"HomeWhileAnotherHoldsThePrinter", EVENT_CONTROL_STATUS_PLATFORM_HOME, 0, STATE_IDLE,
     [] { hw_owner_take(HW_Z_AXIS, HW_DRIVES_PLATE); }, OTA_ACK_BUSY,
     [] { return motion_frames() == 0 && hw_owner_holds(HW_Z_AXIS); }},
    {"StopWhileIdle", EVENT_CONTROL_STATUS_PLATFORM_STOP, 0, STATE_IDLE, nullptr, OTA_ACK_DONE,
     [] { return SentFrames::of(CH_MCU, 0x70, 0x07).size() == 1; }},
    {"StopWhilePrinting", EVENT_CONTROL_STATUS_PLATFORM_STOP, 0, STATE_PRINT, nullptr, OTA_ACK_BUSY,
     [] { return motion_frames() == 0; }},
    // A holder's own moves (the levelling's closing park, the Z-axis screen's) are its to end.
    {"StopWhileALevellingHoldsThePrinter", EVENT_CONTROL_STATUS_PLATFORM_STOP, 0, STATE_IDLE,
     [] { hw_owner_take(HW_MANUAL_LEVELING, HW_DRIVES_PLATE); }, OTA_ACK_BUSY,
     [] { return motion_frames() == 0 && hw_owner_holds(HW_MANUAL_LEVELING); }},
    {"StopWhileTheZAxisScreenHoldsThePrinter", EVENT_CONTROL_STATUS_PLATFORM_STOP, 0, STATE_IDLE,
     [] { hw_owner_take(HW_Z_AXIS, HW_DRIVES_PLATE); }, OTA_ACK_BUSY,
     [] { return motion_frames() == 0 && hw_owner_holds(HW_Z_AXIS); }},
    {"ResidueDetectionOn", EVENT_CONTROL_RESIDUE_DETECTION_ENABLE, 0, STATE_IDLE,
     [] { Config.Residue_Detection = false; }, OTA_ACK_DONE,
     [] { return Config.Residue_Detection; }},
    {"ResidueDetectionOff", EVENT_CONTROL_RESIDUE_DETECTION_DISABLE, 0, STATE_IDLE,
     [] { Config.Residue_Detection = true; }, OTA_ACK_DONE,
     [] { return !Config.Residue_Detection; }},
    {"RiskWarningOn", EVENT_CONTROL_PRINT_RISK_WARNING_ENABLE, 0, STATE_IDLE,
     [] { Config.Failure_Detection = false; }, OTA_ACK_DONE,
     [] { return Config.Failure_Detection; }},
    {"RiskWarningOff", EVENT_CONTROL_PRINT_RISK_WARNING_DISABLE, 0, STATE_IDLE,
     [] { Config.Failure_Detection = true; }, OTA_ACK_DONE,
     [] { return !Config.Failure_Detection; }},
    {"TemperatureWarningOn", EVENT_CONTROL_TEMPERATURE_WARNING_ENABLE, 0, STATE_IDLE,
     [] { Config.LowTemp_Alert = false; }, OTA_ACK_DONE, [] { return Config.LowTemp_Alert; }},
    {"TemperatureWarningOff", EVENT_CONTROL_TEMPERATURE_WARNING_DISABLE, 0, STATE_IDLE,
     [] { Config.LowTemp_Alert = true; }, OTA_ACK_DONE, [] { return !Config.LowTemp_Alert; }},
};
INSTANTIATE_TEST_SUITE_P(Requests, ControlTable, ::testing::ValuesIn(kControls), CaseName());

// A move or homing holds the printer until its end report: a start in between is refused, and
// the end lets go without a stop of the plate.
struct HoldRow {
    const char *name;
    EVENT_CODE_T event;
    int word;
};
// Both rows run through every case below, so a homing has to take, keep and give back the printer
// by the same rules as a move.
class PlatformHold : public Callback, public ::testing::WithParamInterface<HoldRow> {};

TEST_P(PlatformHold, ThePrinterIsHeldUntilTheEndReport) {
    const HoldRow &r = GetParam();
    intptr_t data = r.event == EVENT_CONTROL_STATUS_PLATFORM_MOVE ? move_record(r.word) : r.word;
    ASSERT_EQ(raise(r.event, data), OTA_ACK_DONE);
    // The hold must already stand when the answer is returned. If it were taken later, by a
    // thread, a print could start between the two.
    EXPECT_TRUE(hw_owner_holds(HW_REMOTE_MOVE));
    // Stands for a print start. It must fail without disturbing the present holder, which the end
    // report below still has to release.
    EXPECT_FALSE(hw_owner_take(HW_PRINT, 0));
    // The first record is already gone, so the second command gets its own. The refusal comes from
    // the printer being held, not from a print, since the fixture is idle.
    EXPECT_EQ(raise(r.event,
                    r.event == EVENT_CONTROL_STATUS_PLATFORM_MOVE ? move_record(r.word) : r.word),
              OTA_ACK_BUSY)
        << "a second command while the first runs";
    // Plays the board's part. Letting go happens on another thread, so the holder is polled
    // afterwards and not read once.
    motor_move_done_notify();  // the board's end report
    ASSERT_TRUE(wait_until([] { return hw_owner_holder() == HW_NONE; }));
    // The holder can read HW_NONE while the threads are still finishing. Waiting for them first
    // means that a stop frame sent late would still be caught by the next check.
    EXPECT_TRUE(let_go_done());
    EXPECT_TRUE(SentFrames::of(CH_MCU, 0x70, 0x07).empty()) << "the move was stopped";
}

TEST_P(PlatformHold, ARemoteStopEndsItAndTheHold) {
    const HoldRow &r = GetParam();
    intptr_t data = r.event == EVENT_CONTROL_STATUS_PLATFORM_MOVE ? move_record(r.word) : r.word;
    ASSERT_EQ(raise(r.event, data), OTA_ACK_DONE);
    // A stop is accepted while HW_REMOTE_MOVE holds the printer, whereas the control table expects
    // OTA_ACK_BUSY for holds of the levelling and the Z-axis screen. The phone may end what the
    // phone began.
    EXPECT_EQ(raise(EVENT_CONTROL_STATUS_PLATFORM_STOP), OTA_ACK_DONE);
    // One frame for one request: letting go after the stop must not send a second.
    EXPECT_EQ(SentFrames::of(CH_MCU, 0x70, 0x07).size(), 1u);
    board_motion_stopped();  // the board's answer to the stop
    ASSERT_TRUE(wait_until([] { return hw_owner_holder() == HW_NONE; }));
    EXPECT_TRUE(let_go_done());
    // The next remote stop finds nobody holding: no longer the move's.
    EXPECT_EQ(raise(EVENT_CONTROL_STATUS_PLATFORM_STOP), OTA_ACK_DONE);
    // Succeeds only if the stop sent to an idle printer left no hold behind. The same call sets up
    // the next check, where the identical request must now be refused.
    EXPECT_TRUE(hw_owner_take(HW_Z_AXIS, HW_DRIVES_PLATE)) << "the idle stop let go";
    EXPECT_EQ(raise(EVENT_CONTROL_STATUS_PLATFORM_STOP), OTA_ACK_BUSY) << "the screen's hold";
    // The case took this hold itself, and the board reports nothing that would end it, so it is
    // given back by hand.
    hw_owner_release(HW_Z_AXIS);
}

// A local start refused meanwhile is told what holds the printer: the phone moves the plate,
// which stops by itself; no screen of the printer runs it.
TEST_P(PlatformHold, ALocalStartMeanwhileIsToldThePhoneMovesThePlate) {
    // The translations have to be loaded before any text is looked up; both the message and the
    // text it is compared with come from this table.
    ASSERT_EQ(lv_i18n_init(lv_i18n_language_pack), 0);
    const HoldRow &r = GetParam();
    intptr_t data = r.event == EVENT_CONTROL_STATUS_PLATFORM_MOVE ? move_record(r.word) : r.word;
    ASSERT_EQ(raise(r.event, data), OTA_ACK_DONE);
    const std::string told = hw_busy_text(hw_owner_holder());
    EXPECT_EQ(told, lv_i18n_get_text("busy_remote_move"));
    // Guards against the message sending the user to the Z-axis screen, where there is nothing to
    // end: the move was started from the phone.
    EXPECT_EQ(told.find(lv_i18n_get_text("Z-Axis_Control")), std::string::npos) << told;
    motor_move_done_notify();
    ASSERT_TRUE(wait_until([] { return hw_owner_holder() == HW_NONE; }));
}

INSTANTIATE_TEST_SUITE_P(Table, PlatformHold,
                         ::testing::Values(HoldRow{"Move", EVENT_CONTROL_STATUS_PLATFORM_MOVE, 5},
                                           HoldRow{"Home", EVENT_CONTROL_STATUS_PLATFORM_HOME, 0}),
                         CaseName());

// ---- print stop, pause, resume ----------------------------------------------------------

TEST_F(Callback, ARemoteStopWhileIdleChangesNothing) {
    // The answer is not checked for stop, pause and resume; these cases judge by the state left
    // behind. Each variable that a real stop changes is compared with its value from SetUp.
    raise(EVENT_PRINT_STOP);
    EXPECT_EQ(G_EnumZVQDLPPrintPrintStatus.load(), IDLE);
    EXPECT_EQ(mqtt.print_state.load(), STATE_IDLE);
    EXPECT_EQ(mqtt.flags.load() & MQTT_FLAG_PRINT_CANCELLED, 0u);
    EXPECT_EQ(G_PrintingCancel.load(), 0);
    EXPECT_EQ(his_file_state(), ePRINT_ERROR);
    EXPECT_FALSE(logged("[ PRINT ] remote stop"));
}

// A stop has to leave its mark in five places: the engine's status, the cloud state, the cancelled
// flag, the cancel request and the history. Setting some and not others would show the print as
// ended in one view and running in another.
TEST_F(Callback, ARemoteStopWhilePrintingCancelsThePrint) {
    printing(STATE_PRINT);
    raise(EVENT_PRINT_STOP);
    EXPECT_EQ(G_EnumZVQDLPPrintPrintStatus.load(), STOP_HAND);
    EXPECT_EQ(mqtt.print_state.load(), STATE_STOP);
    EXPECT_NE(mqtt.flags.load() & MQTT_FLAG_PRINT_CANCELLED, 0u);
    EXPECT_EQ(G_PrintingCancel.load(), 1);
    EXPECT_EQ(his_file_state(), ePRINT_CANCEL);
    EXPECT_TRUE(logged("[ PRINT ] remote stop"));
}

TEST_F(Callback, ARemotePauseWhileIdleIsIgnored) {
    raise(EVENT_PRINT_PAUSE);
    EXPECT_EQ(G_EnumZVQDLPPrintPrintStatus.load(), IDLE);
    EXPECT_FALSE(logged("[ PRINT ] remote pause"));
}

// SetUp leaves `resume_print_need` at 0, so neither way to resume applies, power loss or pause,
// and the warning is the expected outcome. The state's name is taken from the program's own table,
// so renaming a state does not break the case.
TEST_F(Callback, ARemoteResumeWhilePrintingAndNotPausedOnlyWarns) {
    printing(STATE_PRINT);
    raise(EVENT_PRINT_RESUME);
    EXPECT_EQ(G_EnumZVQDLPPrintPrintStatus.load(), PRINTING);
    EXPECT_TRUE(logged("[ PRINT ] remote resume 忽略: 既没有断电续印, 也不在暂停中 (state=" +
                       std::string(ota_state_log_name(STATE_PRINT)) + ")"));
}

TEST_F(Callback, ARemoteResumeOfAPausedPrintResumesIt) {
    printing(STATE_PAUSE);
    raise(EVENT_PRINT_RESUME);
    EXPECT_EQ(G_EnumZVQDLPPrintPrintStatus.load(), RESUMING);
    EXPECT_TRUE(logged("[ PRINT ] remote resume: 暂停恢复"));
}

TEST_F(Callback, AResumeWarningNamesAStateBeyondTheTableWithAQuestionMark) {
    // The state is a plain number, so it can lie outside the name table. The lookup must answer
    // "?" for 40 and not index past the end; the idle engine status leads the handler to the line
    // that prints it.
    mqtt.print_state = 40;
    raise(EVENT_PRINT_RESUME);
    EXPECT_TRUE(logged("也不在暂停中 (state=?)"));
}

// The phone's stop, pause and resume in every print status, with the printing flag and the
// cloud state as the engine leaves them there: the stop ends only a print under way (one that is
// ending keeps its own end, a completed one is not reported cancelled), the pause takes only a
// printing print, the resume only a paused one.
struct RemoteRow {
    const char *name;
    // The engine's status before the request. It is set directly, without the steps that normally
    // lead to it, so flag and cloud state must be given to match.
    int status;
    bool flag;  // MQTT_FLAG_PRINTING: from the printing thread's start to the board's end report
    int cloud_state;
    // The status expected after each request. The three are not a sequence: every request starts
    // from the row's own state, set up afresh.
    int after_stop, after_pause, after_resume;
};

class RemoteControlTable : public Callback, public ::testing::WithParamInterface<RemoteRow> {
  protected:
    void SetUp() override {
        Callback::SetUp();
        // The spawner is a replaceable global function pointer. The original is kept so that
        // TearDown can put it back; left in place, the stub would serve every later case in the
        // process.
        real_spawn_ = pause_ack_thread_spawn;
        // Reports success without starting anything. With no thread waiting for the board's
        // answer, an accepted pause stays at PAUSEING, where the case can check it.
        pause_ack_thread_spawn = [](void *(*)(void *)) { return 0; };
        box.pause_flag = 0;
    }
    void TearDown() override {
        pause_ack_thread_spawn = real_spawn_;
        box.pause_flag = 0;
        Callback::TearDown();
    }
    // The print as the engine leaves it in the row's status; its history end as it stands then.
    int set_up_row() {
        const RemoteRow &r = GetParam();
        G_EnumZVQDLPPrintPrintStatus = r.status;
        mqtt.flags = r.flag ? uint32_t(MQTT_FLAG_PRINTING) : 0u;
        mqtt.print_state = r.cloud_state;
        // Statuses from PREPARE_PRINT to RESUMING count as a print in progress, whose history
        // still stands at error; outside that range it is complete. The comparison relies on the
        // numeric order of the statuses, so a new one has to be placed with care.
        int end =
            r.status >= PREPARE_PRINT && r.status <= RESUMING ? ePRINT_ERROR : ePRINT_COMPLETE;
        his_file_set_state(end);
        return end;
    }
    int (*real_spawn_)(void *(*)(void *)) = nullptr;
};

TEST_P(RemoteControlTable, StopEndsOnlyAPrintUnderWay) {
    const RemoteRow &r = GetParam();
    const int end = set_up_row();
    raise(EVENT_PRINT_STOP);
    // Ending at STOP_HAND is not enough to show that this request did it. The row that starts
    // there must keep its own end: history complete, no cancel request, cloud state unchanged.
    // PRINTING turning into STOP_HAND counts as a stop, STOP_HAND staying so does not.
    const bool stops = r.after_stop == STOP_HAND && r.status != STOP_HAND;
    EXPECT_EQ(G_EnumZVQDLPPrintPrintStatus.load(), r.after_stop);
    EXPECT_EQ(his_file_state(), stops ? ePRINT_CANCEL : end);
    EXPECT_EQ(G_PrintingCancel.load(), stops ? 1 : 0);
    EXPECT_EQ(mqtt.print_state.load(), stops ? int(STATE_STOP) : r.cloud_state);
    EXPECT_EQ((mqtt.flags.load() & MQTT_FLAG_PRINT_CANCELLED) != 0, stops);
}

TEST_P(RemoteControlTable, PauseTakesOnlyAPrintingPrint) {
    const RemoteRow &r = GetParam();
    set_up_row();
    raise(EVENT_PRINT_PAUSE);
    EXPECT_EQ(G_EnumZVQDLPPrintPrintStatus.load(), r.after_pause);
    // The flag marks the step into PAUSEING, not the state. A print already pausing ends at the
    // same status, yet a second request must not raise the flag again.
    EXPECT_EQ(box.pause_flag.load(), r.after_pause == PAUSEING && r.status != PAUSEING ? 1 : 0);
}

TEST_P(RemoteControlTable, ResumeTakesOnlyAPausedPrint) {
    const RemoteRow &r = GetParam();
    set_up_row();
    SentFrames::clear();
    raise(EVENT_PRINT_RESUME);
    EXPECT_EQ(G_EnumZVQDLPPrintPrintStatus.load(), r.after_resume);
    // The board hears a resume only for a pause it carried out.
    const bool resumed = r.after_resume == RESUMING && r.status != RESUMING;
    // Of all rows, Paused alone expects a frame here. Resuming ends at RESUMING as well but began
    // there, so repeating the request must send nothing more.
    EXPECT_EQ(SentFrames::of(CH_MCU, 0x72, 0x08).size(), resumed ? 1u : 0u);
}

// Fourteen rows run through three cases each. The status decides, not the printing flag: the
// preheating row is stopped although its flag is down, and the last row is left complete although
// its flag is up. Pause changes the Printing row alone, resume the Paused row alone.
const RemoteRow kRemoteRows[] = {
    {"Idle", IDLE, false, STATE_IDLE, IDLE, IDLE, IDLE},
    // The preparation is stopped as the screen's and the LAN's stop do, before the first layer
    // raises the printing flag.
    {"PreheatingBeforeThePrintingThread", PREPARE_PRINT, false, STATE_PREPARE_PRINT, STOP_HAND,
     PREPARE_PRINT, PREPARE_PRINT},
    {"PreparePrint", PREPARE_PRINT, true, STATE_PREPARE_PRINT, STOP_HAND, PREPARE_PRINT,
     PREPARE_PRINT},
    {"ResumePrint", RESUME_PRINT, true, STATE_RESUME_PRINT, STOP_HAND, RESUME_PRINT, RESUME_PRINT},
    {"Printing", PRINTING, true, STATE_PRINT, STOP_HAND, PAUSEING, PRINTING},
    {"Pausing", PAUSEING, true, STATE_PAUSEING, STOP_HAND, PAUSEING, PAUSEING},
    {"Paused", PAUSED, true, STATE_PAUSE, STOP_HAND, PAUSED, RESUMING},
    {"Resuming", RESUMING, true, STATE_RESUMING, STOP_HAND, RESUMING, RESUMING},
    {"StopHandAfterTheLastLayer", STOP_HAND, true, STATE_PRINT, STOP_HAND, STOP_HAND, STOP_HAND},
    {"Stopping", STOPING, true, STATE_PRINT, STOPING, STOPING, STOPING},
    {"Stopped", STOPPED, true, STATE_STOP, STOPPED, STOPPED, STOPPED},
    {"StopHandEnd", STOP_HAND_END, false, STATE_IDLE, STOP_HAND_END, STOP_HAND_END, STOP_HAND_END},
    {"Complete", COMPLETE, false, STATE_DONE, COMPLETE, COMPLETE, COMPLETE},
    // The print completed between the handler's look at the flag and its stop.
    {"CompleteWhileTheFlagIsStillSet", COMPLETE, true, STATE_STOP, COMPLETE, COMPLETE, COMPLETE},
};

INSTANTIATE_TEST_SUITE_P(EveryStatus, RemoteControlTable, ::testing::ValuesIn(kRemoteRows),
                         CaseName());

// ---- binding ----------------------------------------------------------------------------

struct BindRow {
    const char *name;
    // Passed on as the event's data: 0 means not bound, anything else bound.
    int bound;
};
class BindInfo : public Callback, public ::testing::WithParamInterface<BindRow> {};

// Each row begins in the opposite state, in the flag and in the top bar alike, so a handler that
// did nothing would fail both rows.
TEST_P(BindInfo, FollowsTheCloud) {
    const bool bound = GetParam().bound != 0;
    // Start from the other state.
    mqtt.flags = bound ? 0u : uint32_t(MQTT_FLAG_BOUND);
    ui_topbar_set_remote(!bound);
    raise(EVENT_BINDINFO_GET, GetParam().bound);
    EXPECT_EQ((mqtt.flags.load() & MQTT_FLAG_BOUND) != 0, bound);
    EXPECT_EQ(ui_topbar_snapshot().remote_on, bound);
    EXPECT_TRUE(logged("[ MQTT ] bindinfo get, data: " + std::to_string(GetParam().bound)));
}
INSTANTIATE_TEST_SUITE_P(States, BindInfo,
                         ::testing::Values(BindRow{"NotBound", 0}, BindRow{"Bound", 1}),
                         CaseName());

// The preset number is the first payload byte. Exactly one frame is asked for, since a second
// preset sent afterwards would replace the first.
TEST_F(Callback, ABindSuccessMarksTheBindingAndSelectsStatusLightPresetTwo) {
    raise(EVENT_BIND_SUCCESS);
    EXPECT_NE(mqtt.flags.load() & MQTT_FLAG_BOUND, 0u);
    EXPECT_TRUE(ui_topbar_snapshot().remote_on);
    auto presets = SentFrames::of(CH_MCU, 0x73, 0x03);
    ASSERT_EQ(presets.size(), 1u);
    EXPECT_EQ(payload_byte(presets[0], 0), 2);
}

TEST_F(Callback, AnUnbindClearsTheBindingAndTheTopBarBlock) {
    mqtt.flags = MQTT_FLAG_BOUND;
    ui_topbar_set_remote(true);
    raise(EVENT_UNBIND);
    EXPECT_EQ(mqtt.flags.load() & MQTT_FLAG_BOUND, 0u);
    EXPECT_FALSE(ui_topbar_snapshot().remote_on);
}

// The same command as on a successful bind, but with preset 0, so the status light tells the two
// outcomes apart.
TEST_F(Callback, ABindByAnotherUserSelectsStatusLightPresetZero) {
    raise(EVENT_BIND_ALREADY);
    auto presets = SentFrames::of(CH_MCU, 0x73, 0x03);
    ASSERT_EQ(presets.size(), 1u);
    EXPECT_EQ(payload_byte(presets[0], 0), 0);
}

// Concerns the display alone: the block is switched on by hand, and the binding flag is not looked
// at, as losing the connection is not the same as being unbound.
TEST_F(Callback, ADisconnectHidesTheTopBarBlock) {
    ui_topbar_set_remote(true);
    raise(EVENT_MQTT_DISCONNECT);
    EXPECT_FALSE(ui_topbar_snapshot().remote_on);
    EXPECT_TRUE(logged("[ MQTT ] disconnect"));
}

// ---- options, live stream, unknown events -----------------------------------------------

class WithContext : public Callback {
  protected:
    // Each case creates the context itself, after preparing the settings it needs, because
    // `ota_init` already calls the handler for its options. The fixture owns it and releases it in
    // TearDown.
    ota_ctx_t *ctx = nullptr;
    void TearDown() override {
        ota_exit(ctx);
        Callback::TearDown();
    }
    // The buffer starts empty, so an option that cannot be read gives "" and the failure message
    // names it, while the case goes on to the other options.
    std::string text(const char *name) {
        char buf[256] = "";
        EXPECT_EQ(ota_opt_get_text(ctx, name, buf, sizeof buf), 0) << name;
        return buf;
    }
};

TEST_F(WithContext, TheOptionRequestSuppliesIdentityAndSettings) {
    // These settings must be in place before `ota_init`, which raises EVENT_PARAM_GET while it
    // runs; values set later would not be picked up by it.
    snprintf(Config.PrinterName, sizeof Config.PrinterName, "%s", "Bench printer");
    Config.Status_Light = 2;
    Config.Heater = true;
    Config.work_temp = 32;
    Config.Residue_Detection = true;
    Config.Failure_Detection = false;
    Config.LowTemp_Alert = true;
    light_state = 1;
    // "V0" is handed in on purpose: the version read back must be the firmware's own, which proves
    // that the handler's answer replaced the argument.
    ctx = ota_init("0000a1b2c3d4e5f6", "model", "V0", nullptr, ota_callback);
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(ctx->disp_area_wh, std::string("15104x6230"));
    EXPECT_EQ(text("download_dir"), dev_path("/mnt/vxm_ota"));
    EXPECT_EQ(text("version"), lvgl_version);
    EXPECT_EQ(text("hardware_version"), lvgl_version);
    EXPECT_EQ(ctx->device_model, std::string("11"));
    EXPECT_EQ(ctx->device_supplier_code, std::string("KWB299"));
    EXPECT_EQ(ctx->printer_name, std::string("Bench printer"));
    EXPECT_EQ(ota_opt_get(ctx, "status_light"), 2);
    EXPECT_EQ(ota_opt_get(ctx, "heater"), 1);
    EXPECT_EQ(ota_opt_get(ctx, "heater_temperature"), 32);
    EXPECT_EQ(ota_opt_get(ctx, "chamber_light"), 1);
    EXPECT_EQ(ctx->residue_detection.load(), 1);
    EXPECT_EQ(ctx->print_risk_warning.load(), 0);
    EXPECT_EQ(ctx->temperature_warning.load(), 1);
    EXPECT_NE(mqtt.flags.load() & MQTT_FLAG_PUSH_PRINTINFO, 0u);
    EXPECT_TRUE(logged("[ MQTT_OTA-CB ] EVENT: EVENT_PARAM_GET (0)"));
}

TEST_F(WithContext, ThePrinterInfoQueryTakesTheCurrentPrinterName) {
    ctx = ota_init("0000a1b2c3d4e5f6", "model", "V0", nullptr, ota_callback);
    ASSERT_NE(ctx, nullptr);
    // Changed after the context took its copy of the name, so the query passes only if the handler
    // reads the setting again.
    snprintf(Config.PrinterName, sizeof Config.PrinterName, "%s", "Renamed");
    raise(EVENT_PRINTERINFO_QUERY, 0, ctx);
    EXPECT_EQ(ctx->printer_name, std::string("Renamed"));
}

TEST_F(WithContext, ALiveStartRequestsTheStreamAndLogsTheUdidOnlyByLength) {
    ctx = ota_init("0000a1b2c3d4e5f6", "model", "V0", nullptr, ota_callback);
    ASSERT_NE(ctx, nullptr);
    // The text is 22 characters long, which is the number the log line must show in place of the
    // value itself.
    ASSERT_EQ(ota_opt_set(ctx, "stream_udid", "UDID-SECRET-0123456789"), 0);
    snprintf(ctx->stream_region, sizeof ctx->stream_region, "%s", "eu");
    // Starts with a running stream and an unserved stop request. The check below compares the
    // whole word, so a start must drop both bits as well as set its own; a stop request left
    // standing would contradict the new start.
    g_stream_flag = STREAM_ACTIVE | STREAM_STOP_REQ;
    raise(EVENT_LIVE_START, 0, ctx);
    EXPECT_EQ(g_stream_flag.load(), uint32_t(STREAM_START_REQ));
    EXPECT_NE(capture_flags.load() & CAPTURE_LIVE_REQ, 0u);
    EXPECT_TRUE(logged("[ REMOTE ] live udid=[22 chars] region=[eu]"));
    EXPECT_FALSE(logged("UDID-SECRET"));
}

TEST_F(Callback, ALiveStopRequestsTheEndAndDropsTheCameraRequests) {
    g_stream_flag = STREAM_ACTIVE | STREAM_START_REQ;
    // The photo request shares this word with the live bits. It must survive the stop, because a
    // photo asked for separately is still to be taken.
    capture_flags = CAPTURE_LIVE_ON | CAPTURE_LIVE_REQ | CAPTURE_PHOTO_REQ;
    raise(EVENT_LIVE_STOP);
    EXPECT_EQ(g_stream_flag.load(), uint32_t(STREAM_STOP_REQ));
    EXPECT_EQ(capture_flags.load(), uint32_t(CAPTURE_PHOTO_REQ));
    EXPECT_TRUE(logged("[ REMOTE ] LIVE STOP"));
}

TEST_F(Callback, AnEventCodeBeyondTheTableIsLoggedAsUnknownAndIgnored) {
    mqtt.flags = MQTT_FLAG_PRINTING;
    mqtt.print_state = STATE_PRINT;
    // 37 is one past EVENT_TAKE_PHOTO_V2, which is 36. The data of 1 would be an invalid address
    // if the handler took it for a record, and the print under way must come through untouched.
    EXPECT_EQ(raise(EVENT_CODE_T(37), 1), OTA_ACK_UNSUPPORTED);
    EXPECT_TRUE(logged("[ MQTT_OTA-CB ] EVENT: UNKNOWN (37)"));
    EXPECT_EQ(mqtt.flags.load(), uint32_t(MQTT_FLAG_PRINTING));
    EXPECT_EQ(mqtt.print_state.load(), STATE_PRINT);
    EXPECT_EQ(G_PrintingCancel.load(), 0);
}

// This event's data is a pointer to a record, so 0 is a null pointer and has to be tested before
// use. The event is still logged by name, but no photo request is raised.
TEST_F(Callback, ThePhotoToAUrlWithoutItsUrlIsIgnored) {
    raise(EVENT_TAKE_PHOTO_V2, 0);
    EXPECT_TRUE(logged("[ MQTT_OTA-CB ] EVENT: EVENT_TAKE_PHOTO_V2 (36)"));
    EXPECT_TRUE(logged("EVENT_TAKE_PHOTO_V2 without its record, ignored"));
    EXPECT_EQ(mqtt.flags.load() & MQTT_FLAG_PHOTO_REQUEST, 0u);
}

// ---- maintenance counters ---------------------------------------------------------------

struct ResetRow {
    const char *name;
    EVENT_CODE_T event;
    int mode;  // the board's counter
    const char *what;
};
class CounterReset : public WithContext, public ::testing::WithParamInterface<ResetRow> {};

TEST_P(CounterReset, ZeroesTheCounterAndReportsTheRecordAsItStandsAfterTheWait) {
    const ResetRow &r = GetParam();
    // Without a callback the context gets no settings from the handler during init, so the values
    // checked at the end come from this one event.
    ctx = ota_init("0000a1b2c3d4e5f6", "model", "V0", nullptr, nullptr);
    ASSERT_NE(ctx, nullptr);
    // 999 matches none of the expected results, so a field that the reset forgot to update stands
    // out.
    ota_opt_set_int(ctx, "lcd_used_time", 999);
    ota_opt_set_int(ctx, "film_used_time", 999);
    // The record holds 1234 for the film and 7200 seconds for the LCD, which is 7200 / 3600 = 2
    // hours in the report. The program's own counters below are deliberately different, to show
    // that the report follows the record.
    device_record_store(1234, 7200);  // the board's last record; it says nothing new
    lcd_cnt = 9000;
    release_film_cnt = 600;
    // From here the handler's waits are added up by this clock instead of passing in real time. It
    // has to be in place before the event is raised, or the time spent would not be counted.
    TestClock clock;
    ScopedClock use(clock);
    raise(r.event, 0, ctx);
    auto resets = SentFrames::of(CH_MCU, 0x50, 0x02);
    ASSERT_EQ(resets.size(), 1u);
    EXPECT_EQ(payload_byte(resets[0], 0), r.mode);
    // One reset clears one counter: the LCD row must leave the film's 600 alone and the film row
    // the LCD's 9000.
    EXPECT_EQ(lcd_cnt.load(), r.mode == 1 ? 0 : 9000);
    EXPECT_EQ(release_film_cnt.load(), r.mode == 1 ? 600 : 0);
    // The board's pause, then the record asked for and waited for in vain.
    EXPECT_EQ(SentFrames::of(CH_MCU, 0x50, 0x01).size(), 1u);
    // The lower bound is the 500 ms wait for the record plus at least 30 ms of pause before it.
    // The upper one leaves some room for the polling step but would catch a second full wait.
    EXPECT_GE(clock.slept_ms(), 530u);
    EXPECT_LT(clock.slept_ms(), 600u);
    EXPECT_TRUE(logged("[ MQTT ] 等 MCU 维护记录回覆逾时 (500ms)"));
    // devInfo asked of the library thread, with the values the printer has: the reset counter
    // zeroed at once, the other as the board last said.
    EXPECT_NE(ctx->flags.load() & FLAGS_MQTT_DEVINFO_QUERY, 0u);
    // The counter that was reset reads 0 although no answer came, and the other keeps the record's
    // value: 2 hours for the LCD in the film row, 1234 for the film in the LCD row.
    EXPECT_EQ(ota_opt_get(ctx, "lcd_used_time"), r.mode == 1 ? 0 : 2);
    EXPECT_EQ(ota_opt_get(ctx, "lcd_life_time"), 2160);
    EXPECT_EQ(ota_opt_get(ctx, "film_used_time"), r.mode == 0 ? 0 : 1234);
    EXPECT_EQ(ota_opt_get(ctx, "film_life_time"), 50000);
    EXPECT_TRUE(
        logged(std::string("[ MQTT ] remote reset ") + r.what + " used count (MCU 记录归零)"));
    device_record_reset_clear();  // the board never answered: its reset would stay awaited
}
INSTANTIATE_TEST_SUITE_P(Counters, CounterReset,
                         ::testing::Values(ResetRow{"Lcd", EVENT_RESET_LCD, 1, "LCD"},
                                           ResetRow{"ReleaseFilm", EVENT_RESET_RELEASE_FILM, 0,
                                                    "release film"}),
                         CaseName());

// ---- through the broker -----------------------------------------------------------------

using namespace std::chrono_literals;
constexpr auto kWait = 30s;  // generous: the suite runs beside other builds

// A payload that does not parse, or has no text under "kind", gives "": the cJSON calls used here
// accept null. The text is copied before the tree is deleted, since `k` points into it.
std::string kind_of(const std::string &payload) {
    cJSON *j = cJSON_Parse(payload.c_str());
    const char *k = cJSON_GetStringValue(cJSON_GetObjectItem(j, "kind"));
    std::string out = k ? k : "";
    cJSON_Delete(j);
    return out;
}
// -1 stands for a missing or non-numeric field, so it suits fields that are not negative
// themselves, such as codes and sequence numbers.
int data_number(const std::string &payload, const char *name) {
    cJSON *j = cJSON_Parse(payload.c_str());
    cJSON *n = cJSON_GetObjectItem(cJSON_GetObjectItem(j, "data"), name);
    int out = cJSON_IsNumber(n) ? n->valueint : -1;
    cJSON_Delete(j);
    return out;
}

// Runs the whole way round: the phone's message passes the broker to the cloud library, which
// calls the real handler, and the answer returns by the same broker. Work happens on other threads
// here, so results are waited for and not read at once.
class ThroughTheBroker : public CloudTest {
  protected:
    std::unique_ptr<mosquitto_broker> broker;
    std::unique_ptr<phone_app> phone;

    void SetUp() override {
        CloudTest::SetUp();
        // The two users' topic lists mirror each other, so what the device sends reaches the phone
        // and the reverse. A list swapped for one user would leave both connected but deaf to each
        // other.
        const std::string server = std::string("/vexora/dev/server/") + kSn;
        const std::string client = std::string("/vexora/dev/client/") + kSn;
        broker = std::make_unique<mosquitto_broker>(
            root.path(), pki.ca_file, pki.server_cert, pki.server_key,
            std::vector<broker_user_t>{{"dev", "devpass", {server}, {client}},
                                       {"app", "apppass", {client}, {server}}});
        cloud->set_reply("/prod-api/printer/public/checkBind", 200, "{\"code\":200}");
        // The registration reply tells the device the broker's port and password, so the broker
        // must be running before this reply is composed, and the reply must be set before the
        // registration below asks for it.
        cloud->set_reply("/prod-api/printer/public/device_register", 200,
                         register_reply(broker->port(), "devpass"));
        // The printer's own handler in place of the recorder.
        ota_exit(ctx);
        ctx = ota_init(kSn, "Vexmora Brenta Zast Q9X Vorn", "V1.2.3", nullptr, ota_callback);
        ASSERT_NE(ctx, nullptr);
        // Joins before the device logs in. Otherwise the first reports could go out unheard and
        // the wait below would run into its limit.
        phone = std::make_unique<phone_app>(broker->port(), pki.ca_file, "app", "apppass", kSn);
        ASSERT_EQ(ota_mqtt_register(ctx, kSn, "11", "KWB299"), 0);
        ASSERT_EQ(mqtt_login(ctx), 0);
        // Serving once the first reports after the bind check went out.
        ASSERT_TRUE(phone->wait_for(
            [](const auto &got) {
                for (const auto &m : got)
                    if (kind_of(m) == "bindInfo") return true;
                return false;
            },
            kWait));
    }
    void TearDown() override {
        // The device's side goes first, while its broker is still there. The pointer is cleared
        // because the base TearDown still follows and would otherwise find a dangling one.
        ota_exit(ctx);
        ctx = nullptr;
        phone.reset();
        broker.reset();
        // This fixture descends from CloudTest and not from Callback, so the shared print
        // variables have to be put back here.
        mqtt.flags = 0;
        mqtt.print_state = STATE_IDLE;
        CloudTest::TearDown();
    }
    // The answer to the control request with `sequence`, "" when none came.
    std::string ack_of(int sequence) {
        // Matching on the sequence number keeps an answer to an earlier request from being taken
        // for this one. The result of the wait is not needed: when it runs out, `found` is still
        // empty, which the callers assert on.
        std::string found;
        phone->wait_for(
            [&](const auto &got) {
                for (const auto &m : got)
                    if (kind_of(m) == "control_ack" && data_number(m, "sequence") == sequence) {
                        found = m;
                        return true;
                    }
                return false;
            },
            kWait);
        return found;
    }
};

TEST_F(ThroughTheBroker, TheControlAckCarriesTheHandlersAnswer) {
    // The temperature request is acknowledged with success although the handler ignores the value;
    // what is checked is that the handler's answer becomes the code and the text in the message.
    ASSERT_EQ(phone->send("{\"kind\":\"printer\",\"data\":{\"ac\":\"control\",\"control\":{"
                          "\"target\":\"heater\",\"action\":\"temperature\",\"parms\":[45],"
                          "\"sequence\":31}}}"),
              0);
    std::string ack = ack_of(31);
    ASSERT_FALSE(ack.empty());
    EXPECT_EQ(data_number(ack, "code"), 200);
    EXPECT_NE(ack.find("\"success\""), std::string::npos);

    // The cloud state alone is set to paused. The flag and the engine's status are not touched,
    // and that must be enough for a move to be refused, seen by the phone as 409.
    mqtt.print_state = STATE_PAUSE;
    ASSERT_EQ(phone->send("{\"kind\":\"printer\",\"data\":{\"ac\":\"control\",\"control\":{"
                          "\"target\":\"platform\",\"action\":\"move\",\"parms\":[5,10],"
                          "\"sequence\":32}}}"),
              0);
    ack = ack_of(32);
    ASSERT_FALSE(ack.empty());
    EXPECT_EQ(data_number(ack, "code"), 409);
    EXPECT_NE(ack.find("printer busy"), std::string::npos);
}

TEST_F(ThroughTheBroker, AMaintenanceResetWithASilentBoardStillReportsDevInfoAfterTheWait) {
    // Moves the program's clock forward while the handler waits for a board that stays silent, so
    // the handler's wait does not have to pass in real time.
    ClockStepper stepper(10);
    // A devInfo may have arrived during the login. Messages up to this index are skipped, so an
    // old report cannot pass for the answer.
    size_t before = phone->received().size();
    // Read before the message is sent, so the measured span also includes the delivery and cannot
    // come out shorter than the handler's own wait.
    uint64_t sent_ms = mono_ms();
    // Shared with the hook: a message in flight may still run it after the test dropped it.
    auto devinfo_ms = std::make_shared<std::atomic<uint64_t>>(0);
    phone->on_message([devinfo_ms](const std::string &m) {
        // Keeps the time of the first devInfo and ignores later ones, which would make the wait
        // look longer than it was.
        if (kind_of(m) == "devInfo" && devinfo_ms->load() == 0) *devinfo_ms = mono_ms();
    });
    ASSERT_EQ(phone->send("{\"kind\":\"printer\",\"data\":{\"ac\":\"resetLCD\"}}"), 0);
    ASSERT_TRUE(phone->wait_for(
        [&](const auto &got) {
            for (size_t i = before; i < got.size(); ++i)
                if (kind_of(got[i]) == "devInfo") return true;
            return false;
        },
        kWait));
    phone->on_message(nullptr);
    // The same 30 + 500 ms as in the counter cases, now measured from the phone's side: a report
    // sent before the wait ended would arrive too early.
    EXPECT_GE(devinfo_ms->load() - sent_ms, 530u);
    EXPECT_EQ(lcd_cnt.load(), 0);
}
}  // namespace
