// Pause, resume and stop of a running print: the decisions of the pause-acknowledge thread, and
// whole prints with the engine in this process (the test thread is the UI thread, so it calls
// the controls as the printing screen, the LAN link and the cloud would) through the simulators.

#include <gtest/gtest.h>

#include <cerrno>

#include "machine/board/board_replies.h"
#include "machine/print/print_job.h"
#include "machine/print/print_record.h"
#include "machine/print/print_status.h"
#include "printing/machine_boxes.h"  // print_error_box
#include "printing/print_controls.h"
#include "printing/print_notices.h"
#include "printing/printing_widgets.h"
#include "printing/sent_frames.h"
#include "printing/ui_printing.h"
#include "support/case_name.h"
#include "support/engine_in_process.h"
#include "ui/lv_i18n.h"
#include "ui/msgbox.h"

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
    int ticks, tries_left;
    PauseAckStep want;
};

class PauseAckDecision : public ::testing::TestWithParam<AckCase> {};

TEST_P(PauseAckDecision, Step) {
    const AckCase &c = GetParam();
    EXPECT_EQ(pause_ack_step(c.flag, c.status, c.cancelled, c.ticks, c.tries_left), c.want);
}

constexpr int T = PAUSE_ACK_TRIES;
INSTANTIATE_TEST_SUITE_P(
    Table, PauseAckDecision,
    ::testing::Values(
        AckCase{"RequestWaitsASecond", 1, PAUSEING, false, 10, T, PauseAckStep::Wait},
        AckCase{"RequestResentAfterASecond", 1, PAUSEING, false, 11, T,
                PauseAckStep::ResendRequest},
        AckCase{"RequestResentWhileItsResendsLast", 1, PAUSEING, false, 11, 1,
                PauseAckStep::ResendRequest},
        AckCase{"RequestUnheardAfterItsResendsStopsThePrint", 1, PAUSEING, false, 11, 0,
                PauseAckStep::BoardSilent},
        AckCase{"AckedWaitsTenSeconds", 2, PAUSEING, false, 100, T, PauseAckStep::Wait},
        AckCase{"AckedResentAfterTenSeconds", 2, PAUSEING, false, 101, T, PauseAckStep::ResendIng},
        AckCase{"AckedGivenUpWhenItsResendsAreSpent", 2, PAUSEING, false, 101, 0,
                PauseAckStep::GiveUp},
        AckCase{"PausedFlagEnds", 3, PAUSED, false, 5, T, PauseAckStep::End},
        AckCase{"ClearedFlagEnds", 0, PAUSED, false, 5, T, PauseAckStep::End},
        AckCase{"CancelAbandons", 2, PAUSEING, true, 5, T, PauseAckStep::Abandon},
        AckCase{"ResumeAbandons", 2, RESUMING, false, 5, T, PauseAckStep::Abandon},
        AckCase{"StopAbandons", 1, STOP_HAND, false, 5, T, PauseAckStep::Abandon},
        AckCase{"IdleAbandons", 2, IDLE, false, 500, T, PauseAckStep::Abandon}),
    CaseName());

TEST(PauseAck, AcknowledgedPauseIsGivenUpAfterItsResends) {
    int tries = PAUSE_ACK_TRIES, resends = 0;
    for (;;) {
        PauseAckStep s = pause_ack_step(2, PAUSEING, false, 101, tries);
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

// The resume sends the board its resume only for a pause it carried out: from any other status
// it would clear a pause handshake still under way (PAUSEING) or resume a print that never
// paused.
TEST(Resume, OutsidePausedNothingIsSent) {
    SentFrames sent;
    for (int s = 0; s < PRINT_STATUS_COUNT; ++s) {
        if (s == PAUSED) continue;
        G_EnumZVQDLPPrintPrintStatus = s;
        box.pause_flag = 1;
        SentFrames::clear();
        printing_pause_resume();
        EXPECT_EQ(G_EnumZVQDLPPrintPrintStatus.load(), s) << zvq_dlp_print_status_name(s);
        EXPECT_EQ(box.pause_flag.load(), 1) << zvq_dlp_print_status_name(s);
        EXPECT_TRUE(SentFrames::of(CH_MCU, 0x72, 0x08).empty()) << zvq_dlp_print_status_name(s);
    }
    G_EnumZVQDLPPrintPrintStatus = PAUSED;
    box.pause_flag = 3;
    printing_pause_resume();
    EXPECT_EQ(G_EnumZVQDLPPrintPrintStatus.load(), RESUMING);
    EXPECT_EQ(box.pause_flag.load(), 0);
    EXPECT_EQ(SentFrames::of(CH_MCU, 0x72, 0x08).size(), 1u);
    G_EnumZVQDLPPrintPrintStatus = IDLE;
    box.pause_flag = 0;
}

class PrintControls : public InProcessPrint {
  protected:
    // A print on the printing screen, two layers in, with the end's closing of its boxes.
    void print_with_the_end_hook() {
        start_sims();
        start_engine();
        print_events.ui_async_close_print_questions = ui_async_close_print_questions;
        start_print_on_screen(write_file("/mnt/path/part.vxm"));
        ASSERT_TRUE(pump_until([&] { return layers_told() >= 2; }, 20000)) << log();
    }
};

TEST_F(PrintControls, PauseHoldsTheLayerAndResumeCompletesThePrint) {
    start_sims();
    start_engine();
    start_print_on_screen(write_file("/mnt/path/part.vxm"));
    ASSERT_TRUE(pump_until([&] { return layers_told() >= 2; }, 60000)) << log();
    ui([] { ui_printing_pause_start(); });
    // A second tap while pausing: no second thread, no second command.
    ui([] { ui_printing_pause_start(); });
    ASSERT_TRUE(wait_status(PAUSED, 60000)) << log();
    ASSERT_TRUE(pump_until([] { return !pause_ack_thread_running(); }, 60000));
    EXPECT_EQ(box.pause_flag.load(), 3);
    EXPECT_EQ(frames_with(*boards_, 0x72, 0x08, 2), 1);
    // Paused: the board is told no further layer.
    int told = layers_told();
    engine_->pump_for(600);
    EXPECT_EQ(layers_told(), told);
    EXPECT_EQ(G_EnumZVQDLPPrintPrintStatus.load(), PAUSED);

    ui([] { printing_pause_resume(); });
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
    ui([] { ui_printing_pause_start(); });
    ASSERT_TRUE(pause_ack_thread_running());
    ui([] { printing_confirm_stop(); });
    EXPECT_TRUE(pump_until([] { return !pause_ack_thread_running(); }, 60000));
    ASSERT_TRUE(wait_reported(IDLE, 60000)) << log();
}

// A board that never hears the pause leaves no "Pausing" box over the screen for good: after
// its resends the print stops with the board-error box, as for a silent board, and the box's
// OK leads out.
TEST_F(PrintControls, APauseTheBoardNeverHearsStopsThePrintWithTheBoardErrorBox) {
    start_sims();
    start_engine();
    start_print_on_screen(write_file("/mnt/path/part.vxm"));
    ASSERT_TRUE(pump_until([&] { return layers_told() >= 2; }, 20000)) << log();
    print_events.print_error_box = print_error_box;
    boards_->drop_pause = 1000;  // the board never hears the pause
    ui([] { ui_printing_pause_start(); });
    ASSERT_TRUE(pump_until([] { return !pause_ack_thread_running(); }, 60000, 20)) << log();
    ASSERT_TRUE(board_caught_up()) << log();
    EXPECT_EQ(frames_with(*boards_, 0x72, 0x08, 2), PAUSE_REQUEST_TRIES + 1);
    EXPECT_TRUE(engine_->log_has("the board does not answer: print stopped")) << log();
    ASSERT_TRUE(pump_until(
        [] { return message_box_find_by_info(lv_i18n_get_text("mcu_error_info")) >= 0; }, 5000))
        << log();
    EXPECT_TRUE(lv_obj_has_flag(g_ui_printing.cont_Pause, LV_OBJ_FLAG_HIDDEN));
    ASSERT_TRUE(wait_reported(IDLE, 60000)) << log();
    EXPECT_EQ(his_file.fileState, ePRINT_ERROR);
}

TEST_F(PrintControls, APauseNeverReportedDoneIsGivenUpAfterTwentyOneResendsWithThePausedLight) {
    start_sims();
    start_engine();
    start_print_on_screen(write_file("/mnt/path/part.vxm"));
    ASSERT_TRUE(pump_until([&] { return layers_told() >= 2; }, 20000)) << log();
    Config.Status_Light = 1;          // the light presets go out
    boards_->drop_pause_done = 1000;  // answered, never carried out
    ui([] { ui_printing_pause_start(); });
    ASSERT_TRUE(pump_until([] { return box.pause_flag.load() == 2; }, 5000)) << log();
    boards_->clear_received();
    // 21 resends 10.1 s apart: the clock is stepped 100 ms a pass.
    ASSERT_TRUE(pump_until([] { return !pause_ack_thread_running(); }, 60000, 100)) << log();
    // The last resend may still be on its way to the board when the thread has ended.
    ASSERT_TRUE(board_caught_up()) << log();
    EXPECT_EQ(frames_with(*boards_, 0x72, 0x08, 2), PAUSE_ACK_TRIES + 1);
    EXPECT_TRUE(engine_->log_has("[ pause ] ING timeout (~200s), give up waiting MCU ack"));
    // The paused light (preset 5) and the pausing box gone; no box of its own.
    EXPECT_TRUE(pump_until([&] { return frames_with(*boards_, 0x73, 0x03, 5) >= 1; }, 3000));
    ASSERT_TRUE(pump_until(
        [] { return lv_obj_has_flag(g_ui_printing.cont_Pause, LV_OBJ_FLAG_HIDDEN); }, 3000));
    ui([] { printing_confirm_stop(); });
    ASSERT_TRUE(wait_reported(IDLE, 30000)) << log();
}

TEST_F(PrintControls, ThreadRefusedUndoesThePause) {
    start_sims();
    start_engine();
    start_print_on_screen(write_file("/mnt/path/part.vxm"));
    ASSERT_TRUE(pump_until([&] { return layers_told() >= 2; }, 60000)) << log();
    auto *real = pause_ack_thread_spawn;
    pause_ack_thread_spawn = [](void *(*)(void *)) { return EAGAIN; };
    ui([] { ui_printing_pause_start(); });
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

TEST_F(PrintControls, PauseAndStopQuestionsOpenAtTheEndCloseWithThePrint) {
    ASSERT_NO_FATAL_FAILURE(print_with_the_end_hook());
    pthread_mutex_lock(&mutex);
    lv_event_send(g_ui_printing.btn_pause, LV_EVENT_CLICKED, nullptr);
    lv_event_send(g_ui_printing.btn_stop, LV_EVENT_CLICKED, nullptr);
    pthread_mutex_unlock(&mutex);
    ASSERT_GE(message_box_find_by_info(lv_i18n_get_text("sentence_49")), 0);
    ASSERT_TRUE(pr_shown(g_ui_printing.cont_End));

    ASSERT_TRUE(wait_reported(COMPLETE, 20000)) << log();
    EXPECT_LT(message_box_find_by_info(lv_i18n_get_text("sentence_49")), 0);
    EXPECT_FALSE(pr_shown(g_ui_printing.cont_End));
    EXPECT_EQ(his_file.fileState, ePRINT_COMPLETE);
}

// The parameter panel edits the running print: the end closes it with its editors.
TEST_F(PrintControls, TheParameterPanelAndItsEditorOpenAtTheEndCloseWithThePrint) {
    ASSERT_NO_FATAL_FAILURE(print_with_the_end_hook());
    pthread_mutex_lock(&mutex);
    lv_event_send(g_ui_printing.btn_parameters, LV_EVENT_CLICKED, nullptr);
    lv_event_send(g_ui_printing.btn_Exposure_Time, LV_EVENT_CLICKED, nullptr);
    pthread_mutex_unlock(&mutex);
    ASSERT_TRUE(pr_shown(g_ui_printing.cont_Profile_Settings));
    ASSERT_TRUE(pr_shown(g_ui_printing.cont_setting_key));

    ASSERT_TRUE(wait_reported(COMPLETE, 20000)) << log();
    pthread_mutex_lock(&mutex);
    EXPECT_FALSE(pr_shown(g_ui_printing.cont_setting_key))
        << "an edit would act on the ended print";
    EXPECT_FALSE(pr_shown(g_ui_printing.set_table));
    EXPECT_FALSE(pr_shown(g_ui_printing.cont_Profile_Settings));
    EXPECT_STREQ(lv_textarea_get_text(g_ui_printing.ta_1), "");
    pthread_mutex_unlock(&mutex);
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
    ui([this] { GetParam().stop(); });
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
