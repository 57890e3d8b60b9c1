// The levelling screens end to end in this process against the board simulator: the wizard
// from its first page to the done page in both flows with scripted strain readings, and the
// levelling check ending level and not level.
#include <gtest/gtest.h>

#include <functional>

#include "app/wiring.h"
#include "calibration/leveling_pressure.h"
#include "calibration/manual_leveling.h"
#include "calibration/smart_leveling.h"
#include "calibration/ui_z_axis.h"
#include "support/case_name.h"
#include "support/engine_in_process.h"
#include "ui/msgbox.h"
#include "ui/screen_registry.h"
#include "ui/theme.h"
#include "ui/ui_record.h"

namespace {
class LevelingInProcess : public InProcessPrint {
  protected:
    void start_ui() {
        start_sims(40, 200);
        ASSERT_TRUE(boards_->control("leveling-ms=300"));
        start_engine();
        on_ui([] {
            ui_title_layout_init();
            Main_InitTheme();
            app_wire_events();
            app_register_screens();
        });
    }
    void TearDown() override {
        // Each test starts from the home page with none of these screens left over.
        on_ui([] { ui_LoadScreen(SCREEN_MAINPAGE, true, LV_SCR_LOAD_ANIM_NONE, 0, 0); });
        if (engine_) engine_->pump_for(50);
        on_ui([] {
            leveling_pressure_stop();
            for (lv_obj_t *s : {g_ui_z_axis.Control, manual_leveling.screen, smart_leveling.screen})
                if (s && lv_obj_is_valid(s) && s != lv_scr_act()) lv_obj_del(s);
        });
        InProcessPrint::TearDown();
    }
    static void on_ui(const std::function<void()> &f) {
        pthread_mutex_lock(&mutex);
        f();
        pthread_mutex_unlock(&mutex);
    }
    static void click(lv_obj_t *o) {
        on_ui([o] { lv_event_send(o, LV_EVENT_CLICKED, nullptr); });
    }
    static bool shown(lv_obj_t *o) {
        return o && lv_obj_is_valid(o) && !lv_obj_has_flag(o, LV_OBJ_FLAG_HIDDEN);
    }
};

struct CheckCase {
    const char *name;
    const char *zones;
    bool good;
};
class LevelingCheckInProcess : public LevelingInProcess,
                               public ::testing::WithParamInterface<CheckCase> {};

TEST_P(LevelingCheckInProcess, TheCheckShowsTheBoardsVerdict) {
    start_ui();
    ASSERT_TRUE(boards_->control(std::string("detect=") + GetParam().zones));
    on_ui([] { ui_LoadScreen(SCREEN_CONTROL, true, LV_SCR_LOAD_ANIM_NONE, 0, 0); });
    on_ui([] { smart_leveling_start(0); });
    click(smart_leveling.start_btn_right);
    click(smart_leveling.page_lock_carrier_btn_next);
    click(smart_leveling.page_btn_next);
    ASSERT_TRUE(pump_until([] { return shown(smart_leveling.result_page); }, 180000, 10)) << log();
    EXPECT_EQ(shown(smart_leveling.result_icon_good), GetParam().good);
    EXPECT_EQ(shown(smart_leveling.result_btn_manual), !GetParam().good);
    EXPECT_EQ(smart_leveling_detect_timer(), nullptr);
    EXPECT_EQ(boards_->count(0, 0x61, 0x08), 1);
}

INSTANTIATE_TEST_SUITE_P(Table, LevelingCheckInProcess,
                         ::testing::Values(CheckCase{"Level", "1,1,1,1", true},
                                           CheckCase{"NotLevel", "1,1,0,1", false}),
                         CaseName());

struct WizardCase {
    const char *name;
    bool og;
    int carrier_down, lock, last;
};
class WizardInProcess : public LevelingInProcess,
                        public ::testing::WithParamInterface<WizardCase> {};

TEST_P(WizardInProcess, FromTheFirstPageToTheDonePage) {
    const WizardCase &c = GetParam();
    start_ui();
    ASSERT_TRUE(boards_->control("pressure=50,50,50,50;1500,1500,1500,1500"));
    ASSERT_TRUE(boards_->control("auto-leveling=good"));
    Config.Manual_Leveling_OG_Mode = c.og;
    on_ui([] {
        ui_LoadScreen(SCREEN_MANUAL_LEVELING, true, LV_SCR_LOAD_ANIM_NONE, 0, 0);
        manual_leveling_switch_to_page(0);
    });
    while (manual_leveling.page_index < c.carrier_down) click(manual_leveling.btn_next);
    // Set zero, homing, then the page after it with the evaluation running. The limits only
    // bound a failed run: a board answer lost under load costs the wait its own time-out.
    ASSERT_TRUE(
        pump_until([&] { return manual_leveling.page_index == c.carrier_down + 1; }, 180000, 10))
        << log();
    ASSERT_TRUE(pump_until([&] { return boards_->pressure_reads() >= 3; }, 180000, 10)) << log();
    while (manual_leveling.page_index < c.lock) {
        click(manual_leveling.btn_next);
        engine_->pump_for(50);
    }
    click(manual_leveling.btn_next);  // the torque question
    lv_obj_t *yes = nullptr;
    for (ui_msgbox_t &m : guider_ui.msgbox)
        if (m.box_shade) yes = m.btn_right;
    ASSERT_NE(yes, nullptr);
    click(yes);
    // The index moves first, then the page is shown.
    ASSERT_TRUE(pump_until(
        [&] {
            return manual_leveling.page_index == c.last && shown(manual_leveling.page_done_cont);
        },
        180000, 10))
        << log();
    EXPECT_EQ(boards_->count(0, 0x70, 0x04), 1);  // the set zero
    EXPECT_EQ(boards_->count(0, 0x61, 0x06), 1);  // the levelling command
}

INSTANTIATE_TEST_SUITE_P(Table, WizardInProcess,
                         ::testing::Values(WizardCase{"Normal", false, 6, 10, 12},
                                           WizardCase{"OgMode", true, 2, 4, 6}),
                         CaseName());
}  // namespace
