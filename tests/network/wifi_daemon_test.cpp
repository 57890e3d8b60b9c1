// The connection manager against the Wi-Fi simulator: the daemon's command sequences, its FAIL
// paths, the status query, attempts on the worker (polls on the clock seam), forgetting and
// reconnecting after the access point dropped us. Tools run through a recording runner.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "base/dev_path.h"
#include "base/log.h"
#include "base/worker_threads.h"
#include "core/config.h"
#include "lib/wifi_sim.h"
#include "network/wifi.h"
#include "network/wifi_manager.h"
#include "platform/net_iface.h"
#include "support/case_name.h"
#include "support/fake_command_runner.h"
#include "support/temp_root.h"

// Runs the Wi-Fi connection manager against a simulated daemon and compares what the daemon was
// asked, what the tools were called with and how much program time was slept. The WifiDaemon tests
// either call the manager directly on the test thread or start an attempt on a worker and wait for
// its end before they look at the simulator. SimIface closes the loop: it answers the worker's
// address polls from the simulator's state and can block a poll to fix the moment at which a test
// acts. The DhcpClients tests stand apart and use real child processes, since finding a DHCP
// client means reading real argument vectors.
extern char **environ;

namespace {

// Interface facts from the simulator: the Wi-Fi interface has an address once the daemon has
// associated and the DHCP server answers.
class SimIface : public NetIfaceSource {
  public:
    // Installed for its own lifetime. A SimIface local to a test body is therefore uninstalled
    // again before the fixture's TearDown runs.
    explicit SimIface(WifiSim &sim) : sim_(sim) { net_iface_source_install(this); }
    ~SimIface() override { net_iface_source_install(nullptr); }
    int ipv4(const char *ifname, bool netmask, char *out, size_t len) override {
        // The gate comes before the interface name is looked at, so a query for any interface
        // waits here. It sleeps in real time, not on the clock seam, so a held poll adds nothing
        // to slept_ms().
        if (hold.load()) {
            ++held;
            while (hold.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Counted after the gate and before the address is known: a poll that finds no address
        // counts too, and a held one counts once it is let go.
        if (strcmp(ifname, net_wlan_if()) == 0) ++wlan_queries;
        // With set_no_dhcp(true) the daemon is associated and this still gives -1, which is how a
        // silent DHCP server looks to the worker.
        if (strcmp(ifname, net_wlan_if()) != 0 || !sim_.has_address()) return -1;
        snprintf(out, len, "%s", netmask ? "255.255.255.0" : "192.168.8.20");
        return 0;
    }
    // The link is reported as up whatever the interface, so an attempt here is decided by the
    // address alone.
    int running(const char *) override { return 1; }
    // Atomic because the worker polls on its own thread while the test reads the counters and
    // moves the gate.
    std::atomic<int> wlan_queries{0};
    std::atomic<bool> hold{false};  // the worker waits in its first poll while set
    std::atomic<int> held{0};       // polls that found it set

  private:
    WifiSim &sim_;
};

class WifiDaemon : public ::testing::Test {
  protected:
    void SetUp() override {
        root_.mkdir("/tmp");
        DefaultConfiguration();
        // A fatal failure in SetUp makes googletest skip the test body, but TearDown still runs.
        ASSERT_EQ(sim_.start(), 0);
    }
    // Both conditions are needed: an attempt that was stopped no longer counts as in progress
    // while its thread may still run. The wait is bounded at 2000 x 5 ms, 10 s of real time.
    void TearDown() override {
        // An attempt still running would outlive the simulator.
        for (int i = 0; i < 2000 && (wifi_connection_in_progress() || worker_threads_running());
             ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        sim_.stop();
        // The credentials are process-wide; left filled, they would be what the next test's
        // reconnection uses.
        memset(wifi_user, 0, sizeof wifi_user);
        memset(wifi_pass, 0, sizeof wifi_pass);
    }
    // Waits (real time: the worker runs on its own thread) until the attempt ended.
    void wait_attempt() {
        // At most 4000 x 5 ms, 20 s of real time. That is enough for an attempt of 63 s of program
        // time because sleeps on the test clock are counted, not waited for.
        for (int i = 0; i < 4000 && wifi_connection_in_progress(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // A fatal assertion in a helper returns from the helper only; the calling test goes on
        // with its own checks.
        ASSERT_FALSE(wifi_connection_in_progress());
    }
    std::string hex(const std::string &s) {
        std::string out;
        char b[3];
        // unsigned char matters: where char is signed, byte 0xc3 would be widened to ffffffc3 and
        // cut to "ff" by the three-byte buffer. "gl" becomes "676c".
        for (unsigned char c : s) {
            snprintf(b, sizeof b, "%02x", c);
            out += b;
        }
        return out;
    }

    TempRoot root_;
    // The order of declaration counts: sim_ is built from root_ and scoped_ from clock_, and
    // destruction in reverse ends each user before the thing it uses.
    WifiSim sim_{root_.path(), net_wlan_if()};
    TestClock clock_;
    ScopedClock scoped_{clock_};
    FakeCommandRunner runner_;
};

TEST_F(WifiDaemon, SecuredNetworkSequenceAssociatesAndIsSaved) {
    // This call does the whole exchange on the test's thread, so the requests can be compared
    // straight away.
    ASSERT_EQ(WifiManage_pthread_add_wifi("glint-lab", "printer-lab-2024"), 0);
    // The exact order is compared. Removing the old networks before ADD_NETWORK is what lets the
    // new one be number 0 in the commands after it, and the configuration is saved after enabling.
    std::vector<std::string> want = {"DISABLE_NETWORK all",
                                     "REMOVE_NETWORK all",
                                     "ADD_NETWORK",
                                     "SET_NETWORK 0 ssid " + hex("glint-lab"),
                                     "SET_NETWORK 0 key_mgmt WPA-PSK",
                                     "SET_NETWORK 0 psk \"printer-lab-2024\"",
                                     "ENABLE_NETWORK 0",
                                     "SAVE_CONFIG"};
    EXPECT_EQ(sim_.requests(), want);
    EXPECT_TRUE(sim_.associated());
    EXPECT_EQ(clock_.slept_ms(), 1000u);
    char name[1024];
    // Starts at 1 so that the 0 expected below must have been written by the call.
    int state = 1;
    EXPECT_EQ(get_wifi_CurrentName(name, &state), 0);
    EXPECT_STREQ(name, "glint-lab");
    EXPECT_EQ(state, 0);
    EXPECT_TRUE(wifi_is_associated());
    // Although sent as hex, a name of plain characters is stored in quotes; the name with a quote
    // and a newline further down stays hex in the file.
    EXPECT_NE(root_.read("/etc/wpa_supplicant.conf").find("ssid=\"glint-lab\""), std::string::npos);
}

TEST_F(WifiDaemon, OpenNetworkSequenceHasNoPassPhrase) {
    // A null pass phrase selects key_mgmt NONE, and no psk command is sent.
    ASSERT_EQ(WifiManage_pthread_add_wifi("Workshop Guest", nullptr), 0);
    std::vector<std::string> want = {"DISABLE_NETWORK all",
                                     "REMOVE_NETWORK all",
                                     "ADD_NETWORK",
                                     "SET_NETWORK 0 ssid " + hex("Workshop Guest"),
                                     "SET_NETWORK 0 key_mgmt NONE",
                                     "ENABLE_NETWORK 0",
                                     "SAVE_CONFIG"};
    EXPECT_EQ(sim_.requests(), want);
    EXPECT_TRUE(sim_.associated());
}

TEST_F(WifiDaemon, RepeatedAttemptsLeaveOneNetworkInTheDaemon) {
    ASSERT_EQ(WifiManage_pthread_add_wifi("neighbour", "correct horse"), 0);
    ASSERT_EQ(WifiManage_pthread_add_wifi("glint-lab", "printer-lab-2024"), 0);
    std::string reply;
    // Without the removal at the start of an attempt, "neighbour" would still hold number 0 and
    // "glint-lab" would be number 1.
    ASSERT_EQ(wifi_ctrl_request("GET_NETWORK 0 ssid", &reply, "test"), 0);
    EXPECT_EQ(reply, "\"glint-lab\"");
    // The return value tells that the exchange took place; the daemon's refusal is in the reply,
    // so a FAIL still comes with 0.
    ASSERT_EQ(wifi_ctrl_request("GET_NETWORK 1 ssid", &reply, "test"), 0);
    EXPECT_EQ(reply, "FAIL\n");
}

// One character beyond the 63 a WPA pass phrase may have. The assertion guards the count: 64
// letters and the terminating zero make 65.
const char kPass64[] = "pppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppp";
static_assert(sizeof kPass64 == 65);

// reaches_daemon separates input the manager turns down itself, with no request sent, from input
// the daemon answers with a failure part-way through the sequence.
struct RefusedCase {
    const char *name;
    std::string ssid;
    const char *pass;
    bool reaches_daemon;
};

class WifiRefused : public WifiDaemon, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(WifiRefused, FailsWithoutEnablingAnything) {
    const RefusedCase &c = GetParam();
    EXPECT_EQ(WifiManage_pthread_add_wifi(c.ssid.c_str(), c.pass), -1);
    std::vector<std::string> reqs = sim_.requests();
    EXPECT_EQ(!reqs.empty(), c.reaches_daemon);
    // rfind with position 0 can match only at the start, so this is a test for the prefix. For
    // cases refused before the daemon is asked, the list is empty and the loop checks nothing.
    for (const std::string &r : reqs) EXPECT_NE(r.rfind("ENABLE_NETWORK", 0), 0u) << r;
    EXPECT_FALSE(sim_.associated());
}

// "1234567" is one short of the minimum of 8. The non-ASCII phrase has 9 bytes, so its length is
// fine and its bytes are the reason; the escape \xb6 ends at "r", which is no hex digit. The name
// of 40 bytes exceeds the 32 an SSID can hold.
INSTANTIATE_TEST_SUITE_P(
    Table, WifiRefused,
    ::testing::Values(RefusedCase{"ShortPassPhrase", "glint-lab", "1234567", false},
                      RefusedCase{"LongPassPhrase", "glint-lab", kPass64, false},
                      RefusedCase{"NonAsciiPassPhrase", "glint-lab", "passw\xc3\xb6rd", false},
                      RefusedCase{"EmptyName", "", "printer-lab-2024", false},
                      RefusedCase{"NameLongerThanTheDaemonTakes", std::string(40, 'n'),
                                  "printer-lab-2024", true}),
    CaseName());

TEST_F(WifiDaemon, NameWithQuoteAndNewlineCannotReachTheSavedFileRaw) {
    // Written out raw, the newline would end the ssid line and the rest would read as the opening
    // of another network block.
    std::string evil = "a\"b\nnetwork={";
    sim_.set_networks({{evil, "printer-lab-2024", false, -40, false}});
    ASSERT_EQ(WifiManage_pthread_add_wifi(evil.c_str(), "printer-lab-2024"), 0);
    EXPECT_TRUE(sim_.associated());
    std::string saved = root_.read("/etc/wpa_supplicant.conf");
    EXPECT_NE(saved.find("ssid=" + hex(evil)), std::string::npos) << saved;
    // The search begins one character after the first "network={", so it finds a second block if
    // there is one.
    EXPECT_EQ(saved.find("network={\n", saved.find("network={") + 1), std::string::npos);
    // STATUS gives the daemon's notation; the joined name decodes back to the bytes.
    char raw[1024];
    int state = 1;
    ASSERT_EQ(get_wifi_CurrentName(raw, &state), 0);
    // The literal doubles the backslashes: the text holds a backslash before the quote, and a
    // backslash with the letter n in place of the newline.
    EXPECT_STREQ(raw, "a\\\"b\\nnetwork={");
    EXPECT_EQ(wifi_joined_name(), evil);
}

TEST_F(WifiDaemon, WrongPassPhraseIsAcceptedButNeverAssociates) {
    // 0 means that the daemon took the commands. Whether the pass phrase fits shows only in the
    // association, so callers have to ask for that separately.
    ASSERT_EQ(WifiManage_pthread_add_wifi("glint-lab", "not-the-pass"), 0);
    EXPECT_FALSE(sim_.associated());
    char name[1024];
    int state = 0;
    EXPECT_NE(get_wifi_CurrentName(name, &state), 0);
    EXPECT_STREQ(name, "");
    EXPECT_FALSE(wifi_is_associated());
}

TEST_F(WifiDaemon, NoDaemonFailsEveryOperation) {
    // TearDown stops the simulator again, so stop() is called twice in this test.
    sim_.stop();
    EXPECT_EQ(WifiManage_pthread_start_wifi(), -1);
    EXPECT_EQ(WifiManage_pthread_close_wifi(), -1);
    EXPECT_EQ(WifiManage_pthread_add_wifi("glint-lab", "printer-lab-2024"), -1);
    EXPECT_FALSE(wifi_is_associated());
}

TEST_F(WifiDaemon, AttemptGetsAnAddressAndReleasesTheLock) {
    SimIface iface(sim_);
    ASSERT_EQ(wifi_connection_start(0, "glint-lab", "printer-lab-2024"), 0);
    wait_attempt();
    EXPECT_TRUE(sim_.associated());
    // A single query is enough because the simulator has its address by the first poll, which ends
    // the polling.
    EXPECT_EQ(iface.wlan_queries.load(), 1);
    // DHCP: the old client ended (none here), addresses flushed, a new one in the background.
    std::vector<std::vector<std::string>> calls = runner_.calls();
    // The size is asserted before calls[2] and waits()[2] are read, as a shorter list would be
    // indexed past its end.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0], (std::vector<std::string>{"ip", "addr", "flush", "dev", net_wlan_if()}));
    EXPECT_EQ(calls[2][0], "udhcpc");
    EXPECT_FALSE(runner_.waits()[2]);
    // Being accepted is the proof that the first attempt gave up its place. Here 1 goes with an
    // open network and a null pass phrase, 0 with a secured one.
    EXPECT_EQ(wifi_connection_start(1, "Workshop Guest", nullptr), 0);
    wait_attempt();
}

TEST_F(WifiDaemon, SecondRequestWhileOneRunsIsRefused) {
    sim_.set_no_dhcp(true);
    SimIface iface(sim_);
    // Set before the start. On the test clock the first attempt could otherwise run through all
    // its polls before the second request is made, and that request would be accepted.
    iface.hold = true;
    ASSERT_EQ(wifi_connection_start(0, "glint-lab", "printer-lab-2024"), 0);
    EXPECT_EQ(wifi_connection_start(1, "Workshop Guest", nullptr), -1);
    EXPECT_TRUE(wifi_connection_in_progress());
    // The gate must open before the wait, or the worker would stay in its poll until wait_attempt
    // gives up.
    iface.hold = false;
    wait_attempt();
    // The lock is free again once the worker ended; an empty name is refused on its own.
    EXPECT_EQ(wifi_connection_start(0, "", "printer-lab-2024"), -1);
    EXPECT_EQ(wifi_connection_start(1, "Workshop Guest", nullptr), 0);
}

TEST_F(WifiDaemon, SixtyPollsWithoutAddressThenTheAttemptEnds) {
    sim_.set_no_dhcp(true);
    SimIface iface(sim_);
    ASSERT_EQ(wifi_connection_start(0, "glint-lab", "printer-lab-2024"), 0);
    wait_attempt();
    EXPECT_TRUE(sim_.associated());
    EXPECT_EQ(iface.wlan_queries.load(), 60);
    // 1 s after disabling, 1 s before DHCP, 60 polls and 1 s at the end: all on the clock.
    EXPECT_EQ(clock_.slept_ms(), 63000u);
}

struct NoAddressCase {
    const char *name;
    bool associates;       // else the daemon never does (a wrong pass phrase, no network)
    int polls;             // address queries before the attempt gives up
    uint64_t slept_ms;     // all on the clock
    bool says_associated;  // the log's "associated but no address" line
};

void PrintTo(const NoAddressCase &c, std::ostream *os) {
    *os << c.name;
}

class WifiNoAddress : public WifiDaemon, public ::testing::WithParamInterface<NoAddressCase> {};

TEST_P(WifiNoAddress, TheAttemptEndsByWhatTheDaemonDidAndSaysSo) {
    const NoAddressCase &c = GetParam();
    log_reset();
    // The two ways to end without an address: no_dhcp lets the daemon associate and withholds the
    // address, reject keeps it from associating at all.
    if (c.associates)
        sim_.set_no_dhcp(true);
    else
        sim_.set_reject(true);
    SimIface iface(sim_);
    ASSERT_EQ(wifi_connection_start(0, "glint-lab", "printer-lab-2024"), 0);
    wait_attempt();
    EXPECT_EQ(sim_.associated(), c.associates);
    EXPECT_EQ(iface.wlan_queries.load(), c.polls);
    // Never associated makes 1 s + 1 s + 30 polls of 1 s = 32000 ms; the closing second of the
    // associated case is not slept.
    EXPECT_EQ(clock_.slept_ms(), c.slept_ms);
    // A missing log file reads as empty text, so the check for the expected line fails with a
    // message instead of on the read.
    std::string log = root_.exists("/tmp/logs/app.log") ? root_.read("/tmp/logs/app.log") : "";
    // Exactly one of the two lines may appear: the case that expects this one requires the other
    // to be absent, and the reverse.
    EXPECT_EQ(log.find("关联成功但") != std::string::npos, c.says_associated) << log;
    EXPECT_EQ(log.find("[ wifi ] not associated within 30s") != std::string::npos,
              !c.says_associated)
        << log;
}

INSTANTIATE_TEST_SUITE_P(
    Table, WifiNoAddress,
    // Associated: 1 s after disabling, 1 s before DHCP, 60 polls and 1 s at the end. Never
    // associated: the daemon had as long as the screens give it, 30 polls.
    ::testing::Values(NoAddressCase{"AssociatedDhcpSilent", true, 60, 63000, true},
                      NoAddressCase{"NeverAssociated", false, 30, 32000, false}),
    CaseName());

TEST_F(WifiDaemon, AnEndedAttemptFreesItsPlaceAtOnceAndLeavesTheDaemonToTheNext) {
    sim_.set_reject(true);
    SimIface iface(sim_);
    iface.hold = true;  // the first worker waits in its first address poll
    ASSERT_EQ(wifi_connection_start(0, "neighbour", "wrong-pass-phrase"), 0);
    // Also ends when no worker is left, so an attempt that fails early is reported by the
    // assertion below instead of looping for good.
    while (iface.held.load() == 0 && worker_threads_running() > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(iface.held.load(), 1);
    // The first worker is still blocked in its poll at this point, so the place is freed by the
    // stop itself and not by the thread's end.
    wifi_connection_stop(false);
    EXPECT_FALSE(wifi_connection_in_progress());
    sim_.set_reject(false);
    // Drops what the first attempt asked before it was stopped; whatever its worker might still
    // send afterwards would show up in the comparison at the end.
    sim_.clear_requests();
    EXPECT_EQ(wifi_connection_start(0, "neighbour", "correct horse"), 0);
    EXPECT_TRUE(wifi_connection_in_progress());
    iface.hold = false;
    wait_attempt();
    // wait_attempt follows the current attempt only. The stopped worker is waited for separately,
    // so that the request list is final when it is read.
    for (int i = 0; i < 4000 && worker_threads_running() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Still 1: the second attempt made no address poll while the gate was closed, though it had
    // already been accepted.
    EXPECT_EQ(iface.held.load(), 1);
    EXPECT_TRUE(sim_.has_address());
    // Only the second attempt reached the daemon after the first was ended (status queries
    // change nothing there).
    std::vector<std::string> asked;
    for (const std::string &r : sim_.requests())
        if (r != "STATUS") asked.push_back(r);
    std::vector<std::string> want = {"DISABLE_NETWORK all",
                                     "REMOVE_NETWORK all",
                                     "ADD_NETWORK",
                                     "SET_NETWORK 0 ssid " + hex("neighbour"),
                                     "SET_NETWORK 0 key_mgmt WPA-PSK",
                                     "SET_NETWORK 0 psk \"correct horse\"",
                                     "ENABLE_NETWORK 0",
                                     "SAVE_CONFIG"};
    EXPECT_EQ(asked, want);
}

TEST_F(WifiDaemon, RejectedAttemptLeavesTheDaemonUnassociated) {
    sim_.set_reject(true);
    SimIface iface(sim_);
    ASSERT_EQ(wifi_connection_start(0, "glint-lab", "printer-lab-2024"), 0);
    wait_attempt();
    // The simulator's own state and the manager's answer are both checked, so a stale answer from
    // the manager would be noticed.
    EXPECT_FALSE(sim_.associated());
    EXPECT_FALSE(wifi_is_associated());
}

TEST_F(WifiDaemon, ForgetDisablesClearsAndSaves) {
    ASSERT_EQ(WifiManage_pthread_add_wifi("glint-lab", "printer-lab-2024"), 0);
    snprintf(wifi_user, sizeof wifi_user, "glint-lab");
    snprintf(wifi_pass, sizeof wifi_pass, "printer-lab-2024");
    snprintf(Config.wifi_ssid, sizeof Config.wifi_ssid, "glint-lab");
    snprintf(Config.wifi_psw, sizeof Config.wifi_psw, "printer-lab-2024");
    // The flag and the credentials are filled in first, so that finding them cleared below means
    // something.
    NET_state = eWI_FI_STATIC;
    wifi_forget();
    // The daemon is a worker's to ask; the rest is done at once.
    EXPECT_FALSE(wifi_is_associated_seen());
    for (int i = 0; i < 4000 && worker_threads_running() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(sim_.associated());
    // Disabling is the last thing the daemon hears; no SAVE_CONFIG follows it.
    EXPECT_EQ(sim_.requests().back(), "DISABLE_NETWORK all");
    EXPECT_STREQ(wifi_user, "");
    EXPECT_STREQ(wifi_pass, "");
    EXPECT_STREQ(Config.wifi_ssid, "");
    EXPECT_STREQ(Config.wifi_psw, "");
    // Masked, so the other bits of NET_state are not judged here.
    EXPECT_EQ(NET_state & eWI_FI_STATIC, 0);
}

TEST_F(WifiDaemon, ReconnectsAfterTheAccessPointDropped) {
    SimIface iface(sim_);
    snprintf(wifi_user, sizeof wifi_user, "glint-lab");
    snprintf(wifi_pass, sizeof wifi_pass, "printer-lab-2024");
    // Takes no arguments: the network comes from wifi_user and wifi_pass, which therefore have to
    // be set beforehand and keep their values for the second call.
    pthread_connect_wifi();
    wait_attempt();
    ASSERT_TRUE(wifi_is_associated());
    sim_.drop();
    EXPECT_FALSE(wifi_is_associated());
    // What the supervision does when it finds the link gone.
    pthread_connect_wifi();
    wait_attempt();
    EXPECT_TRUE(wifi_is_associated());
    EXPECT_TRUE(sim_.has_address());
}

TEST_F(WifiDaemon, StartupRecordsTheJoinedName) {
    ASSERT_EQ(WifiManage_pthread_add_wifi("glint-lab", "printer-lab-2024"), 0);
    // Cleared after the join, so the name found below can only have been put there by the start-up
    // call.
    memset(G_wifinameset.nameing, 0, sizeof G_wifinameset.nameing);
    EXPECT_EQ(WifiManage_pthread_start_wifi(), 0);
    EXPECT_STREQ(G_wifinameset.nameing, "glint-lab");
}

TEST_F(WifiDaemon, ScanFillsTheTableFromTheTool) {
    runner_.answer("iwlist", 0, sim_.iwlist_text());
    G_wifinameset.sum = 0;
    WifiManage_pthread_wifi();
    EXPECT_EQ(G_wifinameset.sum, 4);  // the hidden one is not listed
    EXPECT_STREQ(G_wifinameset.wifi_info[0].name, "glint-lab");
    // A failing scan keeps the last table.
    runner_.answer("iwlist", 1, "wlan0     Interface doesn't support scanning.\n");
    WifiManage_pthread_wifi();
    EXPECT_EQ(G_wifinameset.sum, 4);
}

// --- the DHCP client found by its argument vector ---

class DhcpClients : public ::testing::Test {
  protected:
    // Nothing is ever written to this pipe, so a child reading from it blocks until it is ended.
    void SetUp() override { ASSERT_EQ(pipe(stdin_), 0); }
    // A shell waiting on its input, under the arguments `name` -c "read x" `rest`...
    pid_t spawn_as(const std::string &name, const std::vector<std::string> &rest) {
        // The program run is /bin/sh, but `name` is its argv[0], and that is what the process list
        // shows. What follows the -c script becomes positional parameters, and read is built into
        // the shell, so the process keeps these arguments.
        std::vector<std::string> args = {name, "-c", "read x"};
        args.insert(args.end(), rest.begin(), rest.end());
        std::vector<char *> argv;
        // The pointers refer into the strings of args, which must not change from here until the
        // spawn; the list has to end in a null pointer.
        for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, stdin_[0], 0);
        pid_t pid = -1;
        EXPECT_EQ(posix_spawn(&pid, "/bin/sh", &fa, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&fa);
        children_.push_back(pid);
        return pid;
    }
    void TearDown() override {
        // The children hold copies of the pipe's write end too, so closing it here would not give
        // them an end of input. They are killed, then reaped so that none stays behind as a
        // zombie.
        for (pid_t p : children_) {
            kill(p, SIGKILL);
            waitpid(p, nullptr, 0);
        }
        close(stdin_[0]);
        close(stdin_[1]);
    }
    std::vector<pid_t> children_;
    int stdin_[2] = {-1, -1};
};

TEST_F(DhcpClients, FoundByArgumentsAndEndedBySignal) {
    // Interface names no real client uses.
    std::string ifname = "gt" + std::to_string(getpid() % 100000);
    pid_t own = spawn_as("/sbin/udhcpc", {"-i", ifname});
    // Three near misses: a program name that merely begins with udhcpc, an interface that merely
    // begins with the right one, and udhcpc as a later argument instead of the program.
    spawn_as("udhcpc-like", {"-i", ifname});
    spawn_as("udhcpc", {"-i", ifname + "x"});
    spawn_as("sh", {"udhcpc", "-i", ifname});
    // posix_spawn returns once the child runs the shell: its arguments are in place.
    pid_t pids[4];
    // Room for all four children, so a wrong match would raise the count instead of being cut off.
    ASSERT_EQ(dhcp_client_pids("/proc", ifname.c_str(), pids, 4), 1);
    EXPECT_EQ(pids[0], own);
    dhcp_client_end(ifname.c_str());
    int status = 0;
    ASSERT_EQ(waitpid(own, &status, 0), own);
    // Already reaped above, so TearDown must not signal or wait for this number again; the system
    // may have given it to another process.
    std::erase(children_, own);
    EXPECT_TRUE(WIFSIGNALED(status));
    // SIGTERM tells the manager's ending apart from the SIGKILL that TearDown uses.
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    EXPECT_FALSE(dhcp_client_running(ifname.c_str()));
}

}  // namespace
