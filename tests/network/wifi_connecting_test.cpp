// The connecting phase both Wi-Fi screens share, driven through each screen against the Wi-Fi
// simulator while the printer is joined to a working network: a pass phrase the daemon would
// refuse, a wrong one, a network that left the air and a good join. Only a join of the network
// that was asked for is saved; anything else leaves the working network as it was.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <set>
#include <ostream>
#include <string>
#include <thread>
#include <tuple>

#include "base/clock.h"
#include "base/worker_threads.h"
#include "lib/wifi_sim.h"
#include "network/network_ui.h"
#include "network/wifi.h"
#include "network/wifi_manager.h"
#include "network/wifi_screen.h"
#include "platform/net_iface.h"
#include "support/fake_command_runner.h"
#include "support/ui_fixture.h"
#include "ui/keyboard.h"
#include "ui/lv_i18n.h"
#include "ui/msgbox.h"

namespace {

constexpr const char *kWorking = "glint-lab";
constexpr const char *kWorkingPass = "printer-lab-2024";
constexpr const char *kOther = "neighbour";
constexpr const char *kOtherPass = "correct horse";

// The Wi-Fi interface has an address while the simulated daemon is associated.
class SimIface : public NetIfaceSource {
  public:
    explicit SimIface(WifiSim &sim) : sim_(sim) { net_iface_source_install(this); }
    ~SimIface() override { net_iface_source_install(nullptr); }
    int ipv4(const char *ifname, bool netmask, char *out, size_t len) override {
        if (strcmp(ifname, net_wlan_if()) != 0 || !sim_.has_address()) return -1;
        snprintf(out, len, "%s", netmask ? "255.255.255.0" : "192.168.8.20");
        return 0;
    }
    int running(const char *) override { return 1; }

  private:
    WifiSim &sim_;
};

enum class Screen { Network, FirstBoot };
enum class Outcome { Refused, Failed, Joined };

struct JoinCase {
    const char *name;
    const char *typed;
    bool gone;  // the network leaves the air after the list was drawn
    Outcome outcome;
};

const JoinCase kCases[] = {
    {"TooShort", "1234567", false, Outcome::Refused},
    {"Empty", "", false, Outcome::Refused},
    {"WrongPassPhrase", "wrong-pass-phrase", false, Outcome::Failed},
    {"NetworkGone", kOtherPass, true, Outcome::Failed},
    {"Good", kOtherPass, false, Outcome::Joined},
};

void PrintTo(const JoinCase &c, std::ostream *os) {
    *os << c.name;
}
void PrintTo(Screen s, std::ostream *os) {
    *os << (s == Screen::Network ? "NetworkScreen" : "FirstBoot");
}

class WifiScreens : public UiFixture {
  protected:
    void SetUp() override {
        UiFixture::SetUp();
        root_.mkdir("/tmp");
        ASSERT_EQ(sim_.start(), 0);
        // Joined to the working network, which is the saved one, as after a start-up.
        join_working();
        snprintf(Config.wifi_ssid, sizeof Config.wifi_ssid, "%s", kWorking);
        snprintf(Config.wifi_psw, sizeof Config.wifi_psw, "%s", kWorkingPass);
        snprintf(wifi_user, sizeof wifi_user, "%s", kWorking);
        snprintf(wifi_pass, sizeof wifi_pass, "%s", kWorkingPass);
        G_wifinameset.sum = 0;
        runner_.answer("iwlist", 0, sim_.iwlist_text());
    }
    void TearDown() override {
        for (int i = 0; i < 2000 && wifi_connection_in_progress(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        wait_scan_end();
        wait_workers();
        if (connect_timer) lv_timer_del(connect_timer);
        connect_timer = nullptr;
        if (g_ui_network.screen_WIFI) lv_obj_del(g_ui_network.screen_WIFI);
        if (g_ui_network_fb.screen_WIFI_FB) lv_obj_del(g_ui_network_fb.screen_WIFI_FB);
        g_ui_network_fb = ui_network_first_boot_t{};
        pageState = ecomponent_idle;
        sim_.stop();
        memset(wifi_user, 0, sizeof wifi_user);
        memset(wifi_pass, 0, sizeof wifi_pass);
        UiFixture::TearDown();
    }
    void join_working() {
        sim_.answer("REMOVE_NETWORK all");
        sim_.answer("ADD_NETWORK");
        sim_.answer(std::string("SET_NETWORK 0 ssid \"") + kWorking + "\"");
        sim_.answer(std::string("SET_NETWORK 0 psk \"") + kWorkingPass + "\"");
        sim_.answer("ENABLE_NETWORK 0");
        ASSERT_TRUE(sim_.associated());
    }
    void wait_scan_end() {
        for (int i = 0; i < 4000; ++i) {
            pthread_mutex_lock(&mutex);
            bool running = s_scaner_running;
            pthread_mutex_unlock(&mutex);
            if (!running) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ADD_FAILURE() << "scan worker did not end";
    }
    // The daemon's workers (status, disable, forget) have ended.
    static void wait_workers() {
        for (int i = 0; i < 6000 && worker_threads_running() > 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(worker_threads_running(), 0);
    }
    // The list of the screen under test, drawn from a scan of the simulator.
    lv_obj_t *open_list(Screen s) {
        if (s == Screen::Network) {
            setup_scr_screen_WIFI();
            iwlist_scan_parse(sim_.iwlist_text(), &G_wifinameset);
            scan_wifi_func();
            lv_obj_update_layout(g_ui_network.screen_WIFI);  // the names are cut to their rows
            return g_broadband_wifi.tabview_wifi_panel;
        }
        setup_scr_screen_WIFI_FirstBoot();
        wait_scan_end();
        run_ms(200);
        return g_ui_network_fb.fb_wifi_panel;
    }
    // The page the password is typed on.
    static lv_obj_t *password_page(Screen s) {
        if (s == Screen::Network) return g_broadband_wifi.wifi_key_obj;
        lv_obj_t *layer = g_ui_network_fb.screen_WIFI_FB;
        uint32_t n = layer ? lv_obj_get_child_cnt(layer) : 0;
        return n ? lv_obj_get_child(layer, int32_t(n - 1)) : nullptr;
    }
    static lv_obj_t *find(lv_obj_t *o, const lv_obj_class_t *cls) {
        if (!o) return nullptr;
        if (lv_obj_check_type(o, cls)) return o;
        for (uint32_t i = 0; i < lv_obj_get_child_cnt(o); ++i)
            if (lv_obj_t *f = find(lv_obj_get_child(o, int32_t(i)), cls)) return f;
        return nullptr;
    }
    static bool has_label(lv_obj_t *o, const char *text) {
        if (lv_obj_check_type(o, &lv_label_class) && strcmp(lv_label_get_text(o), text) == 0)
            return true;
        for (uint32_t i = 0; i < lv_obj_get_child_cnt(o); ++i)
            if (has_label(lv_obj_get_child(o, int32_t(i)), text)) return true;
        return false;
    }
    static lv_obj_t *row_of(lv_obj_t *list, const char *name) {
        for (uint32_t i = 0; list && i < lv_obj_get_child_cnt(list); ++i)
            if (has_label(lv_obj_get_child(list, int32_t(i)), name))
                return lv_obj_get_child(list, int32_t(i));
        return nullptr;
    }
    static void press_enter(lv_obj_t *kb) {
        uint16_t enter = 0;
        while (const char *t = lv_btnmatrix_get_btn_text(kb, enter)) {
            if (strcmp(t, "Enter") == 0) break;
            ++enter;
        }
        lv_btnmatrix_set_selected_btn(kb, enter);
        lv_event_send(kb, LV_EVENT_PRESSED, nullptr);
    }
    // What reached the daemon besides status questions.
    std::vector<std::string> daemon_changes() {
        std::vector<std::string> out;
        for (const std::string &r : sim_.requests())
            if (r != "STATUS") out.push_back(r);
        return out;
    }
    // Runs the connecting phase to its end (at most its 30 runs).
    void run_connecting_phase() {
        for (int i = 0; i < 4000 && wifi_connection_in_progress(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        for (int run = 0; run < 32 && connect_timer; ++run) run_ms(1000);
        EXPECT_EQ(connect_timer, nullptr);
    }

    WifiSim sim_{root_.path(), net_wlan_if()};
    SimIface iface_{sim_};
    TestClock clock_;
    ScopedClock scoped_{clock_};
    FakeCommandRunner runner_;
};

class WifiJoin : public WifiScreens,
                 public ::testing::WithParamInterface<std::tuple<Screen, JoinCase>> {};

TEST_P(WifiJoin, OnlyTheAskedNetworkIsSavedAndNothingElseChanges) {
    const auto [screen, c] = GetParam();
    lv_obj_t *list = open_list(screen);
    lv_obj_t *row = row_of(list, kOther);
    ASSERT_NE(row, nullptr);
    lv_event_send(row, LV_EVENT_CLICKED, nullptr);
    lv_obj_t *page = password_page(screen);
    ASSERT_NE(page, nullptr);
    lv_obj_t *field = find(page, &lv_textarea_class);
    lv_obj_t *kb = find(page, &lv_keyboard_class);
    ASSERT_NE(field, nullptr);
    ASSERT_NE(kb, nullptr);
    if (c.gone) {
        sim_.set_networks({{kWorking, kWorkingPass, false, -48, false}});
        join_working();
    }
    sim_.clear_requests();
    runner_.clear();
    lv_textarea_set_text(field, c.typed);
    press_enter(kb);

    const char *refusal = lv_i18n_get_text("wifi_pass_phrase_invalid");
    if (c.outcome == Outcome::Refused) {
        // Said on screen; the page stays for another try, and nothing else happened.
        EXPECT_GE(message_box_find_by_info(refusal), 0);
        EXPECT_TRUE(lv_obj_is_valid(page));
        EXPECT_EQ(connect_timer, nullptr);
        EXPECT_FALSE(wifi_connection_in_progress());
        EXPECT_TRUE(daemon_changes().empty()) << daemon_changes().front();
        EXPECT_TRUE(runner_.calls().empty());
        EXPECT_TRUE(sim_.associated());
        EXPECT_STREQ(Config.wifi_ssid, kWorking);
        EXPECT_STREQ(Config.wifi_psw, kWorkingPass);
        EXPECT_STREQ(wifi_user, kWorking);
        EXPECT_STREQ(wifi_pass, kWorkingPass);
        return;
    }
    EXPECT_LT(message_box_find_by_info(refusal), 0);
    run_connecting_phase();
    EXPECT_EQ(pageState, ecomponent_idle);
    EXPECT_FALSE(lv_obj_is_valid(page));
    if (c.outcome == Outcome::Joined) {
        EXPECT_STREQ(Config.wifi_ssid, kOther);
        EXPECT_STREQ(Config.wifi_psw, kOtherPass);
        EXPECT_STREQ(wifi_user, kOther);
        EXPECT_LT(message_box_find_by_info(lv_i18n_get_text("sentence_82")), 0);
        return;
    }
    // Not joined: "Connection Failed", the saved network stays, and the reconnection goes back
    // to it rather than to the network that failed.
    EXPECT_GE(message_box_find_by_info(lv_i18n_get_text("sentence_82")), 0);
    EXPECT_STREQ(Config.wifi_ssid, kWorking);
    EXPECT_STREQ(Config.wifi_psw, kWorkingPass);
    EXPECT_STREQ(wifi_user, kWorking);
    EXPECT_STREQ(wifi_pass, kWorkingPass);
}

INSTANTIATE_TEST_SUITE_P(Table, WifiJoin,
                         ::testing::Combine(::testing::Values(Screen::Network, Screen::FirstBoot),
                                            ::testing::ValuesIn(kCases)),
                         [](const ::testing::TestParamInfo<std::tuple<Screen, JoinCase>> &row) {
                             return std::string(std::get<0>(row.param) == Screen::Network
                                                    ? "NetworkScreen"
                                                    : "FirstBoot") +
                                    std::get<1>(row.param).name;
                         });

// An open network joined from the list that never answers: the box says the joining failed
// without asking to check a password there was none of.
class WifiOpenJoin : public WifiScreens, public ::testing::WithParamInterface<Screen> {};

TEST_P(WifiOpenJoin, AFailureOnAnOpenNetworkNamesNoPassword) {
    lv_obj_t *row = row_of(open_list(GetParam()), "Workshop Guest");
    ASSERT_NE(row, nullptr);
    sim_.set_reject(true);
    lv_event_send(row, LV_EVENT_CLICKED, nullptr);
    run_connecting_phase();
    EXPECT_LT(message_box_find_by_info(lv_i18n_get_text("sentence_82")), 0)
        << "the box asks to check the password of an open network";
    EXPECT_GE(message_box_find_by_info(lv_i18n_get_text("wifi_open_failed")), 0);
    EXPECT_STREQ(Config.wifi_ssid, kWorking);
}

INSTANTIATE_TEST_SUITE_P(Screens, WifiOpenJoin,
                         ::testing::Values(Screen::Network, Screen::FirstBoot),
                         [](const ::testing::TestParamInfo<Screen> &row) {
                             return std::string(row.param == Screen::Network ? "NetworkScreen"
                                                                             : "FirstBoot");
                         });

TEST_F(WifiJoin, BackWhileConnectingGoesBackToTheSavedNetwork) {
    lv_obj_t *row = row_of(open_list(Screen::Network), kOther);
    ASSERT_NE(row, nullptr);
    lv_event_send(row, LV_EVENT_CLICKED, nullptr);
    lv_obj_t *page = password_page(Screen::Network);
    lv_textarea_set_text(find(page, &lv_textarea_class), kOtherPass);
    press_enter(find(page, &lv_keyboard_class));
    ASSERT_EQ(pageState, ecomponent_icon);
    for (int i = 0; i < 4000 && wifi_connection_in_progress(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    sim_.clear_requests();
    lv_event_send(g_ui_network.screen_WIFI_imgbtn_back, LV_EVENT_SHORT_CLICKED, nullptr);
    EXPECT_EQ(pageState, ecomponent_idle);
    EXPECT_EQ(connect_timer, nullptr);
    wait_workers();
    EXPECT_EQ(daemon_changes(), std::vector<std::string>{"DISABLE_NETWORK all"});
    // Nothing saved, and the reconnection is the saved network's again, not the one left.
    EXPECT_STREQ(Config.wifi_ssid, kWorking);
    EXPECT_STREQ(wifi_user, kWorking);
    EXPECT_STREQ(wifi_pass, kWorkingPass);
}

TEST_F(WifiJoin, ACompletedJoinOfAnotherNetworkIsNoSuccess) {
    // The daemon reports the working network as completed all along (an attempt that never
    // reached it): the phase for the other network must not take that for its own.
    lv_obj_t *list = open_list(Screen::Network);
    snprintf(wifi_user, sizeof wifi_user, "%s", kOther);
    snprintf(wifi_pass, sizeof wifi_pass, "%s", kOtherPass);
    lv_obj_t *content = lv_obj_create(g_ui_network.screen_WIFI);
    ASSERT_NE(list, nullptr);
    connecting_ui_start(content, content, true);
    for (int run = 0; run < 32 && connect_timer; ++run) run_ms(1000);
    EXPECT_EQ(connect_timer, nullptr);
    EXPECT_STREQ(Config.wifi_ssid, kWorking);
    EXPECT_GE(message_box_find_by_info(lv_i18n_get_text("sentence_82")), 0);
}

// --- the attempt after one that failed or was left ---

// A clock that moves only when the test steps it and knows who waits on it. The test steps only
// while every sleeper still waits (none has been woken and not yet run) and, with nobody
// asleep, only when no worker runs: the program's time counts what the program waited, on a
// loaded machine as on an idle one.
class QuietClock : public Clock {
  public:
    uint64_t monotonic_ns() override {
        std::lock_guard<std::mutex> lk(m_);
        return now_;
    }
    void sleep_ns(uint64_t ns) override {
        std::unique_lock<std::mutex> lk(m_);
        if (std::this_thread::get_id() == stepper_) {  // nobody else would move it
            now_ += ns;
            return;
        }
        auto end = ends_.insert(now_ + ns);
        cv_.wait(lk, [&] { return now_ >= *end; });
        ends_.erase(end);
        cv_.notify_all();
    }
    void advance_ms(uint64_t ms) {
        {
            std::lock_guard<std::mutex> lk(m_);
            now_ += ms * 1'000'000ull;
        }
        cv_.notify_all();
    }
    // Waits until the program waits for time (false after ten seconds of real time).
    bool settle() {
        auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        std::unique_lock<std::mutex> lk(m_);
        while (!quiet()) {
            if (std::chrono::steady_clock::now() > give_up) return false;
            cv_.wait_for(lk, std::chrono::milliseconds(1));
        }
        return true;
    }

  private:
    bool quiet() const {
        if (ends_.empty()) return worker_threads_running() == 0;
        return *ends_.begin() > now_;
    }

    std::mutex m_;
    std::condition_variable cv_;
    uint64_t now_ = 1'000'000'000ull;
    std::multiset<uint64_t> ends_;  // of the sleeps in progress
    std::thread::id stepper_ = std::this_thread::get_id();
};

// How the first attempt ends.
enum class FirstEnd { WrongPassPhrase, NetworkGone, Back, BackAtOnce, DhcpSilent };

struct RetryCase {
    const char *name;
    Screen screen;
    FirstEnd first;
    const char *retry, *retry_pass;  // the network the user tries next
};

void PrintTo(const RetryCase &c, std::ostream *os) {
    *os << c.name;
}

class WifiRetry : public WifiScreens, public ::testing::WithParamInterface<RetryCase> {
  protected:
    void TearDown() override {
        // An attempt's worker still running would outlive the simulator.
        pump_until([] { return worker_threads_running() == 0; }, 120000);
        WifiScreens::TearDown();
    }
    // Steps the program's time (clock and toolkit tick) 10 ms at a time, each step once the
    // workers are quiet, until `done` holds or `limit_ms` passed; returns the time it took.
    uint64_t pump_until(const std::function<bool()> &done, uint64_t limit_ms) {
        uint64_t t = 0;
        for (; t < limit_ms && !done(); t += 10) {
            EXPECT_TRUE(quiet_.settle()) << "a worker neither sleeps nor ends";
            quiet_.advance_ms(10);
            run_ms(10);
        }
        return t;
    }
    // Picks `ssid` in the list, types `pass` and presses Enter.
    void choose(Screen s, const char *ssid, const char *pass) {
        lv_obj_t *list = s == Screen::Network ? g_broadband_wifi.tabview_wifi_panel
                                              : g_ui_network_fb.fb_wifi_panel;
        lv_obj_update_layout(lv_obj_get_screen(list));  // a rebuilt list's names fit their rows
        lv_obj_t *row = row_of(list, ssid);
        ASSERT_NE(row, nullptr) << ssid;
        lv_event_send(row, LV_EVENT_CLICKED, nullptr);
        lv_obj_t *page = password_page(s);
        ASSERT_NE(page, nullptr);
        lv_obj_t *field = find(page, &lv_textarea_class);
        lv_obj_t *kb = find(page, &lv_keyboard_class);
        ASSERT_NE(field, nullptr);
        ASSERT_NE(kb, nullptr);
        lv_textarea_set_text(field, pass);
        press_enter(kb);
        ASSERT_NE(connect_timer, nullptr);
    }

    QuietClock quiet_;
    ScopedClock quiet_scope_{quiet_};
};

TEST_P(WifiRetry, TheNextAttemptStartsAtOnceAndJoinsWithinSeconds) {
    const RetryCase &c = GetParam();
    open_list(c.screen);
    if (c.first == FirstEnd::NetworkGone) {
        sim_.set_networks({{kWorking, kWorkingPass, false, -48, false}});
        join_working();
    }
    if (c.first == FirstEnd::DhcpSilent) sim_.set_no_dhcp(true);
    const char *failed_box = lv_i18n_get_text("sentence_82");

    // Left while it spins: an attempt that would not have joined anyway, or one left at once.
    bool wrong = c.first == FirstEnd::WrongPassPhrase || c.first == FirstEnd::Back;
    choose(c.screen, kOther, wrong ? "wrong-pass-phrase" : kOtherPass);
    if (c.first == FirstEnd::Back || c.first == FirstEnd::BackAtOnce) {
        if (c.first == FirstEnd::Back) pump_until([] { return false; }, 5000);
        lv_event_send(g_ui_network.screen_WIFI_imgbtn_back, LV_EVENT_SHORT_CLICKED, nullptr);
        EXPECT_EQ(connect_timer, nullptr);
        // Whatever the worker was doing, the network that was left is not joined after all.
        pump_until([] { return worker_threads_running() == 0; }, 5000);
        EXPECT_FALSE(sim_.associated());
    } else {
        pump_until([] { return connect_timer == nullptr; }, 32000);
        ASSERT_EQ(connect_timer, nullptr);
    }
    if (c.first == FirstEnd::DhcpSilent) {
        EXPECT_STREQ(Config.wifi_ssid, kOther);  // joined, the address still to come
    } else {
        EXPECT_STREQ(Config.wifi_ssid, kWorking);
        EXPECT_EQ(message_box_find_by_info(failed_box) >= 0,
                  c.first != FirstEnd::Back && c.first != FirstEnd::BackAtOnce);
        message_box_close_by_info(failed_box);
    }

    // The air as it was; the user tries again straight away.
    sim_.set_networks(WifiSim::default_networks());
    sim_.set_no_dhcp(false);
    sim_.clear_requests();
    choose(c.screen, c.retry, c.retry_pass);
    uint64_t took = pump_until([] { return connect_timer == nullptr; }, 32000);
    EXPECT_STREQ(Config.wifi_ssid, c.retry);
    EXPECT_STREQ(Config.wifi_psw, c.retry_pass);
    EXPECT_LE(took, 3000u);
    EXPECT_LT(message_box_find_by_info(failed_box), 0);
    EXPECT_TRUE(sim_.has_address());
}

INSTANTIATE_TEST_SUITE_P(
    Table, WifiRetry,
    ::testing::Values(RetryCase{"NetworkScreenWrongPassPhrase", Screen::Network,
                                FirstEnd::WrongPassPhrase, kOther, kOtherPass},
                      RetryCase{"NetworkScreenNetworkGone", Screen::Network, FirstEnd::NetworkGone,
                                kOther, kOtherPass},
                      RetryCase{"NetworkScreenBack", Screen::Network, FirstEnd::Back, kOther,
                                kOtherPass},
                      RetryCase{"NetworkScreenBackAtOnce", Screen::Network, FirstEnd::BackAtOnce,
                                kOther, kOtherPass},
                      RetryCase{"NetworkScreenDhcpSilent", Screen::Network, FirstEnd::DhcpSilent,
                                kWorking, kWorkingPass},
                      RetryCase{"FirstBootWrongPassPhrase", Screen::FirstBoot,
                                FirstEnd::WrongPassPhrase, kOther, kOtherPass},
                      RetryCase{"FirstBootNetworkGone", Screen::FirstBoot, FirstEnd::NetworkGone,
                                kOther, kOtherPass},
                      RetryCase{"FirstBootDhcpSilent", Screen::FirstBoot, FirstEnd::DhcpSilent,
                                kWorking, kWorkingPass}),
    [](const ::testing::TestParamInfo<RetryCase> &row) { return std::string(row.param.name); });

}  // namespace
