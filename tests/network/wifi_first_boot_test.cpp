// The first-boot Wi-Fi layer headless against the Wi-Fi simulator: where its next button leads
// (by the wizard's progress), that the back button stays usable during a scan while next does
// not, and that unlinking the joined network forgets it and scans again.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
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
#include "support/ui_fixture.h"
#include "ui/lv_i18n.h"
#include "ui/topbar.h"

namespace {

// Runs the first-boot layer on a headless toolkit, with the simulator playing the Wi-Fi daemon and
// a fake runner answering iwlist. Each test sets the stored configuration, opens the layer, clicks
// through toolkit events and then checks widgets, globals and the simulator's request log. Two
// kinds of progress have to be driven in order: the scan worker runs in real time and is awaited
// with wait_scan_end(), and its result reaches the widgets after that, when run_ms() lets the
// drawing timer run. The network state is global, so SetUp and TearDown reset it around each test.
class FirstBootWifi : public UiFixture {
  protected:
    void SetUp() override {
        UiFixture::SetUp();
        root_.mkdir("/tmp");
        ASSERT_EQ(sim_.start(), 0);
        // These globals outlive a test; left alone, the networks or credentials of one case would
        // decide the outcome of the next.
        G_wifinameset.sum = 0;
        memset(Config.wifi_ssid, 0, sizeof Config.wifi_ssid);
        memset(Config.wifi_psw, 0, sizeof Config.wifi_psw);
        runner_.answer("iwlist", 0, sim_.iwlist_text());
        g_ui_topbar = ui_status_bar_t{};  // the bar of an earlier test went with its toolkit
        setup_top_bar();
        status_bar_show(0);  // the language step hid it
        // The screen the layer will be drawn over, kept so that tests can check it is still
        // loaded, or delete it.
        base_ = lv_scr_act();
    }
    void TearDown() override {
        wait_scan_end();
        // The scan flag covers the scan only; other workers may still be using the simulator, so
        // they get up to 6000 x 5 ms = 30 s to end before it is stopped.
        for (int i = 0; i < 6000 && worker_threads_running() > 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // Null when the test already closed the layer. The widget goes before the struct is
        // cleared, because the struct holds the pointer to it.
        if (g_ui_network_fb.screen_WIFI_FB) lv_obj_del(g_ui_network_fb.screen_WIFI_FB);
        g_ui_network_fb = ui_network_first_boot_t{};
        sim_.stop();
        memset(wifi_user, 0, sizeof wifi_user);
        memset(wifi_pass, 0, sizeof wifi_pass);
        UiFixture::TearDown();
        g_ui_topbar = ui_status_bar_t{};
    }
    // Polls the worker's flag for up to 4000 x 5 ms = 20 s and returns at once when no scan runs.
    // The mutex is held for the read alone, not through the sleep. On return the result is ready
    // but not yet drawn.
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
    // The layer with its first scan drawn.
    void open_layer() {
        setup_scr_screen_WIFI_FirstBoot();
        // Worker first, timer second: run the other way round, the 200 ms could pass before there
        // is a result to draw.
        wait_scan_end();
        run_ms(200);
        ASSERT_TRUE(lv_obj_is_valid(g_ui_network_fb.screen_WIFI_FB));
    }
    // Joins a network by giving the simulator the daemon's own commands, without the code under
    // test. Network id 0 is the first one added, so this fits one call per simulator. The replies
    // are not looked at; the association at the end shows that all four commands worked.
    void join(const char *name, const char *pass) {
        sim_.answer("ADD_NETWORK");
        sim_.answer(std::string("SET_NETWORK 0 ssid \"") + name + "\"");
        sim_.answer(std::string("SET_NETWORK 0 psk \"") + pass + "\"");
        sim_.answer("ENABLE_NETWORK 0");
        ASSERT_TRUE(sim_.associated());
    }
    static bool clickable(lv_obj_t *o) { return lv_obj_has_flag(o, LV_OBJ_FLAG_CLICKABLE); }
    static bool disabled(lv_obj_t *o) { return lv_obj_has_state(o, LV_STATE_DISABLED); }
    static bool hidden(lv_obj_t *o) { return lv_obj_has_flag(o, LV_OBJ_FLAG_HIDDEN); }
    // Searches the object itself and then its children, depth first, for a label with exactly this
    // text. The type is checked first because lv_label_get_text() may be called on labels only.
    static bool has_label(lv_obj_t *o, const char *text) {
        if (lv_obj_check_type(o, &lv_label_class) && strcmp(lv_label_get_text(o), text) == 0)
            return true;
        for (uint32_t i = 0; i < lv_obj_get_child_cnt(o); ++i)
            if (has_label(lv_obj_get_child(o, int32_t(i)), text)) return true;
        return false;
    }
    static int iwlist_calls(const FakeCommandRunner &r) {
        int n = 0;
        // Adds one for each match. The empty check must come first, since argv[0] needs an
        // element. The count covers the whole test, so callers compare it with an earlier value.
        for (const auto &argv : r.calls()) n += !argv.empty() && argv[0] == "iwlist";
        return n;
    }

    WifiSim sim_{root_.path(), net_wlan_if()};
    TestClock clock_;
    // Built from clock_, so it has to be declared after it; members are constructed in declaration
    // order and destroyed in reverse.
    ScopedClock scoped_{clock_};
    FakeCommandRunner runner_;
    lv_obj_t *base_ = nullptr;
};

enum class Lands { LcdTest, RemoteControlPage, HomePage };

struct NextCase {
    const char *name;
    int first_use;
    const char *stored;  // Config.wifi_ssid
    Lands lands;
};

// Found by googletest through the argument's namespace; a failure then shows the case name instead
// of the struct's raw bytes.
void PrintTo(const NextCase &c, std::ostream *os) {
    *os << c.name;
}

// The fixture already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class FirstBootNext : public FirstBootWifi, public ::testing::WithParamInterface<NextCase> {};

TEST_P(FirstBootNext, LeadsWhereTheWizardStands) {
    const NextCase &c = GetParam();
    // Both inputs are in place before the layer opens, so its first scan already runs with them.
    Config.first_use = c.first_use;
    snprintf(Config.wifi_ssid, sizeof Config.wifi_ssid, "%s", c.stored);
    open_layer();
    // Read after the first scan has ended, so a different value later comes from the click.
    uint32_t generation = s_scan_generation;
    // Checked separately because lv_event_send() delivers the event even to a button that is not
    // clickable.
    ASSERT_TRUE(clickable(g_ui_network_fb.screen_WIFI_FB_btn_next));
    lv_event_send(g_ui_network_fb.screen_WIFI_FB_btn_next, LV_EVENT_CLICKED, nullptr);
    run_ms(20);

    // The layer is gone in every case, and a scan still running would drop its result.
    EXPECT_EQ(g_ui_network_fb.screen_WIFI_FB, nullptr);
    EXPECT_NE(s_scan_generation, generation);
    switch (c.lands) {
        case Lands::LcdTest:
            EXPECT_EQ(lv_scr_act(), test_screen[SCREEN_LCDTEST]);
            EXPECT_TRUE(hidden(g_ui_topbar.main_bar));
            break;
        case Lands::RemoteControlPage:
            // Drawn over the screen the layer stood on, with the top bar hidden.
            EXPECT_EQ(lv_scr_act(), base_);
            // Looked up through the same translation table as the screen, so the check holds in
            // whatever language is set.
            EXPECT_TRUE(has_label(base_, lv_i18n_get_text("Remote_Control")));
            EXPECT_TRUE(hidden(g_ui_topbar.main_bar));
            break;
        case Lands::HomePage:
            EXPECT_EQ(lv_scr_act(), test_screen[SCREEN_MAINPAGE]);
            EXPECT_FALSE(hidden(g_ui_topbar.main_bar));
            break;
    }
}

// With first_use 1 the stored name decides: empty leads to the LCD test, "glint-lab" to the remote
// control page. With first_use 0 both names lead to the home page.
INSTANTIATE_TEST_SUITE_P(
    Table, FirstBootNext,
    ::testing::Values(NextCase{"WizardWithoutNetwork", 1, "", Lands::LcdTest},
                      NextCase{"WizardWithStoredNetwork", 1, "glint-lab", Lands::RemoteControlPage},
                      NextCase{"OutsideTheWizard", 0, "glint-lab", Lands::HomePage},
                      NextCase{"OutsideTheWizardWithoutNetwork", 0, "", Lands::HomePage}),
    CaseName());

TEST_F(FirstBootWifi, DuringAScanOnlyBackWorks) {
    // Called directly because open_layer() would wait for the scan and draw it, and the locked
    // state would be over.
    setup_scr_screen_WIFI_FirstBoot();
    // The worker may already have finished; the drawing timer has not run yet.
    EXPECT_FALSE(clickable(g_ui_network_fb.screen_WIFI_FB_btn_next));
    EXPECT_TRUE(clickable(g_ui_network_fb.screen_WIFI_FB_btn_back));
    EXPECT_TRUE(disabled(g_ui_network_fb.fb_wifi_btn_refresh));
    EXPECT_TRUE(disabled(g_ui_network_fb.fb_wifi_btn_unlink));
    EXPECT_FALSE(hidden(g_ui_network_fb.fb_wifi_loader));
    wait_scan_end();
    run_ms(200);
    EXPECT_TRUE(clickable(g_ui_network_fb.screen_WIFI_FB_btn_next));
    EXPECT_FALSE(disabled(g_ui_network_fb.fb_wifi_btn_refresh));
    EXPECT_TRUE(hidden(g_ui_network_fb.fb_wifi_loader));
    // The test sets no networks, so the row count rests on the simulator's default ones.
    EXPECT_EQ(lv_obj_get_child_cnt(g_ui_network_fb.fb_wifi_panel), 4u);
}

TEST_F(FirstBootWifi, UnlinkForgetsTheNetworkAndScansAgain) {
    join("glint-lab", "printer-lab-2024");
    // The stored configuration and the working copies are filled alike, so the test can tell that
    // unlinking empties both pairs.
    snprintf(Config.wifi_ssid, sizeof Config.wifi_ssid, "glint-lab");
    snprintf(Config.wifi_psw, sizeof Config.wifi_psw, "printer-lab-2024");
    snprintf(wifi_user, sizeof wifi_user, "glint-lab");
    snprintf(wifi_pass, sizeof wifi_pass, "printer-lab-2024");
    open_layer();
    lv_obj_t *list = g_ui_network_fb.fb_wifi_panel;
    ASSERT_GT(lv_obj_get_child_cnt(list), 0u);
    EXPECT_TRUE(has_label(lv_obj_get_child(list, 0), "glint-lab"));  // the joined row first
    ASSERT_FALSE(disabled(g_ui_network_fb.fb_wifi_btn_unlink));
    // Baseline after the opening scan. With the request log emptied as well, what is found later
    // was caused by the unlink click.
    int scans = iwlist_calls(runner_);
    sim_.clear_requests();

    lv_event_send(g_ui_network_fb.fb_wifi_btn_unlink, LV_EVENT_CLICKED, nullptr);
    // Checked before any waiting: the click handler itself has to clear the credentials, not a
    // worker later on.
    EXPECT_STREQ(Config.wifi_ssid, "");
    EXPECT_STREQ(Config.wifi_psw, "");
    EXPECT_STREQ(wifi_user, "");
    EXPECT_STREQ(wifi_pass, "");
    // A new scan: the spinner, and next locked until it has been drawn.
    EXPECT_FALSE(hidden(g_ui_network_fb.fb_wifi_loader));
    EXPECT_FALSE(clickable(g_ui_network_fb.screen_WIFI_FB_btn_next));
    wait_scan_end();
    // The end of the scan does not prove that other workers are done, so all of them are awaited
    // before the request log is read.
    for (int i = 0; i < 4000 && worker_threads_running() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::vector<std::string> asked = sim_.requests();
    EXPECT_NE(std::find(asked.begin(), asked.end(), "DISABLE_NETWORK all"), asked.end());
    EXPECT_FALSE(sim_.associated());
    run_ms(200);
    // Exactly one more: unlinking must neither skip the new scan nor start it twice.
    EXPECT_EQ(iwlist_calls(runner_), scans + 1);
    EXPECT_TRUE(hidden(g_ui_network_fb.fb_wifi_loader));
    EXPECT_TRUE(clickable(g_ui_network_fb.screen_WIFI_FB_btn_next));
    // Nothing joined any more: the unlink button stays off and no row is the joined one.
    EXPECT_TRUE(disabled(g_ui_network_fb.fb_wifi_btn_unlink));
    EXPECT_EQ(g_ui_network_fb.status_label, nullptr);
}

// How the layer goes away.
enum class Gone { Back, Next, ScreenUnderneath };

struct GoneCase {
    const char *name;
    Gone how;
};

void PrintTo(const GoneCase &c, std::ostream *os) {
    *os << c.name;
}

class FirstBootGone : public FirstBootWifi, public ::testing::WithParamInterface<GoneCase> {};

// Asks the same question before the layer opens, while it is up and after each way of leaving it,
// so a stale pointer left by one of them would show as a layer still active.
TEST_P(FirstBootGone, TheLayerCountsAsAnOpenWifiScreenUntilItIsGone) {
    Config.first_use = 0;  // next leads to the home page
    EXPECT_FALSE(ui_network_is_first_boot_active());
    open_layer();
    EXPECT_TRUE(ui_network_is_first_boot_active());
    switch (GetParam().how) {
        case Gone::Back:
            // No run_ms() follows, so back must have closed the layer by the time the event
            // returns; next is given 20 ms.
            lv_event_send(g_ui_network_fb.screen_WIFI_FB_btn_back, LV_EVENT_CLICKED, nullptr);
            break;
        case Gone::Next:
            lv_event_send(g_ui_network_fb.screen_WIFI_FB_btn_next, LV_EVENT_CLICKED, nullptr);
            run_ms(20);
            break;
        case Gone::ScreenUnderneath:
            // Another screen is loaded first so that base_ is no longer the active one when it is
            // deleted.
            lv_scr_load(test_screen[SCREEN_MAINPAGE]);
            lv_obj_del(base_);
            g_ui_network_fb = ui_network_first_boot_t{};  // its pointers went with it
            break;
    }
    EXPECT_FALSE(ui_network_is_first_boot_active());
}

INSTANTIATE_TEST_SUITE_P(Table, FirstBootGone,
                         ::testing::Values(GoneCase{"Back", Gone::Back},
                                           GoneCase{"Next", Gone::Next},
                                           GoneCase{"ScreenUnderneath", Gone::ScreenUnderneath}),
                         CaseName());

}  // namespace
