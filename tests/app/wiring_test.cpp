// The program's wiring: the touch driver's standby rule as the standby timer and the print
// status decide it (also through the toolkit: a dark screen's first tap only wakes it), and the
// engine's hooks reaching the printing screen's model.
#include "app/wiring.h"

#include <sys/stat.h>

#include <memory>

#include <gtest/gtest.h>

#include "core/config.h"
#include "core/print_state.h"
#include "lib/devroot.h"
#include "lib/touch_fifo.h"
#include "machine/print/print_events.h"
#include "machine/print/print_file.h"
#include "machine/print/print_status.h"
#include "machine/print/standby.h"
#include "platform/touch_input.h"
#include "support/case_name.h"
#include "support/touch_device.h"
#include "support/temp_root.h"
#include "support/ui_fixture.h"

namespace {

class WiredTouch : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string err;
        ASSERT_TRUE(devroot_display_layout(root_.path(), &err)) << err;
        app_wire_events();
        standby_on = false;
        standby_Timing = 7;
        G_EnumZVQDLPPrintPrintStatus.store(IDLE);
        evdev_init();
        fifo_ = std::make_unique<TouchFifo>(root_.at("/dev/input/event0"));
    }
    void TearDown() override {
        standby_on = false;
        standby_overlay.shown = false;
        G_EnumZVQDLPPrintPrintStatus.store(IDLE);
    }
    bool pressed() {
        lv_indev_data_t d{};
        evdev_read(nullptr, &d);
        return d.state == LV_INDEV_STATE_PRESSED;
    }

    TempRoot root_;
    std::unique_ptr<TouchFifo> fifo_;
};

struct StandbyCase {
    const char *name;
    bool standby;
    bool overlay;  // the standby is the print overlay, not the dark screen
    int status;
    bool delivered;  // the finger-down reaches the UI
};

class TouchStandbyRule : public WiredTouch, public ::testing::WithParamInterface<StandbyCase> {};

TEST_P(TouchStandbyRule, ATouchOnTheDarkStandbyScreenOnlyWakesIt) {
    const StandbyCase &c = GetParam();
    standby_on = c.standby;
    standby_overlay.shown = c.overlay;
    G_EnumZVQDLPPrintPrintStatus.store(c.status);

    ASSERT_TRUE(fifo_->press(100, 100));
    EXPECT_EQ(pressed(), c.delivered);
    if (c.delivered) {
        EXPECT_EQ(standby_on, c.standby) << "a delivered touch does not wake by itself";
        EXPECT_EQ(standby_Timing, 7) << "countdown restarted on the press";
    } else {
        EXPECT_FALSE(standby_on) << "the screen was not woken";
        EXPECT_EQ(standby_Timing, 0);
    }

    standby_Timing = 5;
    ASSERT_TRUE(fifo_->release());
    EXPECT_FALSE(pressed());
    // An ordinary release restarts the countdown; the release of the waking touch does not.
    EXPECT_EQ(standby_Timing, c.delivered ? 0 : 5);

    // Every touch ended with the screen awake: the next one works normally.
    EXPECT_FALSE(standby_on);
    ASSERT_TRUE(fifo_->press(200, 200));
    EXPECT_TRUE(pressed());
    ASSERT_TRUE(fifo_->release());
    EXPECT_FALSE(pressed());
}

INSTANTIATE_TEST_SUITE_P(
    Table, TouchStandbyRule,
    ::testing::Values(StandbyCase{"Awake", false, false, IDLE, true},
                      StandbyCase{"AwakePrinting", false, false, PRINTING, true},
                      StandbyCase{"DarkIdle", true, false, IDLE, false},
                      StandbyCase{"DarkPrinting", true, false, PRINTING, false},
                      StandbyCase{"DarkPaused", true, false, PAUSED, false},
                      StandbyCase{"DarkComplete", true, false, COMPLETE, false},
                      StandbyCase{"OverlayPrinting", true, true, PRINTING, true},
                      StandbyCase{"OverlayPaused", true, true, PAUSED, true},
                      StandbyCase{"OverlayPausing", true, true, PAUSEING, false},
                      StandbyCase{"OverlayPreparing", true, true, PREPARE_PRINT, false}),
    CaseName());

// The program's screen stack for a finger: the wired standby (overlay on the top layer, its
// timer), the touch driver on the device FIFO as the toolkit's pointer, and a full-screen
// button standing for whatever screen is under the standby.
class WiredScreen : public UiFixture {
  protected:
    void SetUp() override {
        UiFixture::SetUp();
        lv_thread_register_main();
        root_.write("/sys/class/gpio/gpio40/value", "1");
        app_wire_events();
        standby_showing_create();
        timer_create_standby();
        touch_.open(root_);
        if (HasFatalFailure()) return;
        clicks_ = 0;
        lv_obj_t *btn = lv_btn_create(lv_scr_act());
        lv_obj_set_size(btn, 1280, 720);
        lv_obj_add_event_cb(
            btn, [](lv_event_t *e) { ++*static_cast<int *>(lv_event_get_user_data(e)); },
            LV_EVENT_CLICKED, &clicks_);
        lv_obj_update_layout(lv_scr_act());
        saved_time_ = Config.Standby_Time;
        VXM_Main_Obj.filePath = "/mnt/path/part.vxm";
    }
    void TearDown() override {
        standby_showing_delete();
        standby_timer = nullptr;  // went with the toolkit
        G_EnumZVQDLPPrintPrintStatus.store(IDLE);
        VXM_Main_Obj.filePath = nullptr;
        Config.Standby_Time = saved_time_;
        UiFixture::TearDown();
    }
    void tap(int x, int y) {
        ASSERT_TRUE(touch_.fifo->press(x, y));
        run_ms(50);
        ASSERT_TRUE(touch_.fifo->release());
        run_ms(50);
    }
    // Idle minutes as the standby timer counts them.
    static void idle_minutes(int n) {
        for (int i = 0; i < n; i++) standby_timer_cb(standby_timer);
    }
    bool backlight_on() const { return root_.read("/sys/class/gpio/gpio40/value")[0] == '1'; }

    TouchDevice touch_;
    int clicks_ = 0;
    int saved_time_ = 0;
};

struct WakeCase {
    const char *name;
    int status_before;  // while the idle minutes pass
    int status_after;   // when the finger comes
    int standby_time;
    bool overlay;  // the print overlay comes up, else the screen goes dark
};

class FirstTapOnStandby : public WiredScreen, public ::testing::WithParamInterface<WakeCase> {};

// The first tap on a dark screen only wakes it, whatever the print does; on the print overlay
// it hides the overlay. Either way nothing under it is pressed, and the second tap acts.
TEST_P(FirstTapOnStandby, OnlyWakesAndTheSecondActs) {
    const WakeCase &c = GetParam();
    Config.Standby_Time = c.standby_time;
    G_EnumZVQDLPPrintPrintStatus.store(c.status_before);
    idle_minutes(c.overlay ? PRINT_STANDBY : c.standby_time);
    ASSERT_TRUE(standby_on);
    ASSERT_EQ(standby_overlay.shown, c.overlay);
    ASSERT_EQ(backlight_on(), c.overlay);
    G_EnumZVQDLPPrintPrintStatus.store(c.status_after);

    tap(640, 360);
    EXPECT_EQ(clicks_, 0) << "the first tap pressed what the standby hid";
    EXPECT_FALSE(standby_on);
    EXPECT_FALSE(standby_overlay.shown);
    EXPECT_TRUE(backlight_on());

    tap(640, 360);
    EXPECT_EQ(clicks_, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FirstTapOnStandby,
    ::testing::Values(WakeCase{"DarkIdle", IDLE, IDLE, 10, false},
                      WakeCase{"DarkThenAPrintStarted", IDLE, PRINTING, 10, false},
                      WakeCase{"DarkThenPaused", IDLE, PAUSED, 10, false},
                      WakeCase{"OverlayPrinting", PRINTING, PRINTING, 10, true},
                      WakeCase{"OverlayPrintingWithAOneMinuteStandby", PRINTING, PRINTING, 1, true},
                      WakeCase{"OverlayPaused", PAUSED, PAUSED, 4, true}),
    CaseName());

TEST(WiredEvents, TheEngineReachesThePrintingScreenModel) {
    app_wire_events();
    print_events.ui_printing_set_layer(12, 300);
    print_events.ui_printing_set_progress(4);
    print_state_lock();
    int cur = g_print_state.cur_layer, total = g_print_state.total_layer;
    int percent = g_print_state.progress_percent;
    print_state_unlock();
    EXPECT_EQ(cur, 12);
    EXPECT_EQ(total, 300);
    EXPECT_EQ(percent, 4);
    EXPECT_STREQ(print_text("OK"), "OK");
}

}  // namespace
