// The network screen headless: the Wi-Fi list with the joined network, the password page's
// facts, the scan control, the back button in each state and the LAN page's static form.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>

#include "base/clock.h"
#include "base/worker_threads.h"
#include "lib/wifi_sim.h"
#include "network/network_ui.h"
#include "network/wifi.h"
#include "network/wifi_manager.h"
#include "network/wifi_screen.h"
#include "platform/net_iface.h"
#include "support/case_name.h"
#include "support/fake_command_runner.h"
#include "support/touch_device.h"
#include "support/ui_fixture.h"
#include "ui/keyboard.h"
#include "ui/lv_i18n.h"
#include "ui/msgbox.h"

namespace {

// Counts the tools waited for on the UI thread, which a tool at its time limit would hold 30 s.
class UiThreadRunner : public FakeCommandRunner {
  public:
    // Counts before handing the call on, so a waited-for tool shows up in the count even when the
    // fake answers with a failure.
    CommandResult run(const std::vector<std::string> &argv, const CommandOptions &opts) override {
        if (opts.wait && lv_is_on_ui_thread()) ++waited_on_ui;
        return FakeCommandRunner::run(argv, opts);
    }
    // Atomic because tools also run on worker threads while the test's thread reads the count.
    std::atomic<int> waited_on_ui{0};
};

// Builds the network screen over a simulated Wi-Fi daemon, a test clock and a fake tool runner.
// Tests fill the network table or join a network through the simulator, let the screen draw from
// that, then send widget events and look at the widgets, the globals and what the daemon or the
// tools were asked.
class NetworkScreen : public UiFixture {
  protected:
    // The order matters: the daemon must run before its status is asked, and the globals must be
    // reset before the screen is built, since they outlive a test and the screen draws from them.
    void SetUp() override {
        UiFixture::SetUp();
        root_.mkdir("/tmp");
        ASSERT_EQ(sim_.start(), 0);
        // What the screens find as the last status: the fresh daemon's, not an earlier test's.
        wifi_is_associated();
        // An empty table is the starting point; a test that wants rows calls table_from_sim() or
        // runs a scan.
        G_wifinameset.sum = 0;
        memset(Config.wifi_ssid, 0, sizeof Config.wifi_ssid);
        memset(Config.wifi_psw, 0, sizeof Config.wifi_psw);
        NET_state = eWI_FI_OUT;
        net_info_reset();
        setup_scr_screen_WIFI();
    }
    // Lets everything running in the background end before the things it may use go away: first
    // the connection attempt (up to 2000 x 5 ms = 10 s), then the scan, then the remaining
    // workers. After that the timer, the screen and the daemon can be taken down.
    void TearDown() override {
        for (int i = 0; i < 2000 && wifi_connection_in_progress(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        wait_scan_end();
        wait_workers();
        // A test may end while still connecting. The timer is a global, so it is deleted here and
        // its pointer cleared, or the next test would start with a stale one.
        if (connect_timer) lv_timer_del(connect_timer);
        connect_timer = nullptr;
        if (g_ui_network.screen_WIFI) lv_obj_del(g_ui_network.screen_WIFI);
        sim_.stop();
        // The chosen network's name and password are globals too; cleared, they cannot leak into
        // the next test.
        memset(wifi_user, 0, sizeof wifi_user);
        memset(wifi_pass, 0, sizeof wifi_pass);
        UiFixture::TearDown();
    }
    // Polls the scan's running flag for up to 10 s. Running out of time is a non-fatal failure, so
    // a teardown that calls this still goes on to release the rest.
    void wait_scan_end() {
        for (int i = 0; i < 2000; ++i) {
            pthread_mutex_lock(&mutex);
            bool running = s_scaner_running;
            // Given back before the sleep: holding it would keep out a worker that needs the same
            // mutex to report its end.
            pthread_mutex_unlock(&mutex);
            if (!running) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ADD_FAILURE() << "scan worker did not end";
    }
    // Every worker the screens started has ended (the daemon's and the tools' callers).
    void wait_workers() {
        // Up to 6000 x 5 ms = 30 s, enough for a client to sit out the 10 s it waits on a daemon
        // request.
        for (int i = 0; i < 6000 && worker_threads_running() > 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(worker_threads_running(), 0);
    }
    // Joins a network by giving the simulated daemon the control requests directly, without the
    // password page. The id 0 is fixed, so this counts on a fresh daemon and is called once in a
    // test. A null `pass` means an open network, set up with key_mgmt NONE in place of a quoted
    // passphrase.
    void join(const char *name, const char *pass) {
        sim_.answer("ADD_NETWORK");
        sim_.answer(std::string("SET_NETWORK 0 ssid \"") + name + "\"");
        sim_.answer(pass ? std::string("SET_NETWORK 0 psk \"") + pass + "\""
                         : "SET_NETWORK 0 key_mgmt NONE");
        sim_.answer("ENABLE_NETWORK 0");
        // A failed ASSERT leaves this helper, not the test that called it.
        ASSERT_TRUE(sim_.associated());
        wifi_is_associated();  // as a scan's worker asks after the scan
    }
    // Fills the global table from the simulator's scan text on the test's thread, with no scan
    // worker involved. Nothing is drawn until scan_wifi_func() runs.
    void table_from_sim() { iwlist_scan_parse(sim_.iwlist_text(), &G_wifinameset); }
    lv_obj_t *panel() { return g_broadband_wifi.tabview_wifi_panel; }
    static bool checked(lv_obj_t *o) { return lv_obj_has_state(o, LV_STATE_CHECKED); }
    static bool disabled(lv_obj_t *o) { return lv_obj_has_state(o, LV_STATE_DISABLED); }
    static bool hidden(lv_obj_t *o) { return lv_obj_has_flag(o, LV_OBJ_FLAG_HIDDEN); }
    // lv_event_send runs the handlers before it returns, so what the button does directly can be
    // checked on the next line.
    void back() {
        lv_event_send(g_ui_network.screen_WIFI_imgbtn_back, LV_EVENT_SHORT_CLICKED, nullptr);
    }

    // Takes its path from the base fixture's root_, which is constructed earlier.
    WifiSim sim_{root_.path(), net_wlan_if()};
    TestClock clock_;
    // Declared after clock_ so that it is destroyed first, while the clock it refers to still
    // exists.
    ScopedClock scoped_{clock_};
    UiThreadRunner runner_;
};

// The simulator lists four networks, so four rows are expected: the joined one at index 0 and
// checked, the other three unchecked. Row 1 must stay clickable so that the user can switch to
// another network.
TEST_F(NetworkScreen, JoinedNetworkIsFirstAndChecked) {
    join("glint-lab-5G", "printer-lab-2024");
    table_from_sim();
    scan_wifi_func();
    ASSERT_EQ(lv_obj_get_child_cnt(panel()), 4u);
    lv_obj_t *first = lv_obj_get_child(panel(), 0);
    EXPECT_TRUE(checked(first));
    for (uint32_t i = 1; i < 4; ++i) EXPECT_FALSE(checked(lv_obj_get_child(panel(), int32_t(i))));
    EXPECT_TRUE(lv_obj_has_flag(lv_obj_get_child(panel(), 1), LV_OBJ_FLAG_CLICKABLE));
    EXPECT_FALSE(disabled(g_broadband_wifi.wifi_clean_btn));
}

// Same table without a join. The forget button has nothing to act on and must be disabled.
TEST_F(NetworkScreen, NothingJoinedNothingCheckedAndForgetDisabled) {
    table_from_sim();
    scan_wifi_func();
    ASSERT_EQ(lv_obj_get_child_cnt(panel()), 4u);
    for (uint32_t i = 0; i < 4; ++i) EXPECT_FALSE(checked(lv_obj_get_child(panel(), int32_t(i))));
    EXPECT_TRUE(disabled(g_broadband_wifi.wifi_clean_btn));
}

// SetUp left the table's count at 0, so drawing it gives no rows and uncovers the notice instead.
TEST_F(NetworkScreen, EmptyTableShowsTheNoSignalNotice) {
    scan_wifi_func();
    EXPECT_EQ(lv_obj_get_child_cnt(panel()), 0u);
    EXPECT_FALSE(hidden(g_broadband_wifi.tabview_wifi_state));
}

// One network's signal and band, and what its page should say of them. `strength` is a phrase id,
// translated when compared, so the cases hold in whatever language is loaded; `band` is compared
// as it stands.
struct FactsCase {
    const char *name;
    bool five_ghz;
    int level;
    const char *band;
    const char *strength;  // phrase id
};

class PasswordPage : public NetworkScreen, public ::testing::WithParamInterface<FactsCase> {};

// Opens the page of a secured network, checks its three facts and its password field, then leaves
// with the back button.
TEST_P(PasswordPage, ShowsBandStrengthAndAPasswordField) {
    const FactsCase &c = GetParam();
    // Replaces the simulator's usual four networks with one, so row 0 is sure to be the network
    // under test and the list has a single row after going back.
    sim_.set_networks({{"lab", "printer-lab-2024", c.five_ghz, c.level, false}});
    table_from_sim();
    scan_wifi_func();
    // The network has a password, so the click stops at the key page; an open one would go
    // straight on to connecting.
    lv_event_send(lv_obj_get_child(panel(), 0), LV_EVENT_CLICKED, nullptr);
    lv_obj_t *page = g_broadband_wifi.wifi_key_obj;
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(pageState, ecomponent_key);
    lv_obj_t *info = lv_obj_get_child(page, 1);
    EXPECT_EQ(std::string(lv_label_get_text(lv_obj_get_child(info, 0))),
              std::string(lv_i18n_get_text("Bands")) + ": " + c.band);
    EXPECT_EQ(std::string(lv_label_get_text(lv_obj_get_child(info, 1))),
              std::string(lv_i18n_get_text("Strength")) + ": " + lv_i18n_get_text(c.strength));
    EXPECT_EQ(std::string(lv_label_get_text(lv_obj_get_child(info, 2))),
              std::string(lv_i18n_get_text("Security")) + ": WPA2 PSK");
    lv_obj_t *ta = g_broadband_wifi.key_textarea;
    ASSERT_NE(ta, nullptr);
    EXPECT_TRUE(lv_textarea_get_password_mode(ta));
    // 63 characters is the longest WPA passphrase.
    EXPECT_EQ(lv_textarea_get_max_length(ta), 63u);
    // The list's title and tabs do not read through the network's name and the field.
    EXPECT_EQ(lv_obj_get_style_bg_opa(page, LV_PART_MAIN), LV_OPA_COVER);
    // The field has the focus and a visible cursor as soon as the page opens, without a touch on
    // it first.
    EXPECT_TRUE(lv_obj_has_state(ta, LV_STATE_FOCUSED));
    EXPECT_GT(lv_obj_get_style_bg_opa(ta, LV_PART_CURSOR), LV_OPA_TRANSP);
    // Back closes the page and shows the list again.
    back();
    EXPECT_EQ(pageState, ecomponent_idle);
    EXPECT_EQ(g_broadband_wifi.wifi_key_obj, nullptr);
    // lv_obj_is_valid looks the pointer up among the living objects and does not read through it,
    // so it can be asked about a deleted page.
    EXPECT_FALSE(lv_obj_is_valid(page));
    EXPECT_EQ(lv_obj_get_child_cnt(panel()), 1u);
}

// The two edge cases pin the limits: -60 already counts as Good and no longer as Excellent, -80
// already as Weak and no longer as Good. So -70 is Good, while -45 and -85 fall clearly on either
// side.
INSTANTIATE_TEST_SUITE_P(
    Table, PasswordPage,
    ::testing::Values(FactsCase{"FiveGhzExcellent", true, -45, "5G", "Excellent"},
                      FactsCase{"Good", false, -70, "2.4G", "Good"},
                      FactsCase{"Weak", false, -85, "2.4G", "Weak"},
                      FactsCase{"EdgeSixtyIsGood", false, -60, "2.4G", "Good"},
                      FactsCase{"EdgeEightyIsWeak", false, -80, "2.4G", "Weak"}),
    CaseName());

// An open network's page says so while it connects: its security is "None", not empty.
TEST_F(NetworkScreen, AnOpenNetworkReadsSecurityNoneWhileConnecting) {
    // Set before lv_i18n_init, which loads the configured language; the expected text below is
    // literal English.
    Config.language = I18N_EN_GB;
    ASSERT_EQ(lv_i18n_init(lv_i18n_language_pack), 0);
    table_from_sim();
    scan_wifi_func();
    lv_event_send(lv_obj_get_child(panel(), 2), LV_EVENT_CLICKED, nullptr);  // "Workshop Guest"
    ASSERT_EQ(pageState, ecomponent_icon);
    lv_obj_t *info = lv_obj_get_child(g_broadband_wifi.wifi_key_obj, 1);
    EXPECT_STREQ(lv_label_get_text(lv_obj_get_child(info, 2)), "Security: None");
    // Lets the attempt's worker finish before going back, so that the two do not overlap.
    for (int i = 0; i < 2000 && wifi_connection_in_progress(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    back();
    EXPECT_EQ(pageState, ecomponent_idle);
}

// Going back must undo all of the attempt: the page, the timer, the remembered name and, at the
// daemon, the connection itself.
TEST_F(NetworkScreen, BackWhileConnectingStopsTheAttempt) {
    table_from_sim();
    scan_wifi_func();
    // The third row, "Workshop Guest", is open: it goes straight to the connecting phase.
    lv_obj_t *open_row = lv_obj_get_child(panel(), 2);
    ASSERT_NE(open_row, nullptr);
    lv_event_send(open_row, LV_EVENT_CLICKED, nullptr);
    EXPECT_EQ(pageState, ecomponent_icon);
    EXPECT_NE(connect_timer, nullptr);
    EXPECT_STREQ(wifi_user, "Workshop Guest");
    // With the attempt's own requests finished, the one that going back causes is bound to come
    // last, which the check of the last request relies on.
    for (int i = 0; i < 2000 && wifi_connection_in_progress(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    back();
    EXPECT_EQ(pageState, ecomponent_idle);
    EXPECT_EQ(connect_timer, nullptr);
    EXPECT_EQ(g_broadband_wifi.wifi_key_obj, nullptr);
    EXPECT_STREQ(wifi_user, "");
    // The request to the daemon is made by a worker, so it may not have arrived when back()
    // returns.
    wait_workers();
    EXPECT_EQ(sim_.requests().back(), "DISABLE_NETWORK all");
    EXPECT_FALSE(sim_.associated());
}

// The saved name and the redrawn list show the success: the network was the third row when clicked
// and is the first, checked, afterwards.
TEST_F(NetworkScreen, ConnectingSucceedsOnceAssociatedAndSavesTheNetwork) {
    table_from_sim();
    scan_wifi_func();
    lv_event_send(lv_obj_get_child(panel(), 2), LV_EVENT_CLICKED, nullptr);  // the open one
    ASSERT_EQ(pageState, ecomponent_icon);
    for (int i = 0; i < 2000 && wifi_connection_in_progress(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Associated, but no address on the test machine's interface: after 30 runs the network
    // is kept all the same (the DHCP client keeps trying).
    run_ms(31000);
    EXPECT_EQ(connect_timer, nullptr);
    EXPECT_EQ(pageState, ecomponent_idle);
    EXPECT_STREQ(Config.wifi_ssid, "Workshop Guest");
    EXPECT_TRUE(checked(lv_obj_get_child(panel(), 0)));
}

// The counterpart with a daemon that rejects the join. The timer gives up at its 30th run, one run
// a second: after 29 s it must still exist, and after 31 s it must be gone with nothing saved.
TEST_F(NetworkScreen, ConnectingFailsWhenNeverAssociated) {
    sim_.set_reject(true);
    table_from_sim();
    scan_wifi_func();
    lv_event_send(lv_obj_get_child(panel(), 2), LV_EVENT_CLICKED, nullptr);
    for (int i = 0; i < 2000 && wifi_connection_in_progress(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    run_ms(29000);
    EXPECT_NE(connect_timer, nullptr);
    run_ms(2000);
    EXPECT_EQ(connect_timer, nullptr);
    EXPECT_EQ(pageState, ecomponent_idle);
    EXPECT_STREQ(Config.wifi_ssid, "");
}

// Raises the running flag by hand in place of a real scan. The refresh must return -1 and start no
// tool.
TEST_F(NetworkScreen, RefreshDuringAScanIsIgnored) {
    pthread_mutex_lock(&mutex);
    s_scaner_running = true;
    pthread_mutex_unlock(&mutex);
    EXPECT_EQ(lv_wifi_flush(), -1);
    EXPECT_TRUE(runner_.calls().empty());
    // The flag has to come down again, or the teardown would poll it for 10 s and report a
    // failure.
    pthread_mutex_lock(&mutex);
    s_scaner_running = false;
    pthread_mutex_unlock(&mutex);
}

// A scan tool that blocks until the test lets it answer.
class GateRunner : public CommandRunner {
  public:
    // Installs itself as the command runner in place of the fixture's runner_, so that one records
    // nothing from here on. The destructor leaves no runner installed, so the scan must have ended
    // before the gate goes out of scope.
    GateRunner(std::string out) : out_(std::move(out)) { command_runner_install(this); }
    ~GateRunner() override { command_runner_install(nullptr); }
    // Runs on the scan's worker: reports that it has been entered, then blocks until open(). The
    // arguments are ignored, so whatever tool is run gets the same scan text and status 0. The
    // gate does not close again, and later runs pass straight through.
    CommandResult run(const std::vector<std::string> &, const CommandOptions &) override {
        std::unique_lock<std::mutex> lk(m_);
        entered_ = true;
        cv_.notify_all();
        // The wait gives up the mutex so that open() can take it. The predicate covers spurious
        // wake-ups and a gate opened before the tool was started.
        cv_.wait(lk, [&] { return open_; });
        CommandResult r;
        r.status = 0;
        r.output = out_;
        return r;
    }
    // After this the worker is known to be inside the tool, so the test can act in the middle of a
    // scan without guessing at times. The 30 s limit turns a scan that does not start into a
    // failure instead of a hang.
    void wait_entered() {
        std::unique_lock<std::mutex> lk(m_);
        ASSERT_TRUE(cv_.wait_for(lk, std::chrono::seconds(30), [&] { return entered_; }));
    }
    // Must be called before the test waits for the scan's end: the tool itself waits without a
    // time limit.
    void open() {
        std::lock_guard<std::mutex> lk(m_);
        open_ = true;
        cv_.notify_all();
    }

  private:
    std::string out_;
    std::mutex m_;
    std::condition_variable cv_;
    bool entered_ = false, open_ = false;
};

// Checks the screen twice: with the tool held, where the loader shows and the scan button is
// disabled, and after its end, where both are back and the four networks are listed.
TEST_F(NetworkScreen, ScanRedrawsTheListWhenItEnds) {
    GateRunner gate(sim_.iwlist_text());
    ASSERT_EQ(lv_wifi_flush(), 0);
    gate.wait_entered();
    pthread_mutex_lock(&mutex);
    EXPECT_FALSE(hidden(g_broadband_wifi.wifi_wifiloader_new));
    EXPECT_TRUE(disabled(g_broadband_wifi.wifi_new_btn));
    pthread_mutex_unlock(&mutex);
    gate.open();
    wait_scan_end();
    // The worker's end does not yet mean a drawn list; this gives the UI time to do the redraw the
    // scan left for it.
    run_ms(200);
    EXPECT_TRUE(hidden(g_broadband_wifi.wifi_wifiloader_new));
    EXPECT_EQ(lv_obj_get_child_cnt(panel()), 4u);
    EXPECT_FALSE(disabled(g_broadband_wifi.wifi_new_btn));
}

// The generation changes while the tool is held, so the result comes back for a screen that has
// been left. The worker still stores it in the table but must not draw it.
TEST_F(NetworkScreen, LeavingMidScanDrawsNothing) {
    GateRunner gate(sim_.iwlist_text());
    ASSERT_EQ(lv_wifi_flush(), 0);
    gate.wait_entered();
    scan_generation_bump();  // what leaving the screen does
    gate.open();
    wait_scan_end();
    run_ms(200);
    EXPECT_EQ(lv_obj_get_child_cnt(panel()), 0u);
    // The loader still showing proves that the scan's end left the widgets alone; a normal end
    // would have hidden it.
    EXPECT_FALSE(hidden(g_broadband_wifi.wifi_wifiloader_new));
    EXPECT_EQ(G_wifinameset.sum, 4);  // the table itself is still current
}

// --- LAN page: the static form ---

class LanStatic : public NetworkScreen {
  protected:
    // The directory has to exist in the test's root because applying the form writes
    // /etc/resolv.conf there.
    void SetUp() override {
        NetworkScreen::SetUp();
        root_.mkdir("/etc");
        open_static_form();
    }
    // Switches the LAN page from DHCP to static, as the user does, and collects the form's
    // widgets. May be called again: the old pointers are dropped first. The panel's children are
    // five rows and then the Connect button at index 5.
    void open_static_form() {
        boxes_.clear();
        page_state = ePAGE_WLAN;
        lv_obj_add_state(g_broadband_wifi.wifi_checkbox_dhcp, LV_STATE_CHECKED);
        lv_event_send(g_broadband_wifi.wifi_checkbox_static, LV_EVENT_SHORT_CLICKED, nullptr);
        for (uint32_t r = 0; r < 5; ++r) {
            lv_obj_t *row = lv_obj_get_child(panel(), int32_t(r));
            for (uint32_t i = 0; i < lv_obj_get_child_cnt(row); ++i) {
                lv_obj_t *o = lv_obj_get_child(row, int32_t(i));
                // Rows hold other widgets as well, so the boxes are picked by class. With four to
                // a row, boxes 0-3 are the address, 4-7 the mask, 8-11 the gateway and 12-19 the
                // two name servers.
                if (lv_obj_check_type(o, &lv_textarea_class)) boxes_.push_back(o);
            }
        }
        button_ = lv_obj_get_child(panel(), 5);
    }
    // Puts the same text into the first `n` boxes and announces each change as typing would, so
    // that the form can re-check its button. Stops at the boxes found if there are fewer.
    void fill(size_t n, const char *text = "10") {
        for (size_t i = 0; i < n && i < boxes_.size(); ++i) {
            lv_textarea_set_text(boxes_[i], text);
            lv_event_send(boxes_[i], LV_EVENT_VALUE_CHANGED, nullptr);
        }
    }
    std::vector<lv_obj_t *> boxes_;
    lv_obj_t *button_ = nullptr;
};

// Walks the limit: 11 boxes leave the gateway's last one empty, while 12 complete the three empty
// rows. Emptying box 17, in the last row, shows that the name servers count as well.
TEST_F(LanStatic, ConnectStaysDisabledUntilAllTwentyBoxesHoldNumbers) {
    ASSERT_EQ(boxes_.size(), 20u);
    ASSERT_NE(button_, nullptr);
    // Address, mask and gateway start empty; the name servers hold their defaults.
    EXPECT_TRUE(disabled(button_));
    fill(11);
    EXPECT_TRUE(disabled(button_));
    fill(12);
    EXPECT_FALSE(disabled(button_));
    lv_textarea_set_text(boxes_[17], "");
    lv_event_send(boxes_[17], LV_EVENT_VALUE_CHANGED, nullptr);
    EXPECT_TRUE(disabled(button_));
}

// Enter limits the edited box and stores the form: 300 becomes 255 and the other boxes keep their
// 10, giving 255.10.10.10. Both the stored address and the visible box must show it.
TEST_F(LanStatic, NumbersAbove255BecomeTheLargestOctet) {
    ASSERT_EQ(boxes_.size(), 20u);
    fill(20);
    lv_event_send(boxes_[0], LV_EVENT_SHORT_CLICKED, nullptr);
    EXPECT_EQ(pageState, ecomponent_static_key);
    lv_obj_t *kb = lv_obj_get_child(g_broadband_wifi.wifi_key_obj, 0);
    lv_textarea_set_text(boxes_[0], "300");
    // Sent as a press, not a click, because Enter acts when the finger comes down.
    lv_event_send(kb_number_enter_btn(kb), LV_EVENT_PRESSED, nullptr);
    run_ms(20);
    EXPECT_STREQ(wifi_info.ip, "255.10.10.10");
    EXPECT_STREQ(lv_textarea_get_text(boxes_[0]), "255");
    EXPECT_EQ(pageState, ecomponent_idle);
    EXPECT_EQ(g_broadband_wifi.wifi_key_obj, nullptr);
}

// Closes the keyboard without Enter. The box that opened it must also lose its checked state.
TEST_F(LanStatic, BackClosesTheNumberKeyboard) {
    lv_event_send(boxes_[3], LV_EVENT_SHORT_CLICKED, nullptr);
    ASSERT_EQ(pageState, ecomponent_static_key);
    back();
    EXPECT_EQ(pageState, ecomponent_idle);
    EXPECT_EQ(g_broadband_wifi.wifi_key_obj, nullptr);
    EXPECT_FALSE(checked(boxes_[3]));
}

// Enter stores the form and closes the keyboard as the finger comes down: the rest of that
// touch lands on whatever the form shows under it once the keyboard is gone (on the printer, a
// box of another row, which opened the keyboard again) and must click nothing there.
class LanStaticTouch : public LanStatic, public ::testing::WithParamInterface<int> {
  protected:
    // Fatal failures in the steps called here only leave those steps, hence the checks before
    // going on.
    void SetUp() override {
        LanStatic::SetUp();
        if (HasFatalFailure()) return;
        touch_.open(root_);
        if (HasFatalFailure()) return;
        // LVGL passes touches to the active screen. The other tests send events straight to
        // widgets and do not need the screen loaded.
        lv_scr_load(g_ui_network.screen_WIFI);  // the screen the finger touches
        run_ms(20);
        // Opens the form again on the loaded screen, so that boxes_ and button_ are collected
        // afresh.
        open_static_form();
    }
    TouchDevice touch_;
};

// Drives the touch through the simulated device instead of lv_event_send, because the fault to
// guard against lies in what LVGL does with the rest of a touch whose widget has vanished.
TEST_P(LanStaticTouch, AHeldEnterClicksNothingUnderTheKeyboard) {
    ASSERT_EQ(boxes_.size(), 20u);
    fill(20);
    lv_event_send(boxes_[size_t(GetParam())], LV_EVENT_SHORT_CLICKED, nullptr);
    ASSERT_EQ(pageState, ecomponent_static_key);
    // Lets LVGL lay out the keyboard; the coordinates read below would otherwise not be settled.
    run_ms(20);
    lv_obj_t *overlay = g_broadband_wifi.wifi_key_obj;
    lv_obj_t *enter = kb_number_enter_btn(lv_obj_get_child(overlay, 0));
    ASSERT_NE(enter, nullptr);
    // LVGL does not pass a touch on to a disabled widget, so Enter is made able to take it.
    lv_obj_clear_state(enter, LV_STATE_DISABLED);
    lv_area_t a;
    lv_obj_get_coords(enter, &a);
    // What the form shows under Enter once the keyboard has gone, there before it as on the
    // printer: a clickable object right below the keyboard's overlay.
    lv_obj_t *under = lv_btn_create(lv_obj_get_parent(overlay));
    lv_obj_set_pos(under, a.x1, a.y1);
    lv_obj_set_size(under, lv_area_get_width(&a), lv_area_get_height(&a));
    // Takes the overlay's place among its siblings and pushes the overlay one up: an overlay at
    // index 5 moves to 6 with this button at 5. While the keyboard is open Enter covers the
    // button; once it is gone, the finger is on the button.
    lv_obj_move_to_index(under, int32_t(lv_obj_get_index(overlay)));
    int clicks = 0;
    lv_obj_add_event_cb(
        under, [](lv_event_t *e) { ++*static_cast<int *>(lv_event_get_user_data(e)); },
        LV_EVENT_CLICKED, &clicks);
    const lv_coord_t x = lv_coord_t((a.x1 + a.x2) / 2), y = lv_coord_t((a.y1 + a.y2) / 2);
    ASSERT_TRUE(touch_.fifo->send(touch_press_records(x, y)));
    run_ms(200);  // the finger rests on the glass
    ASSERT_TRUE(touch_.fifo->send(touch_release_records()));
    run_ms(200);
    EXPECT_EQ(pageState, ecomponent_idle);
    EXPECT_EQ(g_broadband_wifi.wifi_key_obj, nullptr);
    EXPECT_EQ(clicks, 0);
}

// The first box of the address, the last of the gateway and the last of the form, so the keyboard
// is opened from the top, middle and bottom rows.
INSTANTIATE_TEST_SUITE_P(Rows, LanStaticTouch, ::testing::Values(0, 11, 19));

// Fills wifi_info directly, since that is what Connect applies. The name servers are left at their
// defaults, which then turn up in resolv.conf.
TEST_F(LanStatic, AppliedFormBecomesReadOnly) {
    snprintf(wifi_info.ip, sizeof wifi_info.ip, "192.168.1.50");
    snprintf(wifi_info.maks, sizeof wifi_info.maks, "255.255.255.0");
    snprintf(wifi_info.gateway, sizeof wifi_info.gateway, "192.168.1.1");
    lv_thread_register_main();  // the test's thread is the UI thread
    lv_event_send(button_, LV_EVENT_SHORT_CLICKED, nullptr);
    // The tools run on a worker; the form waits for them under the page's spinner.
    EXPECT_FALSE(hidden(g_broadband_wifi.No_wired_rotation));
    // First the worker has to end, then the UI has to run what the worker left for it. Checked
    // between the two, the spinner could still be showing.
    wait_workers();
    run_ms(20);
    EXPECT_TRUE(hidden(g_broadband_wifi.No_wired_rotation));
    EXPECT_EQ(runner_.waited_on_ui.load(), 0);
    EXPECT_TRUE(NET_state & eWI_FI_STATIC);
    std::vector<std::vector<std::string>> calls = runner_.calls();
    ASSERT_EQ(calls.size(), 2u);
    // The address comes before the route: a default route needs a gateway that is reachable
    // through an address already on the interface.
    EXPECT_EQ(calls[0], (std::vector<std::string>{"ifconfig", net_eth_if(), "192.168.1.50",
                                                  "netmask", "255.255.255.0"}));
    EXPECT_EQ(calls[1], (std::vector<std::string>{"route", "add", "default", "gw", "192.168.1.1"}));
    EXPECT_EQ(root_.read("/etc/resolv.conf"), "nameserver 114.114.114.114\nnameserver 8.8.8.8\n");
    lv_obj_t *row = lv_obj_get_child(panel(), 0);
    for (uint32_t i = 0; i < lv_obj_get_child_cnt(row); ++i) {
        lv_obj_t *o = lv_obj_get_child(row, int32_t(i));
        if (lv_obj_check_type(o, &lv_textarea_class)) {
            EXPECT_FALSE(lv_obj_has_flag(o, LV_OBJ_FLAG_CLICKABLE));
        }
    }
}

// What the form holds, which tool fails if any, and the message expected. With no failing tool the
// entries themselves must be refused.
struct ApplyFailCase {
    const char *name;
    const char *ip, *mask, *gateway, *primary, *secondary;
    const char *failing_tool;  // "" when the form itself is refused
    const char *says;          // the box's text, in English
};

void PrintTo(const ApplyFailCase &c, std::ostream *os) {
    *os << c.name;
}

class LanStaticFails : public LanStatic, public ::testing::WithParamInterface<ApplyFailCase> {
  protected:
    void SetUp() override {
        LanStatic::SetUp();
        // The messages are compared as English text, so the language is loaded and checked before
        // any case runs.
        ASSERT_EQ(lv_i18n_init(lv_i18n_language_pack), 0);  // the language of the configuration
        ASSERT_EQ(Config.language, I18N_EN_GB);
    }
};

// A failure must leave the user where they were: the same boxes, still editable, no static state
// set and one message that fits the cause.
TEST_P(LanStaticFails, FailedApplyKeepsTheEditableFormAndSaysWhatIsWrong) {
    const ApplyFailCase &c = GetParam();
    snprintf(wifi_info.ip, sizeof wifi_info.ip, "%s", c.ip);
    snprintf(wifi_info.maks, sizeof wifi_info.maks, "%s", c.mask);
    snprintf(wifi_info.gateway, sizeof wifi_info.gateway, "%s", c.gateway);
    snprintf(wifi_info.pNds, sizeof wifi_info.pNds, "%s", c.primary);
    snprintf(wifi_info.sNds, sizeof wifi_info.sNds, "%s", c.secondary);
    if (*c.failing_tool) runner_.answer(c.failing_tool, 1);
    lv_event_send(button_, LV_EVENT_SHORT_CLICKED, nullptr);
    wait_workers();
    run_ms(20);
    EXPECT_FALSE(NET_state & eWI_FI_STATIC);
    ASSERT_TRUE(lv_obj_is_valid(boxes_[0]));
    EXPECT_TRUE(lv_obj_has_flag(boxes_[0], LV_OBJ_FLAG_CLICKABLE));
    // An entry that is refused must be caught before any tool touches the interface.
    if (!*c.failing_tool) {
        EXPECT_TRUE(runner_.calls().empty());
    }
    // Holds for the failing tools too: the name servers are not written unless both the address
    // and the route were set.
    EXPECT_FALSE(root_.exists("/etc/resolv.conf"));
    // The box names what is wrong; nothing about the cable, which has nothing to do with it.
    EXPECT_GE(message_box_find_by_info(c.says), 0) << c.says;
    EXPECT_LT(message_box_find_by_info(lv_i18n_get_text("sentence_86")), 0);
}

// Entries that pass all the checks together. A case replaces at most one of them, so the message
// can only be about that one.
constexpr const char *kIp = "192.168.1.50";
constexpr const char *kMask = "255.255.255.0";
constexpr const char *kGw = "192.168.1.1";
constexpr const char *kDns1 = "114.114.114.114";
constexpr const char *kDns2 = "8.8.8.8";
constexpr const char *kCheckIp = "Please check this entry: IP Address";
constexpr const char *kCheckMask = "Please check this entry: Subnet Mask";
constexpr const char *kCheckGw = "Please check this entry: Default Gateway";
constexpr const char *kNotApplied = "The static IP could not be applied.\nDetails are in the log.";

INSTANTIATE_TEST_SUITE_P(
    Table, LanStaticFails,
    ::testing::Values(
        ApplyFailCase{"DashedOctet", "192.168.-.50", kMask, kGw, kDns1, kDns2, "", kCheckIp},
        ApplyFailCase{"OctetAbove255", "192.168.1.300", kMask, kGw, kDns1, kDns2, "", kCheckIp},
        ApplyFailCase{"AddressIsTheNetwork", "192.168.1.0", kMask, kGw, kDns1, kDns2, "", kCheckIp},
        ApplyFailCase{"AddressIsTheBroadcast", "192.168.1.255", kMask, kGw, kDns1, kDns2, "",
                      kCheckIp},
        ApplyFailCase{"AddressIsMulticast", "224.0.0.5", kMask, kGw, kDns1, kDns2, "", kCheckIp},
        ApplyFailCase{"AddressIsZero", "0.0.0.0", kMask, kGw, kDns1, kDns2, "", kCheckIp},
        ApplyFailCase{"MaskWithAHole", kIp, "255.0.255.0", kGw, kDns1, kDns2, "", kCheckMask},
        ApplyFailCase{"MaskZero", kIp, "0.0.0.0", kGw, kDns1, kDns2, "", kCheckMask},
        ApplyFailCase{"MaskDashed", kIp, "255.255.-.0", kGw, kDns1, kDns2, "", kCheckMask},
        ApplyFailCase{"GatewayOutsideTheSubnet", kIp, kMask, "10.0.0.1", kDns1, kDns2, "",
                      kCheckGw},
        ApplyFailCase{"GatewayIsTheAddress", kIp, kMask, kIp, kDns1, kDns2, "", kCheckGw},
        ApplyFailCase{"PrimaryDnsDashed", kIp, kMask, kGw, "8.8.-.8", kDns2, "",
                      "Please check this entry: Primary DNS"},
        ApplyFailCase{"SecondaryDnsZero", kIp, kMask, kGw, kDns1, "0.0.0.0", "",
                      "Please check this entry: Secondary DNS"},
        ApplyFailCase{"IfconfigFails", kIp, kMask, kGw, kDns1, kDns2, "ifconfig", kNotApplied},
        ApplyFailCase{"RouteFails", kIp, kMask, kGw, kDns1, kDns2, "route", kNotApplied}),
    CaseName());

// --- a daemon that does not answer ---

// Takes requests on the control socket and holds their answers, as a hung daemon does: each
// client waits its full 10 s on a request. Released, it answers the held ones with FAIL and goes.
class HeldDaemon {
  public:
    // Takes over the daemon's socket path. A socket file left there would make bind fail, so it is
    // unlinked first. Failure shows in bound(), which a test must check before relying on the
    // requests.
    explicit HeldDaemon(std::string path) : path_(std::move(path)) {
        fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        snprintf(a.sun_path, sizeof a.sun_path, "%s", path_.c_str());
        unlink(path_.c_str());
        bound_ = fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    }
    ~HeldDaemon() { release(); }
    bool bound() const { return bound_; }
    // Collects what has arrived since the last call and returns a copy of the whole history.
    std::vector<std::string> requests() {
        drain();
        return requests_;
    }
    // Waits up to 4000 x 5 ms = 20 s for exactly this request, as it comes from a worker at some
    // later moment. Earlier requests count too.
    bool asked(const std::string &request) {
        for (int i = 0; i < 4000; ++i) {
            std::vector<std::string> r = requests();
            if (std::find(r.begin(), r.end(), request) != r.end()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    // Ends the clients' waits at once instead of after their 10 s. Late arrivals are drained first
    // so that they are answered as well. Calling it again does nothing, so the destructor can call
    // it after a test has.
    void release() {
        if (fd_ < 0) return;
        drain();
        for (const auto &[from, len] : senders_)
            sendto(fd_, "FAIL\n", 5, 0, reinterpret_cast<const sockaddr *>(&from), len);
        close(fd_);
        fd_ = -1;
        unlink(path_.c_str());
    }

  private:
    // Takes the waiting datagrams without blocking; recvfrom fails once none is left, which ends
    // the loop. A datagram is one whole request, and its sender's address is kept with its length
    // for the answer in release().
    void drain() {
        if (fd_ < 0) return;
        for (;;) {
            char buf[4096];
            sockaddr_un from{};
            socklen_t len = sizeof from;
            ssize_t n = recvfrom(fd_, buf, sizeof buf, MSG_DONTWAIT,
                                 reinterpret_cast<sockaddr *>(&from), &len);
            if (n < 0) return;
            requests_.emplace_back(buf, size_t(n));
            senders_.emplace_back(from, len);
        }
    }
    std::string path_;
    int fd_ = -1;
    bool bound_ = false;
    std::vector<std::string> requests_;
    std::vector<std::pair<sockaddr_un, socklen_t>> senders_;
};

enum class UiAction { ConnectingTimerRun, WifiTabOpens, ForgetClick, BackWhileConnecting };

// An action on the screen and the request it must lead to, which also tells that the daemon was
// not simply left out.
struct HungCase {
    const char *name;
    UiAction action;
    const char *asked;  // what a worker still asks the daemon
};

// The screens never wait on the daemon: with one that does not answer, each action returns at
// once (a client waits 10 s per request) and its request is made all the same, by a worker.
class HungDaemon : public NetworkScreen, public ::testing::WithParamInterface<HungCase> {};

// Brings the screen into the state the action needs while the simulator still answers, then swaps
// in the silent daemon, times the action and looks for its request.
TEST_P(HungDaemon, TheActionReturnsAtOnceAndAWorkerAsks) {
    const HungCase &c = GetParam();
    // Joined first so that there is a network to forget and the forget button is enabled.
    join("glint-lab", "printer-lab-2024");
    table_from_sim();
    scan_wifi_func();
    // Both actions need the connecting phase. The attempt itself must be over before the swap, or
    // its own requests would be held as well.
    if (c.action == UiAction::ConnectingTimerRun || c.action == UiAction::BackWhileConnecting) {
        lv_event_send(lv_obj_get_child(panel(), 2), LV_EVENT_CLICKED, nullptr);  // the open one
        ASSERT_EQ(pageState, ecomponent_icon);
        for (int i = 0; i < 2000 && wifi_connection_in_progress(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (c.action == UiAction::WifiTabOpens) {
        // Puts the page on the LAN tab, so that the press really is a change to the Wi-Fi tab.
        page_state = ePAGE_WLAN;
        lv_obj_add_state(g_broadband_wifi.wifi_page, LV_STATE_CHECKED);
    }
    // The simulator has to let go of the socket before the silent daemon binds the same path.
    sim_.stop();
    HeldDaemon hung(sim_.socket_path());
    ASSERT_TRUE(hung.bound());

    // Real time, not the test clock: the point is how long the UI thread is actually held.
    const auto start = std::chrono::steady_clock::now();
    switch (c.action) {
        case UiAction::ConnectingTimerRun:
            // One second is one run of the connecting timer.
            run_ms(1000);
            break;
        case UiAction::WifiTabOpens:
            lv_event_send(g_broadband_wifi.wifi_page, LV_EVENT_PRESSED, nullptr);
            break;
        case UiAction::ForgetClick:
            lv_event_send(g_broadband_wifi.wifi_clean_btn, LV_EVENT_CLICKED, nullptr);
            break;
        case UiAction::BackWhileConnecting:
            back();
            break;
    }
    const auto took = std::chrono::steady_clock::now() - start;
    // A generous guard: a request on the UI thread would hold it 10 s.
    EXPECT_LT(took, std::chrono::seconds(2));
    EXPECT_TRUE(hung.asked(c.asked)) << c.asked;
    // Frees the workers before the teardown, which waits for them to end.
    hung.release();
}

// The timer and the tab need to know the connection's state, so they ask for STATUS. Forgetting
// and going back both drop the connection with DISABLE_NETWORK all.
INSTANTIATE_TEST_SUITE_P(
    Table, HungDaemon,
    ::testing::Values(HungCase{"ConnectingTimerRun", UiAction::ConnectingTimerRun, "STATUS"},
                      HungCase{"WifiTabOpens", UiAction::WifiTabOpens, "STATUS"},
                      HungCase{"ForgetClick", UiAction::ForgetClick, "DISABLE_NETWORK all"},
                      HungCase{"BackWhileConnecting", UiAction::BackWhileConnecting,
                               "DISABLE_NETWORK all"}),
    CaseName());

}  // namespace
