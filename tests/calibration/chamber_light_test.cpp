// The chamber light: the one-hour auto-off on the toolkit's tick (not restarted by a second
// switch-on, held while a print runs or the hardware-testing screen is open), the Tools tile
// and the printing screen's button following every switch, the Tools tab catching up with a
// switch made elsewhere, the board command and the cloud report, and calls from a worker.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "base/log.h"
#include "calibration/chamber_light.h"
#include "core/ui_thread.h"
#include "machine/board/board_commands.h"
#include "machine/print/print_status.h"
#include "printing/sent_frames.h"
#include "printing/ui_mainpage.h"
#include "printing/ui_printing.h"
#include "settings/hardware_test.h"
#include "support/case_name.h"
#include "support/ui_fixture.h"
#include "ui/lv_i18n.h"

namespace {

constexpr uint64_t kHourMs = 3'600'000;

class ChamberLight : public UiFixture {
  protected:
    void SetUp() override {
        UiFixture::SetUp();
        lv_thread_register_main();
        log_reset();
        saved_level_ = g_log_level;
        g_log_level = LOG_LEVEL_DEBUG;  // the cloud module logs its option reports at debug level
        light_state = 0;
        fan_state = 0;
        light_on_timer = nullptr;
        G_EnumZVQDLPPrintPrintStatus = IDLE;
        Config.first_use = 0;  // a printer past its first-use guide
        ui_screen_register(SCREEN_MAINPAGE, setup_scr_screen, &g_ui_mainpage.screen);
        ui_LoadScreen(SCREEN_MAINPAGE, false, LV_SCR_LOAD_ANIM_NONE, 0, 0);
        run_ms(50);
        // The printing screen's light button, as far as the light is concerned.
        printing_ = lv_obj_create(nullptr);
        g_ui_printing.btn_light = lv_btn_create(printing_);
        lv_obj_add_flag(g_ui_printing.btn_light, LV_OBJ_FLAG_CHECKABLE);
        SentFrames::clear();
    }
    void TearDown() override {
        G_EnumZVQDLPPrintPrintStatus = IDLE;
        g_ui_printing = ui_printing_t{};
        g_ui_hardware_test = ui_hardware_test_t{};
        light_on_timer = nullptr;  // goes with the toolkit
        if (g_ui_mainpage.screen) lv_obj_del(g_ui_mainpage.screen);
        g_log_level = saved_level_;
        light_state = 0;
        UiFixture::TearDown();
    }

    // Moves the tick to `ms` after the test's start, a minute at a time, running the timers.
    void advance_to(uint64_t ms) {
        while (now_ms_ < ms) {
            uint64_t step = std::min<uint64_t>(ms - now_ms_, 60'000);
            lv_tick_inc(uint32_t(step));
            lv_timer_handler();
            now_ms_ += step;
        }
    }
    // The light's state in the last light command the board got, -1 when none.
    static int last_light_frame() {
        auto frames = SentFrames::of(CH_MCU, 0x60, 0x03);
        if (frames.empty()) return -1;
        return FrameView::at(frames.back().data(), 0).u8(1);
    }
    std::string log() const {
        return root_.exists("/tmp/logs/app.log") ? root_.read("/tmp/logs/app.log") : "";
    }
    // The last chamber-light state reported to the cloud, -1 when none.
    int last_cloud_report() const {
        std::string text = log();
        const std::string key = "option chamber_light=";
        size_t at = text.rfind(key);
        return at == std::string::npos ? -1 : text[at + key.size()] - '0';
    }
    static bool checked(lv_obj_t *o) { return lv_obj_has_state(o, LV_STATE_CHECKED); }
    static std::string tools_label() {
        return lv_label_get_text(g_ui_mainpage.tool_page_light_label);
    }
    void expect_shown(bool on) {
        ui_mainpage_t &u = g_ui_mainpage;
        EXPECT_EQ(light_state, on ? 1 : 0);
        EXPECT_EQ(last_light_frame(), on ? 1 : 0);
        EXPECT_EQ(last_cloud_report(), on ? 1 : 0);
        EXPECT_EQ(checked(u.tool_page_btn_light), on);
        EXPECT_EQ(checked(u.tool_page_img_light), on);
        EXPECT_EQ(tools_label(), lv_i18n_get_text(on ? "Light_ON" : "Light_OFF"));
        EXPECT_EQ(checked(g_ui_printing.btn_light), on);
    }

    SentFrames frames_;
    lv_obj_t *printing_ = nullptr;
    uint64_t now_ms_ = 0;
    int saved_level_ = LOG_LEVEL_INFO;
};

enum Op { ON, OFF, PRINTING_STARTS, PRINTING_ENDS, HARDWARE_TEST_OPENS, IS_ON, IS_OFF };
struct Step {
    uint64_t at_ms;
    Op op;
};
struct TimerCase {
    const char *name;
    std::vector<Step> steps;
    const char *log;  // a line the run must have logged, "" none
};

class ChamberLightTimer : public ChamberLight, public ::testing::WithParamInterface<TimerCase> {};

const TimerCase kTimerCases[] = {
    {"OnWhileIdleGoesOffExactlyAnHourLater",
     {{0, ON}, {kHourMs - 10, IS_ON}, {kHourMs, IS_OFF}},
     "[ CHAMBER LIGHT ] auto-off (1h timeout)"},
    {"OnAgainFiftyMinutesLaterDoesNotRestartTheHour",
     {{0, ON}, {50 * 60'000, ON}, {kHourMs - 10, IS_ON}, {kHourMs, IS_OFF}},
     "auto-off (1h timeout)"},
    {"OnDuringAPrintStaysOnWithoutLimit",
     {{0, PRINTING_STARTS}, {0, ON}, {3 * kHourMs, IS_ON}},
     ""},
    {"APrintRunningAtTheHourKeepsItOnForAnotherHour",
     {{0, ON},
      {60'000, PRINTING_STARTS},
      {kHourMs, IS_ON},
      {kHourMs + 60'000, PRINTING_ENDS},
      {2 * kHourMs - 10, IS_ON},
      {2 * kHourMs, IS_OFF}},
     "auto-off skipped (printing), keep on"},
    {"TheHardwareTestingScreenOpenAtTheHourKeepsItOn",
     {{0, ON}, {1000, HARDWARE_TEST_OPENS}, {kHourMs, IS_ON}, {3 * kHourMs, IS_ON}},
     "auto-off skipped (camera test), keep on"},
    {"OffBeforeTheHourEndsTheTimer", {{0, ON}, {1000, OFF}, {2 * kHourMs, IS_OFF}}, ""},
};

}  // namespace

TEST_P(ChamberLightTimer, FollowsTheHourAndItsSkips) {
    const TimerCase &c = GetParam();
    for (const Step &s : c.steps) {
        advance_to(s.at_ms);
        switch (s.op) {
            case ON:
                ui_light_set(true);
                break;
            case OFF:
                ui_light_set(false);
                break;
            case PRINTING_STARTS:
                G_EnumZVQDLPPrintPrintStatus = PRINTING;
                break;
            case PRINTING_ENDS:
                G_EnumZVQDLPPrintPrintStatus = IDLE;
                break;
            case HARDWARE_TEST_OPENS:
                g_ui_hardware_test.screen = lv_obj_create(nullptr);
                break;
            case IS_ON: {
                SCOPED_TRACE(s.at_ms);
                expect_shown(true);
                break;
            }
            case IS_OFF: {
                SCOPED_TRACE(s.at_ms);
                expect_shown(false);
                EXPECT_EQ(light_on_timer, nullptr);
                break;
            }
        }
    }
    if (*c.log) {
        EXPECT_NE(log().find(c.log), std::string::npos) << log();
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ChamberLightTimer, ::testing::ValuesIn(kTimerCases), CaseName());

TEST_F(ChamberLight, OnDuringAPrintStartsNoTimerAndDeletesARunningOne) {
    ui_light_set(true);
    EXPECT_NE(light_on_timer, nullptr);
    G_EnumZVQDLPPrintPrintStatus = PRINTING;
    ui_light_set(true);
    EXPECT_EQ(light_on_timer, nullptr);
}

TEST_F(ChamberLight, AnyNonZeroValueSwitchesItOnAndReportsOne) {
    ui_light_set(2);
    expect_shown(true);
}

TEST_F(ChamberLight, AWorkerThreadSwitchesUnderTheUiLock) {
    std::thread worker([] { ui_light_set(true); });
    worker.join();
    expect_shown(true);
    EXPECT_NE(light_on_timer, nullptr);
    EXPECT_NE(log().find("ui_light_set(on=1) from worker thread"), std::string::npos) << log();
    ui_light_set(false);
    EXPECT_NE(log().find("ui_light_set(on=0) from UI thread"), std::string::npos);
}

TEST_F(ChamberLight, TheToolsLightButtonSwitchesTheLight) {
    lv_obj_t *btn = g_ui_mainpage.tool_page_btn_light;
    lv_obj_add_state(btn, LV_STATE_CHECKED);
    lv_event_send(btn, LV_EVENT_VALUE_CHANGED, nullptr);
    expect_shown(true);
    EXPECT_NE(light_on_timer, nullptr);
    lv_obj_clear_state(btn, LV_STATE_CHECKED);
    lv_event_send(btn, LV_EVENT_VALUE_CHANGED, nullptr);
    expect_shown(false);
    EXPECT_EQ(light_on_timer, nullptr);
}

struct CatchUpCase {
    const char *name;
    int light;           // the light as a command elsewhere left it
    bool button_before;  // the Tools button as it stood
};
class ChamberLightToolsTab : public ChamberLight,
                             public ::testing::WithParamInterface<CatchUpCase> {};

const CatchUpCase kCatchUp[] = {
    {"LightOnButtonOff", 1, false},
    {"LightOffButtonOn", 0, true},
    {"AlreadyInStep", 1, true},
};

// A switch made while the page was not looking (the board command alone) shows when the Tools
// tab is opened, and the tab opens.
TEST_P(ChamberLightToolsTab, BringsTheLightButtonInStepAndShowsTheTools) {
    const CatchUpCase &c = GetParam();
    ui_mainpage_t &u = g_ui_mainpage;
    if (c.button_before) {
        lv_obj_add_state(u.tool_page_btn_light, LV_STATE_CHECKED);
        lv_obj_add_state(u.tool_page_img_light, LV_STATE_CHECKED);
        lv_label_set_text(u.tool_page_light_label, lv_i18n_get_text("Light_ON"));
    }
    chamber_light_set(c.light);
    lv_event_send(u.screen_imgbtn_Tools_Default, LV_EVENT_CLICKED, nullptr);
    run_ms(600);  // the lamp's slide
    EXPECT_EQ(checked(u.tool_page_btn_light), c.light == 1);
    EXPECT_EQ(checked(u.tool_page_img_light), c.light == 1);
    EXPECT_EQ(tools_label(), lv_i18n_get_text(c.light ? "Light_ON" : "Light_OFF"));
    EXPECT_EQ(home_selected_tab(), HOME_TAB_TOOLS);
    EXPECT_FALSE(lv_obj_has_flag(u.screen_WindowTool, LV_OBJ_FLAG_HIDDEN));
    EXPECT_TRUE(lv_obj_has_flag(u.screen_WindowHomePrint, LV_OBJ_FLAG_HIDDEN));
    EXPECT_EQ(lv_obj_get_y(u.screen_ButtonHomeBarStatusPrint), HOME_TAB_Y[HOME_TAB_TOOLS]);
}

INSTANTIATE_TEST_SUITE_P(Cases, ChamberLightToolsTab, ::testing::ValuesIn(kCatchUp), CaseName());

// A language change keeps the Tools label saying what the light does.
TEST_F(ChamberLight, ALanguageChangeKeepsTheLabelOn) {
    ui_light_set(true);
    scr_screen_language_text_update();
    EXPECT_EQ(tools_label(), lv_i18n_get_text("Light_ON"));
}
