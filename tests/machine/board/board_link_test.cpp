// The board link against the board simulator over a real pty: boot handshake, spacing, framing
// across reads, resync, dropped bad frames, the print-prepare retry and cancel, firmware update;
// and how long the receive thread may sleep: until its first duty (the answer watch's next
// time-out, the periodic checks, the idle report).

#include <gtest/gtest.h>
#include <termios.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "cloud/cloud_app.h"
#include "core/config.h"
#include "lib/board_sim.h"
#include "machine/board/board_ack_watch.h"
#include "machine/board/board_commands.h"
#include "machine/board/board_replies.h"
#include "machine/board/board_uart.h"
#include "machine/board/board_update.h"
#include "machine/print/print_job.h"
#include "machine/print/print_status.h"
#include "base/clock.h"
#include "support/case_name.h"
#include "support/child_process.h"
#include "support/stepped_clock.h"
#include "support/temp_root.h"

namespace {
class BoardLink : public ::testing::Test {
  protected:
    // With `clock_factor` the program's clock is stepped that many milliseconds a real one.
    void start(int clock_factor = 1, int report_ms = 20) {
        if (clock_factor > 1) clock_ = std::make_unique<ClockStepper>(clock_factor);
        BoardSimOptions o;
        o.link_path = root_.at("/dev/ttyS1");
        o.report_ms = report_ms;
        o.announce_ms = 100;
        o.heartbeat_ms = 200;
        sim_ = std::make_unique<BoardSim>(o);
        ASSERT_EQ(sim_->start(), 0);
        DefaultConfiguration();
        print_box_clear();
        G_PrintingCancel = 0;
        mcu_version.set("");
        heater_version.set("");
        uart_ack_watch_reset();
        UartContext_init();
        ASSERT_TRUE(sUC.openUart("/dev/ttyS1", B115200));
    }
    void TearDown() override {
        UartContext_Close();
        if (sim_) sim_->stop();
        clock_.reset();
    }
    bool linked() {
        return wait_until(
            [&] {
                return sim_->linked(0) && sim_->linked(1) && mcu_version.length() &&
                       heater_version.length();
            },
            60000);
    }
    TempRoot root_;
    std::unique_ptr<BoardSim> sim_;
    std::unique_ptr<ClockStepper> clock_;
};

std::vector<uint8_t> frame(uint8_t ch, uint8_t group, uint8_t sub, std::vector<uint8_t> payload) {
    std::vector<uint8_t> f = {
        0xEB, 0x90, 0, uint8_t(payload.size()), uint8_t(ch ? 2 : 1), ch, 0, 0, group, sub, 0, 0};
    f.insert(f.end(), payload.begin(), payload.end());
    uint8_t s = 0;
    for (uint8_t b : f) s ^= b;
    f.push_back(s);
    return f;
}
}  // namespace

TEST_F(BoardLink, BothBoardsCompleteTheBootHandshake) {
    start();
    ASSERT_TRUE(linked());
    EXPECT_EQ(mcu_version.get(), "A105");
    EXPECT_EQ(heater_version.get(), "H203");
    EXPECT_GE(sim_->count(0, 0x41, 0x00, 0x00), 1);  // initialise request
    EXPECT_GE(sim_->count(0, 0x60, 0x04), 1);        // InitializeMcu: motors
    EXPECT_GE(sim_->count(0, 0x70, 0x81), 1);        // ... Z offset
    EXPECT_GE(sim_->count(1, 0x42, 0x00), 1);        // heater version query
    EXPECT_TRUE(wait_until([] { return mcu_alive.load() && heater_alive.load(); }, 60000));
    // The Z offset's answer may still be on its way.
    EXPECT_TRUE(wait_until([] { return Config.Z_offset == 0.5f; }, 60000));
    // Every command of the boot was acknowledged: once nothing is pending (answered, or given
    // up after 500 ms), nothing was lost.
    EXPECT_TRUE(wait_until(
        [] {
            uart_ack_watch_sweep();
            return uart_ack_watch_counters().pending == 0;
        },
        60000));
    EXPECT_EQ(uart_ack_watch_counters().lost, 0u);
}

// The board answers a stop of the axes with its stop report, not an answer frame: every stop
// counts as answered, none is reported lost.
TEST_F(BoardLink, EveryStopOfTheAxesIsCountedAnsweredByTheBoardsStopReport) {
    start();
    ASSERT_TRUE(linked());
    ASSERT_TRUE(wait_until(
        [] {
            uart_ack_watch_sweep();
            return uart_ack_watch_counters().pending == 0;
        },
        60000));
    uart_ack_watch_reset();
    testing::internal::CaptureStdout();
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(MovementStops(1, 1, 1));
        ASSERT_TRUE(wait_until([&] { return sim_->count(0, 0x70, 0x07) == i + 1; }, 60000));
        // Its report is in once the position query it leads to has been answered.
        ASSERT_TRUE(wait_until(
            [] {
                uart_ack_watch_sweep();
                return uart_ack_watch_counters().pending == 0;
            },
            60000));
    }
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("未收到应答"), std::string::npos) << out;
    EXPECT_EQ(uart_ack_watch_counters().lost, 0u);
    EXPECT_GE(uart_ack_watch_counters().acked, 5u);
}

TEST_F(BoardLink, FramesFromTwoThreadsLeaveTheLineAtLeast20msApart) {
    start();
    ASSERT_TRUE(linked());
    sim_->clear_received();
    uint64_t t0 = uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now().time_since_epoch())
                               .count());
    auto burst = [] {
        for (int i = 0; i < 5; ++i) Read_Heat_Temperature();
    };
    std::thread a(burst), b(burst);
    a.join();
    b.join();
    ASSERT_TRUE(wait_until([&] { return sim_->count(1, 0x64, 0x01) >= 10; }, 60000));
    std::vector<uint64_t> times;
    for (const auto &f : sim_->received())
        if (f.group() == 0x64) times.push_back(f.ms);
    ASSERT_EQ(times.size(), 10u);
    // Reads on a loaded machine can only come late, never early: ten frames 20 ms apart cannot
    // all have arrived before 9 x 20 ms have passed since the first send.
    EXPECT_GE(times.back() - t0, 9u * 20u - 1u);
    // Frames that arrived in separate reads show their spacing directly.
    int spaced = 0;
    for (size_t i = 1; i < times.size(); ++i)
        if (times[i] - times[i - 1] >= 19) ++spaced;
    EXPECT_GE(spaced, 1);
}

TEST_F(BoardLink, TwoFramesInOneReadAndOneSplitFrameAreDispatchedInOrder) {
    start();
    ASSERT_TRUE(linked());
    auto a = frame(0, 0x70, 0x04, {5}), b = frame(0, 0x70, 0x04, {7});
    a.insert(a.end(), b.begin(), b.end());
    sim_->send_raw(a);
    ASSERT_TRUE(wait_until([] { return g_set_zero_result == 7; }, 60000));
    Device_Record_s_info.Device_Record_flag = 0;
    auto rec = frame(0, 0x50, 0x01, {0, 0, 0, 9, 0, 0, 0, 1});
    // The boards' own answers would land between the halves, as they never do on a real line.
    sim_->silent = true;
    sim_->send_raw(std::vector<uint8_t>(rec.begin(), rec.begin() + 7));
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    EXPECT_EQ(Device_Record_s_info.Device_Record_flag.load(), 0);
    sim_->send_raw(std::vector<uint8_t>(rec.begin() + 7, rec.end()));
    sim_->silent = false;
    ASSERT_TRUE(
        wait_until([] { return Device_Record_s_info.Device_Record_flag.load() == 1; }, 60000));
    EXPECT_EQ(Device_Record_s_info.releaseCnt, 9u);
}

TEST_F(BoardLink, GarbageIsSkippedAndABadChecksumFrameDropped) {
    start();
    ASSERT_TRUE(linked());
    std::vector<uint8_t> junk(700, 0x55);
    auto good = frame(0, 0x70, 0x04, {3});
    junk.insert(junk.end(), good.begin(), good.end());
    sim_->send_raw(junk);
    ASSERT_TRUE(wait_until([] { return g_set_zero_result == 3; }, 60000));
    auto bad = frame(0, 0x70, 0x04, {4});
    bad.back() ^= 0x11;
    auto after = frame(0, 0x50, 0x01, {0, 0, 0, 2, 0, 0, 0, 2});
    Device_Record_s_info.Device_Record_flag = 0;
    bad.insert(bad.end(), after.begin(), after.end());
    sim_->send_raw(bad);
    ASSERT_TRUE(
        wait_until([] { return Device_Record_s_info.Device_Record_flag.load() == 1; }, 60000));
    EXPECT_EQ(g_set_zero_result, 3);
}

TEST_F(BoardLink, ReadyToPrintRetriesAnIgnoredRequestAndStopsOnCancel) {
    start(10);
    ASSERT_TRUE(linked());
    sim_->drop_ready = 1;
    EXPECT_TRUE(ReadyToPrint());
    EXPECT_EQ(sim_->count(0, 0x72, 0x00, 0x00), 2);
    EXPECT_TRUE(wait_until([] { return box.readyToPrint.load() == 1; }, 60000));

    sim_->drop_ready = 100;
    std::thread canceller([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        G_PrintingCancel = 1;
    });
    EXPECT_FALSE(ReadyToPrint());
    canceller.join();
    EXPECT_LT(sim_->count(0, 0x72, 0x00, 0x00), 2 + 10);
}

TEST_F(BoardLink, A2048ByteFirmwareGoesAsTwoFullPacketsAndAnEmptyOne) {
    start(10);
    ASSERT_TRUE(linked());
    std::string fw(2048, '\0');
    for (size_t i = 0; i < fw.size(); ++i) fw[i] = char(i * 7);
    root_.write("/mnt/vxm_ota/Vexmora_Brenta_Zast_Q9X_Vorn/app.bin", fw);
    update_flags = UPDATE_REQ_HEATER;
    ASSERT_EQ(board_update_start(1), 0);
    ASSERT_TRUE(wait_until([] { return !board_update_running(); }, 60000));
    EXPECT_EQ(update_flags.load() & (UPDATE_DONE_HEATER | UPDATE_ERROR), UPDATE_DONE_HEATER);
    EXPECT_EQ(update_flags.load() & UPDATE_DONE_MCU, 0u);
    // The simulator reads on its own thread: what was sent last may still be on the line.
    EXPECT_TRUE(wait_until([&] { return sim_->count(1, 0x43, 0x02) == 1; },
                           60000));  // start the application
    EXPECT_EQ(sim_->loader_packets(1), 3);
    std::vector<uint8_t> got = sim_->firmware(1);
    EXPECT_EQ(std::string(got.begin(), got.end()), fw);
    EXPECT_EQ(sim_->count(0, 0x43, 0x00), 0);  // the main board was not requested
    EXPECT_TRUE(std::filesystem::exists(root_.at("/tmp/update_heater.bin")));
}

TEST_F(BoardLink, ASilentLoaderEndsTheUpdateWithTheErrorMark) {
    start(200);
    ASSERT_TRUE(linked());
    sim_->loader_silent = true;
    root_.write("/mnt/vxm_ota/Vexmora_Brenta_Zast_Q9X_Vorn/marlin.bin", std::string(100, 'x'));
    update_flags = UPDATE_REQ_MCU;
    ASSERT_EQ(board_update_start(1), 0);
    ASSERT_TRUE(wait_until([] { return !board_update_running(); }, 60000));
    EXPECT_NE(update_flags.load() & UPDATE_ERROR, 0u);
    EXPECT_EQ(update_flags.load() & UPDATE_DONE_MCU, 0u);
    EXPECT_TRUE(wait_until([&] { return sim_->count(0, 0x43, 0x00) >= 2; },
                           60000));  // the request was repeated
    EXPECT_EQ(s_mcu_iap_waiting.load(), 0);
}

TEST_F(BoardLink, AnEmptyFirmwareFileIsRefused) {
    start(10);
    ASSERT_TRUE(linked());
    root_.write("/mnt/vxm_ota/Vexmora_Brenta_Zast_Q9X_Vorn/app.bin", "");
    update_flags = UPDATE_REQ_HEATER;
    ASSERT_EQ(board_update_start(1), 0);
    ASSERT_TRUE(wait_until([] { return !board_update_running(); }, 60000));
    EXPECT_NE(update_flags.load() & UPDATE_ERROR, 0u);
    EXPECT_EQ(sim_->count(1, 0x43, 0x00), 0);
}

TEST_F(BoardLink, AnEditedLightValueReachesTheBoardAsFullPower) {
    start();
    ASSERT_TRUE(linked());
    ASSERT_EQ(config_parse_text("pwm_value=250\n"), 1);  // a hand-edited file
    sim_->clear_received();
    InitializeMcu();
    ASSERT_TRUE(wait_until([&] { return sim_->count(0, 0x71, 0x01) >= 1; }, 60000));
    for (const SimFrame &f : sim_->received()) {
        if (f.bytes.size() < 16 || f.bytes[8] != 0x71 || f.bytes[9] != 0x01) continue;
        const uint8_t *p = f.payload();
        uint32_t bits = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
        float power;
        memcpy(&power, &bits, sizeof power);
        EXPECT_FLOAT_EQ(power, 100.0f);
    }
}

namespace {
struct RxWaitCase {
    const char *name;
    uint32_t ack_due, checks_due, report_due, wait;
};

class RxWait : public ::testing::TestWithParam<RxWaitCase> {};

TEST_P(RxWait, SleepsUntilTheFirstDutyAtMostAHeartbeat) {
    const RxWaitCase &c = GetParam();
    EXPECT_EQ(uart_rx_wait_ms(c.ack_due, c.checks_due, c.report_due), c.wait);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RxWait,
    ::testing::Values(RxWaitCase{"AnAnswerIsDueFirst", 120, 9000, 40000, 120},
                      RxWaitCase{"AnAnswerIsOverdue", 0, 9000, 40000, 0},
                      RxWaitCase{"NothingAwaitedChecksNext", UINT32_MAX, 9000, 40000, 9000},
                      RxWaitCase{"TheIdleReportNext", UINT32_MAX, 9000, 300, 300},
                      RxWaitCase{"NeverLongerThanAHeartbeat", UINT32_MAX, UINT32_MAX, UINT32_MAX,
                                 UART_HEARTBEAT_MS}),
    CaseName());

TEST(AckWatchDue, CountsDownFromTheOldestCommandAwaitingItsAnswer) {
    TestClock clock;
    ScopedClock use(clock);
    uart_ack_watch_reset();
    EXPECT_EQ(uart_ack_watch_next_due_ms(), UINT32_MAX);
    uint8_t frame[14] = {};
    frame[5] = 0;     // main board
    frame[8] = 0x71;  // command group
    frame[9] = 0x02;  // sub-command
    uart_ack_watch_sent(frame, int(sizeof frame));
    EXPECT_EQ(uart_ack_watch_next_due_ms(), ACK_TIMEOUT_MS);
    clock.advance_ms(200);
    frame[9] = 0x03;
    uart_ack_watch_sent(frame, int(sizeof frame));
    EXPECT_EQ(uart_ack_watch_next_due_ms(), ACK_TIMEOUT_MS - 200) << "the older one comes first";
    clock.advance_ms(400);
    EXPECT_EQ(uart_ack_watch_next_due_ms(), 0u);
    uart_ack_watch_reset();
}
}  // namespace
