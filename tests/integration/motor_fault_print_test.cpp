// A motor fault reported by the main board during a LAN print, with the whole program and its
// peers as processes beside the test (glint-cloud with the phone app, glint-sim, glintpanel): the
// print ends at once as an error with its cause (its history row closed so), the slicer's status
// and the phone's state follow it, all three naming the last layer done, nothing more is printed;
// during the print's stir the stir ends and the print never begins. Once the box is answered, the
// printer prints again.
#include "support/whole_printer.h"

#include <gtest/gtest.h>

#include <cjson/cJSON.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/history_rows.h"
#include "support/slurp.h"

using namespace std::chrono_literals;

namespace {
class MotorFaultPrint : public WholePrinter {
  protected:
    MotorFaultPrint() { seq_ = 300; }
    void start(const std::string &config) {
        WholePrinter::start({"motorfault",
                             "a1b2c3d4e5f9",
                             "0000a1b2c3d4e5f9",
                             "first_use=0\nheater=0\nfile_check=0\n" + config,
                             {},
                             "主页建构 done"});
    }
    // The PrintInfo of every status report in the socket, up to a fresh one asked for now (the
    // reports pushed meanwhile wait before it), to `each` in order.
    void lan_print_infos(const std::function<void(const cJSON *info)> &each) {
        namespace beast = boost::beast;
        const std::string id = lan_send(0, "{}");
        bool answered = false;
        for (int i = 0; i < 200000; ++i) {
            beast::flat_buffer b;
            ws_->read(b);
            std::string f = beast::buffers_to_string(b.data());
            if (f.find("\"Topic\":\"sdcp/response/") != std::string::npos &&
                f.find("\"RequestID\":\"" + id + "\"") != std::string::npos)
                answered = true;
            if (f.find("\"Topic\":\"sdcp/status/") == std::string::npos) continue;
            cJSON *r = cJSON_Parse(f.c_str());
            const cJSON *st = cJSON_GetObjectItem(cJSON_GetObjectItem(r, "Data"), "Status");
            if (!st) st = cJSON_GetObjectItem(r, "Status");
            each(cJSON_GetObjectItem(st, "PrintInfo"));
            cJSON_Delete(r);
            if (answered) break;
        }
    }
    static int number(const cJSON *info, const char *name) {
        const cJSON *n = cJSON_GetObjectItem(info, name);
        return cJSON_IsNumber(n) ? n->valueint : -1;
    }
    // The print states the slicer was told, repeats folded.
    std::vector<int> lan_print_states() {
        std::vector<int> out;
        lan_print_infos([&](const cJSON *info) {
            const int state = number(info, "Status");
            if (out.empty() || out.back() != state) out.push_back(state);
        });
        return out;
    }
    // The box is answered, then a LAN START prints to the end.
    void expect_a_print_runs() {
        ASSERT_TRUE(answer_box_by_tap("info=[A Z-axis motor fault")) << log();
        int completes = count("-> COMPLETE(11)");
        EXPECT_EQ(lan_start("next.vxm"), 0) << log();
        EXPECT_TRUE(wait_count("-> COMPLETE(11)", completes + 1)) << log();
    }
    // The current layer of the newest LAN status, asked for now.
    int lan_current_layer() {
        int layer = -1;
        lan_print_infos([&](const cJSON *info) { layer = number(info, "CurrentLayer"); });
        return layer;
    }
    // The slicer's print states.
    static constexpr int kLanIdle = 0, kLanExposing = 3;
};

TEST_F(MotorFaultPrint, DuringAPrintItEndsThePrintAsAnErrorAndEveryoneIsTold) {
    start("vat_stir=0\n");
    write_print(root_ / "mnt/path/long.vxm", 150);
    const size_t before = phone_->received().size();
    ASSERT_EQ(lan_start("long.vxm"), 0) << log();
    ASSERT_TRUE(wait_log("當前層為4")) << log();
    sim_control("board-error=motor");
    ASSERT_TRUE(wait_log("电机故障")) << log();
    ASSERT_TRUE(wait_log("[history] finalize id=")) << log();
    std::string l = log();
    size_t row = l.find("[history] finalize id=");
    std::string line = l.substr(row, l.find('\n', row) - row);
    EXPECT_NE(line.find("state=1 "), std::string::npos) << line;  // an error
    EXPECT_NE(line.find("reason=20 "), std::string::npos) << line;
    EXPECT_NE(line.find("rc=0"), std::string::npos) << line;
    EXPECT_TRUE(wait_log("-> STOPPED(")) << log();
    EXPECT_FALSE(log_has("當前層為150")) << "the print ran on to its last layer";
    EXPECT_FALSE(log_has("-> COMPLETE(11)"));
    EXPECT_TRUE(wait_cancel_then_idle(before)) << ::testing::PrintToString(states(before)) << log();
    // The slicer finds the printer idle (not on a completed print) and the task ended as an
    // error with its cause.
    std::vector<int> told = lan_print_states();
    EXPECT_EQ(told.back(), kLanIdle) << ::testing::PrintToString(told);
    EXPECT_EQ(lan_newest_task(), std::make_pair(2, 20));
    ASSERT_NO_FATAL_FAILURE(expect_a_print_runs());
}

// After the error the slicer's status, the history row and the cloud's last report name the same
// layer: the last one the board finished, not the one it was told last.
TEST_F(MotorFaultPrint, TheSlicerTheHistoryAndTheCloudAgreeOnTheLastLayerDone) {
    start("vat_stir=0\n");
    write_print(root_ / "mnt/path/long.vxm", 150);
    const size_t before = phone_->received().size();
    ASSERT_EQ(lan_start("long.vxm"), 0) << log();
    ASSERT_TRUE(wait_log("當前層為6")) << log();
    sim_control("board-error=motor");
    ASSERT_TRUE(wait_log("[history] finalize id=")) << log();
    EXPECT_TRUE(wait_cancel_then_idle(before)) << ::testing::PrintToString(states(before)) << log();
    std::vector<HistoryRow> rows = history_rows(root_);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].state, 1);
    ASSERT_GE(rows[0].layer, 5);
    EXPECT_EQ(lan_current_layer(), rows[0].layer) << log();
    const PrintReport cloud = print_report(slurp(top_ / "cloud/last-print.json"));
    EXPECT_EQ(cloud.file, "long.vxm");
    EXPECT_EQ(cloud.layer, rows[0].layer) << slurp(top_ / "cloud/last-print.json");
}

TEST_F(MotorFaultPrint, DuringItsStirTheStirEndsAndThePrintNeverBegins) {
    start("vat_stir=1\n");
    // The stir's homing never ends: the fault comes while the stir waits on the plate.
    sim_control("home-ms=-1");
    const size_t before = phone_->received().size();
    ASSERT_EQ(lan_start("next.vxm"), 0) << log();
    ASSERT_TRUE(wait_log("[ stir ] 尚未归零")) << log();
    sim_control("board-error=motor");
    ASSERT_TRUE(wait_log("电机故障")) << log();
    ASSERT_TRUE(wait_log("[ stir ] 结束")) << log();
    ASSERT_TRUE(wait_log("[ owner ] print lets go")) << log();
    EXPECT_FALSE(log_has("[ StartFirstPrint ] 开始列印")) << log();
    EXPECT_FALSE(log_has("[history] finalize")) << log();
    EXPECT_FALSE(log_has("全部完成")) << log();
    EXPECT_TRUE(wait_cancel_then_idle(before)) << ::testing::PrintToString(states(before)) << log();
    std::vector<int> told = lan_print_states();
    EXPECT_EQ(std::find(told.begin(), told.end(), kLanExposing), told.end())
        << ::testing::PrintToString(told);
    EXPECT_EQ(told.back(), kLanIdle) << ::testing::PrintToString(told);
    sim_control("home-ms=30");
    ASSERT_NO_FATAL_FAILURE(expect_a_print_runs());
}
}  // namespace
