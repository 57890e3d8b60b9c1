// One holder of the printer at a time, with the whole program and its peers as processes beside
// the test (glint-cloud with the phone app, glint-sim, glintpanel): while vat cleaning, the LCD
// test or the connection check drives the hardware, or a stick print is still being copied and
// checked, a LAN START is answered busy (Ack 1) and the phone's print 409; the holder runs on
// undisturbed, and once it has ended the printer takes a print again.
#define BOOST_BEAST_USE_STD_STRING_VIEW 1
#include <utility>  // before Asio

#include <gtest/gtest.h>
#include <signal.h>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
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
constexpr const char *kMac = "a1b2c3d4e5f7";
constexpr const char *kSn = "0000a1b2c3d4e5f7";
constexpr int kStartMs = 120000;  // fonts load slowly under the sanitizers on a busy machine
constexpr int kLongMs = 120000;

class OneOwner : public ::testing::Test {
  protected:
    void SetUp() override {
        signal(SIGPIPE, SIG_IGN);
        std::string tmpl = (fs::temp_directory_path() / "glint-owner-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        top_ = tmpl;
        root_ = top_ / "root";
        fs::create_directories(root_ / "customer");
        // A printer past its first-use guide; the print checks its file first.
        std::ofstream(root_ / "customer/config.txt")
            << "first_use=0\nfile_check=1\nvat_stir=0\nheater=0\n";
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
        std::vector<std::string> app_env{
            "PRINTER_ETH_IF=lo", std::string("PRINTER_WLAN_MAC=") + kMac, "PRINTER_SDCP_TCP_PORT=0",
            "PRINTER_SDCP_UDP_PORT=0", "PATH=" + (root_ / "tools").string() + ":" + getenv("PATH")};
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
        // The home page is up once the touch driver reads its device.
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
        fs::remove_all(top_);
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
    int lan_port() {
        const std::string mark = "[sdcp/srv] listening on ";
        std::string l = log();
        size_t at = l.find(mark);
        if (at == std::string::npos) return 0;
        size_t colon = l.find(':', at + mark.size());
        return colon == std::string::npos ? 0 : atoi(l.c_str() + colon + 1);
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
    // Taps (x, y) until `text` is logged once more: a button that becomes usable only after a
    // poll of the program (the stick's, say) may take a tap or two on a loaded machine.
    bool tap_until(int x, int y, const std::string &text, int tries = 10) {
        const int seen = count(text);
        for (int i = 0; i < tries; ++i) {
            if (!tap(x, y)) return false;
            if (wait_until([&] { return count(text) > seen; }, 3000)) return true;
        }
        return false;
    }
    // The Ack of a LAN START of `file` (a local file, as a slicer names it).
    int lan_start(const std::string &file) {
        std::string id = "rq" + std::to_string(++requests_);
        std::string req =
            R"({"Id":"x","Data":{"Cmd":128,"RequestID":")" + id +
            R"(","MainboardID":"","TimeStamp":1,"From":0,"Data":{"Filename":"/local/)" + file +
            R"("}}})";
        ws_.write(asio::buffer(req));
        for (int i = 0; i < 5000; ++i) {
            beast::flat_buffer b;
            ws_.read(b);
            std::string f = beast::buffers_to_string(b.data());
            if (f.find("\"Topic\":\"sdcp/response/") == std::string::npos ||
                f.find("\"RequestID\":\"" + id + "\"") == std::string::npos)
                continue;
            cJSON *r = cJSON_Parse(f.c_str());
            const cJSON *ack = cJSON_GetObjectItem(
                cJSON_GetObjectItem(cJSON_GetObjectItem(r, "Data"), "Data"), "Ack");
            int code = cJSON_IsNumber(ack) ? ack->valueint : -1;
            cJSON_Delete(r);
            return code;
        }
        return -1;
    }
    // The code the printer answers the phone's print of `file` with.
    int phone_print(const std::string &file) {
        int seq = ++seq_;
        EXPECT_EQ(
            phone_->send("{\"kind\":\"remotePrint\",\"data\":{\"sequence\":" + std::to_string(seq) +
                         ",\"type\":\"local\",\"fileName\":\"" + file + "\",\"params\":{}}}"),
            0);
        int code = 0;
        phone_->wait_for(
            [&](const std::vector<std::string> &got) {
                for (const std::string &t : got) {
                    cJSON *j = cJSON_Parse(t.c_str());
                    cJSON *d = cJSON_GetObjectItem(j, "data");
                    const char *kind = cJSON_GetStringValue(cJSON_GetObjectItem(j, "kind"));
                    cJSON *s = cJSON_GetObjectItem(d, "sequence");
                    cJSON *c = cJSON_GetObjectItem(d, "code");
                    if (kind && std::string(kind) == "remotePrint" && cJSON_IsNumber(s) &&
                        s->valueint == seq && cJSON_IsNumber(c))
                        code = c->valueint;
                    cJSON_Delete(j);
                }
                return code != 0;
            },
            60s);
        return code;
    }
    // Both remote starts are refused while `holder` holds the printer, and nothing of them
    // reached the engine.
    void expect_remote_starts_refused(const std::string &holder) {
        SCOPED_TRACE(holder);
        int starts = count("Print_start_event");
        int lets_go = count("[ owner ] " + holder + " lets go");
        EXPECT_EQ(lan_start("next.vxm"), 1);
        EXPECT_EQ(phone_print("next.vxm"), 409);
        EXPECT_TRUE(log_has("[ print ] start from the LAN refused: " + holder + " holds"));
        EXPECT_TRUE(log_has("[ print ] start from the cloud refused: " + holder + " holds"));
        EXPECT_EQ(count("Print_start_event"), starts);
        EXPECT_EQ(count("[ owner ] " + holder + " lets go"), lets_go) << "the holder was cut short";
    }
    // Once the holder has let go, a LAN START prints to the end.
    void expect_a_print_runs_after(const std::string &holder) {
        ASSERT_TRUE(wait_log("[ owner ] " + holder + " lets go")) << log();
        EXPECT_EQ(lan_start("next.vxm"), 0) << log();
        EXPECT_TRUE(wait_log("-> COMPLETE(11)")) << log();
    }

    fs::path top_, root_;
    std::map<std::string, std::string> env_;
    std::unique_ptr<ChildProcess> cloud_, sim_, app_;
    std::unique_ptr<phone_app> phone_;
    asio::io_context ioc_;
    beast::websocket::stream<tcp::socket> ws_{ioc_};
    int requests_ = 0, seq_ = 100;
};

TEST_F(OneOwner, VatCleaningKeepsThePrinterUntilItsStop) {
    ASSERT_TRUE(tap(72, 271));  // the Tools tab
    std::this_thread::sleep_for(600ms);
    const int switches = count("[ screen ] 切换");
    ASSERT_TRUE(tap(1052, 266));  // Vat Cleaning
    ASSERT_TRUE(wait_until([&] { return count("[ screen ] 切换") > switches; }, kLongMs)) << log();
    std::this_thread::sleep_for(1500ms);
    ASSERT_TRUE(tap_until(712, 583, "[ owner ] vat cleaning takes the hardware"))
        << log();  // Start
    ASSERT_TRUE(wait_log("SetExposureSwitch: 1")) << log();
    expect_remote_starts_refused("vat cleaning");
    ASSERT_TRUE(tap(712, 613));  // Stop
    expect_a_print_runs_after("vat cleaning");
}

TEST_F(OneOwner, TheLcdTestKeepsThePrinterUntilItsStop) {
    ASSERT_TRUE(tap(72, 448));  // the Settings tab
    std::this_thread::sleep_for(600ms);
    ASSERT_TRUE(tap(705, 529));  // Hardware Testing
    std::this_thread::sleep_for(1500ms);
    ASSERT_TRUE(tap(700, 640));  // LCD Test
    ASSERT_TRUE(wait_log("[ owner ] LCD test lets go")) << "the entry's FPGA reset\n" << log();
    std::this_thread::sleep_for(2000ms);
    ASSERT_TRUE(tap_until(367, 615, "[ owner ] LCD test takes the hardware")) << log();  // Light Up
    ASSERT_TRUE(wait_log("SetExposureSwitch: 1")) << log();
    expect_remote_starts_refused("LCD test");
    int lets_go = count("[ owner ] LCD test lets go");
    ASSERT_TRUE(tap(640, 637));  // Stop
    ASSERT_TRUE(wait_until([&] { return count("[ owner ] LCD test lets go") > lets_go; }, kLongMs))
        << log();
    EXPECT_EQ(lan_start("next.vxm"), 0) << log();
    EXPECT_TRUE(wait_log("-> COMPLETE(11)")) << log();
}

TEST_F(OneOwner, TheConnectionCheckKeepsThePrinterToItsReport) {
    ASSERT_TRUE(tap(72, 448));  // the Settings tab
    std::this_thread::sleep_for(600ms);
    ASSERT_TRUE(tap(705, 529));  // Hardware Testing
    std::this_thread::sleep_for(1500ms);
    // The service rows (seven taps on the side bar's icon), then the list's end.
    for (int i = 0; i < 7; ++i) ASSERT_TRUE(tap(72, 96));
    ASSERT_TRUE(wait_log("[ hardware test ] service rows shown")) << log();
    TouchFifo touch((root_ / "dev/input/event0").string());
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(touch.press(700, 650));
        for (int y = 650; y >= 150; y -= 25) {
            std::this_thread::sleep_for(30ms);
            touch.move(700, y);
        }
        touch.release();
        std::this_thread::sleep_for(600ms);
    }
    ASSERT_TRUE(tap(700, 200));  // Connection Check
    ASSERT_TRUE(wait_log("[ hardware test ] connection check open")) << log();
    std::this_thread::sleep_for(1000ms);
    ASSERT_TRUE(tap_until(1103, 112, "[ owner ] connection check takes the hardware")) << log();
    expect_remote_starts_refused("connection check");
    expect_a_print_runs_after("connection check");
    EXPECT_LT(log().rfind("[ owner ] connection check lets go"), log().rfind("-> PREPARE_PRINT(1)"))
        << "the check's end ran into the print";
}

// A touch start of a stick print holds the printer from the tap, through the copy to local
// storage and the file check, to its end: the remote starts meanwhile leave its file alone.
TEST_F(OneOwner, AStickPrintUnderWayKeepsThePrinterThroughItsCopyAndCheck) {
    write_print(root_ / "vendor/udisk_sda1/Stick_part.vxm", 60);
    fs::create_directories(root_ / "dev");
    std::ofstream(root_ / "dev/sda1").put('\0');
    ASSERT_TRUE(wait_log("[ usb status ] SET eUSB_ON, dev:sda1")) << log();
    ASSERT_TRUE(tap(72, 96));  // the Print tab
    std::this_thread::sleep_for(600ms);
    ASSERT_TRUE(tap_until(358, 395, "u盘插入 : udisk_sda1")) << log();  // USB
    std::this_thread::sleep_for(1500ms);
    ASSERT_TRUE(tap(700, 285));  // the file
    ASSERT_TRUE(wait_log("name: Stick_part.vxm")) << log();
    std::this_thread::sleep_for(1000ms);
    ASSERT_TRUE(tap(929, 532));  // Print
    ASSERT_TRUE(wait_log("[ print ] start from the file screen accepted")) << log();
    expect_remote_starts_refused("print");
    ASSERT_TRUE(wait_log("[ file check ] 开始")) << log();
    EXPECT_EQ(lan_start("next.vxm"), 1);
    ASSERT_TRUE(wait_log("-> COMPLETE(11)")) << log();
    EXPECT_TRUE(log_has("[ StartFirstPrint ] 开始列印: /vendor/udisk_sda1/Stick_part.vxm"))
        << log();
    EXPECT_FALSE(log_has("开始列印: /mnt/path/next.vxm")) << "a refused start printed";
    EXPECT_FALSE(log_has("START_PRINT dropped"));
    // The printer is free again for the next print.
    EXPECT_EQ(phone_print("next.vxm"), 200) << log();
}
}  // namespace
