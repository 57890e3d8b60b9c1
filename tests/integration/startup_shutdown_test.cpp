// The real program on a temporary device root with the simulator beside it: it starts, runs
// its loop, writes its configuration, and on SIGTERM shuts down in order and exits 0, also
// when a step of the shutdown failed (which the log tells).
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "cloud/cloud_app.h"
#include "lib/touch_fifo.h"
#include "network/wifi_manager.h"
#include "support/child_process.h"
#include "support/slurp.h"

namespace fs = std::filesystem;

namespace {
class StartupShutdown : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "glint-int-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        root_ = tmpl;
    }
    void TearDown() override { fs::remove_all(root_); }

    std::unique_ptr<ChildProcess> start_sim() {
        auto sim = std::make_unique<ChildProcess>(
            std::vector<std::string>{build_path("sim/glint-sim"), "--root", root_.string()},
            std::vector<std::string>{}, (root_ / "sim.out").string());
        EXPECT_TRUE(wait_until([&] { return fs::exists(root_ / "dev/spidev0.0"); }, 60000));
        return sim;
    }
    std::unique_ptr<ChildProcess> start_app(std::vector<std::string> extra = {}) {
        std::vector<std::string> argv{build_path("src/glintpanel"), "--root", root_.string()};
        argv.insert(argv.end(), extra.begin(), extra.end());
        return std::make_unique<ChildProcess>(
            argv,
            std::vector<std::string>{"PATH=" + (root_ / "tools").string() + ":" + getenv("PATH"),
                                     "PRINTER_ETH_IF=lo", "PRINTER_SDCP_TCP_PORT=0",
                                     "PRINTER_SDCP_UDP_PORT=0"},
            (root_ / "app.out").string());
    }
    fs::path root_;
};
}  // namespace

TEST_F(StartupShutdown, StartsRunsItsLoopAndShutsDownInOrderOnSigterm) {
    auto sim = start_sim();
    auto app = start_app();
    fs::path log = root_ / "tmp/logs/app.log";
    ASSERT_TRUE(wait_until(
        [&] { return slurp(log).find("[ TS ] lv_task_handler #1") != std::string::npos; },
        120000))  // the fonts load slowly under the sanitizers on a busy machine
        << slurp(root_ / "app.out");

    // First start writes the configuration with owner-only access.
    fs::path cfg = root_ / "customer/config.txt";
    ASSERT_TRUE(fs::exists(cfg));
    EXPECT_NE(slurp(cfg).find("cfg_version=1\n"), std::string::npos);
    struct stat st {};
    ASSERT_EQ(stat(cfg.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    app->signal(SIGTERM);
    int status = app->wait(20000);
    ASSERT_NE(status, -1) << "glintpanel did not exit";
    ASSERT_TRUE(WIFEXITED(status)) << slurp(root_ / "app.out");
    EXPECT_EQ(WEXITSTATUS(status), 0) << slurp(root_ / "app.out");

    std::string flash = slurp(root_ / "customer/logs/app.log");
    const char *order[] = {"ver [ 21.27.26311 ]",
                           "[ Runtime ] Program exiting",
                           "[ exit ] join lvgl tick thread",
                           "[ exit ] drel_ota_deinit",
                           "[ exit ] sdcp_link_deinit",
                           "[ exit ] camera_thread_deinit",
                           "[ exit ] wifi_scaner_cleanup",
                           "[ exit ] UartContext_Close",
                           "[ exit ] sstar_lv_deinit",
                           "[ program ] exit [ OK ]"};
    size_t at = 0;
    for (const char *line : order) {
        size_t found = flash.find(line, at);
        ASSERT_NE(found, std::string::npos) << "missing or out of order in the flash log: " << line;
        at = found;
    }
    // Nothing held the printer: the exit says what it did, not a light and a plate it never
    // stopped.
    EXPECT_EQ(flash.find("UV off, plate stopped"), std::string::npos) << flash;
    EXPECT_NE(flash.find("[ exit ] hardware put back: nothing held it"), std::string::npos)
        << flash;
    // The line format: stamp, level letter, message.
    EXPECT_NE(flash.find("][I] [ exit ] join lvgl tick thread"), std::string::npos);
    // Nothing of the UI was left in the toolkit's heap: the display port gave its pool back.
    EXPECT_EQ(flash.find("still in the pool"), std::string::npos) << flash;
}

TEST_F(StartupShutdown, AShutdownStepThatFailsIsLoggedAndTheExitStatusStaysZero) {
    auto sim = start_sim();
    auto app = start_app();
    fs::path log = root_ / "tmp/logs/app.log";
    ASSERT_TRUE(wait_until(
        [&] { return slurp(log).find("[ TS ] lv_task_handler #1") != std::string::npos; }, 120000))
        << slurp(root_ / "app.out");
    // The runtime save writes only once the program has run a whole second of its real clock
    // (a shutdown within the first second has nothing to add): the program runs that long.
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(wait_until(
        [&] {
            return std::chrono::steady_clock::now() - started >= std::chrono::milliseconds(1100);
        },
        5000));
    // The runtime save cannot replace a folder that stands where the configuration was.
    fs::path cfg = root_ / "customer/config.txt";
    fs::remove(cfg);
    fs::create_directories(cfg / "in_the_way");

    app->signal(SIGTERM);
    int status = app->wait(20000);
    ASSERT_NE(status, -1) << "glintpanel did not exit";
    ASSERT_TRUE(WIFEXITED(status)) << slurp(root_ / "app.out");
    EXPECT_EQ(WEXITSTATUS(status), 0) << slurp(root_ / "app.out");
    std::string flash = slurp(root_ / "customer/logs/app.log");
    size_t failed = flash.find("][E] [ exit ] 1 shutdown step(s) failed");
    ASSERT_NE(failed, std::string::npos) << flash;
    EXPECT_LT(failed, flash.find("[ program ] exit [ OK ]"));
}

TEST_F(StartupShutdown, BootScreenHandsOverAndTouchesReachTheUiAndBeep) {
    signal(SIGPIPE, SIG_IGN);  // a touch written while nobody reads is dropped, not fatal
    auto sim = start_sim();
    auto app = start_app();
    fs::path log = root_ / "tmp/logs/app.log";
    ASSERT_TRUE(
        wait_until([&] { return slurp(log).find("[boot] T=") != std::string::npos; }, 120000))
        << slurp(root_ / "app.out");
    // A fresh configuration starts the first-use guide: the Language screen comes first.
    ASSERT_TRUE(wait_until(
        [&] { return slurp(log).find("language screen loaded") != std::string::npos; }, 60000))
        << slurp(log);
    EXPECT_NE(slurp(log).find("[LEAK] before->LANGUAGE"), std::string::npos);

    // The guide's Next arrow (90 x 90, 60 px in from the bottom right) opens the naming step, whose
    // Back arrow (bottom left) closes it again. Each press beeps.
    TouchFifo touch((root_ / "dev/input/event0").string());
    // The touch driver reports the state it finds at each 10 ms poll: a finger stays down a while.
    auto tap = [&](int x, int y) {
        if (!touch.press(x, y)) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        return touch.release();
    };
    // The stand-in beeper script notes every run in the tools log.
    auto beeps = [&] {
        std::string text = slurp(root_ / "tmp/tools.log");
        int n = 0;
        for (size_t at = text.find("beep.sh"); at != std::string::npos;
             at = text.find("beep.sh", at + 1))
            ++n;
        return n;
    };
    ASSERT_TRUE(wait_until([&] { return tap(1175, 615); }, 60000));
    ASSERT_TRUE(wait_until([&] { return beeps() >= 1; }, 60000)) << slurp(log);
    ASSERT_TRUE(tap(105, 615));
    EXPECT_TRUE(wait_until([&] { return beeps() >= 2; }, 60000)) << slurp(log);
    EXPECT_EQ(slurp(log).find("[ beep ] touch"), std::string::npos) << "a log line per tap";

    app->signal(SIGTERM);
    int status = app->wait(20000);
    ASSERT_NE(status, -1) << "glintpanel did not exit";
    ASSERT_TRUE(WIFEXITED(status)) << slurp(root_ / "app.out");
    EXPECT_EQ(WEXITSTATUS(status), 0) << slurp(root_ / "app.out");
    // The screens the guide built are gone with their styles and fonts: the pool was given back.
    EXPECT_EQ(slurp(root_ / "customer/logs/app.log").find("still in the pool"), std::string::npos);
}

TEST_F(StartupShutdown, ExitsWithStatusOneWhenTheFpgaLinkIsMissing) {
    // No simulator: the SPI device cannot be opened.
    auto app = start_app();
    int status = app->wait(20000);
    ASSERT_NE(status, -1);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
}
