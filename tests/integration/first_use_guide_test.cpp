// The first-use guide on screen, with the whole program and its peers as processes beside the
// test (glint-cloud with the phone app, glint-sim, glintpanel): while the printer is being set
// up, a LAN START is answered busy (Ack 1) and the phone's print 409, the guide stays on screen
// and nothing is printed; once the guide is done, the LAN prints again.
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
#include "support/case_name.h"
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

struct GuideStep {
    const char *name;
    int first_use;
    const char *shown;  // the log line of the guide's screen
};

class FirstUseGuide : public ::testing::TestWithParam<GuideStep> {
  protected:
    void SetUp() override {
        signal(SIGPIPE, SIG_IGN);
        std::string tmpl = (fs::temp_directory_path() / "glint-guide-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        top_ = tmpl;
        root_ = top_ / "root";
        fs::create_directories(root_ / "customer");
        std::ofstream(root_ / "customer/config.txt")
            << "first_use=" << GetParam().first_use << "\nfile_check=0\nvat_stir=0\nheater=0\n";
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
        ASSERT_TRUE(wait_log(GetParam().shown, kStartMs)) << log();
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

    fs::path top_, root_;
    std::map<std::string, std::string> env_;
    std::unique_ptr<ChildProcess> cloud_, sim_, app_;
    std::unique_ptr<phone_app> phone_;
    asio::io_context ioc_;
    beast::websocket::stream<tcp::socket> ws_{ioc_};
    int requests_ = 0, seq_ = 100;
};

// Both remote starts are answered busy for the set-up, and nothing of them reaches the engine
// or replaces the guide's screen.
TEST_P(FirstUseGuide, RemoteStartsAreRefusedBusyWhileItIsOnScreen) {
    const int switches = count("[ screen ] 切换");
    EXPECT_EQ(lan_start("next.vxm"), 1);
    EXPECT_EQ(phone_print("next.vxm"), 409);
    EXPECT_TRUE(log_has("[ print ] start from the LAN refused: the printer is being set up"))
        << log();
    EXPECT_TRUE(log_has("[ print ] start from the cloud refused: the printer is being set up"))
        << log();
    EXPECT_FALSE(log_has("Print_start_event")) << log();
    EXPECT_FALSE(log_has("-> PREPARE_PRINT")) << log();
    EXPECT_EQ(count("[ screen ] 切换"), switches) << "the guide's screen was replaced";
}

INSTANTIATE_TEST_SUITE_P(Steps, FirstUseGuide,
                         ::testing::Values(GuideStep{"LanguageStep", 1, "language screen loaded"},
                                           GuideStep{"TestPrintStep", 4,
                                                     "[ Tremmix ] first-print wizard shown"}),
                         CaseName());

class FirstUseGuideDone : public FirstUseGuide {};

// The wizard's Skip ends the guide, and with it the refusal: the LAN's print then runs.
TEST_P(FirstUseGuideDone, TheLanPrintsOnceTheGuideIsSkipped) {
    EXPECT_EQ(lan_start("next.vxm"), 1);
    ASSERT_TRUE(tap_until(313, 617, "[ Tremmix ] first print skipped")) << log();  // Skip
    EXPECT_EQ(lan_start("next.vxm"), 0) << log();
    EXPECT_TRUE(wait_log("-> COMPLETE(11)")) << log();
}

INSTANTIATE_TEST_SUITE_P(Wizard, FirstUseGuideDone,
                         ::testing::Values(GuideStep{"TestPrintStep", 4,
                                                     "[ Tremmix ] first-print wizard shown"}),
                         CaseName());
}  // namespace
