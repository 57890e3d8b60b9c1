// Whole prints: the real glintpanel on a temporary device root prints a generated file
// through the board and FPGA simulators (run in this process, so the test reads what they
// received) over the real pty, SPI socket and GPIO files.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "lib/board_sim.h"
#include "lib/devroot.h"
#include "lib/fpga_sim.h"
#include "files/png_read.h"
#include "lib/vxm_writer.h"
#include "machine/fpga/fpga_image.h"  // rle_decode
#include "support/child_process.h"
#include "support/lan_port.h"
#include "support/history_rows.h"
#include "support/slurp.h"

namespace fs = std::filesystem;

namespace {
// Lit pixels of a layer as the generator encodes it.
uint64_t expected_lit(const VxmDescription &d, uint32_t layer) {
    std::vector<uint8_t> rec;
    EXPECT_EQ(vxm_layer_records(d, layer, &rec), "");
    uint64_t lit = 0;
    uint8_t gray = 0;
    for (size_t i = 0; i < rec.size();) {
        rle_record_t r;
        uint32_t n = rle_decode(rec.data() + i, rec.size() - i, &gray, &r);
        if (n == 0) break;
        if (r.gray) lit += r.length;
        i += n;
    }
    return lit;
}

uint32_t be32(const uint8_t *p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
float bef(const uint8_t *p) {
    uint32_t u = be32(p);
    float f;
    memcpy(&f, &u, 4);
    return f;
}

// The row's picture is the one the row names and opens as a 395 x 300 PNG.
void expect_row_picture(const fs::path &root, const HistoryRow &r) {
    EXPECT_EQ(r.thumb, "thumbnails/thumb_" + std::to_string(r.id) + ".png");
    PngPicture pic = png_read_rgba((root / "mnt" / r.thumb).string());
    EXPECT_EQ(pic.width, 395);
    EXPECT_EQ(pic.height, 300);
}

class PrintEngine : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "glint-print-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        root_ = tmpl;
        std::string err;
        ASSERT_TRUE(devroot_layout(root_.string(), &err)) << err;
        fs::create_directories(root_ / "customer");
        // No stir: the strokes would only lengthen the run. The start waits 2.5 s for the
        // first chamber temperature, else the low-temperature notice would hold the print.
        std::ofstream(root_ / "customer/config.txt") << "cfg_version=1\nvat_stir=0\nfile_check=1\n";
        desc_.layers = 6;
        desc_.lines = 120;
        desc_.params.bottom_layers = 2;
        desc_.shapes.push_back({VxmShape::Rect, 1000, 10, 9000, 100, 255, 1, 3});
        desc_.shapes.push_back({VxmShape::Circle, 7000, 60, 40, 0, 200, 2, 6});
    }
    void TearDown() override {
        stop_watch();
        if (app_ && app_->running()) {
            app_->signal(SIGKILL);
            app_->wait(5000);
        }
        app_.reset();
        if (fpga_) fpga_->stop();
        if (boards_) boards_->stop();
        fs::remove_all(root_);
    }
    void start_sims(int report_ms = 30) {
        BoardSimOptions o;
        o.link_path = (root_ / "dev/ttyS1").string();
        o.root = root_.string();
        o.report_ms = report_ms;
        boards_ = std::make_unique<BoardSim>(o);
        ASSERT_EQ(boards_->start(), 0);
        fpga_ = std::make_unique<FpgaSim>(root_.string());
        ASSERT_EQ(fpga_->start(), 0);
        watcher_ = std::thread([this] { watch_images(); });
    }
    void stop_watch() {
        watching_ = false;
        if (watcher_.joinable()) watcher_.join();
    }
    // Every image the FPGA completes, in order (a layer takes far longer than a poll).
    void watch_images() {
        unsigned seen = 0;
        while (watching_) {
            unsigned n = fpga_->images();
            if (n != seen) {
                seen = n;
                std::lock_guard<std::mutex> lock(mu_);
                images_.push_back(fpga_->last_image());
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    // `env` entries come on top of the usual ones, replacing those of the same name.
    void start_app(const std::string &file, std::vector<std::string> env = {}) {
        for (std::string usual : {"PRINTER_ETH_IF=lo", "PRINTER_TEST_PRINT_DELAY_MS=2500"}) {
            std::string name = usual.substr(0, usual.find('=') + 1);
            bool given = false;
            for (const std::string &e : env) given |= e.rfind(name, 0) == 0;
            if (!given) env.push_back(usual);
        }
        app_ = std::make_unique<ChildProcess>(
            std::vector<std::string>{build_path("src/glintpanel"), "--root", root_.string(),
                                     "--print", file},
            env, (root_ / "app.out").string());
        // Loading the fonts takes seconds under the sanitizers on a busy machine; the waits of
        // the tests measure the print, not the start.
        EXPECT_TRUE(wait_log("openUart mIsOpen", 120000)) << log();
    }
    std::string log() { return slurp(root_ / "tmp/logs/app.log"); }
    bool log_has(const std::string &s) { return log().find(s) != std::string::npos; }
    bool wait_log(const std::string &s, int ms) {
        return wait_until([&] { return log_has(s); }, ms);
    }
    std::string write_file(const std::string &logical) {
        fs::create_directories((root_ / logical.substr(1)).parent_path());
        EXPECT_EQ(vxm_write((root_ / logical.substr(1)).string(), desc_), "");
        return logical;
    }
    void stop_app() {
        app_->signal(SIGTERM);
        ASSERT_NE(app_->wait(20000), -1);
    }

    fs::path root_;
    VxmDescription desc_;
    std::unique_ptr<BoardSim> boards_;
    std::unique_ptr<FpgaSim> fpga_;
    std::unique_ptr<ChildProcess> app_;
    std::thread watcher_;
    std::atomic<bool> watching_{true};
    std::mutex mu_;
    std::vector<FpgaImageStats> images_;
};
}  // namespace

TEST_F(PrintEngine, PrintsAGeneratedFileEndToEndThroughBothSimulators) {
    start_sims();
    start_app(write_file("/mnt/path/part.vxm"));
    ASSERT_TRUE(wait_log("(3) -> STOP_HAND(9)", 120000)) << log();
    ASSERT_TRUE(wait_log("-> COMPLETE(11)", 60000)) << log();
    stop_watch();
    std::string l = log();
    // The status walked the print's road.
    size_t at = 0;
    for (const char *step : {"IDLE(0) -> PREPARE_PRINT(1)", "PREPARE_PRINT(1) -> PRINTING(3)",
                             "PRINTING(3) -> STOP_HAND(9)", "STOP_HAND(9) -> STOPING(7)",
                             "STOPING(7) -> STOPPED(8)", "(8) -> COMPLETE(11)"}) {
        size_t f = l.find(step, at);
        ASSERT_NE(f, std::string::npos) << "missing or out of order: " << step;
        at = f;
    }
    // Each layer's image reached the FPGA once, with the lit pixels the generator wrote, and
    // the LCD was blanked at the end.
    std::vector<FpgaImageStats> imgs;
    {
        std::lock_guard<std::mutex> lock(mu_);
        imgs = images_;
    }
    std::vector<uint64_t> lit;
    for (const auto &s : imgs)
        if (s.lit_pixels) lit.push_back(s.lit_pixels);
    ASSERT_EQ(lit.size(), desc_.layers);
    for (uint32_t i = 0; i < desc_.layers; ++i)
        EXPECT_EQ(lit[i], expected_lit(desc_, i + 1)) << "layer " << i + 1;
    ASSERT_FALSE(imgs.empty());
    EXPECT_EQ(imgs.back().lit_pixels, 0u);
    EXPECT_EQ(imgs.back().pixels, uint64_t(15104) * 6230);
    // The job parameters the board got match the file.
    bool seen = false;
    for (const SimFrame &f : boards_->received())
        if (f.channel() == 0 && f.group() == 0x72 && f.sub() == 0x02 && f.len() >= 20) {
            seen = true;
            EXPECT_EQ(f.payload()[2] << 8 | f.payload()[3], int(desc_.layers));
            EXPECT_EQ(be32(f.payload() + 4), desc_.params.bottom_layers);
            EXPECT_FLOAT_EQ(bef(f.payload() + 12), desc_.params.layer_thickness);
        }
    EXPECT_TRUE(seen);
    EXPECT_EQ(boards_->count(0, 0x72, 0x03), int(desc_.layers));
    // The board was told to end the job, and the resume record is gone with the print.
    EXPECT_GE(boards_->count(0, 0x72, 0x0A), 1);
    EXPECT_FALSE(fs::exists(root_ / "customer/resume_print.dat"));
    EXPECT_EQ(slurp(root_ / "tmp/fpgaerorrtime.txt"), "erorrtime:0");
    // One history row: complete, every layer, no reason, and its picture.
    ASSERT_TRUE(wait_log("[history] finalize id=", 60000)) << log();
    std::vector<HistoryRow> rows = history_rows(root_);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].name, "part.vxm");
    EXPECT_EQ(rows[0].state, 2);
    EXPECT_GT(rows[0].begin, 1000000000);
    EXPECT_GE(rows[0].end, rows[0].begin);
    EXPECT_EQ(rows[0].layer, int(desc_.layers));
    EXPECT_EQ(rows[0].reason, 0);
    expect_row_picture(root_, rows[0]);
    stop_app();
}

TEST_F(PrintEngine, FileCheckRefusesABadMarkerAndTheStatusStaysIdle) {
    desc_.broken = VxmBreak::BadMarker;
    start_sims();
    start_app(write_file("/mnt/path/bad.vxm"));
    ASSERT_TRUE(wait_log("[ file check ] 第 1 / 6 层解析失败", 60000)) << log();
    ASSERT_TRUE(wait_log("file check overlay shows its error form", 60000));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_FALSE(log_has("-> PREPARE_PRINT(1)"));
    EXPECT_EQ(boards_->count(0, 0x72, 0x00), 0);  // no print-prepare request
    stop_watch();
    stop_app();
}

TEST_F(PrintEngine, TeOkLowDuringAnExposureResendsTheResetAndThePrintGoesOn) {
    start_sims(150);  // exposures long enough to be waited for
    start_app(write_file("/mnt/path/part.vxm"));
    ASSERT_TRUE(wait_log("PREPARE_PRINT(1) -> PRINTING(3)", 120000)) << log();
    ASSERT_TRUE(wait_until([&] { return boards_->count(0, 0x72, 0x03) >= 2; }, 60000));
    FpgaFaults f;
    f.teok_low = true;
    fpga_->set_faults(f);
    ASSERT_TRUE(wait_log("ERROR_2 low, 发送重置曝光时间", 60000)) << log();
    fpga_->set_faults(FpgaFaults{});
    ASSERT_TRUE(wait_log("ERROR_2 已恢复", 60000)) << log();
    EXPECT_GE(boards_->count(0, 0x72, 0xE2), 1);
    ASSERT_TRUE(wait_log("-> COMPLETE(11)", 120000)) << log();
    stop_watch();
    stop_app();
}

TEST_F(PrintEngine, AnImageErrorAtTheLayerEndIsAnsweredBySendingTheLayerAgain) {
    start_sims();
    start_app(write_file("/mnt/path/part.vxm"));
    ASSERT_TRUE(wait_until([&] { return boards_->count(0, 0x72, 0x03) >= 2; }, 120000)) << log();
    FpgaFaults f;
    f.error_low_after_blocks = 1;
    fpga_->set_faults(f);
    ASSERT_TRUE(wait_log("超时/错误erro = 1", 60000)) << log();
    fpga_->set_faults(FpgaFaults{});
    ASSERT_TRUE(wait_log("-> COMPLETE(11)", 120000)) << log();
    EXPECT_EQ(boards_->count(0, 0x72, 0x03), int(desc_.layers));
    EXPECT_EQ(slurp(root_ / "tmp/fpgaerorrtime.txt").rfind("erorrtime:", 0), 0u);
    stop_watch();
    stop_app();
}

TEST_F(PrintEngine, AFileThatDisappearsMidPrintStopsThePrintWithTheFileError) {
    start_sims(60);
    std::string file = write_file("/vendor/udisk_sda1/part.vxm");
    start_app(file);
    ASSERT_TRUE(wait_until([&] { return boards_->count(0, 0x72, 0x03) >= 2; }, 120000)) << log();
    fs::remove(root_ / "vendor/udisk_sda1/part.vxm");
    ASSERT_TRUE(wait_log("Attempt to reopen the print file", 60000)) << log();
    ASSERT_TRUE(wait_log("[history] finalize id=1 state=1", 60000)) << log();
    ASSERT_TRUE(wait_log("-> IDLE(0)", 60000)) << log();
    EXPECT_NE(log().find("reason=24"), std::string::npos);
    EXPECT_FALSE(fs::exists(root_ / "customer/resume_print.dat"));
    EXPECT_LT(boards_->count(0, 0x72, 0x03), int(desc_.layers));
    // The error stop is the row's outcome, with the file error as its reason.
    std::vector<HistoryRow> rows = history_rows(root_);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].state, 1);
    EXPECT_EQ(rows[0].reason, 24);
    EXPECT_GE(rows[0].end, rows[0].begin);
    EXPECT_LT(rows[0].layer, int(desc_.layers));
    expect_row_picture(root_, rows[0]);
    stop_watch();
    stop_app();
}

TEST_F(PrintEngine, APowerCutMidPrintLeavesAValidResumeRecordForTheRestart) {
    start_sims(100);
    start_app(write_file("/mnt/path/part.vxm"));
    ASSERT_TRUE(wait_until([&] { return boards_->count(0, 0x72, 0x03) >= 2; }, 120000)) << log();
    app_->signal(SIGKILL);
    ASSERT_NE(app_->wait(5000), -1);
    std::string rec = slurp(root_ / "customer/resume_print.dat");
    ASSERT_EQ(rec.size(), 364u);
    EXPECT_STREQ(rec.c_str(), "/mnt/path/part.vxm");
    EXPECT_FALSE(fs::exists(root_ / "customer/resume_print.dat.tmp"));
    // The running print's row already names its picture, so the cut leaves none unowned.
    std::vector<HistoryRow> rows = history_rows(root_);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].state, 1);
    EXPECT_EQ(rows[0].end, rows[0].begin);
    expect_row_picture(root_, rows[0]);
    stop_watch();
}

namespace {
// A TCP connection to the loopback port that sends nothing: -1 when it could not be made.
int idle_connection(int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// "GET /health" on a new connection: the status line's code, 0 when none came.
int health_status(int port) {
    int fd = idle_connection(port);
    if (fd < 0) return 0;
    const char req[] = "GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    std::string got;
    if (write(fd, req, sizeof req - 1) == ssize_t(sizeof req - 1)) {
        timeval tv{10, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        char buf[256];
        ssize_t n;
        while ((n = read(fd, buf, sizeof buf)) > 0) got.append(buf, size_t(n));
    }
    close(fd);
    return got.rfind("HTTP/1.1 ", 0) == 0 ? atoi(got.c_str() + 9) : 0;
}

size_t open_descriptors(pid_t pid) {
    std::error_code ec;
    fs::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", ec);
    return ec ? 0 : size_t(std::distance(it, fs::directory_iterator()));
}
}  // namespace

// A LAN client holds hundreds of idle connections while a print runs, and the program is left
// with little more than the descriptors it already uses: the LAN link keeps to its share, so
// every layer's image reaches the FPGA and the print completes; the link still answers.
TEST_F(PrintEngine, IdleLanConnectionsPastTheDescriptorLimitTakeNothingFromThePrint) {
    desc_.layers = 16;
    desc_.shapes.push_back({VxmShape::Rect, 500, 80, 2000, 110, 180, 1, 16});  // lights every layer
    start_sims(60);
    start_app(write_file("/mnt/path/part.vxm"),
              {"PRINTER_TEST_PRINT_DELAY_MS=6000", "PRINTER_SDCP_BIND=127.0.0.1",
               "PRINTER_SDCP_TCP_PORT=0", "PRINTER_SDCP_UDP_PORT=0"});
    const std::string listening = "[sdcp/srv] listening on 127.0.0.1:";
    ASSERT_TRUE(wait_log(listening, 120000)) << log();
    int port = lan_port_in_log(log());
    ASSERT_GT(port, 0);
    // The descriptors in use now, the LAN link's share and a few dozen for the print's files.
    size_t in_use = open_descriptors(app_->pid());
    ASSERT_GT(in_use, 0u);
    rlimit low{rlim_t(in_use + 64 + 40), rlim_t(in_use + 64 + 40)};
    ASSERT_EQ(prlimit(app_->pid(), RLIMIT_NOFILE, &low, nullptr), 0);
    std::vector<int> idle;
    for (int i = 0; i < 400; ++i) {
        int fd = idle_connection(port);
        if (fd >= 0) idle.push_back(fd);
    }
    EXPECT_GT(idle.size(), low.rlim_cur);
    ASSERT_TRUE(wait_log("-> COMPLETE(11)", 180000)) << log();
    stop_watch();
    EXPECT_EQ(health_status(port), 200);
    for (int fd : idle) close(fd);
    const std::string l = log();
    EXPECT_EQ(l.find("chip select"), std::string::npos);
    EXPECT_NE(l.find("[sdcp/srv] 64 connections open: idle ones closed for new ones"),
              std::string::npos);
    std::vector<uint64_t> lit;
    {
        std::lock_guard<std::mutex> lock(mu_);
        for (const auto &st : images_)
            if (st.lit_pixels) lit.push_back(st.lit_pixels);
    }
    ASSERT_EQ(lit.size(), desc_.layers);
    for (uint32_t i = 0; i < desc_.layers; ++i)
        EXPECT_EQ(lit[i], expected_lit(desc_, i + 1)) << "layer " << i + 1;
    ASSERT_TRUE(wait_log("[history] finalize id=", 60000)) << log();
    std::vector<HistoryRow> rows = history_rows(root_);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].state, 2);
    EXPECT_EQ(rows[0].layer, int(desc_.layers));
    stop_app();
}
