// The LAN page's DHCP watch on a simulated cable and DHCP client (always runs, unlike the real
// client's tests, which need a network namespace): a lease within the twenty runs shows the
// information view, none shows the "Connection Failed" layer and then what the refresh finds,
// and a screen deleted mid-watch ends the timer without touching widgets. Then what follows a
// lease: Disconnect releases it, and a pulled cable shows the cable notice and drops it. A
// sequence whose end waits for the UI thread when the UI goes down leaves nothing behind.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "base/worker_threads.h"
#include "core/ui_thread.h"
#include "network/network_ui.h"
#include "network/wifi.h"
#include "network/wifi_manager.h"
#include "network/wifi_screen.h"
#include "platform/net_iface.h"
#include "support/case_name.h"
#include "support/fake_command_runner.h"
#include "support/ui_fixture.h"
#include "ui/lv_i18n.h"

namespace {

// The cable interface: its link, and an address once the DHCP server has answered.
class Cable : public NetIfaceSource {
  public:
    Cable() { net_iface_source_install(this); }
    ~Cable() override { net_iface_source_install(nullptr); }
    int ipv4(const char *ifname, bool netmask, char *out, size_t len) override {
        if (strcmp(ifname, net_eth_if()) != 0 || !leased.load()) return -1;
        snprintf(out, len, "%s", netmask ? "255.255.255.0" : "10.77.0.60");
        return 0;
    }
    int running(const char *ifname) override {
        return strcmp(ifname, net_eth_if()) == 0 && link.load() ? 1 : 0;
    }
    std::atomic<bool> leased{false};
    std::atomic<bool> link{true};
};

// The tools as the cable sees them: flushing its addresses drops the lease. Counts the tools
// waited for on the UI thread, which a tool at its time limit would hold 30 s.
class CableTools : public FakeCommandRunner {
  public:
    explicit CableTools(Cable &cable) : cable_(cable) {}
    CommandResult run(const std::vector<std::string> &argv, const CommandOptions &opts) override {
        if (argv == std::vector<std::string>{"ip", "addr", "flush", "dev", net_eth_if()})
            cable_.leased = false;
        if (opts.wait && lv_is_on_ui_thread()) ++waited_on_ui;
        return FakeCommandRunner::run(argv, opts);
    }
    std::atomic<int> waited_on_ui{0};

  private:
    Cable &cable_;
};

enum class Shown { Information, DhcpView, CableNotice };

struct WatchCase {
    const char *name;
    int lease_at_run;  // the run before which the lease arrives, 0: never
    bool cable_pulled;
    bool failure_layer;
    Shown shown;
};

void PrintTo(const WatchCase &c, std::ostream *os) {
    *os << c.name;
}

class LanWatch : public UiFixture {
  protected:
    void SetUp() override {
        UiFixture::SetUp();
        lv_thread_register_main();  // the test's thread is the UI thread
        root_.mkdir("/tmp");
        // What the client's script leaves once it has a lease: the route and name servers.
        root_.write("/proc/net/route",
                    "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\t"
                    "Window\tIRTT\n" +
                        std::string(net_eth_if()) +
                        "\t00000000\t01004D0A\t0003\t0\t0\t0\t00000000\t0\t0\t0\n");
        root_.write("/etc/resolv.conf", "nameserver 10.77.0.2\n");
        NET_state = eWI_FI_OUT;
        net_info_reset();
        setup_scr_screen_WIFI();
        page_state = ePAGE_WLAN;
        wired_rotation_timer();  // the DHCP view: the cable is in, no address yet
    }
    void TearDown() override {
        if (ui_goes_first_) {
            // The sequence's end is left to the toolkit's teardown: no pass runs it.
            EXPECT_TRUE(wait_until([] { return worker_threads_running() == 0; }, 60000));
            g_ui_network.screen_WIFI = nullptr;
            NET_state = eWI_FI_OUT;
            net_info_reset();
            UiFixture::TearDown();
            return;
        }
        settle();
        if (g_ui_network.screen_WIFI) lv_obj_del(g_ui_network.screen_WIFI);
        g_ui_network.screen_WIFI = nullptr;
        run_ms(20);
        NET_state = eWI_FI_OUT;
        net_info_reset();
        UiFixture::TearDown();
    }
    // The tools' worker has ended and what follows it ran on the UI thread.
    static void settle() {
        for (int i = 0; i < 4000 && worker_threads_running() > 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(worker_threads_running(), 0);
        run_ms(20);
    }
    static lv_obj_t *panel() { return g_broadband_wifi.tabview_wifi_panel; }
    static bool hidden(lv_obj_t *o) { return lv_obj_has_flag(o, LV_OBJ_FLAG_HIDDEN); }
    static bool clickable(lv_obj_t *o) { return lv_obj_has_flag(o, LV_OBJ_FLAG_CLICKABLE); }
    static bool disabled(lv_obj_t *o) { return lv_obj_has_state(o, LV_STATE_DISABLED); }
    // The label below `o` whose text is `text`.
    static lv_obj_t *label(lv_obj_t *o, const char *text) {
        if (!o) return nullptr;
        if (lv_obj_check_type(o, &lv_label_class) && strcmp(lv_label_get_text(o), text) == 0)
            return o;
        for (uint32_t i = 0; i < lv_obj_get_child_cnt(o); ++i)
            if (lv_obj_t *l = label(lv_obj_get_child(o, int32_t(i)), text)) return l;
        return nullptr;
    }
    // The failure layer: the screen's child holding the cable check text.
    static lv_obj_t *failure_layer() {
        lv_obj_t *scr = g_ui_network.screen_WIFI;
        for (uint32_t i = 0; scr && i < lv_obj_get_child_cnt(scr); ++i) {
            lv_obj_t *c = lv_obj_get_child(scr, int32_t(i));
            if (label(c, lv_i18n_get_text("sentence_86"))) return c;
        }
        return nullptr;
    }
    static lv_obj_t *button_labelled(lv_obj_t *o, const char *text) {
        lv_obj_t *l = label(o, text);
        return l ? lv_obj_get_parent(l) : nullptr;
    }
    // Connect on the DHCP view.
    void connect() {
        ASSERT_EQ(lv_obj_get_child_cnt(panel()), 6u) << "no DHCP view";
        lv_event_send(lv_obj_get_child(panel(), 5), LV_EVENT_SHORT_CLICKED, nullptr);
    }
    std::string address_row_texts() {
        std::string out;
        lv_obj_t *row = lv_obj_get_child(panel(), 0);
        for (uint32_t i = 0; row && i < lv_obj_get_child_cnt(row); ++i) {
            lv_obj_t *o = lv_obj_get_child(row, int32_t(i));
            if (lv_obj_check_type(o, &lv_textarea_class))
                out += std::string(lv_textarea_get_text(o)) + ".";
        }
        return out;
    }

    // Connect, and the lease at once: the information view.
    void lease() {
        connect();
        cable_.leased = true;
        run_ms(1000);
        ASSERT_NE(button_labelled(panel(), lv_i18n_get_text("Disconnect")), nullptr);
        ASSERT_EQ(address_row_texts(), "10.77.0.60.");
    }
    bool ran(const std::vector<std::string> &argv) const {
        for (const auto &c : runner_.calls())
            if (c == argv) return true;
        return false;
    }

    Cable cable_;
    CableTools runner_{cable_};
    bool ui_goes_first_ = false;
};

class LanWatchTable : public LanWatch, public ::testing::WithParamInterface<WatchCase> {};

TEST_P(LanWatchTable, EndsWithTheLeaseOrTheFailureLayer) {
    const WatchCase &c = GetParam();
    connect();
    // The watch runs: the client started, the page locked, the spinner turning.
    bool started = false;
    for (const auto &argv : runner_.calls()) started |= !argv.empty() && argv[0] == "udhcpc";
    EXPECT_TRUE(started);
    EXPECT_FALSE(hidden(g_broadband_wifi.No_wired_rotation));
    EXPECT_FALSE(clickable(g_broadband_wifi.wifi_page));
    EXPECT_FALSE(clickable(g_broadband_wifi.wifi_checkbox_dhcp));
    EXPECT_TRUE(disabled(g_ui_network.screen_WIFI_imgbtn_back));
    EXPECT_EQ(lv_obj_get_child_cnt(panel()), 0u);

    if (c.cable_pulled) cable_.link = false;
    for (int run = 1; run <= 20; ++run) {
        if (run == c.lease_at_run) cable_.leased = true;
        run_ms(1000);
    }
    run_ms(1000);  // nothing is left to run

    lv_obj_t *layer = failure_layer();
    EXPECT_EQ(layer != nullptr, c.failure_layer);
    if (layer) {
        EXPECT_NE(label(layer, lv_i18n_get_text("Connection_Failed")), nullptr);
    }
    // The page is unlocked again in every case.
    EXPECT_TRUE(hidden(g_broadband_wifi.No_wired_rotation));
    EXPECT_TRUE(clickable(g_broadband_wifi.wifi_page));
    EXPECT_TRUE(clickable(g_broadband_wifi.wifi_checkbox_dhcp));
    EXPECT_TRUE(clickable(g_broadband_wifi.wifi_checkbox_static));
    EXPECT_FALSE(disabled(g_ui_network.screen_WIFI_imgbtn_back));
    switch (c.shown) {
        case Shown::Information:
            EXPECT_TRUE(NET_state & eLAN_CABLE_DHCP);
            EXPECT_EQ(address_row_texts(), "10.77.0.60.");
            EXPECT_NE(button_labelled(panel(), lv_i18n_get_text("Disconnect")), nullptr);
            EXPECT_TRUE(hidden(g_broadband_wifi.No_wired_network));
            break;
        case Shown::DhcpView:
            EXPECT_EQ(address_row_texts(), "-.-.-.-.");
            EXPECT_NE(button_labelled(panel(), lv_i18n_get_text("Connect")), nullptr);
            EXPECT_TRUE(hidden(g_broadband_wifi.No_wired_network));
            break;
        case Shown::CableNotice:
            EXPECT_EQ(lv_obj_get_child_cnt(panel()), 0u);
            EXPECT_FALSE(hidden(g_broadband_wifi.No_wired_network));
            EXPECT_TRUE(disabled(g_broadband_wifi.wifi_checkbox_dhcp));
            break;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, LanWatchTable,
    ::testing::Values(WatchCase{"LeaseAtOnce", 1, false, false, Shown::Information},
                      WatchCase{"LeaseLate", 12, false, false, Shown::Information},
                      WatchCase{"LeaseOnTheLastRun", 20, false, false, Shown::Information},
                      WatchCase{"NoLease", 0, false, true, Shown::DhcpView},
                      WatchCase{"NoLeaseCablePulled", 0, true, true, Shown::CableNotice}),
    CaseName());

// The line under the title shows the cable's address as soon as the LAN tab opens, not after
// the screen's next 2 s refresh.
TEST_F(LanWatch, TheLineUnderTheTitleShowsTheAddressWhenTheTabOpens) {
    cable_.leased = true;
    page_state = ePAGE_WIFI;
    ASSERT_TRUE(lv_obj_has_state(g_broadband_wifi.wlan_page, LV_STATE_CHECKED));
    lv_event_send(g_broadband_wifi.wlan_page, LV_EVENT_PRESSED, nullptr);
    EXPECT_EQ(page_state, ePAGE_WLAN);
    EXPECT_STREQ(lv_label_get_text(g_ui_network.screen_WIFI_label_IP), "IP 10.77.0.60");
}

TEST_F(LanWatch, OkClosesTheFailureLayer) {
    connect();
    run_ms(21000);
    lv_obj_t *layer = failure_layer();
    ASSERT_NE(layer, nullptr);
    lv_obj_t *ok = button_labelled(layer, lv_i18n_get_text("OK"));
    ASSERT_NE(ok, nullptr);
    lv_event_send(ok, LV_EVENT_SHORT_CLICKED, nullptr);
    EXPECT_FALSE(lv_obj_is_valid(layer));
    EXPECT_EQ(failure_layer(), nullptr);
}

TEST_F(LanWatch, AScreenDeletedMidWatchEndsTheTimerUntouched) {
    connect();
    run_ms(3000);
    // Another part of the system loads a screen: this one is deleted with the watch running.
    lv_obj_t *scr = g_ui_network.screen_WIFI;
    lv_scr_load(lv_obj_create(nullptr));
    lv_obj_del(scr);
    EXPECT_EQ(g_ui_network.screen_WIFI, nullptr);
    auto timers = [] {
        int n = 0;
        for (lv_timer_t *t = lv_timer_get_next(nullptr); t; t = lv_timer_get_next(t)) ++n;
        return n;
    };
    int before = timers();
    cable_.leased = true;  // a lease now has no page to show on
    run_ms(2000);
    EXPECT_EQ(timers(), before - 1);
    EXPECT_EQ(failure_layer(), nullptr);
}

TEST_F(LanWatch, DisconnectReleasesTheLeaseAndShowsTheDhcpView) {
    lease();
    if (HasFatalFailure()) return;
    runner_.clear();
    lv_event_send(button_labelled(panel(), lv_i18n_get_text("Disconnect")), LV_EVENT_SHORT_CLICKED,
                  nullptr);
    settle();
    EXPECT_EQ(runner_.waited_on_ui.load(), 0);
    EXPECT_TRUE(ran({"ip", "addr", "flush", "dev", net_eth_if()}));
    EXPECT_TRUE(ran({"ip", "route", "flush", "dev", net_eth_if()}));
    EXPECT_FALSE(cable_.leased.load());
    EXPECT_EQ(address_row_texts(), "-.-.-.-.");
    EXPECT_NE(button_labelled(panel(), lv_i18n_get_text("Connect")), nullptr);
    EXPECT_TRUE(hidden(g_broadband_wifi.No_wired_network));
}

TEST_F(LanWatch, APulledCableAfterALeaseShowsTheCableNoticeAndDropsTheLease) {
    lease();
    if (HasFatalFailure()) return;
    NET_state |= eWI_FI_STATIC;  // a static setting does not outlive the link either
    snprintf(wifi_info.ip, sizeof wifi_info.ip, "10.77.0.20");
    runner_.clear();
    cable_.link = false;
    wired_rotation_timer();
    settle();
    EXPECT_EQ(runner_.waited_on_ui.load(), 0);
    EXPECT_FALSE(hidden(g_broadband_wifi.No_wired_network));
    EXPECT_NE(label(g_broadband_wifi.No_wired_network, lv_i18n_get_text("sentence_85")), nullptr);
    EXPECT_EQ(lv_obj_get_child_cnt(panel()), 0u);
    EXPECT_TRUE(disabled(g_broadband_wifi.wifi_checkbox_dhcp));
    EXPECT_TRUE(disabled(g_broadband_wifi.wifi_checkbox_static));
    EXPECT_TRUE(ran({"ip", "addr", "flush", "dev", net_eth_if()}));
    EXPECT_TRUE(ran({"ip", "route", "flush", "dev", net_eth_if()}));
    EXPECT_FALSE(cable_.leased.load());
    EXPECT_FALSE(NET_state & eWI_FI_STATIC);
    EXPECT_STREQ(wifi_info.ip, "-.-.-.-");
    EXPECT_STREQ(wifi_info.pNds, "114.114.114.114");
}

// Each sequence of the page's tools, its end handed to the UI thread, and the UI torn down
// before that end has run (the program's exit): the sequence's job goes with the toolkit, which
// LeakSanitizer checks when the test's process ends.
class LanSequenceUiFirst;
struct SequenceCase {
    const char *name;
    void (*start)(LanSequenceUiFirst &t);
};

class LanSequenceUiFirst : public LanWatch, public ::testing::WithParamInterface<SequenceCase> {
  public:
    using LanWatch::button_labelled;
    using LanWatch::cable_;
    using LanWatch::lease;
    using LanWatch::panel;
};

TEST_P(LanSequenceUiFirst, ItsEndWaitingForTheUiGoesWithTheUi) {
    GetParam().start(*this);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(wait_until([] { return worker_threads_running() == 0; }, 60000));
    ui_goes_first_ = true;
}

INSTANTIATE_TEST_SUITE_P(
    EverySequence, LanSequenceUiFirst,
    ::testing::Values(
        SequenceCase{"Release",
                     [](LanSequenceUiFirst &s) {
                         s.lease();
                         lv_event_send(s.button_labelled(s.panel(), lv_i18n_get_text("Disconnect")),
                                       LV_EVENT_SHORT_CLICKED, nullptr);
                     }},
        SequenceCase{"StaticApply",
                     [](LanSequenceUiFirst &s) {
                         lv_obj_add_state(g_broadband_wifi.wifi_checkbox_dhcp, LV_STATE_CHECKED);
                         lv_event_send(g_broadband_wifi.wifi_checkbox_static,
                                       LV_EVENT_SHORT_CLICKED, nullptr);
                         ASSERT_EQ(lv_obj_get_child_cnt(s.panel()), 6u);
                         snprintf(wifi_info.ip, sizeof wifi_info.ip, "10.77.0.20");
                         snprintf(wifi_info.maks, sizeof wifi_info.maks, "255.255.255.0");
                         snprintf(wifi_info.gateway, sizeof wifi_info.gateway, "10.77.0.1");
                         lv_event_send(lv_obj_get_child(s.panel(), 5), LV_EVENT_SHORT_CLICKED,
                                       nullptr);
                     }},
        SequenceCase{"LinkLoss",
                     [](LanSequenceUiFirst &s) {
                         s.lease();
                         s.cable_.link = false;
                         wired_rotation_timer();
                     }}),
    CaseName());

}  // namespace
