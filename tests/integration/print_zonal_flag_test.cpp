// The zonal test print's flag through the engine in this process: it is cleared however the job
// ends, also when the start fails before the print loop runs, so the next print is an ordinary
// one; a test print makes no history row and programs the zone times from the first normal
// layer on.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "calibration/zonal_print_para.h"
#include "machine/print/print_layer_step.h"  // print_error_stop_print_
#include "machine/print/print_record.h"      // ePRINT_COMPLETE
#include "machine/print/print_zonal.h"
#include "printing/print_controls.h"  // printing_stop_event
#include "support/case_name.h"
#include "support/engine_in_process.h"

namespace {

class ZonalFlag : public InProcessPrint {
  protected:
    void TearDown() override {
        InProcessPrint::TearDown();
        g_zonal_exposure_test = 0;
        zonal_exposure_data = ui_zonal_exposure_data_t{};
    }
    static int rows() {
        std::lock_guard<std::mutex> lk(engine_record().m);
        return engine_record().rows;
    }
    void config(const char *text) { std::ofstream(root_ + "/customer/config.txt") << text; }
    // A two-zone test with the first resin's presets, as the test screen leaves it, and the
    // flag set just before the start.
    void start_zonal(const std::string &logical) {
        ui_zonal_exposure_data_t &z = zonal_exposure_data;
        z = ui_zonal_exposure_data_t{};
        z.number_select_index = 0;
        z.base_exposure = 0.8f;
        z.increment = 0.2f;
        for (int i = 0; i < 8; ++i) z.time_data[i] = 0.8f + 0.2f * float(i);
        for (int i = 0; i < ZONAL_PRESET_COUNT; ++i)
            zonal_print_para_default(&z.resin_printPara[i], i);
        z.resin_printPara[0].transitionLayerCount = 1;
        z.resin_select_index = 0;
        g_zonal_exposure_test = 1;
        start_print(logical);
    }
};

// --- starts that fail before the print loop runs ---

struct FailedStart {
    const char *name;
    const char *config;
    bool missing_file;
    bool nan_layer_height;  // a header the engine refuses
    VxmBreak broken;
    const char *stop_after;  // the user stops once this is logged (null: no stop)
    const char *ended;       // logged when the start has given up
};

class ZonalFailedStart : public ZonalFlag, public ::testing::WithParamInterface<FailedStart> {};

TEST_P(ZonalFailedStart, LeavesTheFlagClearAndNoPrintRunning) {
    const FailedStart &c = GetParam();
    config(c.config);
    if (c.nan_layer_height) desc_.params.layer_thickness = NAN;
    desc_.broken = c.broken;
    std::string file = c.missing_file ? "/mnt/path/missing.vxm" : write_file("/mnt/path/z.vxm");
    start_sims();
    start_engine();
    start_zonal(file);
    if (c.stop_after) {
        ASSERT_TRUE(wait_log(c.stop_after, 60000)) << log();
        pump_until(
            [] {
                printing_stop_event();
                return true;
            },
            60000);
    }
    // The start gives up on another thread: its log line may come before the flag's end, and the
    // flag is cleared just before its own line is written.
    ASSERT_TRUE(pump_until(
        [&] {
            return engine_->log_has(c.ended) && engine_->log_has("[ zonal ] test print over") &&
                   g_zonal_exposure_test.load() == 0;
        },
        60000))
        << log();
    EXPECT_FALSE(print_thread_running());
    EXPECT_EQ(finalized().size(), 0u);
}

const FailedStart kFailedStarts[] = {
    {"FileMissing", "cfg_version=1\nvat_stir=0\nfile_check=0\n", true, false, VxmBreak::None,
     nullptr, "[ Print_start_event ] 开档失败"},
    {"HeaderRefused", "cfg_version=1\nvat_stir=0\nfile_check=0\n", false, true, VxmBreak::None,
     nullptr, "[ Print_start_event ] file refused"},
    {"FileCheckFails", "cfg_version=1\nvat_stir=0\nfile_check=1\n", false, false,
     VxmBreak::BadMarker, nullptr, "[ file check ] 第 1 / "},
    {"StoppedWhileStirring", "cfg_version=1\nvat_stir=1\nfile_check=0\n", false, false,
     VxmBreak::None, "[ stir ] 开始", "[ print ] start stopped at the preparation's end"},
};
INSTANTIATE_TEST_SUITE_P(Starts, ZonalFailedStart, ::testing::ValuesIn(kFailedStarts), CaseName());

// --- ends of a test print that ran ---

struct PrintEnd {
    const char *name;
    void (*stop)();  // run on the UI thread once two layers were told; null: run to the end
    int final_status;
};

class ZonalPrintEnd : public ZonalFlag, public ::testing::WithParamInterface<PrintEnd> {};

TEST_P(ZonalPrintEnd, ClearsTheFlagAndMakesNoHistoryRow) {
    const PrintEnd &c = GetParam();
    start_sims();
    start_engine();
    start_zonal(write_file("/mnt/path/z.vxm"));
    if (c.stop) {
        ASSERT_TRUE(pump_until([&] { return layers_told() >= 2; }, 60000)) << log();
        EXPECT_EQ(g_zonal_exposure_test.load(), 1);  // held for the whole job
        pump_until(
            [&] {
                c.stop();
                return true;
            },
            60000);
    }
    ASSERT_TRUE(wait_reported(c.final_status, 120000)) << log();
    ASSERT_TRUE(pump_until([] { return !print_thread_running(); }, 60000)) << log();
    EXPECT_EQ(g_zonal_exposure_test.load(), 0);
    EXPECT_EQ(rows(), 0);
    EXPECT_EQ(finalized().size(), 0u);
    if (!c.stop) {
        // Bottom layers 2 and one transition layer: the zones were set from layer 3 on.
        EXPECT_EQ(fpga_->zone_time_ms(0, 0), 800);
        EXPECT_EQ(fpga_->zone_time_ms(0, 1), 199);
    }
}

const PrintEnd kEnds[] = {
    {"Completed", nullptr, COMPLETE},
    {"StoppedByTheUser", [] { printing_stop_event(); }, IDLE},
    {"StoppedByAnError", [] { print_error_stop_print_("Error", "board error", PRINT_CAUSE_ERROR); },
     IDLE},
};
INSTANTIATE_TEST_SUITE_P(Ends, ZonalPrintEnd, ::testing::ValuesIn(kEnds), CaseName());

// An ordinary print after a test print whose start failed is not taken for a test print.
TEST_F(ZonalFlag, APrintAfterAFailedTestStartMakesItsHistoryRow) {
    start_sims();
    start_engine();
    start_zonal("/mnt/path/missing.vxm");
    EXPECT_EQ(g_zonal_exposure_test.load(), 0);
    start_print(write_file("/mnt/path/part.vxm"));
    ASSERT_TRUE(wait_reported(COMPLETE, 120000)) << log();
    EXPECT_EQ(rows(), 1);
    ASSERT_EQ(finalized().size(), 1u);
    EXPECT_EQ(finalized()[0].state, ePRINT_COMPLETE);
}

}  // namespace
