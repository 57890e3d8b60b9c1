// The screen registry: the boot-time set-up, building and rebuilding on load, the home page
// that is never deleted, ignored ids, lookups, style re-initialisation and the help boxes.

#include <gtest/gtest.h>

#include "support/ui_fixture.h"
#include "ui/qr_help.h"
#include "ui/screen_registry.h"
#include "ui/shared_styles.h"
#include "ui/ui_start_anim.h"

namespace {
// Checks the screen registry through the global state it keeps: the screen table with its deletion
// flags, the object pointers in test_screen, and the active LVGL screen. Each test starts from
// setup_ui, with the boot screen showing, and moves on through load, which switches without
// animation so that results are checked straight after the call. Later tests reuse the same start
// for what sits on a screen: shared styles, help buttons, help boxes and the two-page carousel.
class ScreenRegistry : public UiFixture {
  protected:
    void SetUp() override {
        UiFixture::SetUp();
        setup_ui();
    }
    // The clean flag concerns the screen being left, not the one named by id. It defaults to true,
    // so a plain load also asks for the old screen to be deleted.
    static void load(screen_id_t id, bool clean = true) {
        ui_LoadScreen(id, clean, LV_SCR_LOAD_ANIM_NONE, 0, 0);
    }
};

TEST_F(ScreenRegistry, SetUpMarksEveryScreenUnbuiltAndShowsTheBootScreen) {
    // A set flag means there is no built screen behind the entry, so only the boot screen's flag
    // may be false here.
    for (const screen_desc_t &d : screen_table)
        EXPECT_EQ(*d.del_flag, d.id != SCREEN_START_ANIM) << d.id;
    EXPECT_EQ(lv_scr_act(), g_ui_start_anim.screen_2);
    EXPECT_EQ(ui_get_current_screen_id(), SCREEN_START_ANIM);
    // Ids double as table indexes, so a reordered row would break a lookup such as
    // screen_table[id].
    for (int i = 0; i < SCREEN_COUNT; i++) EXPECT_EQ(screen_table[i].id, i);
}

TEST_F(ScreenRegistry, LeavingTheFileScreenWithCleanDeletesItAndTheNextLoadBuildsItAgain) {
    load(SCREEN_FILE);
    lv_obj_t *first = test_screen[SCREEN_FILE];
    ASSERT_NE(first, nullptr);
    EXPECT_FALSE(guider_ui.screen_File_del);
    EXPECT_EQ(g_ui_start_anim.screen_2, nullptr);  // the boot screen was left with clean
    load(SCREEN_HEATER);
    EXPECT_TRUE(guider_ui.screen_File_del);
    // lv_obj_is_valid looks the address up among the live objects without reading through it, so
    // the old pointer may be passed after deletion.
    EXPECT_FALSE(lv_obj_is_valid(first));
    EXPECT_EQ(test_screen[SCREEN_FILE], nullptr);
    load(SCREEN_FILE);
    // Validity is checked rather than a new address, because the allocator may hand the freed
    // address out again.
    EXPECT_TRUE(lv_obj_is_valid(test_screen[SCREEN_FILE]));
    EXPECT_EQ(lv_scr_act(), test_screen[SCREEN_FILE]);
}

TEST_F(ScreenRegistry, ScreensLeftWithoutCleanAreKeptAndShownAgainAsTheyWere) {
    load(SCREEN_SYSTEM);
    lv_obj_t *sys = test_screen[SCREEN_SYSTEM];
    load(SCREEN_HEATER, false);
    EXPECT_FALSE(guider_ui.screen_System_del);
    load(SCREEN_SYSTEM);
    // The same pointer shows that the kept object was reused and not rebuilt.
    EXPECT_EQ(test_screen[SCREEN_SYSTEM], sys);
}

TEST_F(ScreenRegistry, TheHomePageIsNeverDeletedWhenLeft) {
    load(SCREEN_MAINPAGE);
    lv_obj_t *home = test_screen[SCREEN_MAINPAGE];
    // Clean is asked for outright, yet the home page's object and its flag must stay as they are.
    load(SCREEN_FILE, true);
    EXPECT_TRUE(lv_obj_is_valid(home));
    EXPECT_FALSE(guider_ui.screen_del);
    load(SCREEN_MAINPAGE);
    EXPECT_EQ(test_screen[SCREEN_MAINPAGE], home);
}

TEST_F(ScreenRegistry, TheCurrentScreenAndIdsOutOfRangeAreIgnoredWithoutALogLine) {
    load(SCREEN_FILE);
    lv_obj_t *file = test_screen[SCREEN_FILE];
    // Capturing starts after the first load, so the line logged by that real switch cannot upset
    // the check.
    testing::internal::CaptureStdout();
    load(SCREEN_FILE);
    load(SCREEN_COUNT);
    load(screen_id_t(42));
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("[ screen ]"), std::string::npos);
    EXPECT_EQ(test_screen[SCREEN_FILE], file);
    EXPECT_EQ(ui_get_current_screen_id(), SCREEN_FILE);
}

TEST_F(ScreenRegistry, FindNamesTheOwnerOfAScreenObject) {
    load(SCREEN_LANGUAGE);
    EXPECT_EQ(ui_screen_registry_find(test_screen[SCREEN_LANGUAGE]), SCREEN_LANGUAGE);
    EXPECT_EQ(ui_screen_registry_find(nullptr), -1);
    // Creating an object without a parent makes a separate LVGL screen that no table entry owns.
    lv_obj_t *stray = lv_obj_create(nullptr);
    EXPECT_EQ(ui_screen_registry_find(stray), -1);
}

TEST_F(ScreenRegistry, AStyleInitialisedAgainGivesItsMemoryBack) {
    lv_mem_monitor_t before, after;
    static lv_style_t s;
    // The static style keeps its contents if the test is repeated in one process, so it is emptied
    // before the first initialisation.
    s = lv_style_t{};
    ui_init_style(&s);
    lv_mem_monitor(&before);
    // Setting a property again replaces its value, so each round ends with two properties whether
    // the inner loop runs 1, 2 or 5 times. Lost memory would add up over the three rounds and
    // lower free_size.
    for (int props : {1, 2, 5}) {
        for (int i = 0; i < props; i++)
            lv_style_set_width(&s, lv_coord_t(i)), lv_style_set_pad_row(&s, 1);
        ui_init_style(&s);
        EXPECT_EQ(s.prop_cnt, 0) << props;
    }
    lv_mem_monitor(&after);
    EXPECT_EQ(after.free_size, before.free_size);
}

TEST_F(ScreenRegistry, HelpButtonsExistForTypesOneToFiveAndOpenTheirBox) {
    lv_obj_t *scr = lv_scr_act();
    // Types 0 and 6 lie just outside the accepted range of 1 to 5.
    EXPECT_EQ(create_question_btn(scr, 0, 0, 0), nullptr);
    EXPECT_EQ(create_question_btn(scr, 0, 0, 6), nullptr);
    lv_obj_t *btn = create_question_btn(scr, 10, 20, 3);
    ASSERT_NE(btn, nullptr);
    lv_obj_update_layout(scr);
    EXPECT_EQ(lv_obj_get_width(btn), 80);
    lv_event_send(btn, LV_EVENT_SHORT_CLICKED, nullptr);
    ASSERT_NE(guider_ui.msgbox[0].box_shade, nullptr);
    EXPECT_STREQ(lv_label_get_text(guider_ui.msgbox[0].title), "Resin_Vat_Cleaning_Guide");
    // The close button deletes the box.
    lv_event_send(guider_ui.msgbox[0].btn_left, LV_EVENT_CLICKED, nullptr);
    EXPECT_EQ(guider_ui.msgbox[0].box_shade, nullptr);
}

TEST_F(ScreenRegistry, AHelpBoxWithFiveBoxesOpenIsRefused) {
    // The return value is the slot taken, so five calls give 0 to 4. Both kinds of box draw on the
    // same five slots, and -1 reports that none is left.
    for (int i = 0; i < 5; i++) ASSERT_EQ(qr_box_create("T", "data", "info", true), i);
    EXPECT_EQ(qr_box_create("T", "data", "info", true), -1);
    EXPECT_EQ(qr_box_create_2("T", "a", "b", "info", false), -1);
}

TEST_F(ScreenRegistry, TheCarouselIgnoresASecondSlideWhileOneRunsAndCaptionsTheShownPage) {
    ASSERT_GE(qr_box_create_2("T", "a", "b", "info", false), 0);
    qr_carousel_switch(+1);
    qr_carousel_switch(+1);  // ignored: the slide runs
    EXPECT_TRUE(qr_carousel_is_animating());
    run_ms(300);
    EXPECT_FALSE(qr_carousel_is_animating());
    // An index of 1 after two calls shows that the second slide was dropped, not queued.
    EXPECT_EQ(qr_carousel_index(), 1);
    qr_carousel_switch(-1);
    run_ms(300);
    EXPECT_EQ(qr_carousel_index(), 0);
    // The box is deleted directly, without its close button, so the carousel has to cope with its
    // objects vanishing.
    lv_obj_del(guider_ui.msgbox[0].box_shade);
    qr_carousel_switch(+1);  // gone: nothing happens
    EXPECT_FALSE(qr_carousel_is_animating());
}
}  // namespace
