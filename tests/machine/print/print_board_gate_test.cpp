// The print's gate to the board: once a stop is accepted the layer cycle sends nothing that
// lights or moves, whichever of the move's report and the stop it sees first.
#include "machine/print/print_board_gate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/clock.h"
#include "base/utils.h"  // G_ThreadExitFlag
#include "core/print_state.h"
#include "machine/board/board_replies.h"
#include "machine/board/board_uart.h"
#include "machine/print/print_job.h"
#include "machine/print/print_file.h"
#include "machine/print/print_layer_step.h"
#include "machine/print/print_record.h"
#include "machine/print/print_status.h"
#include "machine/print/print_stop.h"
#include "support/case_name.h"
#include "support/temp_root.h"

namespace {

std::vector<std::string> g_sent;  // the commands' names, in order

bool capture(const BYTE *data, UINT len) {
    char text[160];
    board_frame_describe(data, int(len), text, sizeof text);
    g_sent.emplace_back(text);
    // The board answers the layer at once, so no wait for its answer is made.
    if (g_sent.back().find("PrintStatusSync") != std::string::npos) box.layer_sync_as_flag = 1;
    return true;
}

int sent_named(const char *name) {
    int n = 0;
    for (const std::string &s : g_sent) n += s.find(name) != std::string::npos;
    return n;
}

class PrintBoardGate : public ::testing::Test {
  protected:
    void SetUp() override {
        UartContext_init();
        sUC.UartContext_Send = capture;
        g_sent.clear();
        print_box_clear();
        G_PrintingCancel = 0;
        G_ThreadExitFlag = 0;
        print_state_clear_error();
        // Layer 5 of 40 under way; its exposure is over and its image sent: the step goes on at
        // the move's wait, the way a step paused there resumes.
        G_EnumZVQDLPPrintPrintStatus = PRINTING;
        VXM_Main_Obj.FileHead.totalLayers = 40;
        VXM_Main_Obj.CurrentLayerNumber = 5;
        box.Layers_Num = 5;
        box.pause_stage = PRINT_STAGE_WAIT_MOVE;
    }
    void TearDown() override {
        UartContext_init();
        print_box_clear();
        G_PrintingCancel = 0;
        G_ThreadExitFlag = 0;
        G_EnumZVQDLPPrintPrintStatus = IDLE;
        VXM_Main_Obj.CurrentLayerNumber = 0;
        VXM_Main_Obj.FileHead.totalLayers = 0;
        print_state_clear_error();
    }
    TempRoot root_;
    TestClock clock_;
    ScopedClock scoped_{clock_};
};

TEST_F(PrintBoardGate, TheMoveReportAndTheNextLayerGoOnWithoutAStop) {
    box.Move_Complete = 1;
    Printting();
    EXPECT_EQ(sent_named("PrintStatusSync"), 1);
    EXPECT_EQ(box.Layers_Num.load(), 6);
    EXPECT_EQ(int(VXM_Main_Obj.CurrentLayerNumber), 6);
}

TEST_F(PrintBoardGate, AStopAcceptedWhileTheMoveReportStandsSendsNoNextLayer) {
    // Both have come when the step looks: the report, and a stop from the screen or the LAN.
    box.Move_Complete = 1;
    ASSERT_TRUE(print_stop_request(ePRINT_CANCEL));
    Printting();
    EXPECT_EQ(sent_named("PrintStatusSync"), 0);
    // The print stays at the layer the board did.
    EXPECT_EQ(box.Layers_Num.load(), 5);
    EXPECT_EQ(int(VXM_Main_Obj.CurrentLayerNumber), 5);
}

// Every way the gate closes, and the commands of the cycle behind it.
struct GateRow {
    const char *name;
    void (*close)();
};

class PrintBoardGateCloses : public PrintBoardGate,
                             public ::testing::WithParamInterface<GateRow> {};

TEST_P(PrintBoardGateCloses, NothingPassesOnceClosed) {
    EXPECT_EQ(print_gate_send(BC_RESET_EXPOSURE_TIME), BoardSent::Sent);
    EXPECT_EQ(g_sent.size(), 1u);
    GetParam().close();
    EXPECT_EQ(print_gate_send(BC_RESET_EXPOSURE_TIME), BoardSent::Refused);
    BYTE layer[4] = {0, 0, 0, 6};
    EXPECT_EQ(print_gate_send(BC_PRINT_STATUS_SYNC, layer, 4), BoardSent::Refused);
    EXPECT_FALSE(PrintStatusSync(6, print_gate_send));
    EXPECT_EQ(g_sent.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, PrintBoardGateCloses,
    ::testing::Values(GateRow{"StopFromOutside", [] { print_stop_request(ePRINT_CANCEL); }},
                      GateRow{"ErrorStop",
                              [] { print_error_stop_print_("t", "i", PRINT_CAUSE_FILE_ERROR); }},
                      GateRow{"ProgramExit", [] { G_ThreadExitFlag = 1; }}),
    CaseName());

}  // namespace
