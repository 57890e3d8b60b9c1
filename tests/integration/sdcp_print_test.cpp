// Prints driven by a slicer over the LAN link's WebSocket, with the engine in process against
// the simulators: a START that runs to completion, and pause, resume and stop, with the status
// report following the engine's states; a stop after the print's end (while it ends, and on its
// completion page during the dripping countdown) leaves the print completed and the printer
// ready for the next START.
#define BOOST_BEAST_USE_STD_STRING_VIEW 1
#include <utility>  // before Asio

#include <gtest/gtest.h>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <ostream>
#include <string>
#include <vector>

#include <cjson/cJSON.h>

#include "app/wiring.h"
#include "base/worker_threads.h"
#include "core/config.h"
#include "machine/print/hardware_owner.h"
#include "machine/print/print_job.h"  // resume_print_data
#include "machine/print/print_record.h"
#include "machine/print/print_status.h"
#include "network/sdcp/sdcp_link.h"
#include "network/sdcp/sdcp_server.h"
#include "network/sdcp/sdcp_settings.h"
#include "printing/print_notices.h"  // the dripping overlay
#include "printing/printing_widgets.h"
#include "printing/ui_printing.h"
#include "support/case_name.h"
#include "support/engine_in_process.h"
#include "support/test_screens.h"

namespace {
namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;

struct JsonFree {
    void operator()(cJSON *j) const { cJSON_Delete(j); }
};
using Json = std::unique_ptr<cJSON, JsonFree>;

class SdcpPrint : public InProcessPrint {
  protected:
    void start_link() {
        Config.first_use = 0;  // a printer past its first-use guide takes the slicer's prints
        // A slicer's start hands the print over through the printing screen.
        ui_screen_register(SCREEN_PRINTING, setup_scr_screen_Printing,
                           &g_ui_printing.screen_Printing);
        sdcp_options_t o{};
        snprintf(o.bind_addr, sizeof o.bind_addr, "127.0.0.1");
        o.max_ws_clients = SDCP_MAX_CLIENTS_MIN;
        o.cycle_ms = 100;
        o.listen_retry_ms = 100;
        o.http_idle_ms = 10000;
        sdcp_link_set_options(o);
        ASSERT_EQ(sdcp_link_init(), 0);
        ASSERT_TRUE(pump_until([] { return sdcp_server_listening() == 1; }, 60000));
        tcp::resolver res(ioc_);
        asio::connect(ws_.next_layer(),
                      res.resolve("127.0.0.1", std::to_string(sdcp_server_http_port())));
        ws_.handshake("127.0.0.1", "/");
        ws_.text(true);
        read();  // attributes
        read();  // status
    }
    void TearDown() override {
        beast::error_code ec;
        ws_.next_layer().close(ec);
        sdcp_link_deinit();
        if (engine_) engine_->pump_for(600);  // a screen load still animating ends first
        pthread_mutex_lock(&mutex);
        if (g_dripbox.timer) lv_timer_del(g_dripbox.timer);
        if (g_dripbox.shade && lv_obj_is_valid(g_dripbox.shade)) lv_obj_del(g_dripbox.shade);
        g_dripbox = ui_drip_box_t{};
        if (lv_disp_get_default()) {
            lv_scr_load(lv_obj_create(nullptr));
            for (lv_obj_t *scr : test_screen)
                if (scr && lv_obj_is_valid(scr) && scr != lv_scr_act()) lv_obj_del(scr);
        }
        pthread_mutex_unlock(&mutex);
        InProcessPrint::TearDown();
    }
    // The program's own wiring, so the end of a print shows its completion page and starts the
    // dripping countdown, and plain screens for the pages the printer goes to from there.
    void wire_the_program() {
        pthread_mutex_lock(&mutex);
        app_wire_events();
        register_test_screens();
        resin_dripping_notice_create();
        pthread_mutex_unlock(&mutex);
        record_engine();
        Config.first_use = 0;
    }
    static bool shown(lv_obj_t *const &obj) {
        pthread_mutex_lock(&mutex);
        bool s = pr_shown(obj);
        pthread_mutex_unlock(&mutex);
        return s;
    }
    static screen_id_t current_screen() {
        pthread_mutex_lock(&mutex);
        screen_id_t id = ui_get_current_screen_id();
        pthread_mutex_unlock(&mutex);
        return id;
    }
    std::string read() {
        beast::flat_buffer b;
        ws_.read(b);
        return beast::buffers_to_string(b.data());
    }
    // The next frame of `topic` that holds `also`. The reports pushed while the test pumped
    // without reading wait in the socket before it: many after a whole print.
    std::string read_topic(const std::string &topic, const std::string &also = "") {
        for (int i = 0; i < 5000; ++i) {
            std::string f = read();
            if (f.find("\"Topic\":\"" + topic) != std::string::npos &&
                f.find(also) != std::string::npos)
                return f;
        }
        return {};
    }
    int command(int cmd, const std::string &args = "{}") {
        // Each request its own id: its answer is told apart from any earlier one.
        std::string id = "rq" + std::to_string(++requests_);
        std::string req = R"({"Id":"x","Data":{"Cmd":)" + std::to_string(cmd) +
                          R"(,"RequestID":")" + id +
                          R"(","MainboardID":"","TimeStamp":1,"From":0,"Data":)" + args + "}}";
        ws_.write(asio::buffer(req));
        Json r(cJSON_Parse(read_topic("sdcp/response/", "\"RequestID\":\"" + id + "\"").c_str()));
        const cJSON *ack = cJSON_GetObjectItem(
            cJSON_GetObjectItem(cJSON_GetObjectItem(r.get(), "Data"), "Data"), "Ack");
        return cJSON_IsNumber(ack) ? ack->valueint : -1;
    }
    // Machine state and print state of a fresh status report.
    std::pair<int, int> reported() {
        command(0);
        Json r(cJSON_Parse(read_topic("sdcp/status/").c_str()));
        const cJSON *st = cJSON_GetObjectItem(cJSON_GetObjectItem(r.get(), "Data"), "Status");
        if (!st) st = cJSON_GetObjectItem(r.get(), "Status");
        const cJSON *cur = cJSON_GetArrayItem(cJSON_GetObjectItem(st, "CurrentStatus"), 0);
        const cJSON *print = cJSON_GetObjectItem(cJSON_GetObjectItem(st, "PrintInfo"), "Status");
        return {cJSON_IsNumber(cur) ? cur->valueint : -1,
                cJSON_IsNumber(print) ? print->valueint : -1};
    }

    asio::io_context ioc_;
    beast::websocket::stream<tcp::socket> ws_{ioc_};
    int requests_ = 0;
};

TEST_F(SdcpPrint, AStartOverTheWebSocketPrintsToCompletion) {
    start_sims();
    start_engine();
    write_file("/mnt/path/part.vxm");
    start_link();
    EXPECT_EQ(reported(), std::make_pair(0, 0));
    EXPECT_EQ(command(128, R"({"Filename":"/local/part.vxm","StartLayer":0})"), 0);
    ASSERT_TRUE(wait_status(PRINTING, 60000)) << log();
    EXPECT_EQ(reported(), std::make_pair(1, 3));
    EXPECT_EQ(command(128, R"({"Filename":"/local/part.vxm"})"), 1);  // already printing
    ASSERT_TRUE(wait_reported(COMPLETE, 120000)) << log();
    ASSERT_TRUE(wait_status(COMPLETE, 60000)) << log();
    // The report reads the print state record, which follows the status a moment later.
    std::pair<int, int> last;
    for (int i = 0; i < 50 && (last = reported()) != std::make_pair(0, 9); ++i)
        engine_->pump_for(100);
    EXPECT_EQ(last, std::make_pair(0, 9));
    EXPECT_TRUE(engine_->log_has("path=/mnt/path/part.vxm type=0 layer=0")) << log();
}

// A start at a later layer prints the started file from there, with that file's own
// parameters, whatever power-loss record lies about; a start past the last layer is refused
// with the cannot-resume error.
struct StartLayerCase {
    const char *name;
    int start_layer;
    bool stale_record;  // a record of another file with the same layer count lies about
    bool completes;
};

void PrintTo(const StartLayerCase &c, std::ostream *os) {
    *os << c.name;
}

std::atomic<int> g_resume_failed_boxes{0};

class SdcpStartLayer : public SdcpPrint, public ::testing::WithParamInterface<StartLayerCase> {};

TEST_P(SdcpStartLayer, PrintsTheStartedFileFromThatLayer) {
    const StartLayerCase &c = GetParam();
    start_sims();
    start_engine();
    g_resume_failed_boxes = 0;
    print_events.resume_failed_box = [](int, int, float) { ++g_resume_failed_boxes; };
    write_file("/mnt/path/part.vxm");
    if (c.stale_record) {
        resume_print_data = resume_print_data_t{};
        snprintf(resume_print_data.path, sizeof resume_print_data.path, "/mnt/path/other.vxm");
        resume_print_data.print_para.total_layer = uint16_t(desc_.layers);
        resume_print_data.print_para.bottomExposureTime = 77.0f;
        resume_print_data.print_para.exposureTime = 77.0f;
        ASSERT_EQ(resume_print_data_save(), 1);
    }
    start_link();
    const int told_before = layers_told();
    const std::string start =
        R"({"Filename":"/local/part.vxm","StartLayer":)" + std::to_string(c.start_layer) + "}";
    if (!c.completes) {
        // A layer the file does not have is refused in the answer: nothing is handed over.
        EXPECT_EQ(command(128, start), 1);
        engine_->pump_for(200);
        EXPECT_FALSE(engine_->log_has("START_PRINT async")) << log();
        EXPECT_EQ(hw_owner_holder(), HW_NONE);
        EXPECT_EQ(g_resume_failed_boxes.load(), 0);
        EXPECT_EQ(layers_told(), told_before);
        EXPECT_TRUE(statuses().empty() || statuses().back() == IDLE);
        return;
    }
    EXPECT_EQ(command(128, start), 0);
    EXPECT_TRUE(wait_log(
        "START_PRINT async: path=/mnt/path/part.vxm type=0 layer=" + std::to_string(c.start_layer),
        20000))
        << log();
    ASSERT_TRUE(wait_reported(COMPLETE, 40000)) << log();
    EXPECT_EQ(layers_told() - told_before, desc_.layers - c.start_layer) << log();
    EXPECT_EQ(g_resume_failed_boxes.load(), 0);
    EXPECT_FALSE(engine_->log_has("resume print failed")) << log();
    EXPECT_FALSE(engine_->log_has("77.000000")) << "another file's parameters\n" << log();
}

INSTANTIATE_TEST_SUITE_P(Table, SdcpStartLayer,
                         ::testing::Values(StartLayerCase{"FirstLayer", 0, false, true},
                                           StartLayerCase{"MiddleLayer", 3, false, true},
                                           StartLayerCase{"LastLayer", 5, false, true},
                                           StartLayerCase{"MiddleLayerBesideAnotherFilesRecord", 3,
                                                          true, true},
                                           StartLayerCase{"PastTheEnd", 6, false, false}),
                         CaseName());

// A refused start at a later layer leaves nothing behind: the next start, from the screen,
// prints the whole file from the first layer.
TEST_F(SdcpPrint, ARefusedStartLayerDoesNotSteerTheNextStart) {
    start_sims();
    start_engine();
    print_events.resume_failed_box = [](int, int, float) {};
    write_file("/mnt/path/part.vxm");
    start_link();
    EXPECT_EQ(command(128, R"({"Filename":"/local/part.vxm","StartLayer":6})"), 1);
    const int told_before = layers_told();
    start_print("/mnt/path/part.vxm");
    ASSERT_TRUE(wait_reported(COMPLETE, 40000)) << log();
    EXPECT_EQ(layers_told() - told_before, desc_.layers) << log();
    std::vector<int> seen = statuses();
    EXPECT_EQ(std::count(seen.begin(), seen.end(), RESUME_PRINT), 0) << log();
}

TEST_F(SdcpPrint, PauseResumeAndStopOverTheWebSocket) {
    desc_.layers = 40;
    start_sims();
    start_engine();
    write_file("/mnt/path/long.vxm");
    start_link();
    EXPECT_EQ(command(129), 1);  // nothing to pause
    EXPECT_EQ(command(128, R"({"Filename":"long.vxm"})"), 0);
    ASSERT_TRUE(wait_status(PRINTING, 60000)) << log();
    EXPECT_EQ(command(131), 1);  // not paused
    EXPECT_EQ(command(129), 0);
    ASSERT_TRUE(wait_status(PAUSED, 120000)) << log();
    EXPECT_EQ(reported(), std::make_pair(1, 6));
    EXPECT_EQ(command(131), 0);
    ASSERT_TRUE(wait_status(PRINTING, 120000)) << log();
    EXPECT_EQ(command(130), 0);
    ASSERT_TRUE(pump_until(
        [] {
            int s = G_EnumZVQDLPPrintPrintStatus.load();
            return s == STOPPED || s == COMPLETE || s == IDLE;
        },
        120000))
        << log();
    auto [machine, print] = reported();
    EXPECT_EQ(machine, 0);
    EXPECT_TRUE(print == 8 || print == 9 || print == 0) << print;
}

// The reported case: a STOP after the print completed, on its completion page during the
// dripping countdown. It is answered as any stop (Ack 0) and closes the page as its OK does:
// the print stays completed, the printer is idle, the countdown's box goes with its page (ended
// as its Skip ends it, the plate left where it is), and the next START prints.
TEST_F(SdcpPrint, AStopOnTheCompletionPageClosesItAndTheNextStartPrints) {
    start_sims();
    start_engine();
    wire_the_program();
    write_file("/mnt/path/part.vxm");
    start_link();
    EXPECT_EQ(command(128, R"({"Filename":"/local/part.vxm"})"), 0);
    ASSERT_TRUE(wait_status(COMPLETE, 120000)) << log();
    ASSERT_TRUE(pump_until([] { return shown(g_ui_printing.cont_Print_Completed); }, 20000))
        << log();
    ASSERT_TRUE(pump_until([] { return shown(g_dripbox.shade); }, 20000)) << log();
    EXPECT_EQ(command(128, R"({"Filename":"/local/part.vxm"})"), 1);  // the page is up

    EXPECT_EQ(command(130), 0);
    ASSERT_TRUE(wait_status(IDLE, 20000)) << log();
    EXPECT_TRUE(pump_until([] { return current_screen() == SCREEN_MAINPAGE; }, 20000)) << log();
    EXPECT_FALSE(shown(g_ui_printing.stopping_shade));
    EXPECT_EQ(reported(), std::make_pair(0, 0));
    ASSERT_EQ(finalized().size(), 1u);
    EXPECT_EQ(finalized()[0].state, ePRINT_COMPLETE);
    EXPECT_EQ(his_file_state(), ePRINT_COMPLETE);
    EXPECT_FALSE(shown(g_dripbox.shade)) << "the countdown's box stays over the home page";
    EXPECT_TRUE(engine_->log_has("[ dripping ] its screen was left, countdown ended")) << log();

    const int told_before = layers_told();
    EXPECT_EQ(command(128, R"({"Filename":"/local/part.vxm"})"), 0);
    ASSERT_TRUE(wait_reported(COMPLETE, 120000, 1, 2)) << log();
    EXPECT_EQ(layers_told() - told_before, desc_.layers) << log();
}

// A STOP while a completed print is being ended (the board slow to report the end) is answered
// Ack 0 and leaves that end alone: the print is recorded completed and shows its page.
TEST_F(SdcpPrint, AStopWhileACompletedPrintEndsLeavesItCompleted) {
    start_sims();
    start_engine();
    wire_the_program();
    write_file("/mnt/path/part.vxm");
    start_link();
    boards_->drop_end_report = 1;
    EXPECT_EQ(command(128, R"({"Filename":"/local/part.vxm"})"), 0);
    ASSERT_TRUE(wait_status(STOPING, 120000)) << log();
    EXPECT_EQ(command(130), 0);
    EXPECT_EQ(command(129), 1);
    EXPECT_EQ(command(131), 1);
    ASSERT_TRUE(wait_status(COMPLETE, 120000)) << log();
    ASSERT_TRUE(pump_until([] { return shown(g_ui_printing.cont_Print_Completed); }, 20000))
        << log();
    ASSERT_EQ(finalized().size(), 1u);
    EXPECT_EQ(finalized()[0].state, ePRINT_COMPLETE);
    EXPECT_EQ(G_PrintingCancel.load(), 0);
    std::pair<int, int> last;
    for (int i = 0; i < 50 && (last = reported()) != std::make_pair(0, 9); ++i)
        engine_->pump_for(100);
    EXPECT_EQ(last, std::make_pair(0, 9));
}

// The screens hold the UI lock (as the printing screen's load does right behind an accepted
// START): the link answers every command all the same, from what it knows, and what a command
// does reaches the print at once and the screens once the lock is free.
enum class UnderLock {
    StopBehindAStart,
    StopWhilePrinting,
    PauseThenResume,
    StartWhileIdle,
    NameAndTimelapse
};
struct UnderLockCase {
    const char *name;
    UnderLock what;
};

class SdcpUnderTheUiLock : public SdcpPrint, public ::testing::WithParamInterface<UnderLockCase> {
  protected:
    // The Ack of `cmd`, sent while this thread (the UI thread) holds the UI lock; -1 when the
    // answer came only once the lock was let go.
    int command_locked(int cmd, const std::string &args = "{}") {
        pthread_mutex_lock(&mutex);
        auto answer =
            std::async(std::launch::async, [this, cmd, args] { return command(cmd, args); });
        const bool in_time = answer.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
        pthread_mutex_unlock(&mutex);
        const int ack = answer.get();
        return in_time ? ack : -1;
    }
    // The print that ended last was stopped, with nothing of it left running.
    void expect_stopped_and_free() {
        ASSERT_TRUE(pump_until(
            [] {
                return G_EnumZVQDLPPrintPrintStatus.load() == IDLE &&
                       hw_owner_holder() == HW_NONE && worker_threads_running("printing") == 0;
            },
            120000))
            << log();
    }
    void expect_the_next_start_prints() {
        const size_t ends = finalized().size();
        EXPECT_EQ(command(128, R"({"Filename":"/local/part.vxm"})"), 0) << log();
        ASSERT_TRUE(pump_until([&] { return finalized().size() > ends; }, 120000)) << log();
        EXPECT_EQ(finalized().back().state, ePRINT_COMPLETE);
    }
};

TEST_P(SdcpUnderTheUiLock, TheLinkAnswersAndTheCommandTakesEffect) {
    desc_.layers = 20;
    start_sims();
    start_engine();
    wire_the_program();
    write_file("/mnt/path/part.vxm");
    start_link();
    switch (GetParam().what) {
        case UnderLock::StopBehindAStart:
            // Its hand-over has not run yet: the stop ends the start there.
            EXPECT_EQ(command(128, R"({"Filename":"/local/part.vxm"})"), 0);
            EXPECT_EQ(command_locked(130), 0) << "the answer waited for the screens";
            expect_stopped_and_free();
            EXPECT_EQ(layers_told(), 0);
            EXPECT_TRUE(finalized().empty()) << "a history row for a start stopped before it";
            expect_the_next_start_prints();
            break;
        case UnderLock::StopWhilePrinting:
            EXPECT_EQ(command(128, R"({"Filename":"/local/part.vxm"})"), 0);
            ASSERT_TRUE(wait_status(PRINTING, 60000)) << log();
            EXPECT_EQ(command_locked(130), 0) << "the answer waited for the screens";
            EXPECT_NE(G_EnumZVQDLPPrintPrintStatus.load(), PRINTING) << "the stop did not reach it";
            expect_stopped_and_free();
            ASSERT_FALSE(finalized().empty());
            EXPECT_EQ(finalized().back().state, ePRINT_CANCEL);
            EXPECT_LT(layers_told(), desc_.layers);
            expect_the_next_start_prints();
            break;
        case UnderLock::PauseThenResume:
            EXPECT_EQ(command(128, R"({"Filename":"/local/part.vxm"})"), 0);
            ASSERT_TRUE(wait_status(PRINTING, 60000)) << log();
            EXPECT_EQ(command_locked(129), 0) << "the answer waited for the screens";
            ASSERT_TRUE(wait_status(PAUSED, 120000)) << log();
            EXPECT_EQ(command_locked(131), 0) << "the answer waited for the screens";
            ASSERT_TRUE(pump_until([] { return !finalized().empty(); }, 120000)) << log();
            EXPECT_EQ(finalized().back().state, ePRINT_COMPLETE);
            EXPECT_EQ(layers_told(), desc_.layers);
            break;
        case UnderLock::StartWhileIdle:
            EXPECT_EQ(command_locked(128, R"({"Filename":"/local/part.vxm"})"), 0)
                << "the answer waited for the screens";
            ASSERT_TRUE(pump_until([] { return !finalized().empty(); }, 120000)) << log();
            EXPECT_EQ(finalized().back().state, ePRINT_COMPLETE);
            break;
        case UnderLock::NameAndTimelapse:
            EXPECT_EQ(command_locked(192, R"({"Name":"Locked out"})"), 0);
            EXPECT_STREQ(Config.PrinterName, "Locked out");
            EXPECT_EQ(command_locked(387, R"({"Enable":1})"), 0);
            EXPECT_TRUE(Config.Timelapse_Video);
            EXPECT_EQ(command_locked(0), 0);
            break;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Commands, SdcpUnderTheUiLock,
    ::testing::Values(UnderLockCase{"StopRightBehindAnAcceptedStart", UnderLock::StopBehindAStart},
                      UnderLockCase{"StopWhilePrinting", UnderLock::StopWhilePrinting},
                      UnderLockCase{"PauseThenResume", UnderLock::PauseThenResume},
                      UnderLockCase{"StartWhileIdle", UnderLock::StartWhileIdle},
                      UnderLockCase{"PrinterNameTimelapseAndStatus", UnderLock::NameAndTimelapse}),
    CaseName());
}  // namespace
