// Handshakes on a test clock, the acknowledgement watch, the heartbeat check, the receive
// resync, the traffic log's line cut, drain and rotation, and the error reports' effects.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "core/print_state.h"
#include "machine/board/board_ack_watch.h"
#include "machine/board/board_events.h"
#include "machine/board/board_frames.h"
#include "machine/board/board_dispatch.h"
#include "machine/board/board_protocol.h"
#include "machine/board/board_replies.h"
#include "machine/board/board_traffic_log.h"
#include "machine/board/board_uart.h"
#include "machine/print/hardware_owner.h"
#include "machine/print/print_events.h"
#include "machine/print/print_job.h"
#include "machine/print/print_prepare.h"
#include "machine/print/print_record.h"
#include "machine/print/print_status.h"
#include "support/case_name.h"
#include "support/temp_root.h"

namespace {
int count(const std::string &hay, const std::string &needle) {
    int n = 0;
    for (size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) ++n;
    return n;
}

std::vector<std::vector<uint8_t>> g_sent;
int g_mcu_error_boxes;
bool capture(const BYTE *data, UINT len) {
    g_sent.emplace_back(data, data + len);
    return true;
}

std::vector<uint8_t> cmd(uint8_t ch, uint8_t group, uint8_t sub, uint8_t kind) {
    std::vector<uint8_t> f(13);
    board_frame_build(f.data(), ch, group, sub, kind, nullptr, 0);
    return f;
}

class BoardReplies : public ::testing::Test {
  protected:
    void SetUp() override {
        UartContext_init();
        sUC.UartContext_Send = capture;
        g_sent.clear();
        print_box_clear();
        G_PrintingCancel = 0;
        uart_ack_watch_reset();
        g_mcu_error_boxes = 0;
        board_events.mcu_error_box = [] { ++g_mcu_error_boxes; };
    }
    void TearDown() override {
        UartContext_init();
        board_events = board_events_t{};
    }
    TempRoot root_;
    TestClock clock_;
    ScopedClock scoped_{clock_};
};
}  // namespace

TEST_F(BoardReplies, ReadyToPrintWithASilentBoardSendsTenTimesThenCancelsWithOneBox) {
    testing::internal::CaptureStdout();
    EXPECT_FALSE(ReadyToPrint());
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(g_sent.size(), 10u);
    EXPECT_EQ(count(out, "重发 (第"), 9);
    EXPECT_EQ(g_mcu_error_boxes, 1);
    EXPECT_EQ(G_PrintingCancel.load(), 1);
    EXPECT_GE(clock_.slept_ms(), 20000u);
}

TEST_F(BoardReplies, LayerSyncGivesUpAfterThreeSendsAndStopsAtOnceOnAnAnswer) {
    testing::internal::CaptureStdout();
    PrintStatusSync(12);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(g_sent.size(), 3u);
    EXPECT_EQ(count(out, "都沒有應答 (layer 12)"), 1);
    g_sent.clear();
    sUC.UartContext_Send = [](const BYTE *d, UINT l) {
        box.layer_sync_as_flag = 1;
        return capture(d, l);
    };
    PrintStatusSync(13);
    EXPECT_EQ(g_sent.size(), 1u);
}

TEST_F(BoardReplies, The25thUnansweredCommandOverwritesTheOldestSlot) {
    testing::internal::CaptureStdout();
    for (int i = 0; i < 25; ++i) {
        uart_ack_watch_sent(cmd(0, 0x60, uint8_t(i), 0).data(), 13);
        clock_.advance_ms(1);
    }
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(count(out, "覆盖最旧的 0x60 0x00"), 1);
    ack_watch_counters c = uart_ack_watch_counters();
    EXPECT_EQ(c.sent, 25u);
    EXPECT_EQ(c.lost, 1u);
    EXPECT_EQ(c.pending, 24);

    uart_ack_watch_recv(cmd(0, 0x60, 5, 0xFF).data());
    EXPECT_EQ(uart_ack_watch_counters().acked, 1u);
    EXPECT_EQ(uart_ack_watch_counters().pending, 23);
    // Answers the host sends and frames without payload slot are not registered.
    uart_ack_watch_sent(cmd(0, 0x44, 0, 0xFF).data(), 13);
    EXPECT_EQ(uart_ack_watch_counters().sent, 25u);

    clock_.advance_ms(500);
    testing::internal::CaptureStdout();
    uart_ack_watch_sweep();
    uart_ack_watch_sweep();
    out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(count(out, "未收到应答"), 23);
    EXPECT_EQ(uart_ack_watch_counters().pending, 0);
}

// Every command is answered as the command table declares: by an answer frame (kind FF), or by
// the board's report of the same group and sub-command (the stop of the axes by its 70 07
// report). Either frees the command's slot, so nothing answered is reported lost; a report
// does not stand in for the answer frame of a command that gets one.
TEST_F(BoardReplies, EachCommandIsFreedByTheAnswerTheTableDeclaresForIt) {
    for (const BoardCommandDef &d : kBoardCommands) {
        SCOPED_TRACE(d.name);
        uart_ack_watch_reset();
        const uint8_t sub = d.sub == SUB_FROM_ARG ? 3 : d.sub;
        uart_ack_watch_sent(cmd(d.channel, d.group, sub, d.kind).data(), 13);
        ASSERT_EQ(uart_ack_watch_counters().pending, 1);
        const std::vector<uint8_t> report = cmd(d.channel, d.group, sub, KIND_CMD);
        const std::vector<uint8_t> answer = cmd(d.channel, d.group, sub, KIND_ANSWER);
        if (d.answer == ANSWER_ACK) {
            uart_ack_watch_recv(report.data());
            EXPECT_EQ(uart_ack_watch_counters().pending, 1) << "a report taken for its answer";
        }
        // The other board's frame of the same group and sub-command answers nothing here.
        uart_ack_watch_recv(cmd(d.channel ^ 1, d.group, sub, KIND_ANSWER).data());
        EXPECT_EQ(uart_ack_watch_counters().pending, 1);
        uart_ack_watch_recv(d.answer == ANSWER_REPORT ? report.data() : answer.data());
        EXPECT_EQ(uart_ack_watch_counters().pending, 0);
        EXPECT_EQ(uart_ack_watch_counters().acked, 1u);
        clock_.advance_ms(ACK_TIMEOUT_MS);
        testing::internal::CaptureStdout();
        uart_ack_watch_sweep();
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(count(out, "未收到应答"), 0) << out;
        EXPECT_EQ(uart_ack_watch_counters().lost, 0u);
    }
    // The stop of the axes is one of those the board answers with its report.
    EXPECT_EQ(board_command_def(BC_MOVEMENT_STOPS).answer, ANSWER_REPORT);
}

// Each silence is told by a box, unless the box of a silence before still stands unanswered;
// the print is stopped at every look while the silence lasts.
TEST_F(BoardReplies, EachSilenceOfTheMainBoardIsToldUnlessItsBoxStillStands) {
    mcu_error_show = false;
    mcu_silent = false;
    PrintingThread_stop = 0;
    heater_alive = true;
    // The board is silent for `ms`, looked at every second, then heard again.
    auto silence = [this](uint64_t ms) {
        mcu_heard_ms = mono_ms();
        for (uint64_t t = 0; t < ms; t += UART_MCU_LOOK_MS) {
            clock_.advance_ms(UART_MCU_LOOK_MS);
            uart_mcu_look();
        }
        EXPECT_TRUE(mcu_silent.load());
        EXPECT_EQ(PrintingThread_stop.load(), 1) << "the print runs on against a silent board";
        PrintingThread_stop = 0;
        mcu_heard_ms = mono_ms();
        mcu_silent = false;  // as the board's next frame clears it
    };
    testing::internal::CaptureStdout();
    silence(20000);
    EXPECT_EQ(g_mcu_error_boxes, 1) << "one box for one silence";
    mcu_alive = true;
    uart_heartbeat_check();  // its 15 s check, the board heard again: nothing more
    // Silent again while its box stands unanswered: that box tells it.
    silence(20000);
    EXPECT_EQ(g_mcu_error_boxes, 1);
    // Its box answered, the next silence gets a box of its own.
    mcu_error_show = false;
    silence(20000);
    EXPECT_EQ(g_mcu_error_boxes, 2);
    EXPECT_TRUE(mcu_error_show.load());
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(count(out, "MCU heartbeat not alive"), 3) << out;
    // A board with no frame in a whole heartbeat period is silent, whatever the looks found.
    mcu_heard_ms = 0;
    mcu_alive = false;
    testing::internal::CaptureStdout();
    uart_heartbeat_check();
    out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(mcu_silent.load());
    EXPECT_EQ(g_mcu_error_boxes, 2);  // its box still stands
    mcu_alive = true;
    uart_heartbeat_check();
    EXPECT_FALSE(mcu_silent.load());
    PrintingThread_stop = 0;
    mcu_error_show = false;
}

// What the time since the main board's last frame says: starts wait from a few of its report
// periods on (its 1 s heartbeat, or the longer gaps it left lately), and the board is silent
// from 12 s on, however long its period.
struct HeardCase {
    const char *name;
    uint64_t heard_ms;  // 0: no link
    uint64_t now_ms;
    uint64_t period_ms;
    mcu_heard_t judged;
};

class McuHeard : public ::testing::TestWithParam<HeardCase> {};

TEST_P(McuHeard, JudgesTheTimeSinceTheLastFrame) {
    const HeardCase &c = GetParam();
    EXPECT_EQ(mcu_heard_judge(c.now_ms, c.heard_ms, c.period_ms), c.judged);
}

INSTANTIATE_TEST_SUITE_P(
    Table, McuHeard,
    ::testing::Values(HeardCase{"JustHeard", 5000, 5000, 1000, MCU_HEARD},
                      HeardCase{"ThreeHeartbeatsAgo", 5000, 8000, 1000, MCU_HEARD},
                      HeardCase{"MoreThanThreeHeartbeatsAgo", 5000, 8001, 1000, MCU_QUIET},
                      HeardCase{"APeriodBelowItsHeartbeatCountsAsOne", 5000, 8001, 200, MCU_QUIET},
                      HeardCase{"ThreeOfItsLongerPeriods", 5000, 9500, 1500, MCU_HEARD},
                      HeardCase{"MoreThanThreeOfItsLongerPeriods", 5000, 9501, 1500, MCU_QUIET},
                      HeardCase{"JustBeforeItsSilence", 5000, 16999, 1000, MCU_QUIET},
                      HeardCase{"TwelveSecondsAgo", 5000, 17000, 1000, MCU_SILENT},
                      HeardCase{"TwelveSecondsAgoWithALongPeriod", 5000, 17000, 9000, MCU_SILENT},
                      HeardCase{"LongAgo", 5000, 900000, 1000, MCU_SILENT},
                      HeardCase{"NoLink", 0, 900000, 1000, MCU_HEARD},
                      HeardCase{"AFrameStampedAfterTheLook", 5001, 5000, 1000, MCU_HEARD}),
    CaseName());

// A silence is found within 15 s of the board's last frame wherever it falls between the looks,
// a 23 s one too; starts wait from a few heartbeats into it on; one shorter than the limit is no
// silence.
struct SilenceCase {
    const char *name;
    uint64_t after_look_ms;  // the last frame, this long after a look
    uint64_t silence_ms;
    bool found;
};

class McuSilence : public BoardReplies, public ::testing::WithParamInterface<SilenceCase> {};

TEST_P(McuSilence, IsFoundWithinFifteenSecondsWhereverItFalls) {
    const SilenceCase &c = GetParam();
    mcu_error_show = false;
    mcu_silent = false;
    PrintingThread_stop = 0;
    clock_.advance_ms(c.after_look_ms);
    const uint64_t last = mono_ms();
    mcu_heard_ms = last;
    mcu_period_ms = UART_MCU_PERIOD_MS;
    clock_.advance_ms(UART_MCU_LOOK_MS - c.after_look_ms);
    uint64_t found = 0;
    testing::internal::CaptureStdout();
    for (; mono_ms() - last < c.silence_ms; clock_.advance_ms(UART_MCU_LOOK_MS)) {
        uart_mcu_look();
        if (!found && mcu_silent.load()) found = mono_ms();
        if (mono_ms() - last > UART_MCU_QUIET_PERIODS * UART_MCU_PERIOD_MS)
            EXPECT_TRUE(mcu_unheard()) << "a start taken " << mono_ms() - last << " ms in";
        else
            EXPECT_FALSE(mcu_unheard());
    }
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(found != 0, c.found);
    if (found) {
        EXPECT_LE(found - last, 15000u);
    }
    EXPECT_EQ(g_mcu_error_boxes, c.found ? 1 : 0);
    mcu_heard_ms = 0;
    mcu_silent = false;
    mcu_error_show = false;
    PrintingThread_stop = 0;
}

// The period follows the longest gap the board left lately and fades back to its heartbeat.
TEST(McuPeriod, FollowsTheLongestGapAndFadesBackToTheHeartbeat) {
    EXPECT_EQ(mcu_period_after(1000, 40), 1000u);
    EXPECT_EQ(mcu_period_after(1000, 4000), 4000u);
    uint64_t p = 4000;
    for (int frame = 0; frame < 40; ++frame) p = mcu_period_after(p, 20);
    EXPECT_EQ(p, 1000u);
    EXPECT_EQ(mcu_period_after(4000, 100), 3500u);
}

INSTANTIATE_TEST_SUITE_P(
    Table, McuSilence,
    ::testing::Values(SilenceCase{"TwentyThreeSecondsFromRightAfterALook", 1, 23000, true},
                      SilenceCase{"TwentyThreeSecondsFromJustBeforeALook", 999, 23000, true},
                      SilenceCase{"ThirteenSeconds", 500, 13001, true},
                      SilenceCase{"ElevenSecondsIsNoSilence", 500, 11000, false}),
    CaseName());

TEST_F(BoardReplies, AFullBufferResyncsToTheNextHeaderOrIsDropped) {
    std::vector<uint8_t> buf(2048, 0x33);
    buf[1000] = 0xEB;
    buf[1001] = 0x90;
    EXPECT_EQ(uart_rx_resync(buf.data(), 2048), 1048);
    EXPECT_EQ(buf[0], 0xEB);
    std::vector<uint8_t> junk(2048, 0x33);
    EXPECT_EQ(uart_rx_resync(junk.data(), 2048), 0);
    EXPECT_EQ(uart_idle_report_level(59999), 0);
    EXPECT_EQ(uart_idle_report_level(60000), 1);
    EXPECT_EQ(uart_idle_report_level(300000), 2);
}

TEST_F(BoardReplies, ALongReadIsCutAfterTheByteThatPassesTheLineLimit) {
    std::vector<uint8_t> bytes(2048, 0xAB);
    char line[MCU_LOG_LINE_MAX + 1];
    int n = mcu_log_format_line(line, 'R', bytes.data(), 2048);
    EXPECT_LE(n, MCU_LOG_LINE_MAX);
    EXPECT_EQ(line[n - 1], '\n');
    EXPECT_GT(n - 1, 6135);
    EXPECT_LE(n - 1 - 5, 6135);
}

namespace {
struct OverPressureCase {
    const char *name;
    int status;         // print status when the report comes
    bool stopped;       // the print is stopped
    int history_state;  // his_file.fileState afterwards
};

class OverPressure : public BoardReplies, public ::testing::WithParamInterface<OverPressureCase> {
  protected:
    void TearDown() override {
        G_EnumZVQDLPPrintPrintStatus = IDLE;
        G_PrintingCancel = 0;
        print_state_clear_error();
        BoardReplies::TearDown();
    }
};

int g_overpressure_boxes;
}  // namespace

TEST_P(OverPressure, TheReportOpensTheBoxAndStopsARunningPrintAsAnError) {
    const OverPressureCase &c = GetParam();
    g_overpressure_boxes = 0;
    board_events.overpressure_error_msgbox = [] { ++g_overpressure_boxes; };
    print_state_clear_error();
    his_file_set_state(ePRINT_COMPLETE);
    G_EnumZVQDLPPrintPrintStatus = c.status;
    const BYTE bits[4] = {0, 0, 0, 0x02};
    std::vector<uint8_t> frame(13 + sizeof bits);
    ASSERT_GT(board_frame_build(frame.data(), CH_MCU, 0x51, 0x01, KIND_ANSWER, bits, 4), 0);

    error_status_parse(frame.data(), 0);

    EXPECT_EQ(g_overpressure_boxes, 1);
    EXPECT_EQ(his_file_state(), c.history_state);
    EXPECT_EQ(G_PrintingCancel.load(), c.stopped ? 1 : 0);
    EXPECT_EQ(G_EnumZVQDLPPrintPrintStatus.load(), c.stopped ? int(STOP_HAND) : c.status);
    EXPECT_EQ(print_state_get_error_cause(),
              c.stopped ? PRINT_CAUSE_MOVE_ABNORMAL : PRINT_CAUSE_OK);
}

INSTANTIATE_TEST_SUITE_P(
    Table, OverPressure,
    ::testing::Values(OverPressureCase{"PrintingStopsWithAnError", PRINTING, true, ePRINT_ERROR},
                      OverPressureCase{"PausedStopsWithAnError", PAUSED, true, ePRINT_ERROR},
                      OverPressureCase{"IdleStopsNothing", IDLE, false, ePRINT_COMPLETE},
                      OverPressureCase{"AnEndedPrintIsLeftAlone", COMPLETE, false, ePRINT_COMPLETE},
                      OverPressureCase{"AnEndingPrintKeepsItsEnd", STOPING, false, ePRINT_COMPLETE},
                      OverPressureCase{"AStopUnderWayIsLeftAlone", STOP_HAND, false,
                                       ePRINT_COMPLETE}),
    CaseName());

// The error report's bits that stop a print also end the action holding the printer: its UV off
// and its plate stopped at once, and the action told to stop; a pressure-sensor report leaves it.
namespace {
struct HolderErrorCase {
    const char *name;
    uint8_t bits;
    bool ended;
};
class HolderErrorReport : public BoardReplies,
                          public ::testing::WithParamInterface<HolderErrorCase> {
  protected:
    void TearDown() override {
        hw_owner_reset();
        board_events = board_events_t{};
        BoardReplies::TearDown();
    }
};
}  // namespace

TEST_P(HolderErrorReport, EndsTheActionThatLightsAndMoves) {
    const HolderErrorCase &c = GetParam();
    board_events.mcu_error_box = [] {};
    ASSERT_TRUE(hw_owner_take(HW_LCD_TEST, HW_DRIVES_LIGHT | HW_DRIVES_PLATE));
    g_sent.clear();
    const BYTE bits[4] = {0, 0, 0, c.bits};
    std::vector<uint8_t> frame(13 + sizeof bits);
    ASSERT_GT(board_frame_build(frame.data(), CH_MCU, 0x51, 0x01, KIND_ANSWER, bits, 4), 0);

    error_status_parse(frame.data(), 0);

    EXPECT_EQ(hw_owner_stop_asked(HW_LCD_TEST), c.ended);
    bool uv_off = false, stopped = false;
    for (const std::vector<uint8_t> &f : g_sent) {
        uv_off = uv_off || (f[8] == 0x71 && f[9] == 0x02 && f[FRAME_HEAD_LEN] == 0);
        stopped = stopped || (f[8] == 0x70 && f[9] == 0x07);
    }
    EXPECT_EQ(uv_off, c.ended);
    EXPECT_EQ(stopped, c.ended);
}

INSTANTIATE_TEST_SUITE_P(Table, HolderErrorReport,
                         ::testing::Values(HolderErrorCase{"OverPressure", 0x02, true},
                                           HolderErrorCase{"MotorFault", 0x04, true},
                                           HolderErrorCase{"PressureSensor", 0x01, false}),
                         CaseName());

// The reports whose box acts on the print, in every print status: the pressure-sensor box is
// asked for with Stop Printing, and a found foreign object opens the warning (whose Ignore
// resumes the print), only while a print is under way; else the forms for no print.
namespace {
struct PrintBoxCase {
    const char *name;
    int status;
    bool printing;  // the print's forms of the boxes
};

int g_pressure_box_printing, g_foreign_notices, g_other_boxes;

class PrintBoxReport : public BoardReplies, public ::testing::WithParamInterface<PrintBoxCase> {
  protected:
    void SetUp() override {
        BoardReplies::SetUp();
        g_pressure_box_printing = -1;
        g_foreign_notices = g_other_boxes = 0;
        board_events.pressure_sensor_error_box = [](int printing) {
            g_pressure_box_printing = printing;
        };
        board_events.overpressure_error_msgbox = [] { ++g_other_boxes; };
        print_events.ui_async_show_foreign_notice = [] { ++g_foreign_notices; };
        print_state_clear_error();
        G_EnumZVQDLPPrintPrintStatus = GetParam().status;
    }
    void TearDown() override {
        print_events = print_events_t{};
        G_EnumZVQDLPPrintPrintStatus = IDLE;
        print_state_clear_error();
        BoardReplies::TearDown();
    }
};
}  // namespace

TEST_P(PrintBoxReport, PressureSensorBoxOffersTheStopOnlyWhileAPrintRuns) {
    const BYTE bits[4] = {0, 0, 0, 0x01};
    std::vector<uint8_t> frame(13 + sizeof bits);
    ASSERT_GT(board_frame_build(frame.data(), CH_MCU, 0x51, 0x01, KIND_ANSWER, bits, 4), 0);
    error_status_parse(frame.data(), 0);
    EXPECT_EQ(g_pressure_box_printing, GetParam().printing ? 1 : 0);
}

TEST_P(PrintBoxReport, ForeignObjectWarnsOnlyWhileAPrintRuns) {
    const BYTE found = 1;
    std::vector<uint8_t> frame(14);
    ASSERT_GT(board_frame_build(frame.data(), CH_MCU, 0x61, 0x03, KIND_CMD, &found, 1), 0);
    Foreign_object_detection(frame.data(), 0);
    const bool printing = GetParam().printing;
    EXPECT_EQ(g_foreign_notices, printing ? 1 : 0);
    EXPECT_EQ(g_other_boxes, printing ? 0 : 1);
    EXPECT_EQ(print_state_get_error_cause(), printing ? PRINT_CAUSE_FOREIGN_BODY : PRINT_CAUSE_OK);
}

INSTANTIATE_TEST_SUITE_P(EveryStatus, PrintBoxReport,
                         ::testing::Values(PrintBoxCase{"Idle", IDLE, false},
                                           PrintBoxCase{"PreparePrint", PREPARE_PRINT, true},
                                           PrintBoxCase{"ResumePrint", RESUME_PRINT, true},
                                           PrintBoxCase{"Printing", PRINTING, true},
                                           PrintBoxCase{"Pausing", PAUSEING, true},
                                           PrintBoxCase{"Paused", PAUSED, true},
                                           PrintBoxCase{"Resuming", RESUMING, true},
                                           PrintBoxCase{"Stopping", STOPING, false},
                                           PrintBoxCase{"Stopped", STOPPED, false},
                                           PrintBoxCase{"StopHand", STOP_HAND, false},
                                           PrintBoxCase{"StopHandEnd", STOP_HAND_END, false},
                                           PrintBoxCase{"Complete", COMPLETE, false}),
                         CaseName());

// The receive thread stores every heater answer while the heater timer counts silent seconds
// and reads the resin temperature on the UI thread: each reading is one the board sent, and
// the count is reset and counted under its lock.
TEST_F(BoardReplies, HeaterAnswersOnTheReceiveThreadReachTheTimerWhole) {
    vat_online = true;
    vat_is_valid = 25.0f;
    temper_val = 26.0f;
    auto answer = [](float vat, float chamber) {
        BYTE payload[12] = {};
        put_bef(payload, vat);
        put_bef(payload + 8, chamber);
        std::vector<uint8_t> f(13 + sizeof payload);
        board_frame_build(f.data(), CH_HEATER, 0x64, 0x01, KIND_ANSWER, payload, 12);
        return f;
    };
    const std::vector<uint8_t> warm = answer(25.0f, 26.0f), cold = answer(18.0f, 19.0f);
    std::atomic<bool> done{false};
    std::thread receive([&] {
        for (int i = 0; i < 3000; ++i) Parsing_heater((i % 2 ? warm : cold).data(), 0);
        done = true;
    });
    bool foreign = false;
    int ticks = 0;
    while (!done.load() || ticks == 0) {
        int online = heater_online_tick();
        foreign |= online < 1;
        float resin = measured_resin_temperature();
        foreign |= resin != 25.0f && resin != 18.0f;
        float chamber = temper_val.load();
        foreign |= chamber != 26.0f && chamber != 19.0f;
        ++ticks;
    }
    receive.join();
    EXPECT_FALSE(foreign);
    EXPECT_EQ(temper_val.load(), 26.0f);  // the last answer stands
    Parsing_heater(warm.data(), 0);
    EXPECT_EQ(heater_online_get(), 0);
    EXPECT_EQ(heater_online_tick(), 1);
    vat_online = false;
}
