// The printing standby overlay's model: its remaining time reads as the printing screen's
// times do, in the language shown; and the standby tick: the print overlay during a print, the
// dark screen otherwise.
#include "machine/print/standby.h"

#include <gtest/gtest.h>

#include <cstring>

#include "core/config.h"
#include "machine/print/print_events.h"
#include "machine/print/print_file.h"
#include "machine/print/print_status.h"
#include "platform/gpio.h"
#include "support/case_name.h"
#include "support/temp_root.h"

namespace {
// A language whose hours and minutes read "Std." and "Min.".
const char *german_units(const char *id) {
    return strcmp(id, "time_h_min") == 0 ? "%s Std. %s Min." : id;
}
}  // namespace

TEST(StandbyOverlay, RemainingTimeReadsInTheLanguageShown) {
    auto saved = print_events.lv_i18n_get_text;
    print_events.lv_i18n_get_text = german_units;
    standby_showing_create();
    EXPECT_STREQ(standby_overlay.time_text, "-- Std. -- Min.");
    update_standby_showing(50, 87);
    EXPECT_STREQ(standby_overlay.time_text, "1 Std. 27 Min.");
    update_standby_showing(50, -3);
    EXPECT_STREQ(standby_overlay.time_text, "0 Std. 0 Min.");
    standby_showing_delete();
    print_events.lv_i18n_get_text = saved;
}

namespace {
struct TickCase {
    const char *name;
    int standby_time;  // minutes, as config.txt gives them
    int status;
    int overlay_at;  // the tick that shows the print overlay (0: none)
    int dark_at;     // the tick that switches the backlight off (0: none)
};

class StandbyTick : public ::testing::TestWithParam<TickCase> {
  protected:
    void SetUp() override {
        root_.write("/sys/class/gpio/gpio40/value", "1");
        saved_time_ = Config.Standby_Time;
        standby_showing_create();
    }
    void TearDown() override {
        standby_showing_delete();
        G_EnumZVQDLPPrintPrintStatus.store(IDLE);
        VXM_Main_Obj.filePath = nullptr;
        Config.Standby_Time = saved_time_;
    }
    bool backlight_on() const { return root_.read("/sys/class/gpio/gpio40/value")[0] == '1'; }

    TempRoot root_;
    int saved_time_ = 0;
};

// During a print the screen never goes dark, whatever the standby time: the print overlay comes
// at the fifth idle minute and keeps the backlight on. Without a print the backlight goes off
// at the standby time.
TEST_P(StandbyTick, APrintGetsTheOverlayNeverADarkScreen) {
    const TickCase &c = GetParam();
    Config.Standby_Time = c.standby_time;
    G_EnumZVQDLPPrintPrintStatus.store(c.status);
    VXM_Main_Obj.filePath = "/mnt/path/part.vxm";
    for (int tick = 1; tick <= 12; tick++) {
        standby_timer_cb(nullptr);
        bool overlay = c.overlay_at && tick >= c.overlay_at;
        bool dark = c.dark_at && tick >= c.dark_at;
        EXPECT_EQ(standby_overlay.shown, overlay) << "tick " << tick;
        EXPECT_EQ(backlight_on(), !dark) << "tick " << tick;
        EXPECT_EQ(standby_on, overlay || dark) << "tick " << tick;
        if (dark) {
            EXPECT_TRUE(standby_touch_wakes_only()) << "a touch on the dark screen acts";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, StandbyTick,
                         ::testing::Values(TickCase{"PrintingOneMinute", 1, PRINTING, 5, 0},
                                           TickCase{"PrintingFourMinutes", 4, PRINTING, 5, 0},
                                           TickCase{"PausedTwoMinutes", 2, PAUSED, 5, 0},
                                           TickCase{"PreparingThreeMinutes", 3, PREPARE_PRINT, 5,
                                                    0},
                                           TickCase{"PrintingTenMinutes", 10, PRINTING, 5, 0},
                                           TickCase{"IdleTenMinutes", 10, IDLE, 0, 10},
                                           TickCase{"CompleteTenMinutes", 10, COMPLETE, 0, 10},
                                           TickCase{"IdleTwoMinutes", 2, IDLE, 0, 2}),
                         CaseName());
}  // namespace
