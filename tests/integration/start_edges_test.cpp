// The edges of a start with the whole program and its peers as processes beside the test
// (glint-cloud with the phone app, glint-sim, glintpanel): a stop the moment a start is answered,
// from the LAN and from the phone, and a stop during a stick print's local copy end the start,
// answered done, with nothing printed and the phone's state back to idle for its controls; while
// the main board is silent no start is taken (LAN, phone, touch), a preparation under way ends at
// the silence with a box that says so, and once the board is heard again the printer prints.
#define BOOST_BEAST_USE_STD_STRING_VIEW 1
#include <utility>  // before Asio

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <cjson/cJSON.h>

#include "cloudsim/phone_app.h"
#include "lib/touch_fifo.h"
#include "lib/vxm_writer.h"
#include "support/child_process.h"
#include "support/slurp.h"

namespace fs = std::filesystem;
namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

namespace {
constexpr const char *kMac = "a1b2c3d4e5f8";
constexpr const char *kSn = "0000a1b2c3d4e5f8";
constexpr int kStartMs = 120000;  // fonts load slowly under the sanitizers on a busy machine
constexpr int kLongMs = 120000;
constexpr int kStart = 128, kStop = 130;

// What the phone received, as far as these tests read it.
struct Message {
    std::string kind, ac, state;
    int code = 0, sequence = -1;
};
std::vector<Message> parse_all(const std::vector<std::string> &got) {
    std::vector<Message> out;
    for (const std::string &text : got) {
        cJSON *j = cJSON_Parse(text.c_str());
        cJSON *d = cJSON_GetObjectItem(j, "data");
        auto str = [](cJSON *o, const char *n) {
            const char *v = cJSON_GetStringValue(cJSON_GetObjectItem(o, n));
            return std::string(v ? v : "");
        };
        Message m;
        m.kind = str(j, "kind");
        m.ac = str(d, "ac");
        m.state = str(d, "state");
        if (cJSON *c = cJSON_GetObjectItem(d, "code"); cJSON_IsNumber(c)) m.code = c->valueint;
        if (cJSON *s = cJSON_GetObjectItem(d, "sequence"); cJSON_IsNumber(s))
            m.sequence = s->valueint;
        out.push_back(m);
        cJSON_Delete(j);
    }
    return out;
}

class StartEdges : public ::testing::Test {
  protected:
    // The program on a fresh root with `config` (past the first-use guide) and `app_env` beside
    // the usual environment; the LAN link connected and the home page up.
    void start(const std::string &config, std::vector<std::string> app_env = {}) {
        signal(SIGPIPE, SIG_IGN);
        std::string tmpl = (fs::temp_directory_path() / "glint-edges-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        top_ = tmpl;
        root_ = top_ / "root";
        fs::create_directories(root_ / "customer");
        std::ofstream(root_ / "customer/config.txt") << "first_use=0\nheater=0\n" << config;
        cloud_ = std::make_unique<ChildProcess>(
            std::vector<std::string>{build_path("sim/glint-cloud"), "--dir",
                                     (top_ / "cloud").string(), "--sn", kSn},
            std::vector<std::string>{}, (top_ / "cloud.out").string());
        ASSERT_TRUE(wait_until([&] { return fs::exists(top_ / "cloud/cloud.env"); }, 120000))
            << slurp(top_ / "cloud.out");
        std::ifstream in(top_ / "cloud/cloud.env");
        for (std::string line; std::getline(in, line);) {
            size_t eq = line.find('=');
            if (eq != std::string::npos) env_[line.substr(0, eq)] = line.substr(eq + 1);
        }
        sim_ = std::make_unique<ChildProcess>(
            std::vector<std::string>{build_path("sim/glint-sim"), "--root", root_.string()},
            std::vector<std::string>{}, (top_ / "sim.out").string());
        ASSERT_TRUE(wait_until([&] { return fs::exists(root_ / "dev/spidev0.0"); }, 60000));
        for (const std::string &e :
             std::vector<std::string>{"PRINTER_ETH_IF=lo", std::string("PRINTER_WLAN_MAC=") + kMac,
                                      "PRINTER_SDCP_TCP_PORT=0", "PRINTER_SDCP_UDP_PORT=0",
                                      "PATH=" + (root_ / "tools").string() + ":" + getenv("PATH")})
            app_env.push_back(e);
        for (const char *name :
             {"PRINTER_CLOUD_HOST", "PRINTER_CLOUD_CA_FILE", "PRINTER_CLOUD_KEY_FILE"})
            app_env.push_back(std::string(name) + "=" + env_[name]);
        app_ = std::make_unique<ChildProcess>(
            std::vector<std::string>{build_path("src/glintpanel"), "--root", root_.string()},
            app_env, (top_ / "app.out").string());
        ASSERT_TRUE(wait_until([&] { return log_has("mqtt_login. ret = 0."); }, kStartMs)) << log();
        phone_ = std::make_unique<phone_app>(atoi(env_["GLINT_CLOUD_BROKER_PORT"].c_str()),
                                             env_["PRINTER_CLOUD_CA_FILE"], "app", "apppass", kSn);
        ASSERT_TRUE(wait_until([&] { return lan_port() > 0; }, kStartMs)) << log();
        tcp::resolver res(ioc_);
        asio::connect(ws_.next_layer(), res.resolve("127.0.0.1", std::to_string(lan_port())));
        ws_.handshake("127.0.0.1", "/");
        ws_.text(true);
        ASSERT_TRUE(wait_until([&] { return log_has("主页建构 done"); }, kStartMs)) << log();
        write_print(root_ / "mnt/path/next.vxm", 8);
    }
    void TearDown() override {
        beast::error_code ec;
        ws_.next_layer().close(ec);
        phone_.reset();
        if (app_) {
            app_->signal(SIGTERM);
            EXPECT_NE(app_->wait(30000), -1) << "glintpanel did not exit";
        }
        app_.reset();
        sim_.reset();
        if (cloud_) {
            cloud_->signal(SIGTERM);
            cloud_->wait(10000);
        }
        cloud_.reset();
        if (!top_.empty()) fs::remove_all(top_);
    }

    std::string log() { return slurp(root_ / "tmp/logs/app.log"); }
    bool log_has(const std::string &s) { return log().find(s) != std::string::npos; }
    int count(const std::string &s) {
        std::string l = log();
        int n = 0;
        for (size_t at = l.find(s); at != std::string::npos; at = l.find(s, at + 1)) ++n;
        return n;
    }
    bool wait_log(const std::string &s, int ms = kLongMs) {
        return wait_until([&] { return log_has(s); }, ms);
    }
    bool wait_count(const std::string &s, int n, int ms = kLongMs) {
        return wait_until([&] { return count(s) >= n; }, ms);
    }
    int lan_port() {
        const std::string mark = "[sdcp/srv] listening on ";
        std::string l = log();
        size_t at = l.find(mark);
        if (at == std::string::npos) return 0;
        size_t colon = l.find(':', at + mark.size());
        return colon == std::string::npos ? 0 : atoi(l.c_str() + colon + 1);
    }
    // A line for glint-sim, applied once it has taken the file.
    void sim_control(const std::string &line) {
        std::ofstream(root_ / "sim-control", std::ios::app) << line << "\n";
        ASSERT_TRUE(wait_until([&] { return !fs::exists(root_ / "sim-control"); }, 60000));
    }
    static void write_print(const fs::path &path, uint32_t layers) {
        VxmDescription d;
        d.layers = layers;
        d.lines = 400;
        d.params.bottom_layers = 1;
        VxmShape rect;
        rect.x0 = 1000;
        rect.y0 = 50;
        rect.x1 = 9000;
        rect.y1 = 350;
        d.shapes.push_back(rect);
        fs::create_directories(path.parent_path());
        ASSERT_EQ(vxm_write(path.string(), d), "");
    }
    // A finger on (x, y) for a moment, as the touch controller reports it.
    bool tap(int x, int y) {
        TouchFifo touch((root_ / "dev/input/event0").string());
        if (!touch.press(x, y)) return false;
        std::this_thread::sleep_for(150ms);
        return touch.release();
    }
    // Taps (x, y) until `text` is logged once more.
    bool tap_until(int x, int y, const std::string &text, int tries = 10) {
        const int seen = count(text);
        for (int i = 0; i < tries; ++i) {
            if (!tap(x, y)) return false;
            if (wait_until([&] { return count(text) > seen; }, 3000)) return true;
        }
        return false;
    }
    // The middle button of the message box opened last, at the height the log gives it.
    bool tap_box_button() {
        std::string l = log();
        size_t made = l.rfind("[ MESSAGE_BOX ] 建立 slot");
        const std::string mark = "[ MESSAGE_BOX ] buttons at y ";
        size_t at = l.find(mark, made == std::string::npos ? 0 : made);
        if (at == std::string::npos) return false;
        return tap(640, atoi(l.c_str() + at + mark.size()));
    }
    // A stick with `name` on it, seen by the program.
    void insert_stick(const std::string &name, uint32_t layers) {
        write_print(root_ / "vendor/udisk_sda1" / name, layers);
        fs::create_directories(root_ / "dev");
        std::ofstream(root_ / "dev/sda1").put('\0');
        ASSERT_TRUE(wait_log("[ usb status ] SET eUSB_ON, dev:sda1")) << log();
    }
    // The file screen's detail of the stick's only file, from the home page.
    void open_stick_file(const std::string &name) {
        ASSERT_TRUE(tap(72, 96));  // the Print tab
        std::this_thread::sleep_for(600ms);
        ASSERT_TRUE(tap_until(358, 395, "u盘插入 : udisk_sda1")) << log();  // USB
        std::this_thread::sleep_for(1500ms);
        ASSERT_TRUE(tap_until(700, 285, "name: " + name)) << log();  // the file
        std::this_thread::sleep_for(1000ms);
    }
    // Sends LAN commands back to back, then reads their Acks (in the order sent).
    std::vector<int> lan(const std::vector<std::pair<int, std::string>> &commands) {
        std::map<std::string, int> acks;
        std::vector<std::string> ids;
        for (const auto &[cmd, args] : commands) {
            std::string id = "rq" + std::to_string(++requests_);
            ids.push_back(id);
            std::string req = R"({"Id":"x","Data":{"Cmd":)" + std::to_string(cmd) +
                              R"(,"RequestID":")" + id +
                              R"(","MainboardID":"","TimeStamp":1,"From":0,"Data":)" + args + "}}";
            ws_.write(asio::buffer(req));
        }
        for (int i = 0; i < 5000 && acks.size() < ids.size(); ++i) {
            beast::flat_buffer b;
            ws_.read(b);
            std::string f = beast::buffers_to_string(b.data());
            if (f.find("\"Topic\":\"sdcp/response/") == std::string::npos) continue;
            cJSON *r = cJSON_Parse(f.c_str());
            const cJSON *data = cJSON_GetObjectItem(r, "Data");
            const char *rid = cJSON_GetStringValue(cJSON_GetObjectItem(data, "RequestID"));
            const cJSON *ack = cJSON_GetObjectItem(cJSON_GetObjectItem(data, "Data"), "Ack");
            if (rid && cJSON_IsNumber(ack)) acks[rid] = ack->valueint;
            cJSON_Delete(r);
        }
        std::vector<int> out;
        for (const std::string &id : ids) out.push_back(acks.count(id) ? acks[id] : -1);
        return out;
    }
    static std::pair<int, std::string> start_of(const std::string &file) {
        return {kStart, R"({"Filename":"/local/)" + file + "\"}"};
    }
    static std::pair<int, std::string> stop() { return {kStop, "{}"}; }
    int lan_start(const std::string &file) { return lan({start_of(file)})[0]; }
    // The phone's message of `kind` with `sequence`; its code (0 while none came).
    int phone_answer(const std::string &kind, int seq) {
        int code = 0;
        phone_->wait_for(
            [&](const std::vector<std::string> &got) {
                for (const Message &m : parse_all(got))
                    if (m.kind == kind && m.sequence == seq) code = m.code;
                return code != 0;
            },
            60s);
        return code;
    }
    int phone_print(const std::string &file) {
        int seq = ++seq_;
        EXPECT_EQ(
            phone_->send("{\"kind\":\"remotePrint\",\"data\":{\"sequence\":" + std::to_string(seq) +
                         ",\"type\":\"local\",\"fileName\":\"" + file + "\",\"params\":{}}}"),
            0);
        return phone_answer("remotePrint", seq);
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
    // The printer's states from the `from`th message on, repeats folded.
    std::vector<std::string> states(size_t from) {
        std::vector<std::string> out;
        auto all = parse_all(phone_->received());
        for (size_t i = from; i < all.size(); ++i)
            if (all[i].ac == "printInfo" && (out.empty() || out.back() != all[i].state))
                out.push_back(all[i].state);
        return out;
    }
    // The printer's state, from the `from`th message on, has come to "cancel" and then "idle".
    bool wait_cancel_then_idle(size_t from) {
        return wait_until(
            [&] {
                std::vector<std::string> s = states(from);
                auto cancel = std::find(s.begin(), s.end(), "cancel");
                return cancel != s.end() && std::find(cancel, s.end(), "idle") != s.end();
            },
            kLongMs);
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
    // Once free, a LAN START prints to the end.
    void expect_a_print_runs() {
        int completes = count("-> COMPLETE(11)");
        EXPECT_EQ(lan_start("next.vxm"), 0) << log();
        EXPECT_TRUE(wait_count("-> COMPLETE(11)", completes + 1)) << log();
    }

    fs::path top_, root_;
    std::map<std::string, std::string> env_;
    std::unique_ptr<ChildProcess> cloud_, sim_, app_;
    std::unique_ptr<phone_app> phone_;
    asio::io_context ioc_;
    beast::websocket::stream<tcp::socket> ws_{ioc_};
    int requests_ = 0, seq_ = 200;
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
// that never comes. Heard again, the printer prints.
TEST_F(StartEdges, ASilentMainBoardRefusesStartsAndEndsAPreparation) {
    start("file_check=0\nvat_stir=1\n");
    insert_stick("Stick_part.vxm", 8);
    open_stick_file("Stick_part.vxm");
    sim_control("mcu-silent");
    ASSERT_TRUE(wait_log("[ UART ] MCU heartbeat not alive")) << log();
    // The "Mainboard Error" box, once a run: its OK first.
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
    EXPECT_TRUE(wait_count("info=[The main board does not answer", 2)) << log();
    ASSERT_TRUE(wait_cancel_then_idle(before)) << ::testing::PrintToString(states(before)) << log();

    sim_control("home-ms=30");
    sim_control("mcu-silent=0");
    ASSERT_TRUE(wait_count("[ UART ] MCU answers again", 2)) << log();
    expect_a_print_runs();
}
}  // namespace
