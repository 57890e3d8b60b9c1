// SIGTERM at many points of a print: the real glintpanel on a temporary device root prints a
// generated file through the board, FPGA and camera simulators (run in this process) and is
// stopped with SIGTERM at the point a row names. Every row must end in a clean exit: status 0,
// no sanitizer report, the workers joined before the board link closes, no line of the print
// engine after that, and no line at all after the exit line. Nothing is left lit, moving or
// heating: the UV off, the LCD black, the plate still and both heaters off, whatever the print
// was doing. A print under way keeps its resume record, as a power cut leaves it, and the next
// start offers the resume; a print that had ended has none.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "lib/board_sim.h"
#include "lib/camera_sim.h"
#include "lib/devroot.h"
#include "lib/fpga_sim.h"
#include "lib/touch_fifo.h"
#include "lib/vxm_writer.h"
#include "support/case_name.h"
#include "support/child_process.h"
#include "support/history_rows.h"
#include "support/slurp.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) out.push_back(line);
    return out;
}

// What a row leaves of the print's resume record (Any: the print may have ended meanwhile).
enum class Record { None, Kept, Gone, Any };

struct Sims {
    BoardSim *boards;
    FpgaSim *fpga;
};

struct StopCase {
    const char *name;
    const char *config;  // configuration lines beside cfg_version=1
    uint32_t layers;
    int report_ms;                     // the board's report delay
    bool camera;                       // a camera films the print (time-lapse)
    int print_delay_ms;                // from the program's start to the test print's
    std::function<void(Sims)> faults;  // set before the program starts
    std::function<bool(Sims, const std::string &log)> when;  // SIGTERM once this holds
    Record record;
};

void PrintTo(const StopCase &c, std::ostream *os) {
    *os << c.name;
}

bool has(const std::string &log, const char *text) {
    return log.find(text) != std::string::npos;
}

// The payload of the last command the boards received on `ch` with `group` and `sub`; empty when
// none came.
std::vector<uint8_t> last_command(BoardSim &b, int ch, int group, int sub) {
    std::vector<uint8_t> out;
    for (const SimFrame &f : b.received())
        if (f.channel() == ch && f.group() == group && f.sub() == sub && f.kind() != 0xFF)
            out.assign(f.payload(), f.payload() + f.len());
    return out;
}

// What the exit left: nothing lit, moving or heating.
void expect_nothing_left_on(BoardSim &b, FpgaSim &f, const std::string &log) {
    std::vector<uint8_t> heat = last_command(b, 1, 0x60, 0x05);
    ASSERT_GE(heat.size(), 2u) << "the heaters never switched\n" << log;
    EXPECT_EQ(heat[0], 0) << "the air heater left on";
    EXPECT_EQ(heat[1], 0) << "the vat heater left on";
    std::vector<uint8_t> uv = last_command(b, 0, 0x71, 0x02);
    EXPECT_TRUE(uv.empty() || uv[0] == 0) << "the UV left on";
    std::vector<FpgaPattern> shown = f.patterns();
    EXPECT_TRUE(shown.empty() || shown.back().kind == FpgaPattern::BLACK)
        << "the LCD left lit: " << FpgaSim::pattern_name(shown.back().kind);
    EXPECT_FALSE(b.moving()) << "the plate left moving";
    std::vector<uint8_t> fans = last_command(b, 0, 0x60, 0x03);
    ASSERT_GE(fans.size(), 3u) << "the fans and the light never switched\n" << log;
    EXPECT_EQ(fans[1], 0) << "the chamber light left on";
}
void none(Sims) {}

// Lines of the print engine's threads, which must all have ended when the workers are joined.
bool engine_line(const std::string &line) {
    for (const char *tag :
         {"[ printing thread ]", "[ print ]", "[ print_loop ]", "[ preview ]", "[ StopPrint ]",
          "[ file check ]", "[ preheat ]", "[ stir ]", "[ prepare ]", "[ StartFirstPrint ]",
          "[ dripping ]", "[ pause ]", "[ print prepare ]", "[ Print Para ]", "[ resume", "層同步"})
        if (line.find(tag) != std::string::npos) return true;
    return false;
}

// From the signal on, every line says what happened: the program is exiting, which is neither
// the user's cancel or stop, nor a failure, nor an image dropped that the put-back then shows.
void expect_exit_says_what_happened(const std::vector<std::string> &lines) {
    size_t from = 0;
    while (from < lines.size() && !has(lines[from], "[ signal ] graceful exit requested")) ++from;
    for (size_t i = from; i < lines.size(); ++i)
        for (const char *wrong : {"使用者取消", "使用者手动停止", "被取消", " dropped", "烧录失败"})
            EXPECT_FALSE(has(lines[i], wrong)) << "at the exit: " << lines[i];
}

// Lines the program may write after the board link is closed: the rest of the shutdown (the
// toolkit's teardown deletes the screens, which log it; the live stream stops).
bool shutdown_line(const std::string &line) {
    for (const char *tag : {"[ exit ]", "[ UART ]", "[ program ]", "[ display ]", "_destroy",
                            "[ tutk_stop_running", "[ STREAM ]"})
        if (line.find(tag) != std::string::npos) return true;
    return false;
}

// A temporary device root with the board, FPGA and camera simulators in this process.
class ShutdownRig : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "glint-stop-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        root_ = tmpl;
        std::string err;
        ASSERT_TRUE(devroot_layout(root_.string(), &err)) << err;
        fs::create_directories(root_ / "customer");
    }
    void TearDown() override {
        if (app_ && app_->running()) {
            app_->signal(SIGKILL);
            app_->wait(5000);
        }
        app_.reset();
        if (camera_) camera_->stop();
        if (fpga_) fpga_->stop();
        if (boards_) boards_->stop();
        fs::remove_all(root_);
    }
    std::string log() { return slurp(root_ / "tmp/logs/app.log"); }
    // Starts the boards, the FPGA and glintpanel printing a file of 40 layers, the board's
    // reports 100 ms apart, and waits until the board has been told `layers` layers. `env` is
    // added to the program's environment.
    void print_until_told(int layers, const std::vector<std::string> &env = {}) {
        std::ofstream(root_ / "customer/config.txt") << "cfg_version=1\nvat_stir=0\nfile_check=0\n";
        VxmDescription d;
        d.layers = 40;
        d.lines = 120;
        d.params.bottom_layers = 1;
        d.shapes.push_back({VxmShape::Rect, 1000, 10, 9000, 100, 255, 1, 40});
        fs::create_directories(root_ / "mnt/path");
        ASSERT_EQ(vxm_write((root_ / "mnt/path/part.vxm").string(), d), "");
        BoardSimOptions o;
        o.link_path = (root_ / "dev/ttyS1").string();
        o.root = root_.string();
        o.report_ms = 100;
        boards_ = std::make_unique<BoardSim>(o);
        fpga_ = std::make_unique<FpgaSim>(root_.string());
        ASSERT_EQ(boards_->start(), 0);
        ASSERT_EQ(fpga_->start(), 0);
        app_ = std::make_unique<ChildProcess>(
            std::vector<std::string>{build_path("src/glintpanel"), "--root", root_.string(),
                                     "--print", "/mnt/path/part.vxm"},
            program_env(env), (root_ / "app.out").string());
        ASSERT_TRUE(wait_until([&] { return boards_->count(0, 0x72, 0x03) >= layers; }, 240000))
            << log();
    }

    static std::vector<std::string> program_env(std::vector<std::string> env) {
        for (const char *e : {"PRINTER_ETH_IF=lo", "PRINTER_TEST_PRINT_DELAY_MS=2500",
                              "PRINTER_SDCP_UDP_PORT=0", "PRINTER_SDCP_TCP_PORT=0"})
            env.push_back(e);
        return env;
    }

    fs::path root_;
    std::unique_ptr<BoardSim> boards_;
    std::unique_ptr<FpgaSim> fpga_;
    std::unique_ptr<CameraSim> camera_;
    std::unique_ptr<ChildProcess> app_;
};

class ShutdownDuringPrint : public ShutdownRig, public ::testing::WithParamInterface<StopCase> {};

TEST_P(ShutdownDuringPrint, ExitsCleanlyAndLeavesThePrintAsAPowerCutWould) {
    const StopCase &c = GetParam();
    std::ofstream(root_ / "customer/config.txt") << "cfg_version=1\n" << c.config;
    VxmDescription d;
    d.layers = c.layers;
    d.lines = 120;
    d.params.bottom_layers = 1;
    d.shapes.push_back({VxmShape::Rect, 1000, 10, 9000, 100, 255, 1, int(c.layers)});
    fs::create_directories(root_ / "mnt/path");
    ASSERT_EQ(vxm_write((root_ / "mnt/path/part.vxm").string(), d), "");

    BoardSimOptions o;
    o.link_path = (root_ / "dev/ttyS1").string();
    o.root = root_.string();
    o.report_ms = c.report_ms;
    boards_ = std::make_unique<BoardSim>(o);
    fpga_ = std::make_unique<FpgaSim>(root_.string());
    Sims sims{boards_.get(), fpga_.get()};
    c.faults(sims);
    ASSERT_EQ(boards_->start(), 0);
    ASSERT_EQ(fpga_->start(), 0);
    if (c.camera) {
        camera_ = std::make_unique<CameraSim>((root_ / "dev/video0").string());
        ASSERT_EQ(camera_->start(), 0);
    }
    app_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{build_path("src/glintpanel"), "--root", root_.string(), "--print",
                                 "/mnt/path/part.vxm"},
        std::vector<std::string>{"PRINTER_ETH_IF=lo",
                                 "PRINTER_TEST_PRINT_DELAY_MS=" + std::to_string(c.print_delay_ms),
                                 "PRINTER_SDCP_UDP_PORT=0", "PRINTER_SDCP_TCP_PORT=0"},
        (root_ / "app.out").string());

    // Loading the fonts takes long under the sanitizers on a busy machine; the waits measure
    // nothing, they only bound a run that went wrong.
    ASSERT_TRUE(wait_until([&] { return c.when(sims, log()); }, 240000))
        << "the point of the print was never reached\n"
        << log();
    app_->signal(SIGTERM);
    int status = app_->wait(60000);
    ASSERT_NE(status, -1) << "glintpanel did not exit\n" << log();
    std::string out = slurp(root_ / "app.out");
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status) << "\n" << out;
    EXPECT_EQ(WEXITSTATUS(status), 0) << out;

    // No sanitizer spoke, neither on the output nor in the log folders.
    for (const char *report : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer",
                               "WARNING: ThreadSanitizer", "runtime error:", "SUMMARY: "})
        EXPECT_EQ(out.find(report), std::string::npos) << out;
    for (const char *dir : {"tmp/logs", "customer/logs"})
        for (const auto &e : fs::directory_iterator(root_ / dir))
            EXPECT_NE(e.path().filename().string().rfind("sanitizer", 0), 0u) << slurp(e.path());

    // The workers were joined before the board link closed (its receive thread joined, so the
    // boards' last frames are handled before); after it only the rest of the shutdown wrote,
    // and nothing after the exit line.
    std::vector<std::string> lines = lines_of(log());
    size_t joined = lines.size(), closed = lines.size(), exit_at = lines.size();
    for (size_t i = 0; i < lines.size(); ++i) {
        if (joined == lines.size() && has(lines[i], "[ exit ] worker threads joined")) joined = i;
        if (closed == lines.size() && has(lines[i], "[ UART ] link closed")) closed = i;
        if (has(lines[i], "[ program ] exit [ OK ]")) exit_at = i;
    }
    ASSERT_LT(joined, closed) << log();
    ASSERT_LT(closed, exit_at) << log();
    for (size_t i = joined; i < closed; ++i)
        EXPECT_FALSE(engine_line(lines[i])) << "after the workers were joined: " << lines[i];
    for (size_t i = closed + 1; i < exit_at; ++i)
        EXPECT_TRUE(shutdown_line(lines[i])) << "after the board link closed: " << lines[i];
    if (::testing::Test::HasFailure())
        for (size_t i = joined > 30 ? joined - 30 : 0; i < lines.size(); ++i)
            std::cerr << lines[i] << "\n";
    EXPECT_EQ(exit_at, lines.size() - 1) << "after the exit line: " << lines.back();
    expect_exit_says_what_happened(lines);
    std::vector<std::string> flash = lines_of(slurp(root_ / "customer/logs/app.log"));
    ASSERT_FALSE(flash.empty());
    EXPECT_NE(flash.back().find("[ program ] exit [ OK ]"), std::string::npos) << flash.back();

    fs::path record = root_ / "customer/resume_print.dat";
    switch (c.record) {
        case Record::None:
            EXPECT_FALSE(fs::exists(record));
            break;
        case Record::Kept:
            ASSERT_TRUE(fs::exists(record)) << log();
            EXPECT_EQ(fs::file_size(record), 364u);
            EXPECT_STREQ(slurp(record).c_str(), "/mnt/path/part.vxm");
            break;
        case Record::Gone:
            EXPECT_FALSE(fs::exists(record)) << log();
            break;
        case Record::Any:
            if (fs::exists(record)) {
                EXPECT_EQ(fs::file_size(record), 364u);
            }
            break;
    }
    EXPECT_FALSE(fs::exists(root_ / "customer/resume_print.dat.tmp"));
    // The boards' last frames came before the link closed.
    expect_nothing_left_on(*boards_, *fpga_, log());
}

// SIGTERM while a layer is exposed: the exit switches the UV off and blanks the LCD (a power cut
// would have left both unpowered) but keeps the print's resume record and the board's job, so the
// next start of the program offers the resume from the last layer done.
class ShutdownThenRestart : public ShutdownDuringPrint {
  protected:
    void start_app(bool with_print) {
        std::vector<std::string> args{build_path("src/glintpanel"), "--root", root_.string()};
        if (with_print) {
            args.push_back("--print");
            args.push_back("/mnt/path/part.vxm");
        }
        app_ = std::make_unique<ChildProcess>(
            args,
            std::vector<std::string>{"PRINTER_ETH_IF=lo", "PRINTER_TEST_PRINT_DELAY_MS=2500",
                                     "PRINTER_SDCP_UDP_PORT=0", "PRINTER_SDCP_TCP_PORT=0"},
            (root_ / (with_print ? "app.out" : "app2.out")).string());
    }
    void stop_app() {
        app_->signal(SIGTERM);
        int status = app_->wait(60000);
        ASSERT_NE(status, -1) << "glintpanel did not exit\n" << log();
        ASSERT_TRUE(WIFEXITED(status)) << log();
        EXPECT_EQ(WEXITSTATUS(status), 0) << log();
    }
};

TEST_F(ShutdownThenRestart, AnExitMidExposureLeavesNothingLitAndTheNextStartOffersTheResume) {
    // Past the first-use guide: the offer stands on the home page.
    std::ofstream(root_ / "customer/config.txt")
        << "cfg_version=1\nfirst_use=0\nvat_stir=0\nfile_check=0\n";
    VxmDescription d;
    d.layers = 12;
    d.lines = 120;
    d.params.bottom_layers = 1;
    d.shapes.push_back({VxmShape::Rect, 1000, 10, 9000, 100, 255, 1, 12});
    fs::create_directories(root_ / "mnt/path");
    ASSERT_EQ(vxm_write((root_ / "mnt/path/part.vxm").string(), d), "");
    BoardSimOptions o;
    o.link_path = (root_ / "dev/ttyS1").string();
    o.root = root_.string();
    o.report_ms = 60;
    boards_ = std::make_unique<BoardSim>(o);
    fpga_ = std::make_unique<FpgaSim>(root_.string());
    ASSERT_EQ(boards_->start(), 0);
    ASSERT_EQ(fpga_->start(), 0);
    start_app(true);

    // Three layers done; the fourth one's exposure never ends on the board.
    ASSERT_TRUE(wait_until([&] { return boards_->count(0, 0x72, 0x03) >= 3; }, 240000)) << log();
    boards_->drop_exposure_done = 1000;
    ASSERT_TRUE(wait_until([&] { return boards_->count(0, 0x72, 0x04) >= 4; }, 240000)) << log();
    ASSERT_EQ(fpga_->patterns().back().kind, FpgaPattern::IMAGE) << "no layer shown";
    ASSERT_NO_FATAL_FAILURE(stop_app());

    std::vector<uint8_t> uv = last_command(*boards_, 0, 0x71, 0x02);
    ASSERT_FALSE(uv.empty()) << "no UV-off at the exit\n" << log();
    EXPECT_EQ(uv[0], 0);
    expect_nothing_left_on(*boards_, *fpga_, log());
    ASSERT_TRUE(fs::exists(root_ / "customer/resume_print.dat")) << log();
    const int kept = boards_->kept_layer();
    ASSERT_GE(kept, 3) << "the board's job was dropped";

    // The next start, on the same boards: the offer stands once the home page is up.
    boards_->drop_exposure_done = 0;
    start_app(false);
    const std::string offer = "[ resume ] power-loss resume offer (layer " + std::to_string(kept);
    EXPECT_TRUE(wait_until([&] { return log().find(offer) != std::string::npos; }, 240000))
        << log();
    ASSERT_NO_FATAL_FAILURE(stop_app());
}

// A program killed while a print's preheat heats (a crash, SIGKILL) leaves the heater board
// heating, with nothing to switch it off: the next start applies the heater switch (off at every
// start) once the heater board answers.
TEST_F(ShutdownThenRestart, TheNextStartSwitchesOffHeatersAKilledRunLeftOn) {
    std::ofstream(root_ / "customer/config.txt")
        << "cfg_version=1\nvat_stir=0\nfile_check=0\npreheat=1\nwork_temp=60\n";
    VxmDescription d;
    d.layers = 6;
    d.lines = 120;
    d.params.bottom_layers = 1;
    d.shapes.push_back({VxmShape::Rect, 1000, 10, 9000, 100, 255, 1, 6});
    fs::create_directories(root_ / "mnt/path");
    ASSERT_EQ(vxm_write((root_ / "mnt/path/part.vxm").string(), d), "");
    BoardSimOptions o;
    o.link_path = (root_ / "dev/ttyS1").string();
    o.root = root_.string();
    boards_ = std::make_unique<BoardSim>(o);
    fpga_ = std::make_unique<FpgaSim>(root_.string());
    ASSERT_EQ(boards_->start(), 0);
    ASSERT_EQ(fpga_->start(), 0);
    auto heaters_are = [&](uint8_t on) {
        std::vector<uint8_t> h = last_command(*boards_, 1, 0x60, 0x05);
        return h.size() >= 2 && h[0] == on && h[1] == on;
    };
    start_app(true);
    ASSERT_TRUE(
        wait_until([&] { return has(log(), "[ preheat ] 开始") && heaters_are(1); }, 240000))
        << log();
    app_->signal(SIGKILL);
    ASSERT_NE(app_->wait(30000), -1);
    ASSERT_TRUE(heaters_are(1));

    boards_->clear_received();
    start_app(false);
    EXPECT_TRUE(wait_until([&] { return heaters_are(0); }, 240000)) << "the heaters left on\n"
                                                                    << log();
    // Once at each start (the log goes on across the two).
    const std::string applied = "[ HEATER ] start-up: the user's switch off applied";
    const std::string l = log();
    int starts = 0;
    for (size_t at = l.find(applied); at != std::string::npos; at = l.find(applied, at + 1))
        ++starts;
    EXPECT_EQ(starts, 2) << l;
    ASSERT_NO_FATAL_FAILURE(stop_app());
}

// Layers the board was told (72 03).
int told(Sims s) {
    return s.boards->count(0, 0x72, 0x03);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ShutdownDuringPrint,
    ::testing::Values(
        // The program is up; the test print is still to come.
        StopCase{"BeforeTheStart", "vat_stir=0\nfile_check=0\n", 6, 30, false, 600000, none,
                 [](Sims, const std::string &l) { return has(l, "[ TS ] lv_task_handler #1"); },
                 Record::None},
        // Every layer of a long file is checked before anything moves.
        StopCase{"InTheFileCheck", "vat_stir=0\nfile_check=1\n", 1000, 30, false, 2500, none,
                 [](Sims, const std::string &l) { return has(l, "[ file check ] 开始"); },
                 Record::None},
        // The vat never reaches the work temperature: the preheat waits on.
        StopCase{"InThePreheat", "vat_stir=0\nfile_check=0\npreheat=1\nwork_temp=60\n", 6, 30,
                 false, 2500, none,
                 [](Sims, const std::string &l) { return has(l, "[ preheat ] 开始"); },
                 Record::None},
        StopCase{"InTheStir", "vat_stir=1\nfile_check=0\n", 6, 30, false, 2500, none,
                 [](Sims, const std::string &l) { return has(l, "[ stir ] 开始上下摆动"); },
                 Record::None},
        // The board takes no notice of the print-prepare request: its retries run.
        StopCase{"InTheBoardHandshake", "vat_stir=0\nfile_check=0\n", 6, 30, false, 2500,
                 [](Sims s) { s.boards->drop_ready = 100; },
                 [](Sims s, const std::string &) { return s.boards->count(0, 0x72, 0x00) >= 1; },
                 Record::None},
        StopCase{"MidLayer", "vat_stir=0\nfile_check=0\n", 12, 100, false, 2500, none,
                 [](Sims s, const std::string &) { return told(s) >= 3; }, Record::Kept},
        // The exposure of the first layer never ends: the engine waits in it.
        StopCase{"DuringTheExposure", "vat_stir=0\nfile_check=0\n", 6, 60, false, 2500,
                 [](Sims s) { s.boards->drop_exposure_done = 1000; },
                 [](Sims s, const std::string &) { return told(s) >= 1; }, Record::Kept},
        // The last layer runs for a while; the print may still end before the stop arrives.
        StopCase{"OnTheLastLayer", "vat_stir=0\nfile_check=0\n", 6, 400, false, 2500, none,
                 [](Sims s, const std::string &) { return told(s) >= 6; }, Record::Any},
        // The board never reports the termination done: the stop sequence waits for it.
        StopCase{"DuringTheCompletion", "vat_stir=0\nfile_check=0\n", 4, 30, false, 2500,
                 [](Sims s) { s.boards->drop_end_report = 1; },
                 [](Sims, const std::string &l) { return has(l, "[ StopPrint ] 结束打印中"); },
                 Record::Gone},
        // The time-lapse films the print with the chamber light on.
        StopCase{"MidLayerWhileTheTimelapseFilms", "vat_stir=0\nfile_check=0\ntimelapse_video=1\n",
                 30, 100, true, 20000, none,
                 [](Sims s, const std::string &l) {
                     return has(l, "[timelapse] init:") && told(s) >= 3;
                 },
                 Record::Kept},
        // The completed print's page and the time-lapse tail filming the dripping.
        StopCase{"OnTheCompletionPageWhileTheTimelapseFilmsTheDripping",
                 "vat_stir=0\nfile_check=0\ntimelapse_video=1\n", 4, 30, true, 20000, none,
                 [](Sims, const std::string &l) { return has(l, "[ dripping ] phase2"); },
                 Record::Gone}),
    CaseName());

}  // namespace

namespace {

// ---- the exit with a device that stops answering ---------------------------------------------

enum class Stalls { Camera, CameraHangs, Recorder, Boards };
enum class Holds { Print, VatCleaning };

struct StallCase {
    const char *name;
    Stalls device;
    Holds holder;
};

void PrintTo(const StallCase &c, std::ostream *os) {
    *os << c.name;
}

// The index of the first line at or after `from` that holds `text`; lines.size() when none does.
size_t line_of(const std::vector<std::string> &lines, const char *text, size_t from = 0) {
    for (size_t i = from; i < lines.size(); ++i)
        if (has(lines[i], text)) return i;
    return lines.size();
}

class ShutdownWithAStalledDevice : public ShutdownRig,
                                   public ::testing::WithParamInterface<StallCase> {
  protected:
    // A finger on (x, y) for a moment, as the touch controller reports it.
    bool tap(int x, int y) {
        TouchFifo touch((root_ / "dev/input/event0").string());
        if (!touch.press(x, y)) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        return touch.release();
    }
    int count(const std::string &text) {
        std::string l = log();
        int n = 0;
        for (size_t at = l.find(text); at != std::string::npos; at = l.find(text, at + 1)) ++n;
        return n;
    }
    // Taps (x, y) until `text` is logged once more.
    bool tap_until(int x, int y, const std::string &text) {
        const int seen = count(text);
        for (int i = 0; i < 10; ++i) {
            if (!tap(x, y)) return false;
            if (wait_until([&] { return count(text) > seen; }, 3000)) return true;
        }
        return false;
    }
};

// Whatever holds the printer and whichever device stops answering, the exit puts the hardware
// back first, while the board link is up and before any thread is joined or device closed, and
// no device holds it: it ends in order, well within the quit alarm, with nothing lit, moving or
// heating. A board that hung gets the put-back once it reads its line again.
TEST_P(ShutdownWithAStalledDevice, PutsTheHardwareBackFirstAndIsNotHeldByTheDevice) {
    signal(SIGPIPE, SIG_IGN);  // a touch written while nobody reads is dropped, not fatal
    const StallCase &c = GetParam();
    const bool print = c.holder == Holds::Print;
    // The recorder's case: a short print, whose time-lapse films the dripping after it.
    const uint32_t layers = c.device == Stalls::Recorder ? 4 : 40;
    std::ofstream(root_ / "customer/config.txt")
        << "cfg_version=1\nfirst_use=0\nvat_stir=0\nfile_check=0\ntimelapse_video=1\n";
    VxmDescription d;
    d.layers = layers;
    d.lines = 120;
    d.params.bottom_layers = 1;
    d.shapes.push_back({VxmShape::Rect, 1000, 10, 9000, 100, 255, 1, int(layers)});
    fs::create_directories(root_ / "mnt/path");
    ASSERT_EQ(vxm_write((root_ / "mnt/path/part.vxm").string(), d), "");

    BoardSimOptions o;
    o.link_path = (root_ / "dev/ttyS1").string();
    o.root = root_.string();
    o.report_ms = c.device == Stalls::Recorder ? 30 : 100;
    boards_ = std::make_unique<BoardSim>(o);
    fpga_ = std::make_unique<FpgaSim>(root_.string());
    camera_ = std::make_unique<CameraSim>((root_ / "dev/video0").string());
    ASSERT_EQ(boards_->start(), 0);
    ASSERT_EQ(fpga_->start(), 0);
    ASSERT_EQ(camera_->start(), 0);
    std::vector<std::string> args{build_path("src/glintpanel"), "--root", root_.string()};
    if (print) {
        args.push_back("--print");
        args.push_back("/mnt/path/part.vxm");
    }
    // The print once the camera is open, so that its time-lapse films it; the vat cleaning's
    // countdowns slowed down, so that it still runs when the exit comes.
    app_ = std::make_unique<ChildProcess>(
        args,
        std::vector<std::string>{"PRINTER_ETH_IF=lo", "PRINTER_TEST_PRINT_DELAY_MS=20000",
                                 "PRINTER_TEST_COUNTDOWN_TICK_MS=300", "PRINTER_SDCP_UDP_PORT=0",
                                 "PRINTER_SDCP_TCP_PORT=0"},
        (root_ / "app.out").string());

    // The waits measure nothing: they bound a run that went wrong on a loaded machine.
    if (print) {
        if (c.device == Stalls::Recorder)
            ASSERT_TRUE(wait_until([&] { return has(log(), "[ dripping ] phase2"); }, 240000))
                << log();
        else
            ASSERT_TRUE(wait_until(
                [&] {
                    return has(log(), "[timelapse] init:") && boards_->count(0, 0x72, 0x03) >= 3;
                },
                240000))
                << log();
    } else {
        ASSERT_TRUE(wait_until([&] { return has(log(), "主页建构 done"); }, 240000)) << log();
        ASSERT_TRUE(tap(72, 271));  // the Tools tab
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        ASSERT_TRUE(tap_until(1052, 266, "[ screen ] 切换")) << log();  // Vat Cleaning
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        ASSERT_TRUE(tap_until(712, 583, "[ owner ] vat cleaning takes the hardware")) << log();
        ASSERT_TRUE(wait_until([&] { return has(log(), "SetExposureSwitch: 1"); }, 240000))
            << log();
    }
    switch (c.device) {
        case Stalls::Camera:
        case Stalls::Recorder: {
            // The capture thread waits for a frame that never comes (unless nobody wanted one
            // for a minute and the stream was switched off).
            const int timeouts = count("select timeout");
            camera_->set_stalled(true);
            ASSERT_TRUE(wait_until(
                [&] { return count("select timeout") > timeouts || has(log(), "<<< STREAM OFF"); },
                60000))
                << log();
            break;
        }
        case Stalls::CameraHangs:
            camera_->set_frozen(true);
            break;
        case Stalls::Boards:
            boards_->set_frozen(true);
            break;
    }
    const int heater_commands = boards_->count(1, 0x60, 0x05);
    const size_t signalled = lines_of(log()).size();
    app_->signal(SIGTERM);
    const auto sent = std::chrono::steady_clock::now();
    int status = app_->wait(60000);
    const auto took = std::chrono::steady_clock::now() - sent;
    ASSERT_NE(status, -1) << "glintpanel did not exit\n" << log();
    std::string out = slurp(root_ / "app.out");
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status) << "\n" << out;
    EXPECT_EQ(WEXITSTATUS(status), 0) << out;
    EXPECT_EQ(out.find("[ quit ]"), std::string::npos) << "the quit alarm ended it\n" << out;
    EXPECT_LT(took, std::chrono::seconds(15)) << "longer than the quit alarm allows";

    // The put-back came first: before any thread was joined or device closed.
    std::vector<std::string> lines = lines_of(log());
    const size_t put_back = line_of(lines, "[ exit ] hardware put back", signalled);
    ASSERT_LT(put_back, lines.size()) << log();
    const size_t heaters_off = line_of(lines, "[ mcu ] 加热开关: 空气=0 料槽=0", signalled);
    EXPECT_LT(heaters_off, put_back) << log();
    for (const char *later : {"[ exit ] join lvgl tick thread", "[ exit ] join worker threads",
                              "[ exit ] timelapse closed", "[ exit ] drel_ota_deinit",
                              "[ exit ] camera_thread_deinit", "[ UART ] link closed"}) {
        const size_t at = line_of(lines, later, signalled);
        if (at < lines.size()) {
            EXPECT_LT(put_back, at) << later;
        }
    }
    EXPECT_LT(line_of(lines, "[ UART ] link closed", signalled), lines.size()) << log();
    expect_exit_says_what_happened(lines);

    // A hung board reads the put-back once it runs again; its heaters' switch-off comes last.
    if (c.device == Stalls::Boards) boards_->set_frozen(false);
    EXPECT_TRUE(wait_until([&] { return boards_->count(1, 0x60, 0x05) > heater_commands; }, 30000))
        << "the put-back never reached the boards";
    expect_nothing_left_on(*boards_, *fpga_, log());
    // What held the printer had the UV off and the plate stopped; the recorder films a print
    // that has ended.
    if (c.device != Stalls::Recorder) {
        std::vector<uint8_t> uv = last_command(*boards_, 0, 0x71, 0x02);
        ASSERT_FALSE(uv.empty()) << "no UV-off at the exit\n" << log();
        EXPECT_EQ(uv[0], 0);
        EXPECT_GE(boards_->count(0, 0x70, 0x07), 1) << "no stop of the plate at the exit";
    }
    if (::testing::Test::HasFailure())
        for (size_t i = signalled > 20 ? signalled - 20 : 0; i < lines.size(); ++i)
            std::cerr << lines[i] << "\n";
}

INSTANTIATE_TEST_SUITE_P(
    Table, ShutdownWithAStalledDevice,
    ::testing::Values(
        StallCase{"PrintWithTheCameraStalled", Stalls::Camera, Holds::Print},
        StallCase{"PrintWithTheCameraHung", Stalls::CameraHangs, Holds::Print},
        StallCase{"PrintEndingWhileTheRecorderFilmsAStalledCamera", Stalls::Recorder, Holds::Print},
        StallCase{"PrintWithTheBoardsHung", Stalls::Boards, Holds::Print},
        StallCase{"VatCleaningWithTheCameraStalled", Stalls::Camera, Holds::VatCleaning},
        StallCase{"VatCleaningWithTheCameraHung", Stalls::CameraHangs, Holds::VatCleaning},
        StallCase{"VatCleaningWithTheBoardsHung", Stalls::Boards, Holds::VatCleaning}),
    CaseName());

// An FPGA that hangs holds the program's own put-back at its black image, after the boards were
// told; boards that hung as well read nothing. With the link's limit beyond the quit alarm, the
// alarm ends the program, and still writes the put-back to the boards' line first: once the
// boards run again they read it (the program's and then the alarm's) and nothing is left lit,
// moving or heating.
TEST_F(ShutdownRig, AForcedExitStillWritesThePutBackToBoardsThatHung) {
    ASSERT_NO_FATAL_FAILURE(print_until_told(3, {"PRINTER_TEST_SPI_LIMIT_MS=60000"}));
    boards_->set_frozen(true);
    fpga_->set_frozen(true);
    const int heater_commands = boards_->count(1, 0x60, 0x05);
    app_->signal(SIGTERM);
    int status = app_->wait(60000);
    ASSERT_NE(status, -1) << "glintpanel did not exit\n" << log();
    std::string out = slurp(root_ / "app.out");
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status) << "\n" << out;
    EXPECT_NE(WEXITSTATUS(status), 0) << "a forced exit reported as clean\n" << out;
    EXPECT_NE(out.find("[ quit ] deinit timeout, force _exit"), std::string::npos) << out;
    EXPECT_TRUE(has(log(), "[ quit ] put-back frames written to the boards: 4")) << log();

    boards_->set_frozen(false);
    // The program's heaters-off and the alarm's.
    EXPECT_TRUE(
        wait_until([&] { return boards_->count(1, 0x60, 0x05) >= heater_commands + 2; }, 30000))
        << "the forced exit's put-back never reached the boards\n"
        << log();
    std::vector<uint8_t> uv = last_command(*boards_, 0, 0x71, 0x02);
    ASSERT_FALSE(uv.empty()) << log();
    EXPECT_EQ(uv[0], 0) << "the UV left on";
    EXPECT_FALSE(boards_->moving()) << "the plate left moving";
    std::vector<uint8_t> heat = last_command(*boards_, 1, 0x60, 0x05);
    ASSERT_GE(heat.size(), 2u);
    EXPECT_EQ(heat[0], 0);
    EXPECT_EQ(heat[1], 0);
    std::vector<uint8_t> fans = last_command(*boards_, 0, 0x60, 0x03);
    ASSERT_GE(fans.size(), 3u);
    EXPECT_EQ(fans[0], 0);
    EXPECT_EQ(fans[1], 0) << "the chamber light left on";
    fpga_->set_frozen(false);
}

// Whether a board traffic log's line says the program sent a frame on `ch` with `group` and
// `sub`.
bool logged_send(const std::string &line, int ch, int group, int sub) {
    const size_t at = line.find("] S:");
    if (at == std::string::npos) return false;
    std::istringstream hex(line.substr(at + 4));
    std::vector<unsigned long> b;
    for (std::string byte; hex >> byte;) b.push_back(std::stoul(byte, nullptr, 16));
    return b.size() > 9 && b[5] == unsigned(ch) && b[8] == unsigned(group) && b[9] == unsigned(sub);
}
int logged_sends(const std::string &log, int ch, int group, int sub) {
    int n = 0;
    for (const std::string &line : lines_of(log)) n += logged_send(line, ch, group, sub);
    return n;
}
// `log` up to and with its last line that says the heaters were switched.
std::string through_last_heater_switch(const std::string &log) {
    size_t end = 0;
    for (size_t at = 0; at < log.size();) {
        size_t next = log.find('\n', at);
        next = next == std::string::npos ? log.size() : next + 1;
        if (logged_send(log.substr(at, next - at), 1, 0x60, 0x05)) end = next;
        at = next;
    }
    return log.substr(0, end);
}

// An exit while the FPGA hangs: the records come before anything that can wait on it. The print's
// history row keeps the layers the board finished and the print's time, and the board traffic
// log of the run is on flash, as the program log is, however the exit ends.
TEST_F(ShutdownRig, AnExitWithTheFpgaHungKeepsTheRowsLayersAndTheBoardLog) {
    ASSERT_NO_FATAL_FAILURE(print_until_told(6));
    fpga_->set_frozen(true);
    const int finished = boards_->count(0, 0x72, 0x03) - 1;
    const int heater_commands = boards_->count(1, 0x60, 0x05);
    app_->signal(SIGTERM);
    int status = app_->wait(60000);
    ASSERT_NE(status, -1) << "glintpanel did not exit\n" << log();
    fpga_->set_frozen(false);
    // Within the link's limit, in order; and it says the LCD was not blanked.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status << "\n"
                                                               << slurp(root_ / "app.out");
    EXPECT_TRUE(has(log(), "LCD not blanked: the FPGA does not answer")) << log();
    EXPECT_FALSE(has(log(), ", LCD black")) << log();

    std::vector<HistoryRow> rows = history_rows(root_);
    ASSERT_EQ(rows.size(), 1u) << log();
    EXPECT_GE(rows[0].layer, finished) << log();
    EXPECT_NE(rows[0].time, "00:00:00") << log();
    // The board log on flash goes up to the exit's own put-back: what the RAM log held up to it is
    // on flash (the boards' answers may still have come in while the copy was made).
    const std::string ram = slurp(root_ / "tmp/logs/mcu.log");
    const std::string flash = slurp(root_ / "customer/logs/mcu.log");
    EXPECT_GT(logged_sends(flash, 1, 0x60, 0x05), heater_commands)
        << "the exit's heaters-off is not in the board log on flash (" << flash.size() << " bytes)";
    const std::string copied = through_last_heater_switch(ram);
    EXPECT_NE(flash.find(copied), std::string::npos)
        << "the board log's last " << copied.size() << " bytes are not on flash (" << flash.size()
        << " bytes)";
}

// A crash mid-print: before its record the crash handler tells the boards what the quit alarm
// tells them, so nothing is left lit, moving or heating.
TEST_F(ShutdownRig, ACrashMidPrintPutsTheHardwareBackBeforeItsRecord) {
    // No core file of the crash below (the program would raise its own limit).
    const rlimit no_core{0, 0};
    ASSERT_EQ(setrlimit(RLIMIT_CORE, &no_core), 0);
    ASSERT_NO_FATAL_FAILURE(print_until_told(3));
    const int heater_commands = boards_->count(1, 0x60, 0x05);
    const int stops = boards_->count(0, 0x70, 0x07);
    app_->signal(SIGSEGV);
    int status = app_->wait(60000);
    ASSERT_NE(status, -1) << "glintpanel did not exit\n" << log();
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status << "\n" << slurp(root_ / "app.out");
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    EXPECT_TRUE(has(slurp(root_ / "customer/logs/crash.log"), "==== CRASH ===="));

    EXPECT_TRUE(wait_until([&] { return boards_->count(1, 0x60, 0x05) > heater_commands; }, 30000))
        << "the crash's put-back never reached the boards\n"
        << log();
    EXPECT_GT(boards_->count(0, 0x70, 0x07), stops) << "no stop of the plate";
    std::vector<uint8_t> uv = last_command(*boards_, 0, 0x71, 0x02);
    ASSERT_FALSE(uv.empty()) << log();
    EXPECT_EQ(uv[0], 0) << "the UV left on";
    std::vector<uint8_t> heat = last_command(*boards_, 1, 0x60, 0x05);
    ASSERT_GE(heat.size(), 2u);
    EXPECT_EQ(heat[0], 0);
    EXPECT_EQ(heat[1], 0);
    std::vector<uint8_t> fans = last_command(*boards_, 0, 0x60, 0x03);
    ASSERT_GE(fans.size(), 3u);
    EXPECT_EQ(fans[0], 0);
    EXPECT_EQ(fans[1], 0) << "the chamber light left on";
    std::vector<std::string> lines = lines_of(log());
    const size_t put_back = line_of(lines, "[crash] put-back frames written to the boards: 4");
    EXPECT_LT(put_back, line_of(lines, "[crash] fatal signal")) << log();
    // The board traffic up to the crash is on flash, as the program log is.
    const std::string flash = slurp(root_ / "customer/logs/mcu.log");
    EXPECT_GE(logged_sends(flash, 0, 0x72, 0x03), 3)
        << "the print's layers are not in the board log on flash (" << flash.size() << " bytes)";
}
}  // namespace
