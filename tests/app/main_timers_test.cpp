
#include <gtest/gtest.h>

#include <string>

#include "app/main_timers.h"
#include "base/utils.h"
#include "core/config.h"
#include "core/print_state.h"
#include "machine/board/board_replies.h"
#include "machine/board/board_uart.h"
#include "machine/fpga/fpga_link.h"
#include "machine/fpga/fpga_worker.h"
#include "machine/print/print_job.h"
#include "machine/print/print_status.h"
#include "printing/sent_frames.h"
#include "printing/ui_mainpage.h"
#include "support/case_name.h"
#include "support/child_process.h"
#include "support/fpga_hold.h"
#include "support/fpga_worker_settle.h"
#include "support/temp_root.h"
#include "support/ui_fixture.h"
#include "ui/lv_i18n.h"
#include "ui/msgbox.h"
#include "ui/topbar.h"

namespace {
int count(const std::string &hay, const std::string &needle) {
    int n = 0;
    for (size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) ++n;
    return n;
}

// Timers alive in the toolkit (its own among them).
int timers() {
    int n = 0;
    for (lv_timer_t *t = lv_timer_get_next(nullptr); t; t = lv_timer_get_next(t)) ++n;
    return n;
}

class MainTimers : public ::testing::Test {
  protected:
    void SetUp() override {
        lv_init();
        toolkit_timers_ = timers();
        DefaultConfiguration();
        mcu_alive = true;
        heater_online = 0;
        heater_alive = true;
        vat_is_valid = -30.0f;
        vat_offline_cnt = 0;
        vat_online = false;
        G_ThreadExitFlag = 0;
        G_EnumZVQDLPPrintPrintStatus = IDLE;
    }
    void TearDown() override {
        fpga_worker_settle();  // a version query handed to it
        G_ThreadExitFlag = 0;
        lv_deinit();
    }
    TempRoot root_;
    int toolkit_timers_ = 0;
};
}  // namespace

TEST_F(MainTimers, SilentHeaterRaisesOneBoxOnlyWhenTheHeaterIsEnabled) {
    for (bool enabled : {true, false}) {
        heater_online = 0;
        heater_alive = true;
        Config.Heater = enabled;
        testing::internal::CaptureStdout();
        for (int i = 0; i < 20; ++i) Main_TimerHeaterHandler(nullptr);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(count(out, "加热器已断开"), 1);
        EXPECT_EQ(count(out, "Heating_Error"), enabled ? 1 : 0);
        EXPECT_FALSE(heater_alive.load());
    }
}

// Both boards silent: the last reading does not stand as the temperature. After the heater's
// bound the bar shows dashes and the heater counts as gone, as with the main board answering.
TEST_F(MainTimers, ASilentMainBoardStillAgesTheTemperatureReading) {
    mcu_alive = false;
    g_temperature_reply_cnt = 1;
    temper_val = 25.0f;
    testing::internal::CaptureStdout();
    for (int i = 0; i < 20; ++i) Main_TimerHeaterHandler(nullptr);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(ui_topbar_snapshot().temperature_offline);
    EXPECT_FALSE(heater_alive.load());
    EXPECT_EQ(count(out, "加热器已断开"), 1);
}

// The heater board answers a second or so after the start: until its first reading the bar
// shows dashes, not the 0 the value holds before anything was read.
TEST_F(MainTimers, TheBarShowsNoTemperatureBeforeTheFirstReading) {
    g_temperature_reply_cnt = 0;
    temper_val = 0.0f;
    ui_topbar_set_temperature(0,
                              "\xC2\xB0"
                              "C",
                              false);  // whatever the bar held before
    Main_TimerHeaterHandler(nullptr);
    EXPECT_TRUE(ui_topbar_snapshot().temperature_offline);
    temper_val = 24.0f;
    g_temperature_reply_cnt = 1;
    Main_TimerHeaterHandler(nullptr);
    ui_topbar_model_t bar = ui_topbar_snapshot();
    EXPECT_FALSE(bar.temperature_offline);
    EXPECT_EQ(bar.temperature_val, 24);
}

TEST_F(MainTimers, VatDetectionIsDebouncedOverThreeReadings) {
    Config.Heater = true;
    Config.first_use = 0;
    G_EnumZVQDLPPrintPrintStatus = PRINTING;
    // No vat from the start: never online, no notice.
    for (int i = 0; i < 5; ++i) Main_TimerHeaterHandler(nullptr);
    EXPECT_FALSE(vat_online);

    heater_online = 0;
    vat_is_valid = 25.0f;
    Main_TimerHeaterHandler(nullptr);  // counter 3 -> 2
    Main_TimerHeaterHandler(nullptr);
    EXPECT_FALSE(vat_online);
    Main_TimerHeaterHandler(nullptr);  // counter reaches 0
    EXPECT_TRUE(vat_online);

    vat_is_valid = -30.0f;
    testing::internal::CaptureStdout();
    for (int i = 0; i < 6; ++i) {
        heater_online = 0;
        Main_TimerHeaterHandler(nullptr);
    }
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(vat_online);
    EXPECT_EQ(count(out, "vat_not_detect"), 1);
}

TEST_F(MainTimers, TheFpgaVersionQueryLeavesTheUiThreadWhileTheFpgaIsHeld) {
    fpga_version.set("");
    {
        FpgaHold hold;
        Main_TimerHeaterHandler(nullptr);
        EXPECT_TRUE(hold.holding()) << "the timer waited for the FPGA on the UI thread";
        EXPECT_TRUE(fpga_worker_busy()) << "the query is the worker's";
        Main_TimerHeaterHandler(nullptr);  // one query at a time
    }
    EXPECT_TRUE(wait_until([] { return !fpga_worker_busy(); }, 30000));
}

namespace {
std::string preheat_text() {
    print_state_lock();
    std::string t = g_print_state.preheat_text;
    print_state_unlock();
    return t;
}

// The temperature as shown, in the unit in force at the time, written as the top bar writes it.
struct UnitCase {
    const char *name;
    int unit;
    int topbar;
    const char *unit_text, *preheat;
};
class TemperatureUnit : public MainTimers, public ::testing::WithParamInterface<UnitCase> {};
}  // namespace

TEST_P(TemperatureUnit, FollowsTheSettingInTheTopBarAndThePreheatView) {
    const UnitCase &c = GetParam();
    g_temperature_reply_cnt = 1;  // the heater board has answered
    temper_val = 25.0f;
    Config.work_temp = 30;
    Config.temp_unit = 0;
    Main_TimerHeaterHandler(nullptr);  // shown once in Celsius
    Config.temp_unit = c.unit;

    temperature_views_refresh();  // the change, at once
    ui_topbar_model_t m = ui_topbar_snapshot();
    EXPECT_EQ(m.temperature_val, c.topbar);
    EXPECT_STREQ(m.temperature_unit, c.unit_text);
    EXPECT_EQ(preheat_text(), c.preheat);

    heater_online = 0;
    Main_TimerHeaterHandler(nullptr);  // and at every later reading
    m = ui_topbar_snapshot();
    EXPECT_EQ(m.temperature_val, c.topbar);
    EXPECT_STREQ(m.temperature_unit, c.unit_text);
    EXPECT_EQ(preheat_text(), c.preheat);

    // With the heater board silent the offline text carries the unit too.
    heater_online = 20;
    temperature_views_refresh();
    m = ui_topbar_snapshot();
    EXPECT_TRUE(m.temperature_offline);
    EXPECT_STREQ(m.temperature_unit, c.unit_text);
}

INSTANTIATE_TEST_SUITE_P(Table, TemperatureUnit,
                         ::testing::Values(UnitCase{"Celsius", 0, 25, "°C", "25 °C / 30 °C"},
                                           UnitCase{"Fahrenheit", 1, 77, "°F", "77 °F / 86 °F"}),
                         CaseName());

TEST_F(MainTimers, ExitFlagMakesEachTimerDeleteItselfOnceAndClearItsHandle) {
    main_timers_create(90000);
    ASSERT_NE(g_heater_timer, nullptr);
    ASSERT_NE(g_runtime_save_timer, nullptr);
    G_ThreadExitFlag = 1;
    lv_tick_inc(60000);
    lv_timer_handler();
    EXPECT_EQ(g_heater_timer, nullptr);
    EXPECT_EQ(g_runtime_save_timer, nullptr);
    main_timers_delete();  // nothing left to delete: no double free
    EXPECT_EQ(timers(), toolkit_timers_);
}

TEST_F(MainTimers, AsyncTimerDeletionClearsTheSlotAndRefusesEmptyOnes) {
    lv_timer_t *t = lv_timer_create([](lv_timer_t *) {}, 100, nullptr);
    lv_async_call(lv_async_del_timer_cb, &t);
    lv_timer_handler();
    EXPECT_EQ(t, nullptr);
    EXPECT_EQ(timers(), toolkit_timers_);
    testing::internal::CaptureStdout();
    lv_async_del_timer_cb(nullptr);
    lv_async_del_timer_cb(&t);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("[ lv_async_del_timer_cb ] illegal timer del. timer_ptr is NULL. return"),
              std::string::npos);
    EXPECT_NE(out.find("[ lv_async_del_timer_cb ] illegal timer del. t is NULL. return"),
              std::string::npos);
}

namespace {
// The timers with a display, for the boxes they open.
class MainTimersBoxes : public UiFixture {
  protected:
    void SetUp() override {
        UiFixture::SetUp();
        mcu_alive = true;
        heater_online = 0;
        vat_is_valid = -30.0f;
        vat_offline_cnt = 0;
        vat_online = false;
        G_ThreadExitFlag = 0;
    }
    void TearDown() override {
        resume_print_show = 0;
        start_up_done = 0;
        G_EnumZVQDLPPrintPrintStatus = IDLE;
        fpga_worker_settle();  // a version query handed to it
        UiFixture::TearDown();
    }
    SentFrames frames_;
};
}  // namespace

TEST_F(MainTimersBoxes, TheSupplyErrorBoxHasAnOkThatClosesItAndRestoresTheStatusLight) {
    Config.Status_Light = 1;
    G_EnumZVQDLPPrintPrintStatus = PRINTING;
    resume_print_show = 1;
    start_up_done = 1;
    Main_TimerHeaterHandler(nullptr);
    int slot = message_box_find_by_info(lv_i18n_get_text("supply_error_info"));
    ASSERT_GE(slot, 0);
    lv_obj_t *ok = guider_ui.msgbox[slot].btn_left;
    ASSERT_NE(ok, nullptr) << "a box without a button covers the screen for good";
    EXPECT_STREQ(lv_label_get_text(guider_ui.msgbox[slot].label_left), lv_i18n_get_text("OK"));

    SentFrames::clear();
    lv_event_send(ok, LV_EVENT_CLICKED, nullptr);
    run_ms(20);
    EXPECT_LT(message_box_find_by_info(lv_i18n_get_text("supply_error_info")), 0);
    EXPECT_FALSE(SentFrames::of(CH_MCU, 0x73, 0x00).empty()) << "the status light stays alarmed";
}
