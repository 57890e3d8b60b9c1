// Supervision passes driven by a scripted probe: icon, label and flag transitions, the actions
// of each change and their divisors, the loop's exit, and the Wi-Fi scan parsing.

#include <gtest/gtest.h>
#include <pthread.h>

#include <chrono>
#include <cstring>
#include <future>
#include <ostream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "app/net_supervision.h"
#include "base/clock.h"
#include "base/log.h"
#include "base/worker_threads.h"
#include "base/utils.h"
#include "core/print_state.h"
#include "lib/wifi_sim.h"
#include "network/wifi.h"  // iwlist_signal_level
#include "network/wifi_manager.h"
#include "network/wifi_screen.h"
#include "platform/net_iface.h"
#include "platform/usb_stick.h"
#include "printing/ui_printing.h"
#include "support/case_name.h"
#include "support/fake_command_runner.h"
#include "support/temp_root.h"
#include "support/ui_fixture.h"
#include "ui/topbar.h"

namespace {

// Answers the pass's questions from plain fields, so a test changes the printer's surroundings by
// assigning to them between passes. Untouched, it describes a printer with no address, no cable,
// no Wi-Fi association, no connection attempt running and no USB stick, but with the cloud ready.
struct ScriptedProbe : SupervisionProbe {
    std::string wifi_addr, eth_addr;
    int link = 0;
    bool in_progress = false, screen_open = false, associated = false, cloud = true;
    // As the USB cases use it, -1 reads as no stick and 0 as a stick present: a run with 0 ends in
    // eUSB_ON, and a later one with -1 in eUSB_OFF.
    int usb = -1;
    bool factory_file = false;
    std::string factory_ssid, factory_psw;
    int level_to_measure = -55;
    int measured = 0;
    StoredNetworkScan scan_verdict = StoredNetworkScan::Open;
    int scans = 0;

    std::string wifi_ip() override { return wifi_addr; }
    std::string eth_ip() override { return eth_addr; }
    int eth_link() override { return link; }
    bool connection_in_progress() override { return in_progress; }
    bool wifi_screen_active() override { return screen_open; }
    bool wifi_associated() override { return associated; }
    // Writes the level to the global signal_val, where the level reaches the top bar from, and
    // counts the call so that a test can tell on how many passes a measurement was due.
    void measure_signal() override {
        ++measured;
        signal_val.store(level_to_measure);
    }
    // The name asked for is ignored: one verdict holds for whatever is stored. The matching of
    // names is tested apart, through the real probe in NetSupervisionScan.
    StoredNetworkScan scan_stored_network(const std::string &) override {
        ++scans;
        return scan_verdict;
    }
    bool cloud_ready() override { return cloud; }
    int usb_scan() override { return usb; }
    // Fills both strings even when it returns false. The NoFactoryFile case needs this: it offers
    // credentials that would be imported, so only the return value can be what holds the import
    // back.
    bool factory_credentials(std::string &ssid, std::string &psw) override {
        ssid = factory_ssid;
        psw = factory_psw;
        return factory_file;
    }
};

// Records the actions that have no observable model yet; the top bar, the address label and
// the time sync run for real (top-bar model, print state, command runner).
struct RecordingActions : SupervisionActions {
    // The number of the running pass, set by the fixture's run() before it calls supervision_pass;
    // note() stamps it on each event.
    int pass = 0;
    std::vector<std::string> events;
    // An event is the action's name, '@' and the pass, such as "connect@4". count() and
    // passes_of() depend on this form.
    void note(const std::string &what) { events.push_back(what + "@" + std::to_string(pass)); }

    // Records the call and then lets the base class act as well, so a test can check both the pass
    // it happened on and the remote_on flag of the top bar.
    void show_remote(int on) override {
        note("remote" + std::to_string(on));
        SupervisionActions::show_remote(on);
    }
    void dhcp_restart() override { note("dhcp"); }
    void connect_wifi() override { note("connect"); }
    // The network's name becomes part of the event, as in "open:cafe@4", so a test that looks for
    // one name also proves which network was tried.
    void connect_open_wifi(const char *ssid) override { note(std::string("open:") + ssid); }
    void send_bindinfo() override { note("bindinfo"); }
    void start_update_check() override { note("update"); }
    void timezone_detect() override { note("tz"); }
    void light_uniformity_import() override { note("light"); }
    void report_thread_state() override { note("report"); }

    // rfind with position 0 matches at the start of the event only. The '@' added to the name
    // makes the match exact: asking for "open:home" does not count "open:home-5G@4".
    int count(const std::string &what) const {
        int n = 0;
        for (const std::string &e : events) n += e.rfind(what + "@", 0) == 0;
        return n;
    }
    // Returns the pass numbers in the order the actions ran. For "dhcp" and the event "dhcp@12"
    // the prefix is 5 characters long, so the text from index 5, "12", is converted.
    std::vector<int> passes_of(const std::string &what) const {
        std::vector<int> out;
        for (const std::string &e : events)
            if (e.rfind(what + "@", 0) == 0) out.push_back(std::stoi(e.substr(what.size() + 1)));
        return out;
    }
};

// Cuts a text that is too long at cap - 1 characters and always ends it with a null. The callers
// pass sizeof of the destination, which is right only because they name the array itself and not a
// pointer to it.
void set_text(char *dst, size_t cap, const char *src) {
    snprintf(dst, cap, "%s", src);
}

// Calls supervision_pass directly on the test's own thread, without the loop or its waits. What
// must last from one pass to the next lives in `st` and in process-wide globals. `st` is new with
// each test, while the globals are put back by SetUp.
class NetSupervision : public ::testing::Test {
  protected:
    // A status left by an earlier test in the same process would hide a transition or cause a
    // false one, so the flags, credentials, device name and top bar all start from the
    // disconnected state.
    void SetUp() override {
        G_ThreadExitFlag.store(0);
        g_net_connect.store(false);
        wifi_status.store(0);
        eth0_status.store(false);
        usb_status.store(eUSB_OFF);
        signal_val.store(0);
        wifi_user[0] = wifi_pass[0] = '\0';
        g_usb_dev[0] = '\0';
        ui_topbar_set_wifi(0, 0);
        ui_topbar_set_lan(0);
        ui_topbar_set_usb(0);
        // Starts as on, unlike the other icons, so that the switch to off when the network is lost
        // can be seen.
        ui_topbar_set_remote(1);
        ui_printing_reset_label();
    }
    // The loop tests leave the exit flag raised, and a loop started later in the same process
    // would end at once.
    void TearDown() override { G_ThreadExitFlag.store(0); }

    // Empties the address label under the print state's lock. With an empty start, a "NO_IP" read
    // later must have been written by a pass.
    static void ui_printing_reset_label() {
        print_state_lock();
        g_print_state.ip_text[0] = '\0';
        print_state_unlock();
    }
    static std::string ip_label() { return print_state_snapshot().ip_text; }

    // The pass number goes on across calls: run(2) followed by run(3) makes passes 3, 4 and 5. The
    // pass numbers in the expectations therefore count from the start of the test. actions.pass
    // has to be set before the pass runs, because the actions read it while they are recorded.
    void run(int passes) {
        for (int i = 0; i < passes; ++i) {
            actions.pass = ++pass_no;
            supervision_pass(st, probe, actions);
        }
    }

    // Is not handed to supervision_pass; it takes the commands the program runs simply by
    // existing, so it must live as long as the passes do.
    FakeCommandRunner runner;
    ScriptedProbe probe;
    RecordingActions actions;
    SupervisionState st;
    int pass_no = 0;
};

// The first two passes settle the offline state. Cable and address then appear together on pass 3,
// and passes 4 and 5 see the same readings, so a list holding just 3 shows that the actions follow
// the change and not the state.
TEST_F(NetSupervision, CablePluggedWhileWifiOffShowsLanAndItsAddressAndRunsNetworkUpActionsOnce) {
    run(2);
    EXPECT_FALSE(g_net_connect.load());
    EXPECT_EQ(ip_label(), "NO_IP");

    probe.link = 1;
    probe.eth_addr = "192.168.7.20";
    run(3);

    EXPECT_TRUE(ui_topbar_snapshot().lan_on);
    EXPECT_TRUE(eth0_status.load());
    EXPECT_EQ(ip_label(), "IP 192.168.7.20");
    EXPECT_TRUE(g_net_connect.load());
    EXPECT_TRUE(net_connected());
    EXPECT_EQ(actions.passes_of("bindinfo"), std::vector<int>{3});
    EXPECT_EQ(actions.passes_of("update"), std::vector<int>{3});
    EXPECT_EQ(actions.passes_of("tz"), std::vector<int>{3});
    // The two lists go together by index: killall is waited for, and ntpd is not. With -n ntpd
    // stays in the foreground, so waiting for it would hold up the supervision.
    std::vector<std::vector<std::string>> expected{{"killall", "ntpd"},
                                                   {"ntpd", "-n", "-p", "pool.ntp.org"}};
    EXPECT_EQ(runner.calls(), expected);
    EXPECT_EQ(runner.waits(), (std::vector<bool>{true, false}));
}

// The address is there from the very first pass, so the network comes up on pass 1. The missing
// cloud context holds back the update check but not the bind information.
TEST_F(NetSupervision, NetworkUpWithoutCloudContextStartsNoUpdateCheck) {
    probe.cloud = false;
    probe.link = 1;
    probe.eth_addr = "10.1.1.2";
    run(1);
    EXPECT_TRUE(g_net_connect.load());
    EXPECT_EQ(actions.count("update"), 0);
    EXPECT_EQ(actions.count("bindinfo"), 1);
}

// Passes 1 to 4 run on Wi-Fi alone, pass 5 adds the cable, and pass 6 loses both addresses. The
// remote icon has to go off on pass 6 and on no other.
TEST_F(NetSupervision, WifiAddressComesAndGoesWithIconSignalLabelAndRemoteOff) {
    set_text(wifi_user, sizeof wifi_user, "home");
    probe.wifi_addr = "10.0.0.5";
    probe.level_to_measure = -61;
    run(4);
    EXPECT_EQ(wifi_status.load(), 1);
    EXPECT_EQ(probe.measured, 2);  // passes 2 and 4
    ui_topbar_model_t bar = ui_topbar_snapshot();
    EXPECT_TRUE(bar.wifi_on);
    EXPECT_EQ(bar.wifi_signal_dbm, -61);
    EXPECT_EQ(ip_label(), "IP 10.0.0.5");
    EXPECT_TRUE(g_net_connect.load());

    probe.link = 1;
    probe.eth_addr = "192.168.7.20";
    run(1);
    EXPECT_EQ(ip_label(), "IP 192.168.7.20") << "the wired address wins";

    probe.link = 0;
    probe.eth_addr.clear();
    probe.wifi_addr.clear();
    // The association stays while the address goes: the missing address alone must turn the icon
    // off and count as offline.
    probe.associated = true;
    run(1);
    EXPECT_EQ(wifi_status.load(), 0);
    bar = ui_topbar_snapshot();
    EXPECT_FALSE(bar.wifi_on);
    EXPECT_FALSE(bar.lan_on);
    EXPECT_FALSE(bar.remote_on);
    EXPECT_FALSE(g_net_connect.load());
    EXPECT_EQ(actions.passes_of("remote0"), std::vector<int>{6});
    EXPECT_EQ(ip_label(), "NO_IP");
}

// One row of the recovery table: the probe's answers, the stored credentials and, for each kind of
// recovery, the passes it must run on. An empty list means that the action must not run at all.
struct RecoveryCase {
    const char *name;
    bool associated, in_progress, screen_open;
    const char *ssid, *pass;
    std::vector<int> dhcp_passes;
    std::vector<int> connect_passes;                   // secured reconnection
    std::vector<int> open_passes;                      // open-network reconnection
    StoredNetworkScan scan = StoredNetworkScan::Open;  // what a scan says of the stored name
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// type. Without it a failing case would be printed as the raw bytes of the struct.
void PrintTo(const RecoveryCase &c, std::ostream *os) {
    *os << c.name;
}

class NetSupervisionRecovery : public NetSupervision,
                               public ::testing::WithParamInterface<RecoveryCase> {};

// The three lists are compared in each case, so a row also proves that the other two recoveries
// stayed quiet.
TEST_P(NetSupervisionRecovery, RestartsDhcpOrReconnectsOnlyOnTheirDivisors) {
    const RecoveryCase &c = GetParam();
    probe.associated = c.associated;
    probe.in_progress = c.in_progress;
    probe.screen_open = c.screen_open;
    probe.scan_verdict = c.scan;
    set_text(wifi_user, sizeof wifi_user, c.ssid);
    set_text(wifi_pass, sizeof wifi_pass, c.pass);
    // 24 passes cover two full rounds of both divisors, whose least common multiple is 12: DHCP is
    // due on 6, 12, 18 and 24, a reconnection on each fourth pass up to 24.
    run(24);
    EXPECT_EQ(actions.passes_of("dhcp"), c.dhcp_passes);
    EXPECT_EQ(actions.passes_of("connect"), c.connect_passes);
    EXPECT_EQ(actions.passes_of(std::string("open:") + c.ssid), c.open_passes);
}

// The first three rows are the cases that act, and the rest each take away one condition.
// "1234567" has 7 characters, one below the WPA minimum of 8. AttemptRunning is associated without
// an address, so DHCP would be due on pass 6 were it not for the running attempt.
INSTANTIATE_TEST_SUITE_P(
    Table, NetSupervisionRecovery,
    ::testing::Values(
        RecoveryCase{"AssociatedWithoutAddress",
                     true,
                     false,
                     false,
                     "home",
                     "pass-phrase",
                     {6, 12, 18, 24},
                     {},
                     {}},
        RecoveryCase{"NotAssociatedWithPassPhrase",
                     false,
                     false,
                     false,
                     "home",
                     "pass-phrase",
                     {},
                     {4, 8, 12, 16, 20, 24},
                     {}},
        RecoveryCase{"NotAssociatedOpenNetwork",
                     false,
                     false,
                     false,
                     "cafe",
                     "",
                     {},
                     {},
                     {4, 8, 12, 16, 20, 24}},
        // A stored entry that cannot be the network's (a secured one saved without its pass
        // phrase, or with one the daemon refuses) starts nothing: an attempt would replace
        // the daemon's working network by it.
        RecoveryCase{"OpenEntryButTheNetworkIsSecured",
                     false,
                     false,
                     false,
                     "home",
                     "",
                     {},
                     {},
                     {},
                     StoredNetworkScan::Secured},
        RecoveryCase{"OpenEntryNotInTheAir",
                     false,
                     false,
                     false,
                     "cafe",
                     "",
                     {},
                     {},
                     {},
                     StoredNetworkScan::Absent},
        RecoveryCase{"OpenEntryScanFails",
                     false,
                     false,
                     false,
                     "cafe",
                     "",
                     {},
                     {},
                     {},
                     StoredNetworkScan::Failed},
        RecoveryCase{
            "StoredPassPhraseTooShort", false, false, false, "home", "1234567", {}, {}, {}},
        RecoveryCase{"NoStoredNetwork", false, false, false, "", "", {}, {}, {}},
        RecoveryCase{"WifiScreenOpen", false, false, true, "home", "pass-phrase", {}, {}, {}},
        RecoveryCase{"AttemptRunning", true, true, false, "home", "pass-phrase", {}, {}, {}}),
    CaseName());

// The counter goes back to 0 on pass 120. As 0 is divisible by any divisor, the actions with
// smaller divisors fall due on that pass too, and pass 121 leaves the counter at 1.
TEST_F(NetSupervision, EveryHundredTwentiethPassReportsAndMatchesAllDivisors) {
    probe.associated = true;
    run(121);
    EXPECT_EQ(actions.passes_of("report"), std::vector<int>{120});
    std::vector<int> dhcp = actions.passes_of("dhcp");
    // An ASSERT, because the next check indexes from the end of the list and an empty one would be
    // read out of range.
    ASSERT_GE(dhcp.size(), 2u);
    EXPECT_EQ(dhcp[dhcp.size() - 1], 120) << "the counter is 0 in the report pass";
    EXPECT_EQ(st.counter, 1);
}

// One row of the factory file table: what the stick offers, the credentials expected in wifi_user
// and wifi_pass afterwards, and whether a connection starts.
struct UsbCase {
    const char *name;
    bool factory_file;
    const char *factory_ssid, *factory_psw;
    const char *expect_user, *expect_pass;
    bool expect_connect;
};

void PrintTo(const UsbCase &c, std::ostream *os) {
    *os << c.name;
}

class NetSupervisionUsb : public NetSupervision, public ::testing::WithParamInterface<UsbCase> {};

// Passes 1 and 2 see the stick, passes 3 to 5 do not. Each change must act on its first pass only,
// so pass 2 adds no event after the insertion, nor do passes 4 and 5 after the removal.
TEST_P(NetSupervisionUsb, InsertionImportsAppliesTheFactoryRuleAndRemovalChecksOnce) {
    const UsbCase &c = GetParam();
    set_text(wifi_user, sizeof wifi_user, "home");
    set_text(wifi_pass, sizeof wifi_pass, "secret-one");
    probe.factory_file = c.factory_file;
    probe.factory_ssid = c.factory_ssid;
    probe.factory_psw = c.factory_psw;
    probe.screen_open = true;  // keeps the reconnection out of this test
    probe.usb = 0;
    // The scripted scan does not fill in the device name, so the test sets it before the first
    // pass sees the stick.
    set_text(g_usb_dev, sizeof g_usb_dev, "sda1");
    run(2);

    EXPECT_EQ(usb_status.load(), eUSB_ON);
    EXPECT_TRUE(ui_topbar_snapshot().usb_on);
    EXPECT_STREQ(wifi_user, c.expect_user);
    EXPECT_STREQ(wifi_pass, c.expect_pass);
    // Compared as a whole list, so the order counts too: the light import comes first, then the
    // connection when there is one, then the update check.
    std::vector<std::string> expected{"light@1"};
    if (c.expect_connect) expected.push_back("connect@1");
    expected.push_back("update@1");
    EXPECT_EQ(actions.events, expected);

    // Drops the events of the insertion, so the next comparison holds those of the removal alone.
    // The pass numbers are not reset, which is why the removal shows up as pass 3.
    actions.events.clear();
    probe.usb = -1;
    run(3);
    EXPECT_EQ(usb_status.load(), eUSB_OFF);
    EXPECT_FALSE(ui_topbar_snapshot().usb_on);
    EXPECT_EQ(actions.events, std::vector<std::string>{"update@3"});
}

// The rows pin the import rule: there must be a factory file, both its name and its pass phrase
// must differ from the stored "home" and "secret-one", and the pass phrase must be long enough.
// "short", with 5 characters, is not. If one condition fails, both stored values stay and nothing
// connects.
INSTANTIATE_TEST_SUITE_P(Table, NetSupervisionUsb,
                         ::testing::Values(UsbCase{"OtherNetworkAndPassPhrase", true, "factory",
                                                   "secret-two", "factory", "secret-two", true},
                                           UsbCase{"SameNetworkNewPassPhrase", true, "home",
                                                   "secret-two", "home", "secret-one", false},
                                           UsbCase{"OtherNetworkSamePassPhrase", true, "factory",
                                                   "secret-one", "home", "secret-one", false},
                                           UsbCase{"EmptyPassPhrase", true, "factory", "", "home",
                                                   "secret-one", false},
                                           UsbCase{"PassPhraseTooShort", true, "factory", "short",
                                                   "home", "secret-one", false},
                                           UsbCase{"NoFactoryFile", false, "factory", "secret-two",
                                                   "home", "secret-one", false}),
                         CaseName());

struct ScanCase {
    const char *name;
    const char *ssid;
    int status;  // of the scan tool
    StoredNetworkScan want;
};

class NetSupervisionScan : public NetSupervision, public ::testing::WithParamInterface<ScanCase> {};

// Tests the base class's own scan instead of the scripted verdict. Only the command is faked, so
// the parsing of its text and the handling of its exit status are the real ones.
TEST_P(NetSupervisionScan, TellsWhetherTheStoredNameIsInTheAirAndHowSecured) {
    const ScanCase &c = GetParam();
    TempRoot root;
    WifiSim air(root.path(), net_wlan_if());  // only its scan text: nothing is started
    runner.answer("iwlist", c.status, air.iwlist_text());
    SupervisionProbe real;
    EXPECT_EQ(real.scan_stored_network(c.ssid), c.want);
    // An ASSERT, so that the next line does not index an empty list when no command was run.
    ASSERT_EQ(runner.calls().size(), 1u);
    EXPECT_EQ(runner.calls()[0], (std::vector<std::string>{"iwlist", net_wlan_if(), "scan"}));
}

// "glint" is the beginning of "glint-lab", so a name must match whole. ScanFails gets the same
// text and name as Open and differs in the exit status alone, which must win over a text that
// would match.
INSTANTIATE_TEST_SUITE_P(
    Table, NetSupervisionScan,
    ::testing::Values(ScanCase{"Open", "Workshop Guest", 0, StoredNetworkScan::Open},
                      ScanCase{"Secured", "glint-lab", 0, StoredNetworkScan::Secured},
                      ScanCase{"NotInTheAir", "elsewhere", 0, StoredNetworkScan::Absent},
                      ScanCase{"NamePrefixIsNoMatch", "glint", 0, StoredNetworkScan::Absent},
                      ScanCase{"ScanFails", "Workshop Guest", 1, StoredNetworkScan::Failed}),
    CaseName());

// Runs the real loop on the test's thread. wifi_ip() serves as the pass counter, which relies on
// the loop asking for it once per pass, and it raises the exit flag in the middle of the third
// pass.
TEST_F(NetSupervision, LoopEndsAtTheNextPassAfterTheExitFlag) {
    struct StopAtThird : ScriptedProbe {
        int passes = 0;
        std::string wifi_ip() override {
            if (++passes == 3) G_ThreadExitFlag.store(1);
            return {};
        }
    } stopping;
    // The loop's waits go to this clock, which adds them up, so the test can check their total.
    // Two whole waits making 10000 ms means 5000 ms between passes.
    TestClock clock;
    ScopedClock use(clock);
    net_supervision_run(stopping, actions);
    EXPECT_EQ(stopping.passes, 3);
    // Two whole waits; the flag ends the third at once.
    EXPECT_EQ(clock.slept_ms(), 10000u);
}

// The exit flag is up before the thread starts, so the thread body must still record its id but
// end without waiting once, hence the 0 ms slept.
TEST_F(NetSupervision, ThreadRecordsItsIdAndEndsWhenExitIsAlreadyRequested) {
    TempRoot root;
    root.mkdir("/tmp");
    TestClock clock;
    ScopedClock use(clock);
    G_ThreadExitFlag.store(1);

    // pthread_create takes a plain function pointer, and a lambda converts to one only if it
    // captures nothing. A static variable can be used without a capture, so it carries the promise
    // into the thread.
    static std::promise<void> *done;
    std::promise<void> finished;
    done = &finished;
    pthread_t th;
    ASSERT_EQ(pthread_create(
                  &th, nullptr,
                  [](void *) -> void * {
                      Main_ThreadHandleWifiUSBFunc(nullptr);
                      done->set_value();
                      return nullptr;
                  },
                  nullptr),
              0);
    // Waits with a limit before the join: pthread_join has none and would hang the whole test
    // program if the thread did not end.
    ASSERT_EQ(finished.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
    pthread_join(th, nullptr);  // the body no longer detaches itself: the shutdown joins it
    // regex_match compares the whole file, so it must hold exactly one entry, with the space that
    // ends it.
    EXPECT_TRUE(std::regex_match(root.read("/tmp/ptid.txt"), std::regex("wifi:[0-9]+ ")));
    EXPECT_EQ(clock.slept_ms(), 0u);
}

// --- Wi-Fi scan parsing ---

const char *kScan =
    "wlan0     Scan completed :\n"
    "          Cell 01 - Address: 11:22:33:44:55:01\n"
    "                    Channel:6\n"
    "                    Quality=40/70  Signal level=-70 dBm  \n"
    "                    Encryption key:on\n"
    "                    ESSID:\"home-5G\"\n"
    "          Cell 02 - Address: 11:22:33:44:55:02\n"
    "                    Channel:1\n"
    "                    Quality=66/70  Signal level=-44 dBm  \n"
    "                    ESSID:\"home\"\n"
    "          Cell 03 - Address: 11:22:33:44:55:03\n"
    "                    Quality=20/70  Signal level=-88 dBm  \n"
    "                    ESSID:\"my \"quoted\" net\"\n"
    "          Cell 04 - Address: 11:22:33:44:55:04\n"
    "                    ESSID:\"nolevel\"\n"
    "          Cell 05 - Address: 11:22:33:44:55:05\n"
    "                    Quality=10/70  Signal level=-91 dBm  \n";

// One row for the scan parser. `level` counts only when `rc` is 0; the failing rows just leave it
// at 0.
struct IwlistCase {
    const char *name;
    const char *ssid;
    int rc;
    int level;
};

void PrintTo(const IwlistCase &c, std::ostream *os) {
    *os << c.name;
}

class IwlistParse : public ::testing::TestWithParam<IwlistCase> {};

// `level` starts at 12345, which no row expects. Finding it unchanged after a failure shows that
// the parser writes its output only on success.
TEST_P(IwlistParse, ReadsTheLevelOfTheNamedCellOnly) {
    const IwlistCase &c = GetParam();
    int level = 12345;
    EXPECT_EQ(iwlist_signal_level(kScan, c.ssid, &level), c.rc);
    EXPECT_EQ(level, c.rc == 0 ? c.level : 12345);
}

// In the scan text the level stands before the name within a cell, so a parser that reads on from
// the name would take the next cell's: "nolevel" would get -91 instead of failing. "home-5G" is
// listed before "home", which tells -70 from -44. The quotes inside a name are not escaped, so the
// first one does not end it. The last cell has no name, and the empty name must not match it.
INSTANTIATE_TEST_SUITE_P(
    Table, IwlistParse,
    ::testing::Values(IwlistCase{"LevelBeforeEssidInSameCell", "home", 0, -44},
                      IwlistCase{"NameThatIsAPrefixOfAnother", "home-5", -1, 0},
                      IwlistCase{"LongerNameListedFirst", "home-5G", 0, -70},
                      IwlistCase{"NameWithQuotesAndSpaces", "my \"quoted\" net", 0, -88},
                      IwlistCase{"CellWithoutLevelDoesNotBorrowTheNext", "nolevel", -1, 0},
                      IwlistCase{"MissingNetwork", "absent", -1, 0},
                      IwlistCase{"EmptyNameNeverMatches", "", -1, 0}),
    CaseName());

// Uses no fixture, so the test sets the global name and level itself. The level starts at -1, so
// the -44 read later must come from the scan.
TEST(IwlistScan, StoresTheLevelFromTheScanCommandAndKeepsItWhenTheScanFails) {
    FakeCommandRunner runner;
    snprintf(wifi_user, sizeof wifi_user, "%s", "home");
    signal_val.store(-1);
    runner.answer("iwlist", 0, kScan);
    EXPECT_EQ(Main_GetCurrentWifiSignal(), 0);
    EXPECT_EQ(signal_val.load(), -44);
    ASSERT_EQ(runner.calls().size(), 1u);
    EXPECT_EQ(runner.calls()[0], (std::vector<std::string>{"iwlist", net_wlan_if(), "scan"}));

    // Two kinds of failure follow: first a non-zero exit status, then a status of 0 with no cell
    // for the name. Both must return -1 and keep the last good level.
    runner.answer("iwlist", 1, "wlan0     Interface doesn't support scanning.\n");
    EXPECT_EQ(Main_GetCurrentWifiSignal(), -1);
    EXPECT_EQ(signal_val.load(), -44);

    runner.answer("iwlist", 0, "wlan0     No scan results\n");
    EXPECT_EQ(Main_GetCurrentWifiSignal(), -1);
    EXPECT_EQ(signal_val.load(), -44);
    // Forgets the name again, so that a later test in the same process does not start with a
    // stored network.
    wifi_user[0] = '\0';
}

// --- the first-boot Wi-Fi layer, with the real probe's view of the screens ---

class NetSupervisionFirstBoot : public UiFixture {
  protected:
    void SetUp() override {
        UiFixture::SetUp();
        root_.mkdir("/tmp");
        G_ThreadExitFlag.store(0);
        wifi_status.store(0);
        usb_status.store(eUSB_OFF);
        G_wifinameset.sum = 0;
    }
    // Waits up to 4000 times 5 ms, 20 seconds, for the worker threads before it deletes the layer,
    // so that none of them is still running when its objects go. The struct is then cleared, or
    // its pointers would lead the next test to deleted objects.
    void TearDown() override {
        for (int i = 0; i < 4000 && worker_threads_running() > 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (g_ui_network_fb.screen_WIFI_FB) lv_obj_del(g_ui_network_fb.screen_WIFI_FB);
        g_ui_network_fb = ui_network_first_boot_t{};
        wifi_user[0] = wifi_pass[0] = '\0';
        UiFixture::TearDown();
    }
    void run(int passes) {
        for (int i = 0; i < passes; ++i) {
            actions.pass = ++pass_no;
            supervision_pass(st, probe, actions);
        }
    }

    // Everything scripted but whether a Wi-Fi screen is open.
    struct ScreensProbe : ScriptedProbe {
        // Goes past the scripted answer to the base class, so the screen_open field has no effect
        // in this fixture: the layer that the test opens decides.
        bool wifi_screen_active() override { return SupervisionProbe::wifi_screen_active(); }
    };
    TestClock clock_;
    // Must stay declared after clock_: members are built in this order and destroyed in reverse,
    // so the clock outlives the scope that refers to it.
    ScopedClock scoped_{clock_};
    FakeCommandRunner runner;
    ScreensProbe probe;
    RecordingActions actions;
    SupervisionState st;
    int pass_no = 0;
};

// Not associated, with a name and a pass phrase of valid length, the printer would reconnect on
// passes 4 and 8. The open layer is the one thing that stops it.
TEST_F(NetSupervisionFirstBoot, NoReconnectionWhileTheLayerIsOpen) {
    // What the layer's connecting phase puts in the reconnection credentials: the typed choice,
    // not saved, while the daemon has not joined it.
    setup_scr_screen_WIFI_FirstBoot();
    ASSERT_TRUE(ui_network_is_first_boot_active());
    snprintf(wifi_user, sizeof wifi_user, "%s", "neighbour");
    snprintf(wifi_pass, sizeof wifi_pass, "%s", "correct horse");
    run(8);
    EXPECT_EQ(actions.count("connect"), 0);
    EXPECT_EQ(actions.count("dhcp"), 0);
    // Once the layer is gone the stored network is tried again.
    for (int i = 0; i < 4000 && worker_threads_running() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    lv_event_send(g_ui_network_fb.screen_WIFI_FB_btn_back, LV_EVENT_CLICKED, nullptr);
    ASSERT_FALSE(ui_network_is_first_boot_active());
    // Runs passes 9 to 12. Of these only 12 is a multiple of 4, so the reconnection waits for its
    // usual turn and does not start as soon as the layer closes.
    run(4);
    EXPECT_EQ(actions.passes_of("connect"), std::vector<int>{12});
}

}  // namespace
