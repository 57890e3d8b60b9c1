// Top status bar: setters before the bar exists change only the model, afterwards the widgets
// follow; setters from worker threads; Wi-Fi level thresholds; temperature texts; show, hide,
// dim and full width.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "core/ui_thread.h"
#include "pictures.h"
#include "support/case_name.h"
#include "support/ui_fixture.h"
#include "ui/topbar.h"

namespace {

// Exercises the top bar as two layers: a model that the setters always update, and widgets in
// g_ui_topbar that follow it once setup_top_bar has run. Both are global and outlive a single
// test, so the fixture clears the widget pointers and resets the model through the setters
// themselves. Tests then compare snapshots, widget flags, states and coordinates, with calls made
// from the test's own thread and from workers.
class TopBar : public UiFixture {
  protected:
    void SetUp() override {
        UiFixture::SetUp();
        // Makes the test's thread the UI thread, so that widgets can be checked right after a
        // setter returns.
        lv_thread_register_main();
        // The pointers are cleared before reset_model, so that the setters it calls find no bar
        // and change only the model.
        g_ui_topbar = ui_status_bar_t{};
        temperature_static_text[0] = '\0';
        reset_model();
    }
    void TearDown() override {
        // The pointers go before the base class tears down the objects behind them, so nothing can
        // follow a stale one.
        g_ui_topbar = ui_status_bar_t{};
        UiFixture::TearDown();
    }
    static void reset_model() {
        ui_topbar_set_wifi(false, 0);
        ui_topbar_set_lan(false);
        ui_topbar_set_usb(false);
        ui_topbar_set_remote(false);
        ui_topbar_set_temperature(0, "", false);
    }
    // An icon with only one of the two marks satisfies neither this helper nor
    // hidden_and_disabled, so a half-done change fails whichever check is used.
    static bool shown(lv_obj_t *o) {
        return !lv_obj_has_flag(o, LV_OBJ_FLAG_HIDDEN) && !lv_obj_has_state(o, LV_STATE_DISABLED);
    }
    static bool hidden_and_disabled(lv_obj_t *o) {
        return lv_obj_has_flag(o, LV_OBJ_FLAG_HIDDEN) && lv_obj_has_state(o, LV_STATE_DISABLED);
    }
    static std::string temperature_text() { return lv_label_get_text(g_ui_topbar.temperature); }
};

TEST_F(TopBar, SettersBeforeTheBarChangeOnlyTheModelAndTheBarShowsThemWhenBuilt) {
    ui_topbar_set_wifi(true, -70);
    ui_topbar_set_usb(true);
    ui_topbar_set_temperature(23, "°C", true);
    EXPECT_EQ(g_ui_topbar.main_bar, nullptr);
    ui_topbar_model_t m = ui_topbar_snapshot();
    EXPECT_TRUE(m.wifi_on);
    EXPECT_EQ(m.wifi_signal_dbm, -70);
    EXPECT_TRUE(m.usb_on);
    // A second snapshot gives the same value: reading the model does not use it up.
    EXPECT_EQ(ui_topbar_snapshot().wifi_signal_dbm, -70);

    setup_top_bar();
    ASSERT_NE(g_ui_topbar.main_bar, nullptr);
    // The top layer lies above the screens and is not part of them, so the bar survives screen
    // changes.
    EXPECT_EQ(lv_obj_get_parent(g_ui_topbar.main_bar), lv_layer_top());
    EXPECT_TRUE(lv_obj_has_flag(g_ui_topbar.main_bar, LV_OBJ_FLAG_HIDDEN)) << "hidden at start";
    EXPECT_TRUE(shown(g_ui_topbar.wifi));
    // -70 falls in the medium band, -60 to -79, which is marked by LV_STATE_USER_1.
    EXPECT_TRUE(lv_obj_has_state(g_ui_topbar.wifi, LV_STATE_USER_1));
    EXPECT_TRUE(shown(g_ui_topbar.usb));
    EXPECT_TRUE(hidden_and_disabled(g_ui_topbar.LAN));
    EXPECT_EQ(temperature_text(), "23 °C");
    // The checked state carries the third argument of ui_topbar_set_temperature, the air flag.
    EXPECT_TRUE(lv_obj_has_state(g_ui_topbar.temperature, LV_STATE_CHECKED));
}

struct SignalCase {
    const char *name;
    int dbm;
    lv_state_t level;
};

class TopBarWifi : public TopBar, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(TopBarWifi, SignalPicksTheLevelState) {
    setup_top_bar();
    // At -100 the weak state is set, so a case such as -30, which expects no level bit, also
    // proves that the old level is removed.
    ui_topbar_set_wifi(true, -100);  // start from the other end
    ui_topbar_set_wifi(true, GetParam().dbm);
    lv_obj_t *w = g_ui_topbar.wifi;
    EXPECT_TRUE(shown(w));
    // Only the two level bits are compared; other state bits on the icon do not matter.
    EXPECT_EQ(lv_obj_get_state(w) & (LV_STATE_USER_1 | LV_STATE_USER_2), GetParam().level);
    EXPECT_EQ(topbar_wifi_level_state(GetParam().dbm), GetParam().level);
    ui_topbar_set_wifi(false, GetParam().dbm);
    EXPECT_TRUE(hidden_and_disabled(w));
    EXPECT_EQ(lv_obj_get_state(w) & (LV_STATE_USER_1 | LV_STATE_USER_2), 0);
}

// The cases sit on both sides of each threshold: -59 is full and -60 medium, -79 is medium and -80
// weak. Full strength has no state bit of its own and is expressed as 0.
INSTANTIATE_TEST_SUITE_P(Thresholds, TopBarWifi,
                         ::testing::Values(SignalCase{"FullAtMinus30", -30, 0},
                                           SignalCase{"FullAtMinus59", -59, 0},
                                           SignalCase{"MediumAtMinus60", -60, LV_STATE_USER_1},
                                           SignalCase{"MediumAtMinus79", -79, LV_STATE_USER_1},
                                           SignalCase{"WeakAtMinus80", -80, LV_STATE_USER_2},
                                           SignalCase{"WeakAtMinus95", -95, LV_STATE_USER_2}),
                         CaseName());

struct TempCase {
    const char *name;
    // A plain function pointer, which works because the lambdas in the table capture nothing.
    void (*set)();
    const char *text;
    bool air;
};

class TopBarTemperature : public TopBar, public ::testing::WithParamInterface<TempCase> {};

TEST_P(TopBarTemperature, LabelReadsTheValueOrDashes) {
    setup_top_bar();
    GetParam().set();
    EXPECT_EQ(temperature_text(), GetParam().text);
    // The text is also kept in a global buffer, which must match the label.
    EXPECT_STREQ(temperature_static_text, GetParam().text);
    EXPECT_EQ(lv_obj_has_state(g_ui_topbar.temperature, LV_STATE_CHECKED), GetParam().air);
}

// The last two rows cover unusual units: ten letters are cut to seven, giving "1 ABCDEFG", and a
// null unit leaves the dashes with their trailing space.
INSTANTIATE_TEST_SUITE_P(
    Texts, TopBarTemperature,
    ::testing::Values(
        TempCase{"Online", [] { ui_topbar_set_temperature(23, "°C", false); }, "23 °C", false},
        TempCase{"Offline", [] { ui_topbar_set_temperature_offline("°F"); }, "-- °F", false},
        TempCase{"OnlineAgainAfterOffline",
                 [] {
                     ui_topbar_set_temperature_offline("°C");
                     ui_topbar_set_temperature(-5, "°C", true);
                 },
                 "-5 °C", true},
        TempCase{"AirStateAlone",
                 [] {
                     // The temperature is set with the air flag off, then the flag alone is
                     // changed; the text must stay "30 °C".
                     ui_topbar_set_temperature(30, "°C", false);
                     ui_topbar_set_heater_air_state(true);
                 },
                 "30 °C", true},
        TempCase{"UnitCutToSevenCharacters",
                 [] { ui_topbar_set_temperature(1, "ABCDEFGHIJ", false); }, "1 ABCDEFG", false},
        TempCase{"AbsentUnitIsEmpty", [] { ui_topbar_set_temperature_offline(nullptr); }, "-- ",
                 false}),
    CaseName());

TEST_F(TopBar, IconsPairHiddenWithDisabledSoOthersCanReadTheConnection) {
    setup_top_bar();
    // Going on, off and on again checks both directions, so a mark that is set but not removed
    // shows up.
    for (bool on : {true, false, true}) {
        ui_topbar_set_usb(on);
        ui_topbar_set_lan(on);
        EXPECT_EQ(shown(g_ui_topbar.usb), on);
        EXPECT_EQ(hidden_and_disabled(g_ui_topbar.usb), !on);
        EXPECT_EQ(shown(g_ui_topbar.LAN), on);
        EXPECT_EQ(hidden_and_disabled(g_ui_topbar.LAN), !on);
    }
}

TEST_F(TopBar, RemoteShowsTheBlockWithAnEmptyNameWithoutCloudClient) {
    setup_top_bar();
    EXPECT_TRUE(lv_obj_has_flag(g_ui_topbar.remote_block, LV_OBJ_FLAG_HIDDEN));
    ui_topbar_set_remote(true);
    EXPECT_FALSE(lv_obj_has_flag(g_ui_topbar.remote_block, LV_OBJ_FLAG_HIDDEN));
    EXPECT_STREQ(lv_label_get_text(g_ui_topbar.remote_user_name), "");
    ui_topbar_set_remote(false);
    EXPECT_TRUE(lv_obj_has_flag(g_ui_topbar.remote_block, LV_OBJ_FLAG_HIDDEN));
}

// The bound user's picture stands before the name, as tall as the name's line and on its middle.
TEST_F(TopBar, TheBoundUserPictureStandsBeforeTheName) {
    setup_top_bar();
    // The name comes from a callback, which has to be in place before the remote block is switched
    // on.
    ui_topbar_set_remote_user_source([] { return "Mia"; });
    ui_topbar_set_remote(true);
    lv_obj_update_layout(g_ui_topbar.main_bar);
    EXPECT_EQ(lv_img_get_src(g_ui_topbar.remote_icon), &topbar_remote_user);
    lv_area_t icon, name, block;
    lv_obj_get_coords(g_ui_topbar.remote_icon, &icon);
    lv_obj_get_coords(g_ui_topbar.remote_user_name, &name);
    lv_obj_get_coords(g_ui_topbar.remote_block, &block);
    EXPECT_LT(icon.x2, name.x1);
    EXPECT_GE(lv_area_get_height(&icon), 28) << "a picture that reads beside 32 px text";
    // Comparing the sums of top and bottom avoids halving: a difference of 2 in the sums is 1 px
    // between the middles.
    EXPECT_LE(std::abs((icon.y1 + icon.y2) - (name.y1 + name.y2)), 2);
    EXPECT_GE(icon.y1, block.y1);
    EXPECT_LE(icon.y2, block.y2);
    // The source is global, so it is removed again; otherwise the test that expects an empty name
    // could see "Mia". No check above ends the test early, so this line is reached.
    ui_topbar_set_remote_user_source(nullptr);
}

TEST_F(TopBar, ShowHideDimAndFullWidthKeepWhatWasSet) {
    status_bar_show(1);  // no bar yet: nothing
    status_bar_opa(76);
    ui_topbar_full_long(1);
    setup_top_bar();
    lv_obj_t *bar = g_ui_topbar.main_bar;
    ui_topbar_set_wifi(true, -40);
    ui_topbar_set_temperature(25, "°C", false);
    status_bar_show(1);
    EXPECT_FALSE(lv_obj_has_flag(bar, LV_OBJ_FLAG_HIDDEN));
    status_bar_opa(TOPBAR_DIMMED_OPA);
    EXPECT_EQ(lv_obj_get_style_opa(bar, LV_PART_MAIN), TOPBAR_DIMMED_OPA);
    status_bar_opa(255);
    // The full-width request made before the bar existed was not remembered: the new bar starts
    // with the side bar margin.
    EXPECT_EQ(lv_obj_get_style_pad_left(bar, LV_PART_MAIN), TOPBAR_SIDEBAR_MARGIN);
    ui_topbar_full_long(1);
    EXPECT_EQ(lv_obj_get_style_pad_left(bar, LV_PART_MAIN), 0);
    ui_topbar_full_long(0);
    EXPECT_EQ(lv_obj_get_style_pad_left(bar, LV_PART_MAIN), TOPBAR_SIDEBAR_MARGIN);
    // Hiding and showing the bar again must not touch what its icons and label hold.
    status_bar_show(0);
    status_bar_show(1);
    EXPECT_TRUE(shown(g_ui_topbar.wifi));
    EXPECT_EQ(temperature_text(), "25 °C");
    setup_top_bar();
    EXPECT_EQ(g_ui_topbar.main_bar, bar) << "built once";
}

TEST_F(TopBar, IconRowPutsWifiAtTheRightEdgeAndHiddenIconsTakeNoPlace) {
    setup_top_bar();
    status_bar_show(1);
    ui_topbar_set_wifi(true, -40);
    ui_topbar_set_usb(true);
    ui_topbar_set_temperature(23, "°C", false);
    lv_obj_update_layout(g_ui_topbar.main_bar);
    lv_area_t wifi, usb, temp, flex;
    lv_obj_get_coords(g_ui_topbar.wifi, &wifi);
    lv_obj_get_coords(g_ui_topbar.usb, &usb);
    lv_obj_get_coords(g_ui_topbar.temperature, &temp);
    lv_obj_get_coords(g_ui_topbar.bar_flex, &flex);
    EXPECT_EQ(wifi.x2, flex.x2);
    // LVGL coordinates include the last pixel. With wifi.x1 at 100, usb.x2 is 94, and pixels 95 to
    // 99 form the 5 px gap.
    EXPECT_EQ(usb.x2, wifi.x1 - 5 - 1) << "LAN hidden: the USB icon follows the Wi-Fi icon";
    EXPECT_LT(temp.x2, usb.x1);
}

// Workers hammer the setters while the UI thread runs the toolkit; under ThreadSanitizer this
// proves the model and the widgets are only touched under their locks.
TEST_F(TopBar, SettersFromWorkerThreadsBeforeAndAfterTheBarExists) {
    auto hammer = [](int seed) {
        for (int i = 0; i < 200; i++) {
            // The signal runs from -40 down to -89, so it passes through all three levels, and
            // every third call switches Wi-Fi off.
            ui_topbar_set_wifi(i % 3 != 0, -40 - (i + seed) % 50);
            ui_topbar_set_usb(i % 2 == 0);
            ui_topbar_set_lan(i % 5 == 0);
            ui_topbar_set_temperature(i, "°C", i % 4 == 0);
            ui_topbar_set_remote(false);
        }
    };
    std::vector<std::thread> early;
    for (int t = 0; t < 2; t++) early.emplace_back(hammer, t);
    for (auto &t : early) t.join();

    pthread_mutex_lock(&mutex);
    setup_top_bar();
    status_bar_show(1);
    pthread_mutex_unlock(&mutex);
    std::vector<std::thread> late;
    for (int t = 0; t < 3; t++) late.emplace_back(hammer, t);
    // The lock is taken anew for each of the 20 passes, so the workers get a turn in between.
    // Together the passes advance the toolkit's clock by 200 ms.
    for (int i = 0; i < 20; i++) {
        pthread_mutex_lock(&mutex);
        lv_tick_inc(10);
        lv_timer_handler();
        pthread_mutex_unlock(&mutex);
    }
    // Joined without holding the lock: a worker waiting for it could never finish otherwise.
    for (auto &t : late) t.join();

    // The hammering leaves the values in no fixed order, so known ones are set once the workers
    // have ended.
    ui_topbar_set_wifi(true, -65);
    ui_topbar_set_temperature(42, "°C", false);
    std::thread([] { ui_topbar_set_usb(true); }).join();
    // No toolkit pass runs before these checks, so even the worker's USB change must have reached
    // the widget by the time its thread was joined.
    EXPECT_TRUE(lv_obj_has_state(g_ui_topbar.wifi, LV_STATE_USER_1));
    EXPECT_EQ(temperature_text(), "42 °C");
    EXPECT_TRUE(shown(g_ui_topbar.usb));
}

TEST_F(TopBar, SettersDoNothingToWidgetsOnceTheUiIsDown) {
    setup_top_bar();
    ui_set_down(true);
    std::thread([] { ui_topbar_set_usb(true); }).join();
    // The model still takes the new value, while the icon keeps the hidden and disabled marks it
    // was built with.
    EXPECT_TRUE(ui_topbar_snapshot().usb_on);
    EXPECT_TRUE(hidden_and_disabled(g_ui_topbar.usb));
    // The down flag is global and would stop widget updates in later tests.
    ui_set_down(false);
}

}  // namespace
