// The heater state headless: a silent heater board refuses switching on (beeping only on the
// heater screen), the 5-hour idle auto-off counted in 1 s timer ticks, its suspension by a
// print, the shown unit, what leaving the heater screen sends and writes, and the print-options
// preheat box.

#include <gtest/gtest.h>

// Before the board headers, whose global `status` its parameter would shadow.
#include "support/fake_command_runner.h"

#include <string>

#include "base/log.h"
#include "machine/board/board_commands.h"
#include "machine/board/board_replies.h"
#include "machine/print/print_status.h"
#include "printing/heater_screen.h"
#include "printing/sent_frames.h"
#include "printing/ui_printing.h"
#include "support/case_name.h"
#include "support/ui_fixture.h"
#include "ui/beeper.h"
#include "ui/lv_i18n.h"
#include "ui/msgbox.h"

namespace {
// Drives the heater state through its switches, screens and timers without a board: SentFrames
// holds what would go to the heater, the fake runner holds the beep commands, and the
// configuration file lies below the fixture's root. A test flips a switch, loads or leaves a
// screen or advances the toolkit clock, then checks the widgets, Config, timer_Heater and the
// recorded frames. Most of the state is global, so SetUp starts with both boards online and no
// print running, and TearDown resets the globals once the toolkit is down.
class Heater : public UiFixture {
  protected:
    void SetUp() override {
        UiFixture::SetUp();
        log_reset();
        lv_thread_register_main();
        root_.mkdir("/customer");
        ASSERT_EQ(beeper_start(), 0);
        // Registers the real setup function, so loading SCREEN_HEATER builds the actual heater
        // screen.
        ui_screen_register(SCREEN_HEATER, setup_scr_screen_Heater, &g_ui_heater.screen);
        heater_alive = true;
        vat_online = true;
        G_EnumZVQDLPPrintPrintStatus = IDLE;
        home();
    }
    void TearDown() override {
        beeper_stop();
        UiFixture::TearDown();
        // Their objects went with the toolkit heap.
        g_ui_heater = ui_heater_t{};
        g_ui_printing = ui_printing_t{};
        // Cleared without deleting, as the timer went with the toolkit. A stale pointer would
        // break the null checks of the next test.
        timer_Heater = nullptr;
        heater_timer_count = 0;
        // Left set, this would keep the next test's switch-on from starting the idle timer.
        heater_idle_timeout_suspended = false;
        heater_alive = false;
        G_EnumZVQDLPPrintPrintStatus = IDLE;
    }
    static void home() { load(SCREEN_MAINPAGE); }
    static void load(screen_id_t id) {
        ui_LoadScreen(id, false, LV_SCR_LOAD_ANIM_NONE, 0, 0);
        run_ms(20);
    }
    // Whole seconds of the toolkit clock, the timers run after each.
    static void run_seconds(int n) {
        // Goes second by second because LVGL does not make up missed periods: one jump of n
        // seconds would fire a 1 s timer once instead of n times.
        for (int i = 0; i < n; ++i) {
            lv_tick_inc(1000);
            lv_timer_handler();
        }
    }
    int beeps() {
        // Drained first, so that beeps still pending are counted too.
        beeper_drain();
        int n = 0;
        for (const auto &argv : runner_.calls())
            if (argv.size() >= 2 && argv[1].find("beep.sh") != std::string::npos) ++n;
        return n;
    }
    static bool on(lv_obj_t *obj) { return lv_obj_has_state(obj, LV_STATE_CHECKED); }
    // A user's toggle: the state flips, then the value-change event.
    static void toggle(lv_obj_t *obj) {
        if (on(obj))
            lv_obj_clear_state(obj, LV_STATE_CHECKED);
        else
            lv_obj_add_state(obj, LV_STATE_CHECKED);
        lv_event_send(obj, LV_EVENT_VALUE_CHANGED, nullptr);
    }
    // Tells presence only: the result is 1 however many boxes carry the text.
    static int heater_error_boxes() {
        return message_box_find_by_info(lv_i18n_get_text("heater_error")) >= 0 ? 1 : 0;
    }
    std::string config_file() const {
        // A file not yet written reads as empty, so a search in it simply finds nothing.
        return root_.exists("/customer/config.txt") ? root_.read("/customer/config.txt") : "";
    }

    FakeCommandRunner runner_;
    SentFrames sent_;
};
}  // namespace

// Where the switch is flipped while the heater board is silent.
struct RefusedCase {
    const char *name;
    bool heater_screen;
    int beeps;
};

class HeaterRefused : public Heater, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(HeaterRefused, SwitchSnapsBackWithTheNoticeAndTheAlarmLight) {
    const RefusedCase &c = GetParam();
    heater_alive = false;
    lv_obj_t *sw = nullptr;
    if (c.heater_screen) {
        load(SCREEN_HEATER);
        sw = g_ui_heater.screen_Heater_sw;
    } else {
        // The printing screen itself is not built. A bare switch with the same handler, entered in
        // g_ui_printing, is enough to take the path away from the heater screen.
        sw = lv_switch_create(lv_scr_act());
        g_ui_printing.sw_heater = sw;
        lv_obj_add_event_cb(sw, heater_switch_event_handler, LV_EVENT_ALL, nullptr);
    }
    ASSERT_NE(sw, nullptr);
    toggle(sw);
    // toggle() had already turned the switch on, so finding it off means the handler put it back.
    EXPECT_FALSE(on(sw));
    EXPECT_FALSE(Config.Heater);
    EXPECT_EQ(heater_error_boxes(), 1);
    EXPECT_EQ(beeps(), c.beeps);
    EXPECT_TRUE(SentFrames::of(CH_HEATER, 0x60, 0x05).empty());  // no switch command
    EXPECT_EQ(timer_Heater, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Table, HeaterRefused,
                         ::testing::Values(RefusedCase{"OnTheHeaterScreenBeepsThrice", true, 3},
                                           RefusedCase{"OnThePrintingScreenIsSilent", false, 0}),
                         CaseName());

TEST_F(Heater, SwitchingOffIsNeverRefused) {
    ASSERT_TRUE(ui_heater_set(1));
    heater_alive = false;
    // The board is still silent, yet switching off succeeds and is sent: one frame for on and one
    // for off make the two expected below.
    EXPECT_TRUE(ui_heater_set(0));
    EXPECT_FALSE(Config.Heater);
    EXPECT_FALSE(Config.vat_heat);
    EXPECT_EQ(SentFrames::of(CH_HEATER, 0x60, 0x05).size(), 2u);
}

// The idle auto-off: seconds after switching on, and what happens in between.
struct IdleCase {
    const char *name;
    bool open_screen_at_hour;   // the heater screen is opened and left after an hour
    bool switched_on_again;     // on once more after 10000 s
    bool suspended_by_a_print;  // a print's preheat flow began before switching on
    bool off_at_18000;
};

class HeaterIdle : public Heater, public ::testing::WithParamInterface<IdleCase> {};

TEST_P(HeaterIdle, OffAtTheEighteenThousandthTickUnlessAPrintSuspendedIt) {
    const IdleCase &c = GetParam();
    // The suspension has to come before the switch-on, because that is where the idle timer would
    // be created.
    if (c.suspended_by_a_print) ui_heater_enter_print_preheat_flow();
    ASSERT_TRUE(ui_heater_set(1));
    EXPECT_EQ(timer_Heater != nullptr, !c.suspended_by_a_print);
    run_seconds(3600);
    if (c.open_screen_at_hour) {
        load(SCREEN_HEATER);
        ASSERT_NE(g_ui_heater.screen, nullptr);
        // Opening the heater screen must neither drop a running timer nor start one during a
        // suspension.
        EXPECT_EQ(timer_Heater != nullptr, !c.suspended_by_a_print);
        home();
    }
    run_seconds(10000 - 3600);
    if (c.switched_on_again) {
        ASSERT_TRUE(ui_heater_set(1));
        // A second switch-on keeps the elapsed count; a restart would move the auto-off to 28000
        // s.
        EXPECT_EQ(heater_timer_count, 10000);
    }
    // Brings the total to 17999 s, one tick short of the limit, so the heaters must still be on.
    // The single second after it decides the case.
    run_seconds(HEATER_IDLE_OFF_TICKS - 10000 - 1);
    EXPECT_TRUE(Config.Heater);
    run_seconds(1);
    EXPECT_EQ(Config.Heater, !c.off_at_18000);
    // Null in every row: the timer is gone after the auto-off, and under a suspension it was never
    // created.
    EXPECT_EQ(timer_Heater, nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Table, HeaterIdle,
    ::testing::Values(IdleCase{"Untouched", false, false, false, true},
                      IdleCase{"HeaterScreenOpenedInBetween", true, false, false, true},
                      IdleCase{"SwitchedOnAgainDoesNotRestart", false, true, false, true},
                      IdleCase{"SuspendedByAPrint", false, false, true, false},
                      IdleCase{"SuspendedEvenAfterOpeningTheHeaterScreen", true, false, true,
                               false}),
    CaseName());

TEST_F(Heater, SwitchingOffEndsTheSuspensionSoTheNextSwitchOnCountsAgain) {
    ui_heater_enter_print_preheat_flow();
    ASSERT_TRUE(ui_heater_set(1));
    EXPECT_EQ(timer_Heater, nullptr);
    // Switching off clears the suspension. If the flag stayed, later switch-ons outside a print
    // would run without the 5-hour limit.
    ASSERT_TRUE(ui_heater_set(0));
    EXPECT_FALSE(heater_idle_timeout_suspended);
    ASSERT_TRUE(ui_heater_set(1));
    EXPECT_NE(timer_Heater, nullptr);
}

TEST_F(Heater, TheSwitchesAndTheStateLabelFollowTheState) {
    // Created before the heater screen loads, so one ui_heater_set() call has to update the
    // switches of two screens at once.
    lv_obj_t *print_sw = lv_switch_create(lv_scr_act());
    g_ui_printing.sw_heater = print_sw;
    load(SCREEN_HEATER);
    ASSERT_TRUE(ui_heater_set(1));
    EXPECT_TRUE(on(print_sw));
    EXPECT_TRUE(on(g_ui_heater.screen_Heater_sw));
    EXPECT_TRUE(on(g_ui_heater.heater_label_air_temperature));  // the air heater works
    EXPECT_TRUE(on(g_ui_heater.heater_img_vat));
    ASSERT_TRUE(ui_heater_set(0));
    EXPECT_FALSE(on(print_sw));
    EXPECT_FALSE(on(g_ui_heater.screen_Heater_sw));
    EXPECT_FALSE(on(g_ui_heater.heater_label_air_temperature));
    vat_online = false;
    // vat_online is a plain flag, so the label changes only when the update reads it.
    update_heater_ui();
    EXPECT_TRUE(lv_obj_has_state(g_ui_heater.heater_label_vat, LV_STATE_DISABLED));
}

struct TemperatureCase {
    const char *name;
    // 0 shows Celsius and 1 Fahrenheit. Only the label is converted; g_heater_air_temp_c stays in
    // Celsius.
    int unit;
    int celsius;
    const char *shown;
};

class HeaterTemperature : public Heater, public ::testing::WithParamInterface<TemperatureCase> {};

TEST_P(HeaterTemperature, ShownInTheConfiguredUnit) {
    const TemperatureCase &c = GetParam();
    Config.temp_unit = c.unit;
    load(SCREEN_HEATER);
    update_heater_temperature(c.celsius);
    EXPECT_EQ(g_heater_air_temp_c, c.celsius);
    EXPECT_STREQ(lv_label_get_text(g_ui_heater.heater_label_air_temperature), c.shown);
}

// The literals are split after \xB0 because a hex escape swallows every hex digit that follows,
// and C and F are such digits. The Fahrenheit rows follow c * 9 / 5 + 32: 25 gives 77 and -10
// gives 14.
INSTANTIATE_TEST_SUITE_P(Table, HeaterTemperature,
                         ::testing::Values(TemperatureCase{"Celsius", 0, 25,
                                                           "25 \xC2\xB0"
                                                           "C"},
                                           TemperatureCase{"FahrenheitOf25", 1, 25,
                                                           "77 \xC2\xB0"
                                                           "F"},
                                           TemperatureCase{"FahrenheitBelowZero", 1, -10,
                                                           "14 \xC2\xB0"
                                                           "F"}),
                         CaseName());

// Leaving the heater screen: the target temperature goes to the board only while the heaters
// are on and no print runs; the configuration file is written every time.
struct LeaveCase {
    const char *name;
    bool heaters_on;
    int print_status;
    bool sends;
};

class HeaterLeave : public Heater, public ::testing::WithParamInterface<LeaveCase> {};

TEST_P(HeaterLeave, SendsTheTargetThreeTimesInOneCommand) {
    const LeaveCase &c = GetParam();
    Config.work_temp = 31;
    if (c.heaters_on) {
        ASSERT_TRUE(ui_heater_set(1));
    }
    load(SCREEN_HEATER);
    // Set only after the heaters are on and the screen is open, so the print status can affect
    // nothing but the leaving.
    G_EnumZVQDLPPrintPrintStatus = c.print_status;
    // Drops the frames from switching on and loading, so that only those sent on leaving are
    // counted.
    SentFrames::clear();
    // Emptied, so finding work_temp afterwards proves that leaving the screen wrote the file.
    root_.write("/customer/config.txt", "");
    home();
    auto frames = SentFrames::of(CH_HEATER, 0x64, 0x00);
    ASSERT_EQ(frames.size(), c.sends ? 1u : 0u);
    for (size_t f = 0; f < frames.size(); ++f) {
        // The payload is three 4-byte floats at offsets 0, 4 and 8. 31 is exact in a float, so
        // comparing for equality works.
        for (int i = 0; i < 3; ++i) EXPECT_EQ(SentFrames::float_at(frames[f], 4 * i), 31.0f);
    }
    EXPECT_NE(config_file().find("work_temp"), std::string::npos) << config_file();
}

INSTANTIATE_TEST_SUITE_P(Table, HeaterLeave,
                         ::testing::Values(LeaveCase{"HeatersOnIdle", true, IDLE, true},
                                           LeaveCase{"HeatersOff", false, IDLE, false},
                                           LeaveCase{"PrintRunning", true, PRINTING, false}),
                         CaseName());

TEST_F(Heater, BackButtonDeletesTheScreen) {
    load(SCREEN_HEATER);
    ASSERT_NE(g_ui_heater.screen_Heater_imgbtn_back, nullptr);
    lv_event_send(g_ui_heater.screen_Heater_imgbtn_back, LV_EVENT_CLICKED, nullptr);
    run_ms(50);
    EXPECT_EQ(ui_get_current_screen_id(), SCREEN_MAINPAGE);
    EXPECT_EQ(g_ui_heater.screen, nullptr);
}

TEST_F(Heater, PreheatBoxIsWrittenAtOnce) {
    lv_obj_t *cb = lv_checkbox_create(lv_scr_act());
    guider_ui.print_options_chkbox_heater = cb;
    lv_obj_add_event_cb(cb, preheat_switch_event_handler, LV_EVENT_ALL, nullptr);
    // Matches the new box, which starts unchecked; the first toggle then means on.
    Config.Preheat = 0;
    toggle(cb);
    EXPECT_EQ(Config.Preheat, 1);
    EXPECT_NE(config_file().find("preheat"), std::string::npos);
    // Kept to show that the second toggle rewrites the file as well, since the stored value goes
    // from 1 back to 0.
    std::string written = config_file();
    toggle(cb);
    EXPECT_EQ(Config.Preheat, 0);
    EXPECT_NE(config_file(), written);
    EXPECT_FALSE(on(cb));
}
