// The simulated printer's start script (sim/run.sh) and the simulator's start: whatever ends the
// script ends what it started, two roots in one folder keep clouds of their own, and a start
// after a kill finds nothing of the killed run's Wi-Fi. The script runs the real glint-sim;
// stand-ins of the cloud and of the program (small scripts that write what they were given)
// stand in the build folder beside it, so the test sees the script's own handling.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/slurp.h"

namespace fs = std::filesystem;

namespace {
// An executable `name` in a folder of PATH (looked up here: no shell is run for it).
bool on_path(const std::string &name) {
    const char *path = getenv("PATH");
    std::istringstream dirs(path ? path : "");
    for (std::string dir; std::getline(dirs, dir, ':');)
        if (!dir.empty() && access((dir + "/" + name).c_str(), X_OK) == 0) return true;
    return false;
}
constexpr int kStartMs = 120000;  // a busy machine under the sanitizers

void write_script(const fs::path &path, const std::string &body) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "#!/usr/bin/env bash\n" << body;
    fs::permissions(path, fs::perms::owner_all);
}

// Process ids of the processes whose command line names `needle`.
std::vector<pid_t> processes_naming(const std::string &needle) {
    std::vector<pid_t> out;
    std::error_code ec;
    for (const auto &e : fs::directory_iterator("/proc", ec)) {
        const std::string name = e.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        // Read with read(2): a process that ends during the read fails it with ESRCH, which
        // the stream library throws on.
        std::string cmdline;
        int fd = open((e.path() / "cmdline").c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        char buf[4096];
        for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) cmdline.append(buf, size_t(n));
        close(fd);
        // A zombie (ended, not yet reaped) has an empty command line.
        if (cmdline.find(needle) != std::string::npos) out.push_back(pid_t(std::stol(name)));
    }
    return out;
}

class SimRunScript : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "glint-run-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        top_ = tmpl;
        build_ = top_ / "build";
        fs::create_directories(build_ / "sim");
        fs::create_symlink(build_path("sim/glint-sim"), build_ / "sim/glint-sim");
        // The cloud: its folder's environment, written once DIR/hold is gone.
        write_script(build_ / "sim/glint-cloud",
                     "dir=\"$2\"; mkdir -p \"$dir\"\n"
                     "while [ -e \"$dir/../hold-cloud\" ]; do sleep 0.05; done\n"
                     "echo \"PRINTER_CLOUD_CA_FILE=$dir/ca.pem\" >\"$dir/cloud.env\"\n"
                     "while :; do sleep 0.1; done\n");
        // The program: notes its root and the cloud it was pointed at, and ends on a TERM.
        write_script(build_ / "src/glintpanel",
                     "echo \"$PRINTER_CLOUD_CA_FILE\" >\"$2.app\"\n"
                     "trap 'exit 0' TERM\n"
                     "while :; do sleep 0.1; done\n");
    }
    void TearDown() override {
        for (auto &r : runs_) r.reset();
        for (pid_t pid : processes_naming(top_.string())) kill(pid, SIGKILL);
        std::error_code ec;
        fs::remove_all(top_, ec);
    }
    // sim/run.sh on the root `name` below the test's folder, in a session of its own as
    // tools/shots.sh starts it (a signal the script sends its group stays there).
    ChildProcess &start(const std::string &name) {
        fs::path root = top_ / "printers" / name;
        runs_.push_back(std::make_unique<ChildProcess>(
            std::vector<std::string>{
                "/usr/bin/setsid", std::string(GLINT_SOURCE_DIR) + "/sim/run.sh", build_.string()},
            std::vector<std::string>{"PRINTER_ROOT=" + root.string(),
                                     "DISPLAY=", "WAYLAND_DISPLAY="},
            (top_ / (name + ".out")).string()));
        return *runs_.back();
    }
    bool app_up(const std::string &name) { return fs::exists(top_ / "printers" / (name + ".app")); }
    std::string out(const std::string &name) { return slurp(top_ / (name + ".out")); }

    fs::path top_, build_;
    std::vector<std::unique_ptr<ChildProcess>> runs_;
};

struct StopCase {
    const char *name;
    int signal;
    bool printer_runs;  // the program has started, or the start still waits for the cloud
};

void PrintTo(const StopCase &c, std::ostream *os) {
    *os << c.name;
}

class SimRunScriptStop : public SimRunScript, public ::testing::WithParamInterface<StopCase> {};

TEST_P(SimRunScriptStop, EndsWithEverythingItStarted) {
    if (!on_path("mosquitto")) GTEST_SKIP() << "no mosquitto";
    const StopCase &c = GetParam();
    fs::create_directories(top_ / "printers");
    if (!c.printer_runs) std::ofstream(top_ / "printers/hold-cloud");
    ChildProcess &run = start("root");
    const fs::path root = top_ / "printers/root";
    ASSERT_TRUE(wait_until([&] { return fs::exists(root / "dev/spidev0.0"); }, kStartMs))
        << out("root");
    if (c.printer_runs)
        ASSERT_TRUE(wait_until([&] { return app_up("root"); }, kStartMs)) << out("root");
    else
        ASSERT_TRUE(wait_until(
            [&] { return !processes_naming((build_ / "sim/glint-cloud").string()).empty(); },
            kStartMs))
            << out("root");
    run.signal(c.signal);
    EXPECT_NE(run.wait(kStartMs), -1) << "the script did not end\n" << out("root");
    EXPECT_TRUE(wait_until([&] { return processes_naming(top_.string()).empty(); }, kStartMs))
        << processes_naming(top_.string()).size() << " processes left\n"
        << out("root");
}

INSTANTIATE_TEST_SUITE_P(Signals, SimRunScriptStop,
                         ::testing::Values(StopCase{"TermWhileTheCloudStarts", SIGTERM, false},
                                           StopCase{"IntWhileTheCloudStarts", SIGINT, false},
                                           StopCase{"TermWhileThePrinterRuns", SIGTERM, true},
                                           StopCase{"IntWhileThePrinterRuns", SIGINT, true}),
                         [](const ::testing::TestParamInfo<StopCase> &i) {
                             return std::string(i.param.name);
                         });

TEST_F(SimRunScript, TwoRootsInOneFolderKeepCloudsOfTheirOwn) {
    if (!on_path("mosquitto")) GTEST_SKIP() << "no mosquitto";
    ChildProcess &first = start("a");
    ChildProcess &second = start("b");
    ASSERT_TRUE(wait_until([&] { return app_up("a") && app_up("b"); }, kStartMs))
        << out("a") << out("b");
    auto ca_of = [&](const char *app) {
        std::string path = slurp(top_ / "printers" / app);
        while (!path.empty() && path.back() == '\n') path.pop_back();
        return fs::weakly_canonical(path);
    };
    EXPECT_NE(ca_of("a.app"), ca_of("b.app")) << "both printers had one cloud's certificates";
    EXPECT_EQ(ca_of("a.app"), fs::weakly_canonical(top_ / "printers/a-cloud/ca.pem"));
    EXPECT_EQ(ca_of("b.app"), fs::weakly_canonical(top_ / "printers/b-cloud/ca.pem"));
    first.signal(SIGTERM);
    second.signal(SIGTERM);
    EXPECT_NE(first.wait(kStartMs), -1);
    EXPECT_NE(second.wait(kStartMs), -1);
}

// A printer's /var/run is empty at boot: the simulator started after a kill (the README's power
// cut) reports no Wi-Fi lease of the run before, which the program took for a joined network.
TEST(SimStart, ALeaseOfAKilledRunIsGone) {
    std::string tmpl = (fs::temp_directory_path() / "glint-simstart-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    const fs::path root = tmpl;
    fs::create_directories(root / "var/run/sim-net");
    std::ofstream(root / "var/run/sim-net/wlan0")
        << "address=192.168.8.20\nnetmask=255.255.255.0\n";
    std::ofstream(root / "sim-board-job") << "kept\n";
    {
        ChildProcess sim({build_path("sim/glint-sim"), "--root", root.string()},
                         {"PRINTER_WLAN_IF=wlan0"}, (root / "sim.out").string());
        ASSERT_TRUE(
            wait_until([&] { return fs::exists(root / "var/run/wpa_supplicant/wlan0"); }, kStartMs))
            << slurp(root / "sim.out");
        EXPECT_FALSE(fs::exists(root / "var/run/sim-net/wlan0"))
            << "the killed run's lease is still there";
        EXPECT_TRUE(fs::exists(root / "sim-board-job"))
            << "the board's memory outlives a power cut";
        sim.signal(SIGTERM);
        EXPECT_NE(sim.wait(kStartMs), -1);
    }
    std::error_code ec;
    fs::remove_all(root, ec);
}

}  // namespace
