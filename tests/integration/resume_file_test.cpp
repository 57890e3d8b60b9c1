// The file a power-loss resume reads on, with the whole program and the simulated boards as
// processes beside the test: a print is cut by a power cut (both killed; the board keeps its
// job in the root as its own memory does), the printer starts again and offers the resume. While
// the offer stands, and while the print it resumes runs, a slicer's upload of a file of the same
// name and its delete of the file over the LAN link are refused and the file stays; the resumed
// print reads on in it. A file changed while the printer was off gets a box that says so, and no
// resume: the board drops the job and the printer takes the next print.
#define BOOST_BEAST_USE_STD_STRING_VIEW 1
#include <utility>  // before Asio

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <cjson/cJSON.h>

#include "lib/touch_fifo.h"
#include "lib/vxm_writer.h"
#include "support/child_process.h"
#include "support/lan_port.h"
#include "support/lan_upload.h"
#include "support/slurp.h"

namespace fs = std::filesystem;
namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

namespace {
constexpr int kStartMs = 120000;  // fonts load slowly under the sanitizers on a busy machine
constexpr int kLongMs = 120000;
constexpr const char *kOffer = "[ resume ] power-loss resume offer";

class ResumeFile : public ::testing::Test {
  protected:
    void SetUp() override {
        signal(SIGPIPE, SIG_IGN);
        std::string tmpl = (fs::temp_directory_path() / "glint-resume-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        top_ = tmpl;
        root_ = top_ / "root";
        fs::create_directories(root_ / "customer");
        // A printer past its first-use guide that prints without checking, stirring or heating.
        std::ofstream(root_ / "customer/config.txt")
            << "first_use=0\nfile_check=0\nvat_stir=0\nheater=0\n";
        write_print(root_ / "mnt/path/part.vxm", 40, 1000);
    }
    void TearDown() override {
        close_link();
        if (app_) {
            app_->signal(SIGTERM);
            EXPECT_NE(app_->wait(30000), -1) << "glintpanel did not exit";
        }
        app_.reset();
        sim_.reset();
        fs::remove_all(top_);
    }

    // A print file of `layers` layers, its part `x0` in from the panel's edge (another slicing).
    static void write_print(const fs::path &path, uint32_t layers, int x0) {
        VxmDescription d;
        d.layers = layers;
        d.lines = 400;
        d.params.bottom_layers = 1;
        VxmShape rect;
        rect.x0 = x0;
        rect.y0 = 50;
        rect.x1 = 9000;
        rect.y1 = 350;
        d.shapes.push_back(rect);
        fs::create_directories(path.parent_path());
        ASSERT_EQ(vxm_write(path.string(), d), "");
    }
    void start_sim() {
        sim_ = std::make_unique<ChildProcess>(
            std::vector<std::string>{build_path("sim/glint-sim"), "--root", root_.string(),
                                     "--report-ms", "60"},
            std::vector<std::string>{}, (top_ / "sim.out").string());
        ASSERT_TRUE(wait_until([&] { return fs::exists(root_ / "dev/spidev0.0"); }, 60000));
    }
    // The program, printing `print` once started when one is named; returns once the LAN link
    // listens and the home page is up.
    void start_app(const std::string &print = "") {
        std::vector<std::string> argv{build_path("src/glintpanel"), "--root", root_.string()};
        if (!print.empty()) argv.insert(argv.end(), {"--print", print});
        log_seen_ = log().size();
        app_ = std::make_unique<ChildProcess>(
            argv,
            std::vector<std::string>{"PRINTER_ETH_IF=lo", "PRINTER_SDCP_TCP_PORT=0",
                                     "PRINTER_SDCP_UDP_PORT=0", "PRINTER_TEST_PRINT_DELAY_MS=500",
                                     "PATH=" + (root_ / "tools").string() + ":" + getenv("PATH")},
            (top_ / "app.out").string());
        ASSERT_TRUE(wait_until([&] { return lan_port() > 0; }, kStartMs)) << log();
        ASSERT_TRUE(wait_log("主页建构 done", kStartMs)) << log();
        tcp::resolver res(ioc_);
        asio::connect(ws_.next_layer(), res.resolve("127.0.0.1", std::to_string(lan_port())));
        ws_.handshake("127.0.0.1", "/");
        ws_.text(true);
    }
    void close_link() {
        beast::error_code ec;
        ws_.next_layer().close(ec);
    }
    // A print from the command line, cut by a power cut once the board has done a few layers:
    // the program and the boards killed at once. Then both start again, and the offer comes.
    void cut_a_print_and_restart(void (*while_off)(const fs::path &root) = nullptr) {
        start_sim();
        start_app("/mnt/path/part.vxm");
        ASSERT_TRUE(wait_until([&] { return kept_layer() >= 3; }, kLongMs)) << log();
        close_link();
        app_->signal(SIGKILL);
        app_->wait(30000);
        sim_->signal(SIGKILL);
        sim_->wait(30000);
        app_.reset();
        sim_.reset();
        ASSERT_GE(kept_layer(), 3);
        ASSERT_TRUE(fs::exists(root_ / "customer/resume_print.dat"));
        if (while_off) while_off(root_);
        start_sim();
        start_app();
        ASSERT_TRUE(wait_log(kOffer)) << log();
    }

    // The log of this run of the program (the root keeps one file across runs).
    std::string log() {
        std::string all = slurp(root_ / "tmp/logs/app.log");
        return log_seen_ <= all.size() ? all.substr(log_seen_) : all;
    }
    bool log_has(const std::string &s) { return log().find(s) != std::string::npos; }
    bool wait_log(const std::string &s, int ms = kLongMs) {
        return wait_until([&] { return log_has(s); }, ms);
    }
    int lan_port() { return lan_port_in_log(log()); }
    // The last layer the board keeps of its job (0: none).
    int kept_layer() { return atoi(slurp(root_ / "sim-board-job").c_str()); }
    std::string bytes(const fs::path &p) { return slurp(p); }

    // A slicer's upload of `data` as `name`, in one chunk: the answer's code.
    std::string upload(const std::string &name, const std::string &data) {
        return lan_upload_chunk(lan_port(), name, data, data.size(),
                                "u-" + std::to_string(++requests_));
    }
    // The Ack of a LAN command `cmd` with the inner data `args`.
    int command(int cmd, const std::string &args) {
        std::string id = "rq" + std::to_string(++requests_);
        std::string req = R"({"Id":"x","Data":{"Cmd":)" + std::to_string(cmd) +
                          R"(,"RequestID":")" + id +
                          R"(","MainboardID":"","TimeStamp":1,"From":0,"Data":)" + args + "}}";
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
    // The right button of the box opened last, tapped as a finger would (at the height the log
    // gives its buttons).
    bool tap_box_right() {
        int y = 0;
        if (!wait_until(
                [&] {
                    std::string l = log();
                    size_t at = l.rfind("[ MESSAGE_BOX ] buttons at y ");
                    if (at == std::string::npos) return false;
                    y = atoi(l.c_str() + at + strlen("[ MESSAGE_BOX ] buttons at y "));
                    return y > 0;
                },
                kLongMs))
            return false;
        TouchFifo touch((root_ / "dev/input/event0").string());
        if (!touch.press(860, y)) return false;
        std::this_thread::sleep_for(150ms);
        return touch.release();
    }

    fs::path top_, root_;
    size_t log_seen_ = 0;
    std::unique_ptr<ChildProcess> sim_, app_;
    asio::io_context ioc_;
    beast::websocket::stream<tcp::socket> ws_{ioc_};
    int requests_ = 0;
};

TEST_F(ResumeFile, TheOffersFileIsHeldUntilTheResumedPrintHasEnded) {
    cut_a_print_and_restart();
    const fs::path file = root_ / "mnt/path/part.vxm";
    const std::string sliced = bytes(file);
    // A slicer sends a new slicing of the part under the same name, then deletes the file.
    EXPECT_EQ(upload("part.vxm", "another slicing"), "-3") << log();
    EXPECT_TRUE(log_has("[sdcp/upload] rename refused: /mnt/path/part.vxm is being printed"));
    EXPECT_EQ(command(259, R"({"FileList":["/local/part.vxm"]})"), 1);
    EXPECT_TRUE(bytes(file) == sliced) << "the file was replaced";
    // Another name is the slicer's to use.
    EXPECT_EQ(upload("other.vxm", "another part"), "000000") << log();

    ASSERT_TRUE(tap_box_right()) << log();  // Resume
    ASSERT_TRUE(wait_log("-> RESUME_PRINT")) << log();
    ASSERT_TRUE(wait_log("-> PRINTING")) << log();
    EXPECT_EQ(upload("part.vxm", "another slicing"), "-3") << log();
    EXPECT_EQ(command(259, R"({"FileList":["/local/part.vxm"]})"), 1);
    EXPECT_TRUE(bytes(file) == sliced) << "the file was replaced";
    ASSERT_TRUE(wait_log("-> COMPLETE(11)")) << log();
    EXPECT_FALSE(log_has("is not the file the record was written for")) << log();
    // The completion page holds it as any printed file; closed (a LAN stop closes it as its OK
    // does), the file is the slicer's again.
    EXPECT_EQ(command(130, "{}"), 0);
    ASSERT_TRUE(wait_log("COMPLETE(11) -> IDLE(0)")) << log();
    EXPECT_EQ(upload("part.vxm", "another slicing"), "000000") << log();
    EXPECT_EQ(bytes(file), "another slicing");
}

TEST_F(ResumeFile, AFileChangedWhileThePrinterWasOffIsNotResumed) {
    cut_a_print_and_restart([](const fs::path &root) {
        // Another slicing under the same name: the same layers, another part.
        write_print(root / "mnt/path/part.vxm", 40, 3000);
    });
    ASSERT_TRUE(tap_box_right()) << log();  // Resume
    ASSERT_TRUE(wait_log("is not the file the record was written for")) << log();
    ASSERT_TRUE(wait_log("info=[The print file was changed or removed after the power loss"))
        << log();
    EXPECT_FALSE(log_has("-> RESUME_PRINT")) << log();
    // The offer ended as a declined one: the board dropped its job, the printer is free.
    EXPECT_TRUE(wait_until([&] { return !fs::exists(root_ / "sim-board-job"); }, kLongMs)) << log();
    EXPECT_EQ(command(128, R"({"Filename":"/local/part.vxm"})"), 0) << log();
    ASSERT_TRUE(wait_log("-> COMPLETE(11)")) << log();
    EXPECT_FALSE(log_has("-> RESUME_PRINT")) << "the new slicing printed from its first layer";
}

// The power cut came while the first-use guide waited for its test print: at the restart the
// offer comes over the guide's wizard. The resumed print shows its own screen (the wizard goes
// with the home page), and the guide is back once its completion page has closed.
TEST_F(ResumeFile, AResumeTakenDuringTheGuideShowsItsPrintAndTheGuideComesBackAfter) {
    cut_a_print_and_restart([](const fs::path &root) {
        std::string config = slurp(root / "customer/config.txt");
        size_t at = config.find("first_use=0");
        ASSERT_NE(at, std::string::npos) << config;
        config.replace(at, 11, "first_use=4");
        std::ofstream(root / "customer/config.txt", std::ios::trunc) << config;
    });
    ASSERT_TRUE(wait_log("[ Tremmix ] first-print wizard shown")) << log();
    ASSERT_TRUE(tap_box_right()) << log();  // Resume
    ASSERT_TRUE(wait_log("[ Tremmix ] first-print wizard hidden: the home page is left")) << log();
    ASSERT_TRUE(wait_log("-> PRINTING")) << log();
    ASSERT_TRUE(wait_log("-> COMPLETE(11)")) << log();
    // The completion page closed (a LAN stop closes it as its OK does): home, and the wizard.
    EXPECT_EQ(command(130, "{}"), 0);
    ASSERT_TRUE(wait_log("COMPLETE(11) -> IDLE(0)")) << log();
    EXPECT_TRUE(wait_until(
        [&] {
            std::string l = log();
            size_t end = l.find("COMPLETE(11) -> IDLE(0)");
            return l.find("[ Tremmix ] first-print wizard shown", end) != std::string::npos;
        },
        kLongMs))
        << log();
    EXPECT_NE(slurp(root_ / "customer/config.txt").find("first_use=4"), std::string::npos);
}
}  // namespace
