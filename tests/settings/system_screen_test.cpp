// The System screen headless: light intensity steps, standby, the temperature unit pair, the
// writes that roll the whole record back, the detection switches from every widget and from
// another thread, the status light, the wear-counter poll, the printer-name cut, and the
// factory reset's keep-the-offset row tapped by a finger, and swipes, taps and holds through the
// touch device.

#include <gtest/gtest.h>
#include <sys/stat.h>

// Before the board headers, whose global `status` its parameter would shadow.
#include "support/fake_command_runner.h"

#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/log.h"
#include "lib/touch_fifo.h"
#include "machine/board/board_replies.h"
#include "platform/touch_input.h"
#include "printing/sent_frames.h"
#include "printing/ui_printing.h"
#include "settings/detection_switches.h"
#include "settings/maintenance_counters.h"
#include "settings/settings_store.h"
#include "settings/status_light.h"
#include "settings/ui_system.h"
#include "support/case_name.h"
#include "support/touch_device.h"
#include "support/ui_fixture.h"
#include "ui/topbar.h"
#include "ui/lv_i18n.h"
#include "ui/beeper.h"

namespace {
class SystemScreen : public UiFixture {
  protected:
    void SetUp() override {
        UiFixture::SetUp();
        log_reset();  // the log below this test's root
        lv_thread_register_main();
        root_.mkdir("/customer");
        ASSERT_EQ(beeper_start(), 0);
        setup_scr_screen_System();
        lv_scr_load(g_ui_system.screen_System);
    }
    void TearDown() override {
        beeper_stop();
        g_ui_printing = ui_printing_t{};
        UiFixture::TearDown();
        g_ui_system = ui_system_t{};  // its widgets went with the toolkit heap
        Device_Record_s_info.Device_Record_flag = 0;
    }
    // Builds the screen anew from `Config` and loads it.
    static void reopen() {
        lv_obj_t *old = g_ui_system.screen_System;
        setup_scr_screen_System();
        lv_scr_load(g_ui_system.screen_System);
        lv_obj_del(old);
    }
    int beeps() {
        beeper_drain();
        int n = 0;
        for (const auto &argv : runner_.calls())
            if (argv.size() >= 2 && argv[1].find("beep.sh") != std::string::npos) ++n;
        return n;
    }
    std::string log_text() const {
        return root_.exists("/tmp/logs/app.log") ? root_.read("/tmp/logs/app.log") : "";
    }
    static std::string text(lv_obj_t *label) { return lv_label_get_text(label); }
    static bool on(lv_obj_t *obj) { return lv_obj_has_state(obj, LV_STATE_CHECKED); }
    // A user's toggle: the state flips, then the value-change event.
    static void toggle(lv_obj_t *obj) {
        if (on(obj))
            lv_obj_clear_state(obj, LV_STATE_CHECKED);
        else
            lv_obj_add_state(obj, LV_STATE_CHECKED);
        lv_event_send(obj, LV_EVENT_VALUE_CHANGED, nullptr);
    }
    // The next configuration write fails (its temporary file cannot be opened).
    void break_writes() { root_.mkdir("/customer/config.txt.tmp"); }
    std::string config_file() const {
        return root_.exists("/customer/config.txt") ? root_.read("/customer/config.txt") : "";
    }
    static int open_boxes() {
        int n = 0;
        for (const ui_msgbox_t &m : guider_ui.msgbox)
            if (m.box_shade && lv_obj_is_valid(m.box_shade)) ++n;
        return n;
    }

    FakeCommandRunner runner_;
};

struct LightCase {
    const char *name;
    int start;
    bool up;
    lv_event_code_t code;
    int expect;
    int beeps;
};

class LightIntensity : public SystemScreen, public ::testing::WithParamInterface<LightCase> {};

TEST_P(LightIntensity, StepsStayWithinFortyToHundred) {
    const LightCase &c = GetParam();
    ASSERT_EQ(config_parse_text("pwm_value=" + std::to_string(c.start) + "\n"), 1);
    reopen();
    lv_obj_t *btn =
        c.up ? g_ui_system.btn_light_intensity_up : g_ui_system.btn_light_intensity_down;
    lv_event_send(btn, c.code, nullptr);
    EXPECT_EQ(Config.PWM_value, c.expect);
    EXPECT_EQ(text(g_ui_system.System_spinbox), std::to_string(c.expect) + "%");
    EXPECT_EQ(beeps(), c.beeps);
}

constexpr lv_event_code_t kHeld = LV_EVENT_LONG_PRESSED_REPEAT;
constexpr lv_event_code_t kClick = LV_EVENT_SHORT_CLICKED;
INSTANTIATE_TEST_SUITE_P(
    Table, LightIntensity,
    ::testing::Values(LightCase{"held_up_95", 95, true, kHeld, 100, 0},
                      LightCase{"held_up_96", 96, true, kHeld, 100, 0},
                      LightCase{"held_up_99", 99, true, kHeld, 100, 0},
                      LightCase{"held_up_90_steps_five", 90, true, kHeld, 95, 1},
                      LightCase{"click_up_at_100_unchanged", 100, true, kClick, 100, 0},
                      LightCase{"click_up_60", 60, true, kClick, 61, 0},
                      LightCase{"held_down_41", 41, false, kHeld, 40, 0},
                      LightCase{"held_down_45", 45, false, kHeld, 40, 0},
                      LightCase{"held_down_46_steps_five", 46, false, kHeld, 41, 1},
                      LightCase{"click_down_at_40_unchanged", 40, false, kClick, 40, 0},
                      LightCase{"edited_250_click_up", 250, true, kClick, 100, 0},
                      // Below the screen's 40 (a calibrated power): the plus steps up from it,
                      // the minus never raises it.
                      LightCase{"calibrated_35_click_up", 35, true, kClick, 36, 0},
                      LightCase{"calibrated_35_held_up", 35, true, kHeld, 40, 1},
                      LightCase{"calibrated_35_held_down_unchanged", 35, false, kHeld, 35, 0},
                      LightCase{"edited_3_click_down_unchanged", 3, false, kClick, 3, 0}),
    CaseName());

// A step that cannot act looks disabled as the screen opens: the minus at or below 40, the plus
// at full power.
TEST_F(SystemScreen, TheLightStepsAtTheirBoundsOpenDisabled) {
    struct Bound {
        int stored;
        bool up_enabled, down_enabled;
    };
    for (const Bound &b : {Bound{40, true, false}, Bound{35, true, false}, Bound{100, false, true},
                           Bound{70, true, true}}) {
        SCOPED_TRACE(b.stored);
        ASSERT_EQ(config_parse_text("pwm_value=" + std::to_string(b.stored) + "\n"), 1);
        reopen();
        EXPECT_EQ(!lv_obj_has_state(g_ui_system.btn_light_intensity_up, LV_STATE_DISABLED),
                  b.up_enabled);
        EXPECT_EQ(!lv_obj_has_state(g_ui_system.btn_light_intensity_down, LV_STATE_DISABLED),
                  b.down_enabled);
    }
}

TEST_F(SystemScreen, AnEditedLightValueAboveFullPowerIsShownAsFullPower) {
    ASSERT_EQ(config_parse_text("pwm_value=250\n"), 1);
    reopen();
    EXPECT_EQ(text(g_ui_system.System_spinbox), "100%");
}

// What the screen shows is what the board runs at, from the start (which sends the stored
// value) and after the screen is left (which sends it again).
struct LightSentCase {
    const char *name;
    int stored;
};

class LightSent : public SystemScreen, public ::testing::WithParamInterface<LightSentCase> {};

TEST_P(LightSent, LeavingTheScreenSendsWhatItShows) {
    const LightSentCase &c = GetParam();
    SentFrames frames;
    ASSERT_EQ(config_parse_text("pwm_value=" + std::to_string(c.stored) + "\n"), 1);
    reopen();
    EXPECT_EQ(text(g_ui_system.System_spinbox), std::to_string(c.stored) + "%");
    lv_event_send(g_ui_system.imgbtn_back, LV_EVENT_CLICKED, nullptr);
    auto sent = SentFrames::of(CH_MCU, 0x71, 0x01);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(SentFrames::float_at(sent[0], 0), float(c.stored));
    EXPECT_EQ(Config.PWM_value, c.stored);
}

INSTANTIATE_TEST_SUITE_P(Table, LightSent,
                         ::testing::Values(LightSentCase{"Calibrated35", 35},
                                           LightSentCase{"Lowest1", 1},
                                           LightSentCase{"Default60", 60},
                                           LightSentCase{"Full100", 100}),
                         CaseName());

TEST_F(SystemScreen, StandbyChoicesMarkOneBoxAndAnOtherValueMarksNone) {
    lv_obj_t *boxes[] = {g_ui_system.cont_standby_time_10min, g_ui_system.cont_standby_time_30min,
                         g_ui_system.cont_standby_time_60min};
    int minutes[] = {10, 30, 60};
    for (int i = 0; i < 3; ++i) {
        lv_event_send(boxes[i], LV_EVENT_CLICKED, nullptr);
        EXPECT_EQ(Config.Standby_Time, minutes[i]);
        for (int j = 0; j < 3; ++j) EXPECT_EQ(on(boxes[j]), i == j) << i << " " << j;
    }
    lv_event_send(g_ui_system.imgbtn_standby_settings_back, LV_EVENT_CLICKED, nullptr);
    EXPECT_EQ(text(g_ui_system.label_standby_time_val), "60 min");

    Config.Standby_Time = 45;  // an edited file
    reopen();
    EXPECT_EQ(text(g_ui_system.label_standby_time_val), "45 min");
    for (lv_obj_t *b : {g_ui_system.cont_standby_time_10min, g_ui_system.cont_standby_time_30min,
                        g_ui_system.cont_standby_time_60min})
        EXPECT_FALSE(on(b));
}

namespace {
// The units in force each time the temperature views were asked to show themselves again.
std::vector<int> g_units_shown;
}  // namespace

TEST_F(SystemScreen, TheTemperatureUnitsAreAPairWithExactlyOneChosen) {
    ui_system_t &ui = g_ui_system;
    g_units_shown.clear();
    ui_temperature_unit_listener_set([] { g_units_shown.push_back(Config.temp_unit); });
    ASSERT_TRUE(on(ui.btn_celsius));
    toggle(ui.btn_fahrenheit);
    EXPECT_EQ(Config.temp_unit, 1);
    EXPECT_EQ(g_units_shown, std::vector<int>{1}) << "the views follow at once";
    EXPECT_STREQ(temperature_unit_text(), "°F");
    EXPECT_FALSE(on(ui.btn_celsius));
    toggle(ui.btn_fahrenheit);  // the chosen one again: the other takes over
    EXPECT_EQ(Config.temp_unit, 0);
    EXPECT_TRUE(on(ui.btn_celsius));
    toggle(ui.btn_fahrenheit);
    toggle(ui.btn_celsius);
    EXPECT_EQ(Config.temp_unit, 0);
    EXPECT_TRUE(on(ui.btn_celsius) && !on(ui.btn_fahrenheit));
    EXPECT_EQ(g_units_shown, (std::vector<int>{1, 0, 1, 0}));
    ui_temperature_unit_listener_set(nullptr);
}

TEST_F(SystemScreen, AFailingWriteBringsTheWholeRecordBackAndSaysSo) {
    break_writes();
    Config.Standby_Time = 30;  // a change not yet written
    lv_obj_t *sw = g_ui_system.switch_timelapse;
    bool before = Config.Timelapse_Video;
    toggle(sw);
    EXPECT_EQ(Config.Timelapse_Video, before);
    EXPECT_EQ(on(sw), before);
    EXPECT_EQ(Config.Standby_Time, 30);
    EXPECT_EQ(open_boxes(), 1);

    lv_obj_t *stir = lv_switch_create(lv_scr_act());
    lv_obj_add_event_cb(stir, vat_stir_switch_event_handler, LV_EVENT_ALL, nullptr);
    if (Config.VatStir) lv_obj_add_state(stir, LV_STATE_CHECKED);
    before = Config.VatStir;
    toggle(stir);
    EXPECT_EQ(Config.VatStir, before);
    EXPECT_EQ(on(stir), before);

    std::string name = Config.PrinterName;
    EXPECT_EQ(printer_name_store("Other", "test"), -1);
    EXPECT_EQ(Config.PrinterName, name);
}

TEST_F(SystemScreen, AWorkingWriteKeepsTheChange) {
    lv_obj_t *sw = g_ui_system.switch_timelapse;
    bool before = Config.Timelapse_Video;
    toggle(sw);
    EXPECT_NE(Config.Timelapse_Video, before);
    EXPECT_NE(config_file().find(std::string("timelapse_video=") + (before ? "0" : "1")),
              std::string::npos);
    EXPECT_EQ(open_boxes(), 0);
}

TEST_F(SystemScreen, TheNameKeyboardsEnterStoresTheNameAndShowsItOnTheRow) {
    lv_event_send(g_ui_system.btn_printer_name, LV_EVENT_CLICKED, nullptr);
    ASSERT_FALSE(lv_obj_has_flag(g_ui_system.cont_keyboard, LV_OBJ_FLAG_HIDDEN));
    lv_textarea_set_text(g_ui_system.textarea_printer_name_set, "Vat One");
    lv_obj_t *kb = nullptr;
    for (uint32_t i = 0; i < lv_obj_get_child_cnt(g_ui_system.cont_keyboard); ++i) {
        lv_obj_t *c = lv_obj_get_child(g_ui_system.cont_keyboard, int32_t(i));
        if (lv_obj_check_type(c, &lv_keyboard_class)) kb = c;
    }
    ASSERT_NE(kb, nullptr);
    uint16_t enter = 0;
    while (const char *t = lv_btnmatrix_get_btn_text(kb, enter)) {
        if (strcmp(t, "Enter") == 0) break;
        ++enter;
    }
    lv_btnmatrix_set_selected_btn(kb, enter);
    lv_event_send(kb, LV_EVENT_PRESSED, nullptr);
    EXPECT_STREQ(Config.PrinterName, "Vat One");
    EXPECT_EQ(text(g_ui_system.label_printer_name_val), "Vat One");
    EXPECT_TRUE(lv_obj_has_flag(g_ui_system.cont_keyboard, LV_OBJ_FLAG_HIDDEN));
    EXPECT_NE(config_file().find("printer_name=Vat One"), std::string::npos);
}

// The rows under the keyboard panel must not read through its field, and the field shows where
// the typing goes.
TEST_F(SystemScreen, TheNameKeyboardCoversTheRowsAndShowsItsCursor) {
    lv_event_send(g_ui_system.btn_printer_name, LV_EVENT_CLICKED, nullptr);
    ASSERT_FALSE(lv_obj_has_flag(g_ui_system.cont_keyboard, LV_OBJ_FLAG_HIDDEN));
    EXPECT_EQ(lv_obj_get_style_bg_opa(g_ui_system.cont_keyboard, LV_PART_MAIN), LV_OPA_COVER);
    lv_obj_t *ta = g_ui_system.textarea_printer_name_set;
    EXPECT_TRUE(lv_obj_has_state(ta, LV_STATE_FOCUSED));
    EXPECT_GT(lv_obj_get_style_bg_opa(ta, LV_PART_CURSOR), LV_OPA_TRANSP);
    EXPECT_EQ(lv_textarea_get_cursor_pos(ta), _lv_txt_get_encoded_length(Config.PrinterName));
}

struct NameCase {
    const char *name;
    std::string typed;
    std::string stored;
};

class PrinterNameCut : public SystemScreen, public ::testing::WithParamInterface<NameCase> {};

TEST_P(PrinterNameCut, NamesAreCutTo63BytesOnACharacterBoundary) {
    EXPECT_EQ(printer_name_store(GetParam().typed.c_str(), "test"), 0);
    EXPECT_EQ(std::string(Config.PrinterName), GetParam().stored);
}

std::string repeat(const std::string &s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

INSTANTIATE_TEST_SUITE_P(
    Table, PrinterNameCut,
    ::testing::Values(NameCase{"empty", "", ""},
                      NameCase{"ascii_32", repeat("a", 32), repeat("a", 32)},
                      NameCase{"two_byte_32_fits", repeat("\xC3\xA9", 31), repeat("\xC3\xA9", 31)},
                      NameCase{"three_byte_32_cut", repeat("\xE6\x97\xA5", 32),
                               repeat("\xE6\x97\xA5", 21)},
                      NameCase{"four_byte_32_cut", repeat("\xF0\x9F\x98\x80", 32),
                               repeat("\xF0\x9F\x98\x80", 15)},
                      NameCase{"ascii_then_three_byte", "a" + repeat("\xE6\x97\xA5", 31),
                               "a" + repeat("\xE6\x97\xA5", 20) + ""}),
    CaseName());

struct DetectionCase {
    const char *name;
    bool AllocationStructure::*field;
    lv_obj_t *ui_system_t::*sys_switch;
    lv_obj_t *ui_printing_t::*print_switch;
    lv_obj_t *lv_ui::*option_box;
    lv_event_cb_t handler;
    void (*update)(bool);
    const char *key;
};

class DetectionSwitches : public SystemScreen, public ::testing::WithParamInterface<DetectionCase> {
  protected:
    void SetUp() override {
        SystemScreen::SetUp();
        const DetectionCase &c = GetParam();
        g_ui_printing.*c.print_switch = lv_switch_create(lv_scr_act());
        guider_ui.*c.option_box = lv_checkbox_create(lv_scr_act());
        lv_obj_add_event_cb(g_ui_printing.*c.print_switch, c.handler, LV_EVENT_ALL, nullptr);
        lv_obj_add_event_cb(guider_ui.*c.option_box, c.handler, LV_EVENT_ALL, nullptr);
    }
    lv_obj_t *widget(int i) const {
        const DetectionCase &c = GetParam();
        return i == 0   ? g_ui_system.*c.sys_switch
               : i == 1 ? g_ui_printing.*c.print_switch
                        : guider_ui.*c.option_box;
    }
    void expect_all(bool state) {
        const DetectionCase &c = GetParam();
        EXPECT_EQ(Config.*c.field, state);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(on(widget(i)), state) << "widget " << i;
        EXPECT_NE(config_file().find(std::string(c.key) + "=" + (state ? "1" : "0")),
                  std::string::npos);
    }
};

TEST_P(DetectionSwitches, EachWidgetChangesTheSettingAndTheOthersFollow) {
    const DetectionCase &c = GetParam();
    Config.*c.field = false;
    c.update(false);  // all three show off
    for (int i = 0; i < 3; ++i) {
        bool want = !(Config.*c.field);
        toggle(widget(i));
        SCOPED_TRACE(i);
        expect_all(want);
    }
}

TEST_P(DetectionSwitches, AnUpdateFromAnotherThreadChangesTheSettingUnderTheLocks) {
    const DetectionCase &c = GetParam();
    Config.*c.field = false;
    std::thread([&c] { c.update(true); }).join();
    expect_all(true);
}

TEST_P(DetectionSwitches, AnUnchangedStateWritesNothing) {
    const DetectionCase &c = GetParam();
    c.update(!(Config.*c.field));
    root_.write("/customer/config.txt", "");
    c.update(Config.*c.field);
    EXPECT_EQ(config_file(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Table, DetectionSwitches,
    ::testing::Values(DetectionCase{"print_risk_warning", &AllocationStructure::Failure_Detection,
                                    &ui_system_t::switch_highrisk, &ui_printing_t::sw_highrisk,
                                    &lv_ui::print_options_chkbox_risk_warning,
                                    ui_print_risk_alert_switch_event_handler,
                                    highrisk_function_update, "failure_detection"},
                      DetectionCase{"residue_detection", &AllocationStructure::Residue_Detection,
                                    &ui_system_t::switch_residue_detection,
                                    &ui_printing_t::sw_residue_detection,
                                    &lv_ui::print_options_chkbox_residue_detection,
                                    ui_residue_detection_switch_event_handler,
                                    residue_detection_function_update, "residue_detection"},
                      DetectionCase{"temperature_alert", &AllocationStructure::LowTemp_Alert,
                                    &ui_system_t::switch_temperature_alert,
                                    &ui_printing_t::sw_temperature_alert,
                                    &lv_ui::print_options_chkbox_temp_alert,
                                    ui_temperature_alert_switch_event_handler,
                                    temperature_warning_function_update, "lowtemp_alert"}),
    CaseName());

TEST_F(SystemScreen, TheStatusLightCirclesChooseTheModeAndTheRowShowsIt) {
    struct {
        lv_obj_t *circle;
        int mode;
        const char *shown;
    } rows[] = {{g_ui_system.obj_status_light_off, 0, "OFF"},
                {g_ui_system.obj_status_light_white, 1, "White"},
                {g_ui_system.obj_status_light_rgb, 2, "RGB"}};
    for (const auto &r : rows) {
        lv_event_send(r.circle, LV_EVENT_CLICKED, nullptr);
        EXPECT_EQ(Config.Status_Light, r.mode);
        EXPECT_EQ(text(g_ui_system.label_status_light_state), r.shown);
        EXPECT_EQ(lv_group_get_focused(g_ui_system.led_group), r.circle);
    }
}

// A switch's state label reads in the language shown, as every other ON and OFF does.
TEST_F(SystemScreen, SwitchStatesReadInTheLanguageShown) {
    Config.language = I18N_EN_PT;
    ASSERT_EQ(lv_i18n_init(lv_i18n_language_pack), 0);
    reopen();
    lv_obj_t *sw = g_ui_system.switch_touch_sound;
    lv_obj_add_state(sw, LV_STATE_CHECKED);
    lv_event_send(sw, LV_EVENT_VALUE_CHANGED, nullptr);
    EXPECT_EQ(text(g_ui_system.label_touch_sound_state), "Ligado");
    lv_obj_clear_state(sw, LV_STATE_CHECKED);
    lv_event_send(sw, LV_EVENT_VALUE_CHANGED, nullptr);
    EXPECT_EQ(text(g_ui_system.label_touch_sound_state), "Desligado");
    // The status light's "off" mode reads the same way.
    lv_event_send(g_ui_system.obj_status_light_off, LV_EVENT_CLICKED, nullptr);
    EXPECT_EQ(text(g_ui_system.label_status_light_state), "Desligado");
    lv_i18n_set_locale("en-GB");
}

TEST_F(SystemScreen, TheStatusLightFromAnotherThreadIsSafeWithTheScreenClosed) {
    lv_obj_del(g_ui_system.screen_System);  // the delete event clears the record
    ASSERT_EQ(g_ui_system.screen_System, nullptr);
    pthread_mutex_lock(&Configuration_mutex);
    Config.Status_Light = 1;
    pthread_mutex_unlock(&Configuration_mutex);
    std::thread([] { ui_status_light_update(); }).join();
    EXPECT_EQ(Config.Status_Light, 1);
}

struct CounterCase {
    const char *name;
    uint32_t releases, exposure_s;
    bool film_due, lcd_due;
};

class WearCounters : public SystemScreen, public ::testing::WithParamInterface<CounterCase> {};

TEST_P(WearCounters, DotsTurnRedAboveTheLimits) {
    const CounterCase &c = GetParam();
    Device_Record_s_info.releaseCnt = c.releases;
    Device_Record_s_info.totalExposureTime = c.exposure_s;
    Device_Record_s_info.Device_Record_flag = 1;
    run_ms(100);
    EXPECT_EQ(text(g_ui_system.label_release_film_usage_val), std::to_string(c.releases));
    auto red = [](lv_obj_t *dot) {
        return lv_color_to32(lv_obj_get_style_bg_color(dot, LV_PART_MAIN)) ==
               lv_color_to32(lv_color_hex(0xEA5959));
    };
    EXPECT_EQ(red(g_ui_system.obj_release_film_usage_state), c.film_due);
    EXPECT_EQ(red(g_ui_system.obj_lcd_state_dot), c.lcd_due);
    EXPECT_EQ(Device_Record_s_info.Device_Record_flag.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(Table, WearCounters,
                         ::testing::Values(CounterCase{"at_limits", 50000, 7776000, false, false},
                                           CounterCase{"film_over", 50001, 7776000, true, false},
                                           CounterCase{"lcd_over", 50000, 7776001, false, true},
                                           CounterCase{"both_over", 4000000000u, 4000000000u, true,
                                                       true}),
                         CaseName());

TEST_F(SystemScreen, ASilentBoardIsAskedAgainEveryFiveSecondsAndLeavingEndsThePoll) {
    run_ms(4900);
    EXPECT_EQ(log_text().find("no device record yet"), std::string::npos);
    run_ms(200);
    EXPECT_EQ(count(log_text(), "no device record yet"), 1);
    run_ms(5000);
    EXPECT_EQ(count(log_text(), "no device record yet"), 2);
    lv_obj_del(g_ui_system.screen_System);  // leaving while the poll waits
    Device_Record_s_info.Device_Record_flag = 1;
    run_ms(200);
    EXPECT_EQ(Device_Record_s_info.Device_Record_flag.load(), 1);  // nobody took it any more
    EXPECT_EQ(count(log_text(), "no device record yet"), 2);
}

// A finger on the touch screen: where it is and whether it touches.
struct Finger {
    lv_point_t at;
    bool down;
};
Finger g_finger;

void read_finger(lv_indev_drv_t *, lv_indev_data_t *d) {
    d->point = g_finger.at;
    d->state = g_finger.down ? LV_INDEV_STATE_PRESSED : LV_INDEV_STATE_RELEASED;
}

struct RowTap {
    const char *name;
    bool on_text;  // the text beside the box, else the box itself
};

class FactoryResetRow : public SystemScreen, public ::testing::WithParamInterface<RowTap> {
  protected:
    void SetUp() override {
        SystemScreen::SetUp();
        g_finger = {{0, 0}, false};
        lv_indev_drv_init(&drv_);
        drv_.type = LV_INDEV_TYPE_POINTER;
        drv_.read_cb = read_finger;
        ASSERT_NE(lv_indev_drv_register(&drv_), nullptr);
    }
    // Presses and lifts the finger at the middle of `o`.
    static void tap(lv_obj_t *o) {
        lv_obj_update_layout(lv_scr_act());
        lv_area_t a;
        lv_obj_get_coords(o, &a);
        g_finger = {{lv_coord_t((a.x1 + a.x2) / 2), lv_coord_t((a.y1 + a.y2) / 2)}, true};
        run_ms(100);
        g_finger.down = false;
        run_ms(100);
    }
    lv_indev_drv_t drv_{};
};

// Before an irreversible reset the whole row answers a tap: the text as well as the box.
TEST_P(FactoryResetRow, ATapTogglesTheKeepOffsetChoice) {
    ui_system_t &ui = g_ui_system;
    lv_event_send(ui.btn_restore_factory_settings, LV_EVENT_CLICKED, nullptr);  // below the fold
    ASSERT_FALSE(lv_obj_has_flag(ui.cont_restore_to_factory_settings, LV_OBJ_FLAG_HIDDEN));
    lv_obj_t *box = ui.chheckbox_restore_to_factory_settings;
    lv_obj_t *target = GetParam().on_text ? ui.lable_restore_to_factory_settings_chbox_info : box;
    int changes = 0;
    lv_obj_add_event_cb(
        box, [](lv_event_t *e) { ++*static_cast<int *>(lv_event_get_user_data(e)); },
        LV_EVENT_VALUE_CHANGED, &changes);
    ASSERT_TRUE(on(box));
    tap(target);
    EXPECT_FALSE(on(box));
    tap(target);
    EXPECT_TRUE(on(box));
    EXPECT_EQ(changes, 2);
}

INSTANTIATE_TEST_SUITE_P(Targets, FactoryResetRow,
                         ::testing::Values(RowTap{"TheText", true}, RowTap{"TheBox", false}),
                         CaseName());

// The touch panel as the program has it: the touch driver reads the device (a FIFO below the
// test root) for the toolkit's pointer.
class SystemScreenTouch : public SystemScreen {
  protected:
    void SetUp() override {
        SystemScreen::SetUp();
        touch_.open(root_);
        if (HasFatalFailure()) return;
        lv_obj_update_layout(lv_scr_act());
    }
    static lv_point_t middle_of(lv_obj_t *o) {
        lv_area_t a;
        lv_obj_get_coords(o, &a);
        return {lv_coord_t((a.x1 + a.x2) / 2), lv_coord_t((a.y1 + a.y2) / 2)};
    }
    TouchDevice touch_;
};

struct SwipeCase {
    const char *name;
    int dy;         // the finger's way, up when negative
    int steps;      // moves between the press and the release
    bool at_once;   // everything written before the toolkit reads, as a busy UI thread finds it
    bool question;  // the row's replace question opens
};

class SystemListTouch : public SystemScreenTouch,
                        public ::testing::WithParamInterface<SwipeCase> {};

// A finger that travels past the scroll limit scrolls the list and clicks no row, however late
// the UI thread finds the touch; a tap, or a wobble below the limit, still opens the row.
TEST_P(SystemListTouch, OnlyATouchThatStaysPutOpensTheRow) {
    const SwipeCase &c = GetParam();
    lv_obj_t *list = g_ui_system.tileview_list;
    const lv_coord_t top = lv_obj_get_scroll_y(list);
    const lv_point_t from = middle_of(g_ui_system.btn_release_film_usage);
    std::vector<std::vector<input_event>> reports{touch_press_records(from.x, from.y)};
    for (int i = 1; i <= c.steps; i++)
        reports.push_back(touch_move_records(from.x, from.y + c.dy * i / c.steps));
    reports.push_back(touch_release_records());
    if (c.at_once) {
        std::vector<input_event> all;
        for (const auto &r : reports) all.insert(all.end(), r.begin(), r.end());
        ASSERT_TRUE(touch_.fifo->send(all));
    } else {
        for (const auto &r : reports) {
            ASSERT_TRUE(touch_.fifo->send(r));
            run_ms(10);
        }
    }
    run_ms(1000);  // the throw coasts out
    EXPECT_EQ(open_boxes(), c.question ? 1 : 0);
    if (!c.question) {
        EXPECT_GT(lv_obj_get_scroll_y(list), top + 100) << "the list did not scroll";
    }
}

INSTANTIATE_TEST_SUITE_P(Table, SystemListTouch,
                         ::testing::Values(SwipeCase{"SwipeWrittenAtOnce", -370, 10, true, false},
                                           SwipeCase{"SwipeInOneMove", -370, 1, true, false},
                                           SwipeCase{"SlowSwipe", -370, 10, false, false},
                                           SwipeCase{"Tap", 0, 0, true, true},
                                           SwipeCase{"WobbleBelowTheLimit", -6, 2, true, true},
                                           SwipeCase{"SlowWobble", -6, 2, false, true}),
                         CaseName());

// Held on "+" through the touch device, the light intensity climbs by 5 at every repeat until
// it stops at 100 with "+" disabled.
TEST_F(SystemScreenTouch, HoldingPlusStepsTheLightByFive) {
    Config.PWM_value = 40;
    reopen();
    lv_obj_scroll_to_view_recursive(g_ui_system.btn_light_intensity_up, LV_ANIM_OFF);
    lv_obj_update_layout(lv_scr_act());
    static std::vector<int> seen;
    seen.clear();
    lv_obj_add_event_cb(
        g_ui_system.btn_light_intensity_up, [](lv_event_t *) { seen.push_back(Config.PWM_value); },
        LV_EVENT_LONG_PRESSED_REPEAT, nullptr);
    const lv_point_t at = middle_of(g_ui_system.btn_light_intensity_up);
    ASSERT_TRUE(touch_.fifo->press(at.x, at.y));
    run_ms(3000);
    ASSERT_TRUE(touch_.fifo->release());
    run_ms(100);
    ASSERT_GE(seen.size(), 12u);
    for (size_t i = 0; i < 12; i++) EXPECT_EQ(seen[i], 45 + 5 * int(i)) << "repeat " << i;
    EXPECT_EQ(Config.PWM_value, 100);
    EXPECT_EQ(text(g_ui_system.System_spinbox), "100%");
    EXPECT_TRUE(lv_obj_has_state(g_ui_system.btn_light_intensity_up, LV_STATE_DISABLED));
}
}  // namespace
