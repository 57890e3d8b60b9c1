// The UI leak probe: the census summary, changes against the previous census, orphan screens
// and new timers.

#include <gtest/gtest.h>

#include "support/ui_fixture.h"
#include "ui/screen_registry.h"
#include "ui/ui_leak_probe.h"

namespace {
// Takes a census of the UI through the probe, changes something on purpose (an object, a screen or
// a timer) and looks for the change in the lines the next census prints. The probe remembers the
// last census between calls, so the order of the calls decides what each report compares with. The
// real screens are set up first, since the probe tells registered screens from orphans.
class LeakProbe : public UiFixture {
  protected:
    void SetUp() override {
        UiFixture::SetUp();
        setup_ui();
    }
    // The report goes to stdout, so it is captured there. GoogleTest allows one stdout capture at
    // a time, so this must not be called inside another one.
    static std::string probe(int id) {
        testing::internal::CaptureStdout();
        ui_leak_probe_on_screen_load(id);
        return testing::internal::GetCapturedStdout();
    }
};

void idle_cb(lv_timer_t *) {}

TEST_F(LeakProbe, TheFirstCensusHasNoChangesAndALaterOneShowsThem) {
    std::string first = probe(SCREEN_FILE);
    EXPECT_NE(first.find("[LEAK] before->FILE screens="), std::string::npos) << first;
    EXPECT_EQ(first.find("(+"), std::string::npos) << first;
    EXPECT_EQ(first.find("!ORPHAN"), std::string::npos) << first;
    lv_obj_create(lv_scr_act());
    std::string second = probe(SCREEN_FILE);
    EXPECT_NE(second.find("objs="), std::string::npos);
    EXPECT_NE(second.find("(+1)"), std::string::npos) << second;
}

TEST_F(LeakProbe, FlagsAnOrphanScreenAndListsANewTimer) {
    probe(SCREEN_MAINPAGE);
    // An object created without a parent is a screen in LVGL. This one is in no registry, hence
    // id=-1, and with its child it counts as two objects.
    lv_obj_t *orphan = lv_obj_create(nullptr);
    lv_obj_create(orphan);
    // The odd period makes the timer easy to find in the report. LVGL timers repeat without end by
    // default, which is the repeat=-1 expected below.
    lv_timer_t *t = lv_timer_create(idle_cb, 1234, nullptr);
    std::string out = probe(SCREEN_HEATER);
    EXPECT_NE(out.find(" !ORPHAN objs="), std::string::npos) << out;
    char addr[32];
    snprintf(addr, sizeof addr, "%p", static_cast<void *>(orphan));
    EXPECT_NE(out.find(std::string(addr) + " ORPHAN  id=-1 objs=2"), std::string::npos) << out;
    snprintf(addr, sizeof addr, "%p", static_cast<void *>(t));
    EXPECT_NE(out.find("[LEAK]   +timer " + std::string(addr)), std::string::npos) << out;
    EXPECT_NE(out.find("period=1234 repeat=-1 paused=0"), std::string::npos) << out;

    // A deleted timer only lowers the count; nothing new is listed.
    lv_timer_del(t);
    lv_obj_del(orphan);
    out = probe(SCREEN_FILE);
    EXPECT_NE(out.find("(-1)"), std::string::npos) << out;
    EXPECT_EQ(out.find("+timer"), std::string::npos) << out;
    EXPECT_EQ(out.find("ORPHAN"), std::string::npos) << out;
}

TEST_F(LeakProbe, ScreenLoadsReportToTheProbeAndUnknownIdsAreNamedSo) {
    testing::internal::CaptureStdout();
    ui_LoadScreen(SCREEN_MAINPAGE, true, LV_SCR_LOAD_ANIM_NONE, 0, 0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("[LEAK] before->MAINPAGE"), std::string::npos) << out;
    EXPECT_STREQ(ui_leak_probe_screen_name(20), "UNKNOWN");
    EXPECT_STREQ(ui_leak_probe_screen_name(-1), "UNKNOWN");
    EXPECT_NE(probe(77).find("[LEAK] before->UNKNOWN"), std::string::npos);
}

TEST_F(LeakProbe, CensusCountsScreensObjectsAndTheTopLayer) {
    snap_t s;
    lv_obj_create(lv_layer_top());
    ui_leak_probe_census(&s, nullptr);
    EXPECT_EQ(s.valid, 1);
    // The layer itself is not counted here, whereas the orphan's objs=2 above includes the screen.
    EXPECT_EQ(s.top_objs, 1u);
    EXPECT_GE(s.screens, 3u);  // boot screen, top and system layers
    EXPECT_GT(s.mem_total_kb, 0u);
    EXPECT_EQ(s.timers, s.timer_list_cnt);
}
}  // namespace
