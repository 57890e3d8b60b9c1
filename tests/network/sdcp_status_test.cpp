// The status and attributes reports read back as a slicer reads them: one table through the
// report builders for the engine-status table, the error override, the UV LED temperature's
// rounding, the error number and the UV LED temperature limit.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <ostream>
#include <string>
#include <thread>

#include <cjson/cJSON.h>

#include "core/config.h"
#include "core/print_state.h"
#include "machine/board/board_replies.h"  // temper_val
#include "machine/print/print_status.h"
#include "network/sdcp/sdcp_status.h"
#include "support/case_name.h"
#include "support/temp_root.h"

namespace {

struct JsonFree {
    void operator()(cJSON *j) const { cJSON_Delete(j); }
};
using Json = std::unique_ptr<cJSON, JsonFree>;

struct ReportRow {
    const char *name;
    int engine;  // G_EnumZVQDLPPrintPrintStatus
    bool error_active;
    int error_cause;
    float temperature;  // temper_val
    int work_temp;      // Config.work_temp
    int machine, print, uv_led, error_number, uv_led_max;
};

void PrintTo(const ReportRow &r, std::ostream *os) {
    *os << r.name;
}

class SdcpReports : public ::testing::TestWithParam<ReportRow> {
  protected:
    void SetUp() override {
        DefaultConfiguration();
        saved_status_ = G_EnumZVQDLPPrintPrintStatus.load();
        saved_temperature_ = temper_val;
    }
    void TearDown() override {
        G_EnumZVQDLPPrintPrintStatus = saved_status_;
        temper_val = saved_temperature_;
        print_state_clear_error();
    }
    static const cJSON *at(const cJSON *o, std::initializer_list<const char *> keys) {
        for (const char *k : keys) o = cJSON_GetObjectItemCaseSensitive(o, k);
        return o;
    }
    static int number(const cJSON *o) {
        EXPECT_TRUE(cJSON_IsNumber(o));
        return cJSON_IsNumber(o) ? o->valueint : -999;
    }

    TempRoot root_;
    int saved_status_ = 0;
    float saved_temperature_ = 0;
};

TEST_P(SdcpReports, StatusAndAttributesFollowTheEngine) {
    const ReportRow &r = GetParam();
    G_EnumZVQDLPPrintPrintStatus = r.engine;
    print_state_clear_error();
    if (r.error_active) print_state_set_error("test error");
    if (r.error_cause) print_state_set_error_cause(print_error_cause_t(r.error_cause));
    temper_val = r.temperature;
    Config.work_temp = r.work_temp;

    Json status(cJSON_Parse(sdcp_build_status("id0").c_str()));
    ASSERT_TRUE(status);
    const cJSON *current = at(status.get(), {"Status", "CurrentStatus"});
    ASSERT_TRUE(cJSON_IsArray(current));
    ASSERT_EQ(cJSON_GetArraySize(current), 1);
    EXPECT_EQ(number(cJSON_GetArrayItem(current, 0)), r.machine);
    EXPECT_EQ(number(at(status.get(), {"Status", "PreviousStatus"})), r.machine);
    EXPECT_EQ(number(at(status.get(), {"Status", "PrintInfo", "Status"})), r.print);
    EXPECT_EQ(number(at(status.get(), {"Status", "TempOfUVLED"})), r.uv_led);
    EXPECT_EQ(number(at(status.get(), {"Status", "TempTargetBox"})), r.work_temp);
    EXPECT_EQ(number(at(status.get(), {"Status", "PrintInfo", "ErrorNumber"})), r.error_number);
    EXPECT_STREQ(cJSON_GetStringValue(at(status.get(), {"Status", "PrintInfo", "TaskId"})), "0");

    Json attributes(cJSON_Parse(sdcp_build_attributes("id0").c_str()));
    ASSERT_TRUE(attributes);
    EXPECT_EQ(number(at(attributes.get(), {"Attributes", "TempOfUVLEDMax"})), r.uv_led_max);
}

// Columns: engine status, error active, cause, temperature, work_temp; then the machine and print
// states, TempOfUVLED, ErrorNumber and TempOfUVLEDMax a slicer reads.
INSTANTIATE_TEST_SUITE_P(
    Table, SdcpReports,
    ::testing::Values(
        // The state table, row by row.
        ReportRow{"Idle", IDLE, false, 0, 24.0f, 0, 0, 0, 24, 0, 40},
        ReportRow{"PreparePrint", PREPARE_PRINT, false, 0, 24.0f, 0, 1, 10, 24, 0, 40},
        ReportRow{"ResumePrint", RESUME_PRINT, false, 0, 24.0f, 0, 0, 1, 24, 0, 40},
        ReportRow{"Printing", PRINTING, false, 0, 24.0f, 0, 1, 3, 24, 0, 40},
        ReportRow{"Pausing", PAUSEING, false, 0, 24.0f, 0, 1, 5, 24, 0, 40},
        ReportRow{"Paused", PAUSED, false, 0, 24.0f, 0, 1, 6, 24, 0, 40},
        ReportRow{"Resuming", RESUMING, false, 0, 24.0f, 0, 1, 3, 24, 0, 40},
        ReportRow{"Stopping", STOPING, false, 0, 24.0f, 0, 1, 7, 24, 0, 40},
        ReportRow{"Stopped", STOPPED, false, 0, 24.0f, 0, 0, 8, 24, 0, 40},
        ReportRow{"StopHand", STOP_HAND, false, 0, 24.0f, 0, 1, 7, 24, 0, 40},
        ReportRow{"StopHandEnd", STOP_HAND_END, false, 0, 24.0f, 0, 0, 8, 24, 0, 40},
        ReportRow{"Complete", COMPLETE, false, 0, 24.0f, 0, 0, 9, 24, 0, 40},
        ReportRow{"UnknownAbove", 12, false, 0, 24.0f, 0, 0, 0, 24, 0, 40},
        ReportRow{"UnknownNegative", -1, false, 0, 24.0f, 0, 0, 0, 24, 0, 40},
        // The error override: only where the print would go on, and never the machine state.
        ReportRow{"ErrorWhilePreparing", PREPARE_PRINT, true, 0, 24.0f, 0, 1, 6, 24, 0, 40},
        ReportRow{"ErrorWhilePrinting", PRINTING, true, 0, 24.0f, 0, 1, 6, 24, 0, 40},
        ReportRow{"ErrorWhileResuming", RESUMING, true, 0, 24.0f, 0, 1, 6, 24, 0, 40},
        ReportRow{"ErrorWhileIdle", IDLE, true, 0, 24.0f, 0, 0, 0, 24, 0, 40},
        ReportRow{"ErrorWhilePausing", PAUSEING, true, 0, 24.0f, 0, 1, 5, 24, 0, 40},
        ReportRow{"ErrorWhileStopping", STOP_HAND, true, 0, 24.0f, 0, 1, 7, 24, 0, 40},
        ReportRow{"ErrorWhileResumePrint", RESUME_PRINT, true, 0, 24.0f, 0, 0, 1, 24, 0, 40},
        // TempOfUVLED: the temperature plus a half, truncated.
        ReportRow{"HalfRoundsUp", IDLE, false, 0, 24.5f, 0, 0, 0, 25, 0, 40},
        ReportRow{"BelowHalfRoundsDown", IDLE, false, 0, 24.4f, 0, 0, 0, 24, 0, 40},
        ReportRow{"SmallNegativeIsZero", IDLE, false, 0, -0.4f, 0, 0, 0, 0, 0, 40},
        ReportRow{"NegativeTruncatesTowardZero", IDLE, false, 0, -3.7f, 0, 0, 0, -3, 0, 40},
        ReportRow{"NotANumberIsZero", IDLE, false, 0, NAN, 0, 0, 0, 0, 0, 40},
        // ErrorNumber: the file error only.
        ReportRow{"FileErrorStop", STOPPED, true, PRINT_CAUSE_FILE_ERROR, 24.0f, 0, 0, 8, 24, 2,
                  40},
        ReportRow{"FileErrorStopHandEnd", STOP_HAND_END, false, PRINT_CAUSE_FILE_ERROR, 24.0f, 0, 0,
                  8, 24, 2, 40},
        ReportRow{"BoardErrorIsNoFileError", STOPPED, true, PRINT_CAUSE_ERROR, 24.0f, 0, 0, 8, 24,
                  0, 40},
        ReportRow{"StickRemovedIsNoFileError", STOPPED, true, PRINT_CAUSE_UDISK_REMOVE, 24.0f, 0, 0,
                  8, 24, 0, 40},
        // TempOfUVLEDMax: the working temperature when it is set, else 40; the target shows it.
        ReportRow{"WorkTempSet", IDLE, false, 0, 24.0f, 35, 0, 0, 24, 0, 35},
        ReportRow{"WorkTempNegative", IDLE, false, 0, 24.0f, -5, 0, 0, 24, 0, 40}),
    CaseName());

// The server thread builds reports while a screen or a LAN command changes the settings they
// show (under the configuration's lock, as every writer does): each report shows one or the
// other value, read under that lock.
TEST(SdcpReportsFromTwoThreads, SettingsChangedMeanwhileAreReadUnderTheConfigurationLock) {
    TempRoot root;
    DefaultConfiguration();
    Config.work_temp = 40;
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (int i = 0; !stop.load(); ++i) {
            pthread_mutex_lock(&Configuration_mutex);
            Config.Timelapse_Video = i % 2;
            Config.work_temp = i % 2 ? 30 : 40;
            pthread_mutex_unlock(&Configuration_mutex);
        }
    });
    bool seen_ok = true;
    for (int i = 0; i < 50 && seen_ok; ++i) {
        Json status(cJSON_Parse(sdcp_build_status("id0").c_str()));
        Json attributes(cJSON_Parse(sdcp_build_attributes("id0").c_str()));
        const cJSON *target = cJSON_GetObjectItemCaseSensitive(
            cJSON_GetObjectItemCaseSensitive(status.get(), "Status"), "TempTargetBox");
        seen_ok = status && attributes && cJSON_IsNumber(target) &&
                  (target->valueint == 30 || target->valueint == 40);
    }
    stop = true;
    writer.join();
    EXPECT_TRUE(seen_ok);
}

}  // namespace
