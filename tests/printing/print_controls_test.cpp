// Pause, resume and stop of a running print: the decisions of the pause-acknowledge thread, and
// whole prints with the engine in this process (the test thread is the UI thread, so it calls
// the controls as the printing screen, the LAN link and the cloud would) through the simulators.

#include <gtest/gtest.h>

#include <cerrno>

#include "machine/board/board_replies.h"
#include "machine/print/print_job.h"
#include "machine/print/print_record.h"
#include "machine/print/print_status.h"
#include "printing/print_controls.h"
#include "printing/ui_printing.h"
#include "support/case_name.h"
#include "support/engine_in_process.h"

namespace {
int frames_with(BoardSim &b, int group, int sub, uint8_t first) {
    int n = 0;
    for (const SimFrame &f : b.received())
        if (f.channel() == 0 && f.group() == group && f.sub() == sub && f.kind() != 0xFF &&
            f.len() >= 1 && f.payload()[0] == first)
            ++n;
    return n;
}
}  // namespace

// One decision of the acknowledge thread.
struct AckCase {
    const char *name;
    int flag, status;
    bool cancelled;
    int ticks, tries_left, request_tries_left;
    PauseAckStep want;
};

class PauseAckDecision : public ::testing::TestWithParam<AckCase> {};

TEST_P(PauseAckDecision, Step) {
    const AckCase &c = GetParam();
    EXPECT_EQ(
        pause_ack_step(c.flag, c.status, c.cancelled, c.ticks, c.tries_left, c.request_tries_left),
        c.want);
}

constexpr int T = PAUSE_ACK_TRIES, R = PAUSE_REQUEST_TRIES;
INSTANTIATE_TEST_SUITE_P(
    Table, PauseAckDecision,
    ::testing::Values(
        AckCase{"RequestWaitsASecond", 1, PAUSEING, false, 10, T, R, PauseAckStep::Wait},
        AckCase{"RequestResentAfterASecond", 1, PAUSEING, false, 11, T, R,
                PauseAckStep::ResendRequest},
        AckCase{"RequestGivenUpWhenItsResendsAreSpent", 1, PAUSEING, false, 11, T, 0,
                PauseAckStep::GiveUp},
        AckCase{"AckedWaitsTenSeconds", 2, PAUSEING, false, 100, T, R, PauseAckStep::Wait},
        AckCase{"AckedResentAfterTenSeconds", 2, PAUSEING, false, 101, T, R,
                PauseAckStep::ResendIng},
        AckCase{"AckedGivenUpWhenItsResendsAreSpent", 2, PAUSEING, false, 101, 0, R,
                PauseAckStep::GiveUp},
        AckCase{"PausedFlagEnds", 3, PAUSED, false, 5, T, R, PauseAckStep::End},
        AckCase{"ClearedFlagEnds", 0, PAUSED, false, 5, T, R, PauseAckStep::End},
        AckCase{"CancelAbandons", 2, PAUSEING, true, 5, T, R, PauseAckStep::Abandon},
        AckCase{"ResumeAbandons", 2, RESUMING, false, 5, T, R, PauseAckStep::Abandon},
        AckCase{"StopAbandons", 1, STOP_HAND, false, 5, T, R, PauseAckStep::Abandon},
        AckCase{"IdleAbandons", 2, IDLE, false, 500, T, R, PauseAckStep::Abandon}),
    CaseName());

TEST(PauseAck, AcknowledgedPauseIsGivenUpAfterItsResends) {
    int tries = PAUSE_ACK_TRIES, resends = 0;
    for (;;) {
        PauseAckStep s = pause_ack_step(2, PAUSEING, false, 101, tries, PAUSE_REQUEST_TRIES);
        ASSERT_NE(s, PauseAckStep::Wait);
        --tries;
        ++resends;
        if (s == PauseAckStep::GiveUp) break;
    }
    EXPECT_EQ(resends, PAUSE_ACK_TRIES + 1);
}

TEST(PauseStart, OutsidePrintingNothingHappens) {
    for (int s : {IDLE, PREPARE_PRINT, PAUSED, STOP_HAND}) {
        G_EnumZVQDLPPrintPrintStatus = s;
        box.pause_flag = 0;
        ui_printing_pause_start();
        EXPECT_EQ(G_EnumZVQDLPPrintPrintStatus.load(), s);
        EXPECT_EQ(box.pause_flag.load(), 0);
        EXPECT_FALSE(pause_ack_thread_running());
    }
    G_EnumZVQDLPPrintPrintStatus = IDLE;
}

using PrintControls = InProcessPrint;

TEST_F(PrintControls, PauseHoldsTheLayerAndResumeCompletesThePrint) {
    start_sims();
    start_engine();
    start_print_on_screen(write_file("/mnt/path/part.vxm"));
    ASSERT_TRUE(pump_until([&] { return layers_told() >= 2; }, 60000)) << log();
    ui_printing_pause_start();
    ui_printing_pause_start();  // a second tap while pausing: no second thread, no second command
    ASSERT_TRUE(wait_status(PAUSED, 60000)) << log();
    ASSERT_TRUE(pump_until([] { return !pause_ack_thread_running(); }, 60000));
    EXPECT_EQ(box.pause_flag.load(), 3);
    EXPECT_EQ(frames_with(*boards_, 0x72, 0x08, 2), 1);
    // Paused: the board is told no further layer.
    int told = layers_told();
    engine_->pump_for(600);
    EXPECT_EQ(layers_told(), told);
    EXPECT_EQ(G_EnumZVQDLPPrintPrintStatus.load(), PAUSED);

    printing_pause_resume();
    ASSERT_TRUE(wait_reported(COMPLETE, 60000)) << log();
    EXPECT_EQ(frames_with(*boards_, 0x72, 0x08, 0), 1);
    expect_road({PREPARE_PRINT, PRINTING, PAUSEING, PAUSED, RESUMING, PRINTING, STOP_HAND, STOPING,
                 STOPPED, COMPLETE});
    // Every layer was told once and exposed once.
    EXPECT_EQ(layers_told(), int(desc_.layers));
    EXPECT_EQ(his_file.fileState, ePRINT_COMPLETE);
}

TEST_F(PrintControls, StopWhilePausingEndsTheAcknowledgeThread) {
    start_sims(60);
    start_engine();
    start_print(write_file("/mnt/path/part.vxm"));
    ASSERT_TRUE(pump_until([&] { return layers_told() >= 2; }, 60000)) << log();
    ui_printing_pause_start();
    ASSERT_TRUE(pause_ack_thread_running());
    printing_confirm_stop();
    EXPECT_TRUE(pump_until([] { return !pause_ack_thread_running(); }, 60000));
    ASSERT_TRUE(wait_reported(IDLE, 60000)) << log();
}

TEST_F(PrintControls, ThreadRefusedUndoesThePause) {
    start_sims();
    start_engine();
    start_print_on_screen(write_file("/mnt/path/part.vxm"));
    ASSERT_TRUE(pump_until([&] { return layers_told() >= 2; }, 60000)) << log();
    auto *real = pause_ack_thread_spawn;
    pause_ack_thread_spawn = [](void *(*)(void *)) { return EAGAIN; };
    ui_printing_pause_start();
    pause_ack_thread_spawn = real;
    EXPECT_EQ(G_EnumZVQDLPPrintPrintStatus.load(), PRINTING);
    EXPECT_EQ(box.pause_flag.load(), 0);
    EXPECT_FALSE(pause_ack_thread_running());
    EXPECT_FALSE(lv_obj_has_state(g_ui_printing.btn_pause, LV_STATE_CHECKED));
    ASSERT_TRUE(wait_reported(COMPLETE, 60000)) << log();
    // The board never heard of the pause.
    EXPECT_EQ(frames_with(*boards_, 0x72, 0x08, 2), 0);
    EXPECT_EQ(frames_with(*boards_, 0x72, 0x08, 0), 0);
}

// The stop box's Confirm and the LAN link's stop end the print the same way.
struct StopWay {
    const char *name;
    void (*stop)();
};

class StopByHand : public InProcessPrint, public ::testing::WithParamInterface<StopWay> {};

TEST_P(StopByHand, EndsThePrintCancelledAndBackToIdle) {
    start_sims(60);
    start_engine();
    start_print(write_file("/mnt/path/part.vxm"));
    ASSERT_TRUE(pump_until([&] { return layers_told() >= 2; }, 60000)) << log();
    GetParam().stop();
    ASSERT_TRUE(wait_reported(IDLE, 60000)) << log();
    expect_road({PREPARE_PRINT, PRINTING, STOP_HAND, STOPING, STOPPED, IDLE});
    ASSERT_EQ(finalized().size(), 1u);
    EXPECT_EQ(finalized()[0].state, ePRINT_CANCEL);
    EXPECT_GE(boards_->count(0, 0x72, 0x0A), 1);  // the board was told to terminate
    EXPECT_LT(layers_told(), int(desc_.layers));
    EXPECT_FALSE(std::filesystem::exists(root_ + "/customer/resume_print.dat"));
    EXPECT_EQ(G_PrintingCancel.load(), 0);
    EXPECT_TRUE(pump_until([] { return !print_thread_running(); }, 60000));
}

INSTANTIATE_TEST_SUITE_P(ButtonAndLan, StopByHand,
                         ::testing::Values(StopWay{"StopBoxConfirm", &printing_confirm_stop},
                                           StopWay{"LanStop", &printing_stop_event}),
                         CaseName());
