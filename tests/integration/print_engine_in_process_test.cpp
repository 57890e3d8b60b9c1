// Prints with the engine in this process, where a test needs to drive what the running program
// cannot be asked from outside: a faster clock for the board-report wait limit, and the
// restart after a power cut that takes the resume offer as the cloud would.
#include <signal.h>

#include <gtest/gtest.h>

#include "core/app_globals.h"  // start_up_done
#include "core/print_state.h"
#include "files/print_history_standin.h"
#include "machine/print/print_job.h"
#include "printing/print_resume_offer.h"
#include "support/child_process.h"
#include "support/engine_in_process.h"
#include "support/scaled_clock.h"

namespace {
// Layer numbers the board was told (72 03), in order.
std::vector<int> told_layers(BoardSim &b) {
    std::vector<int> out;
    for (const SimFrame &f : b.received())
        if (f.channel() == 0 && f.group() == 0x72 && f.sub() == 0x03 && f.kind() != 0xFF &&
            f.len() >= 4)
            out.push_back(int(f.payload()[0]) << 24 | f.payload()[1] << 16 | f.payload()[2] << 8 |
                          f.payload()[3]);
    return out;
}
}  // namespace

using PrintEngineInProcess = InProcessPrint;

TEST_F(PrintEngineInProcess, AMissingExposureReportEndsTheWaitAtItsLimitAndThePrintGoesOn) {
    start_sims(40, 200);  // heartbeats often enough for the faster clock below
    start_engine();
    start_print(write_file("/mnt/path/part.vxm"));
    ASSERT_TRUE(pump_until([&] { return layers_told() >= 2; }, 20000)) << log();
    boards_->drop_exposure_done = 1;  // the next layer's exposure is never reported done
    // The limit of a layer wait is at least a minute of program time: from here on the
    // program's clock runs 40 times faster (it stays installed: its threads keep reading it).
    static ScaledClock *fast = new ScaledClock(40, mono_ns());
    clock_install(fast);
    ASSERT_TRUE(wait_log("[ timeout ] 曝光等待超时", 15000)) << log();
    ASSERT_TRUE(wait_log("-> ?(11)", 15000)) << log();
    expect_road({"PREPARE_PRINT(1) -> PRINTING(3)", "[ timeout ] 曝光等待超时",
                 "PRINTING(3) -> STOP_HAND(9)", "STOP_HAND(9) -> STOPING(7)",
                 "STOPING(7) -> STOPPED(8)", "(8) -> ?(11)"});
    // The step went on as if the board had reported: every layer was told once, in order.
    std::vector<int> told = told_layers(*boards_);
    ASSERT_EQ(told.size(), desc_.layers);
    for (size_t i = 0; i < told.size(); ++i) EXPECT_EQ(told[i], int(i + 1));
    EXPECT_EQ(his_file.fileState, ePRINT_COMPLETE);
    EXPECT_EQ(log().find("移动等待超时"), std::string::npos);
}

TEST_F(PrintEngineInProcess,
       AnImageErrorThatPersistsIsResentThirtyTimesThenStopsThePrintWithTheFileError) {
    start_sims(40, 200);
    start_engine();
    start_print(write_file("/mnt/path/part.vxm"));
    ASSERT_TRUE(pump_until([&] { return layers_told() >= 2; }, 20000)) << log();
    int told = layers_told();
    FpgaFaults f;
    f.error_low_after_blocks = 1;  // every image from now on fails at its end
    fpga_->set_faults(f);
    // Each error costs an FPGA reset of most of a second: the program's clock runs faster.
    static ScaledClock *fast = new ScaledClock(20, mono_ns());
    clock_install(fast);
    ASSERT_TRUE(wait_log("-> IDLE(0)", 20000)) << log();
    std::string l = log();
    EXPECT_NE(l.find("超时/错误erro = 30 "), std::string::npos);
    EXPECT_EQ(l.find("超时/错误erro = 31 "), std::string::npos);
    expect_road({"[ failed ] fpga error retry times exceed limit. stop printing.",
                 "PRINTING(3) -> STOP_HAND(9)", "STOP_HAND(9) -> STOPING(7)",
                 "[history] finalize state=1 layers=", "STOPING(7) -> STOPPED(8)",
                 "STOPPED(8) -> IDLE(0)"});
    EXPECT_NE(l.find("reason=24"), std::string::npos);  // the file error
    EXPECT_EQ(print_state_get_error_cause(), PRINT_CAUSE_FILE_ERROR);
    // The layer whose image never arrived was not told to the board.
    EXPECT_EQ(layers_told(), told);
    EXPECT_EQ(his_file.fileState, ePRINT_ERROR);
    EXPECT_FALSE(std::filesystem::exists(root_ + "/customer/resume_print.dat"));
}

TEST_F(PrintEngineInProcess, ARestartAfterAPowerCutOffersTheResumeAndFinishesFromTheRecordedLayer) {
    start_sims(60);
    std::string file = write_file("/mnt/path/part.vxm");
    {
        // The print runs in the real program, which the power cut kills.
        ChildProcess app({build_path("src/glintpanel"), "--root", root_, "--print", file},
                         {"PRINTER_ETH_IF=lo", "PRINTER_TEST_PRINT_DELAY_MS=2500"},
                         root_ + "/app.out");
        ASSERT_TRUE(wait_until([&] { return boards_->kept_layer() >= 2; }, 30000));
        app.signal(SIGKILL);
        ASSERT_NE(app.wait(5000), -1);
    }
    int kept = boards_->kept_layer();
    ASSERT_GE(kept, 2);
    ASSERT_LT(kept, int(desc_.layers));
    ASSERT_TRUE(std::filesystem::exists(root_ + "/customer/resume_print.dat"));
    std::filesystem::remove(root_ + "/tmp/logs/app.log");
    boards_->clear_received();

    start_engine();
    start_up_done = 1;  // the home page has been shown
    ASSERT_TRUE(wait_log("[ RECV ] 断电续打 layer: " + std::to_string(kept) + "\n", 10000))
        << log();
    ASSERT_TRUE(wait_log("[ resume ] power-loss resume offer", 5000)) << log();
    previous_print_resume_start_remote();
    ASSERT_TRUE(wait_log("-> ?(11)", 30000)) << log();
    expect_road({"[ resume print ] 载入续打资料: /mnt/path/part.vxm",
                 "[ resume print ] path: /mnt/path/part.vxm", "IDLE(0) -> RESUME_PRINT(2)",
                 "[ SEND ] resume_print: 1", "RESUME_PRINT(2) -> PRINTING(3)",
                 "PRINTING(3) -> STOP_HAND(9)", "STOPING(7) -> STOPPED(8)", "(8) -> ?(11)"});
    // The board was told the layers after the recorded one, each once.
    std::vector<int> told = told_layers(*boards_);
    ASSERT_EQ(told.size(), desc_.layers - size_t(kept));
    for (size_t i = 0; i < told.size(); ++i) EXPECT_EQ(told[i], kept + 1 + int(i));
    EXPECT_EQ(his_file.fileState, ePRINT_COMPLETE);
    EXPECT_FALSE(std::filesystem::exists(root_ + "/customer/resume_print.dat"));
}
