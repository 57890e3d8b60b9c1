// The edges of a start with the whole program and its peers as processes beside the test
// (glint-cloud with the phone app, glint-sim, glintpanel): a stop the moment a start is answered,
// from the LAN and from the phone, and a stop during a stick print's local copy end the start,
// answered done, with nothing printed and the phone's state back to idle for its controls; while
// the main board is silent no start is taken (LAN, phone, touch), a preparation under way ends at
// the silence with a box that says so, and once the board is heard again the printer prints.
#include "support/whole_printer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {
class StartEdges : public WholePrinter {
  protected:
    StartEdges() { seq_ = 200; }
    // The program on a fresh root with `config` (past the first-use guide) and `app_env` beside
    // the usual environment; the LAN link connected and the home page up.
    void start(const std::string &config, std::vector<std::string> app_env = {}) {
        WholePrinter::start({"edges", "a1b2c3d4e5f8", "0000a1b2c3d4e5f8",
                             "first_use=0\nheater=0\n" + config, std::move(app_env),
                             "主页建构 done"});
    }
    // A stick with `name` on it, seen by the program.
    void insert_stick(const std::string &name, uint32_t layers) {
        write_print(root_ / "vendor/udisk_sda1" / name, layers);
        ASSERT_NO_FATAL_FAILURE(WholePrinter::insert_stick());
    }
    // The file screen's detail of the stick's only file, from the home page.
    void open_stick_file(const std::string &name) {
        ASSERT_NO_FATAL_FAILURE(open_stick_row("name: " + name));
        std::this_thread::sleep_for(1000ms);
    }
    void phone_stop() { ASSERT_EQ(phone_->send(R"({"kind":"printer","data":{"ac":"stop"}})"), 0); }
    int phone_platform_home() {
        int seq = ++seq_;
        EXPECT_EQ(
            phone_->send(R"({"kind":"printer","data":{"ac":"control","control":{"sequence":)" +
                         std::to_string(seq) + R"(,"target":"platform","action":"home"}}})"),
            0);
        return phone_answer("control_ack", seq);
    }
    // The start ended by its `stops_before + 1`th stop, without a print, the printer let go.
    void expect_start_ended_unprinted(int stops_before, int lets_go_before) {
        ASSERT_TRUE(wait_count("[ print ] start stopped at", stops_before + 1)) << log();
        ASSERT_TRUE(wait_count("[ owner ] print lets go", lets_go_before + 1)) << log();
        EXPECT_FALSE(log_has("[ StartFirstPrint ] 开始列印")) << log();
        EXPECT_FALSE(log_has("-> PRINTING(3)")) << log();
    }
    // The phone's state goes on from the stop (or the preparation, when the stop came as the
    // status entered it) to the cancel and then idle, without a print between; and its platform
    // control is taken again.
    void expect_phone_idle_again(size_t from) {
        ASSERT_TRUE(wait_cancel_then_idle(from)) << ::testing::PrintToString(states(from)) << log();
        std::vector<std::string> s = states(from);
        EXPECT_EQ(std::find(s.begin(), s.end(), "print"), s.end()) << ::testing::PrintToString(s);
        EXPECT_EQ(s.back(), "idle") << ::testing::PrintToString(s);
        const int homes = count("[ owner ] remote move lets go");
        EXPECT_EQ(phone_platform_home(), 200) << "the phone's platform control is still busy";
        // The homing holds the printer to its end.
        EXPECT_TRUE(wait_count("[ owner ] remote move lets go", homes + 1)) << log();
    }
    // PrintInfo of the LAN status the link publishes next.
    struct LanPrintInfo {
        int status = -1, layer = -1, total = -1;
        double ticks = -1;
    };
    LanPrintInfo lan_print_info() {
        namespace beast = boost::beast;
        LanPrintInfo out;
        lan_send(0, "{}");
        for (int i = 0; i < 10000; ++i) {
            beast::flat_buffer b;
            ws_->read(b);
            std::string f = beast::buffers_to_string(b.data());
            if (f.find("\"Topic\":\"sdcp/status/") == std::string::npos) continue;
            cJSON *r = cJSON_Parse(f.c_str());
            cJSON *pi = cJSON_GetObjectItem(cJSON_GetObjectItem(r, "Status"), "PrintInfo");
            auto number = [&](const char *n) {
                cJSON *v = cJSON_GetObjectItem(pi, n);
                return cJSON_IsNumber(v) ? v->valuedouble : -1.0;
            };
            out.status = int(number("Status"));
            out.layer = int(number("CurrentLayer"));
            out.total = int(number("TotalLayer"));
            out.ticks = number("CurrentTicks");
            cJSON_Delete(r);
            break;
        }
        return out;
    }
    // Once free, a LAN START prints to the end.
    void expect_a_print_runs() {
        int completes = count("-> COMPLETE(11)");
        EXPECT_EQ(lan_start("next.vxm"), 0) << log();
        EXPECT_TRUE(wait_count("-> COMPLETE(11)", completes + 1)) << log();
    }
};

// A STOP sent right behind a START, and the phone's stop right after its print was accepted: the
// start ends wherever it is (its hand-over, the printing screen's load, its file check, at the
// latest the stir's homing, which the board makes last 5 s), the stop answered done.
TEST_F(StartEdges, AStopTheMomentAStartIsAnsweredEndsIt) {
    start("file_check=1\nvat_stir=1\n");
    sim_control("home-ms=5000");
    write_print(root_ / "mnt/path/big.vxm", 400);
    size_t before = phone_->received().size();
    EXPECT_EQ(lan({start_of("big.vxm"), stop()}), (std::vector<int>{0, 0})) << log();
    expect_start_ended_unprinted(0, 0);
    expect_phone_idle_again(before);

    before = phone_->received().size();
    ASSERT_EQ(phone_print("big.vxm"), 200) << log();
    phone_stop();
    expect_start_ended_unprinted(1, 1);
    expect_phone_idle_again(before);
    EXPECT_EQ(lan({stop()}), (std::vector<int>{1})) << "nothing holds the printer: already idle";
    sim_control("home-ms=30");
    expect_a_print_runs();
}

// A touch start of a stick print copies the file first: a stop from the LAN, then one from the
// phone, during that copy ends the start and leaves no copy behind.
TEST_F(StartEdges, AStopDuringTheStickCopyEndsIt) {
    // A slow stick: each 40 KiB of the copy takes a second.
    start("file_check=0\nvat_stir=0\n", {"PRINTER_TEST_STICK_READ_MS=1000"});
    insert_stick("Stick_part.vxm", 400);
    int stops = 0, lets_go = 0;
    open_stick_file("Stick_part.vxm");
    for (const char *source : {"LAN", "phone"}) {
        SCOPED_TRACE(source);
        // The stopped start left the file list as it was: the file's detail again.
        if (stops > 0) {
            ASSERT_TRUE(tap_until(700, 285, "name: Stick_part.vxm")) << log();
        }
        std::this_thread::sleep_for(1000ms);
        const int copies = count("[ print_prepare ] copy to local storage");
        ASSERT_TRUE(tap_until(929, 532, "[ print ] start from the file screen accepted")) << log();
        ASSERT_TRUE(wait_count("[ print_prepare ] copy to local storage", copies + 1)) << log();
        size_t before = phone_->received().size();
        if (std::string(source) == "LAN")
            EXPECT_EQ(lan({stop()}), (std::vector<int>{0})) << log();
        else
            phone_stop();
        expect_start_ended_unprinted(stops++, lets_go++);
        EXPECT_FALSE(log_has("复制完成")) << "the copy ran to its end";
        EXPECT_FALSE(fs::exists(root_ / "mnt/printpath/printfile.vxm"));
        EXPECT_FALSE(fs::exists(root_ / "mnt/printpath/.printfile.vxm.part"));
        expect_phone_idle_again(before);
    }
    expect_a_print_runs();
}

// While the main board is silent, a start from the LAN, the phone and the screen is refused (the
// screen's with a box that says the board does not answer). A preparation under way when the
// board goes silent ends at the heartbeat's stop, instead of waiting out its 300 s for a homing
// that never comes, under the board's own box alone. Heard again, the printer prints.
TEST_F(StartEdges, ASilentMainBoardRefusesStartsAndEndsAPreparation) {
    start("file_check=0\nvat_stir=1\n");
    insert_stick("Stick_part.vxm", 8);
    open_stick_file("Stick_part.vxm");
    sim_control("mcu-silent");
    ASSERT_TRUE(wait_log("[ UART ] MCU heartbeat not alive")) << log();
    // The "Mainboard Error" box of this silence: its OK first.
    ASSERT_TRUE(wait_log("info=[The motion control board is not responding")) << log();
    std::this_thread::sleep_for(500ms);
    ASSERT_TRUE(tap_box_button());
    ASSERT_TRUE(tap_until(929, 532, "[ print ] start from the file screen refused")) << log();
    EXPECT_TRUE(log_has("start from the file screen refused: the main board does not answer"));
    EXPECT_TRUE(wait_log("info=[The main board does not answer")) << log();
    std::this_thread::sleep_for(500ms);
    ASSERT_TRUE(tap_box_button());  // its OK
    EXPECT_EQ(lan_start("next.vxm"), 1);
    EXPECT_EQ(phone_print("next.vxm"), 409);
    EXPECT_TRUE(log_has("start from the LAN refused: the main board does not answer"));
    EXPECT_TRUE(log_has("start from the cloud refused: the main board does not answer"));
    EXPECT_FALSE(log_has("Print_start_event")) << "a start went on";

    sim_control("mcu-silent=0");
    ASSERT_TRUE(wait_log("[ UART ] MCU answers again")) << log();
    // The stir's homing never ends; the board goes silent while the stir waits for it.
    sim_control("home-ms=-1");
    size_t before = phone_->received().size();
    EXPECT_EQ(lan_start("next.vxm"), 0) << log();
    ASSERT_TRUE(wait_log("[ stir ] 尚未归零")) << log();
    const auto silent_at = std::chrono::steady_clock::now();
    sim_control("mcu-silent");
    ASSERT_TRUE(wait_log("the main board does not answer, start ended")) << log();
    EXPECT_LT(std::chrono::steady_clock::now() - silent_at, 120s);
    ASSERT_TRUE(wait_count("[ owner ] print lets go", 1)) << log();
    EXPECT_FALSE(log_has("[ StartFirstPrint ] 开始列印")) << log();
    ASSERT_TRUE(wait_cancel_then_idle(before)) << ::testing::PrintToString(states(before)) << log();
    // This silence has a "Mainboard Error" box of its own, the first having been answered.
    ASSERT_TRUE(wait_count("info=[The motion control board is not responding", 2)) << log();

    sim_control("home-ms=30");
    sim_control("mcu-silent=0");
    ASSERT_TRUE(wait_count("[ UART ] MCU answers again", 2)) << log();
    // Its box holds the starts until it is answered, the board heard again or not.
    EXPECT_EQ(lan_start("next.vxm"), 1);
    // Nobody asked for a start when the silence ended the preparation: no refusal box for it.
    EXPECT_EQ(count("info=[The main board does not answer"), 1) << log();
    ASSERT_TRUE(answer_box_by_tap("info=[The motion control board is not responding")) << log();
    expect_a_print_runs();
}

// A print's end is its own: after a print has ended (done, then idle), a LAN start whose stir
// the board's silence ends is told to the phone as its own end, cancel and then idle, instead of
// standing at its preparation until the next print.
TEST_F(StartEdges, AStartEndedBySilenceAfterAPrintIsToldItsEndThenIdle) {
    start("file_check=0\nvat_stir=1\n");
    size_t before = phone_->received().size();
    expect_a_print_runs();
    ASSERT_TRUE(wait_until(
        [&] {
            std::vector<std::string> s = states(before);
            auto done = std::find(s.begin(), s.end(), "done");
            return done != s.end() && std::find(done, s.end(), "idle") != s.end();
        },
        kLongMs))
        << ::testing::PrintToString(states(before)) << log();
    // The completion page closed (a LAN stop closes it as its OK does).
    EXPECT_EQ(lan({stop()}), (std::vector<int>{0})) << log();
    ASSERT_TRUE(wait_log("COMPLETE(11) -> IDLE(0)")) << log();

    // The board goes silent as the start is answered: the stir's first move never ends.
    const int stirs = count("[ stir ] 开始上下摆动");
    const int lets_go = count("[ owner ] print lets go");
    before = phone_->received().size();
    EXPECT_EQ(lan_start("next.vxm"), 0) << log();
    sim_control("mcu-silent");
    ASSERT_TRUE(wait_count("[ stir ] 开始上下摆动", stirs + 1)) << log();
    ASSERT_TRUE(wait_count("[ owner ] print lets go", lets_go + 1)) << log();
    EXPECT_EQ(count("[ StartFirstPrint ] 开始列印"), 1) << log();
    ASSERT_TRUE(wait_cancel_then_idle(before)) << ::testing::PrintToString(states(before)) << log();
    std::vector<std::string> s = states(before);
    EXPECT_EQ(std::find(s.begin(), s.end(), "print"), s.end()) << ::testing::PrintToString(s);
}

// While a new print checks its file and stirs the vat, the LAN status shows none of the last
// print's figures (its layers, its total, its time).
TEST_F(StartEdges, ANewPrintsPreparationShowsNoneOfTheLastPrintsFigures) {
    start("file_check=0\nvat_stir=1\n");
    expect_a_print_runs();
    EXPECT_EQ(lan({stop()}), (std::vector<int>{0})) << log();
    ASSERT_TRUE(wait_log("COMPLETE(11) -> IDLE(0)")) << log();
    write_print(root_ / "mnt/path/twelve.vxm", 12);
    // The board goes silent as the start is answered: the stir waits for its first move.
    const int stirs = count("[ stir ] 开始上下摆动");
    EXPECT_EQ(lan_start("twelve.vxm"), 0) << log();
    sim_control("mcu-silent");
    ASSERT_TRUE(wait_count("[ stir ] 开始上下摆动", stirs + 1)) << log();
    const LanPrintInfo p = lan_print_info();
    EXPECT_EQ(p.status, 10);  // checking the file
    EXPECT_EQ(p.layer, 0);
    EXPECT_TRUE(p.total == 0 || p.total == 12) << p.total;
    EXPECT_EQ(p.ticks, 0);
    sim_control("mcu-silent=0");
}
}  // namespace
