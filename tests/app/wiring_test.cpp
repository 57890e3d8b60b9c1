// The program's wiring: the touch driver's standby rule as the standby timer and the print
// status decide it, and the engine's hooks reaching the printing screen's model.
#include "app/wiring.h"

#include <memory>

#include <gtest/gtest.h>

#include "core/print_state.h"
#include "lib/devroot.h"
#include "lib/touch_fifo.h"
#include "machine/print/print_events.h"
#include "machine/print/print_status.h"
#include "machine/print/standby.h"
#include "platform/touch_input.h"
#include "support/case_name.h"
#include "support/temp_root.h"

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
    int status;
    bool delivered;  // the finger-down reaches the UI
};

class TouchStandbyRule : public WiredTouch, public ::testing::WithParamInterface<StandbyCase> {};

TEST_P(TouchStandbyRule, ATouchOnTheDarkStandbyScreenOnlyWakesIt) {
    const StandbyCase &c = GetParam();
    standby_on = c.standby;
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

INSTANTIATE_TEST_SUITE_P(Table, TouchStandbyRule,
                         ::testing::Values(StandbyCase{"Awake", false, IDLE, true},
                                           StandbyCase{"AwakePrinting", false, PRINTING, true},
                                           StandbyCase{"StandbyIdle", true, IDLE, false},
                                           StandbyCase{"StandbyPrinting", true, PRINTING, true},
                                           StandbyCase{"StandbyPaused", true, PAUSED, true},
                                           StandbyCase{"StandbyPausing", true, PAUSEING, false},
                                           StandbyCase{"StandbyComplete", true, COMPLETE, false}),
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
