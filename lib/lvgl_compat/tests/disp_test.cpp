// Displays: screen loading events and auto-delete, animated loads, invalidation joining,
// partial and full refresh, and the idle refresh timer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "test_disp.h"

namespace {
// Entries have the form "who:event", so the order of events across several screens can be compared
// in one list.
std::vector<std::string> g_log;

// The user data is the name given at registration. It is read at each event, deletion included, so
// the string must outlive the object; the tests pass literals.
void screen_events(lv_event_t *e) {
    const char *who = static_cast<const char *>(lv_event_get_user_data(e));
    switch (lv_event_get_code(e)) {
        case LV_EVENT_SCREEN_UNLOAD_START:
            g_log.push_back(std::string(who) + ":unload_start");
            break;
        case LV_EVENT_SCREEN_LOAD_START:
            g_log.push_back(std::string(who) + ":load_start");
            break;
        case LV_EVENT_SCREEN_LOADED:
            g_log.push_back(std::string(who) + ":loaded");
            break;
        case LV_EVENT_SCREEN_UNLOADED:
            g_log.push_back(std::string(who) + ":unloaded");
            break;
        case LV_EVENT_DELETE:
            g_log.push_back(std::string(who) + ":delete");
            break;
        default:
            break;
    }
}

// SetUp starts the library but no display, since the tests differ in size and buffering. Each test
// calls disp.init itself, before it creates a screen.
class Displays : public ::testing::Test {
  protected:
    lvtest::TestDisplay disp;
    void SetUp() override {
        lv_init();
        g_log.clear();
    }
    void TearDown() override { lv_deinit(); }

    // An object without a parent is a screen. It isn't shown until a test loads it.
    lv_obj_t *screen(const char *name) {
        lv_obj_t *s = lv_obj_create(nullptr);
        lv_obj_add_event_cb(s, screen_events, LV_EVENT_ALL, (void *)name);
        return s;
    }
};
}  // namespace

TEST_F(Displays, ImmediateLoadSendsTheEventsInsideTheCallThenDeletesTheOldScreen) {
    disp.init(320, 240);
    lv_obj_t *a = screen("a");
    lv_scr_load(a);
    lv_obj_t *child = lv_obj_create(a);
    lv_obj_add_event_cb(child, screen_events, LV_EVENT_DELETE, (void *)"a.child");
    // Drops the events from loading a, so the expected list starts with the switch to b.
    g_log.clear();
    lv_obj_t *b = screen("b");
    // With no time and no delay the whole switch happens inside this call; no run_ms follows
    // before the checks. The parent's delete event comes before its child's.
    lv_scr_load_anim(b, LV_SCR_LOAD_ANIM_NONE, 0, 0, true);
    EXPECT_EQ(g_log, (std::vector<std::string>{"a:unload_start", "b:load_start", "b:loaded",
                                               "a:unloaded", "a:delete", "a.child:delete"}));
    EXPECT_EQ(lv_scr_act(), b);
    EXPECT_FALSE(lv_obj_is_valid(a));
}

TEST_F(Displays, AnimatedLoadMovesTheScreenAndFinishesWithLoadedAndDelete) {
    disp.init(320, 240);
    lv_obj_t *a = lv_scr_act();
    lv_obj_add_event_cb(a, screen_events, LV_EVENT_ALL, (void *)"a");
    lv_obj_t *b = screen("b");
    lv_scr_load_anim(b, LV_SCR_LOAD_ANIM_MOVE_LEFT, 200, 0, true);
    // An animated load reports just the start of the unload inside the call. load_start follows
    // once the animation runs from the timer handler.
    EXPECT_EQ(g_log, (std::vector<std::string>{"a:unload_start"}));
    lvtest::run_ms(100);
    EXPECT_EQ(lv_scr_act(), b);
    // The old screen is reachable as the previous one while both are moving; afterwards this is
    // null again.
    EXPECT_EQ(lv_disp_get_scr_prev(nullptr), a);
    EXPECT_GT(b->coords.x1, 0);
    EXPECT_LT(a->coords.x1, 0);
    // 250 ms in total, past the 200 ms of the animation.
    lvtest::run_ms(150);
    EXPECT_EQ(g_log, (std::vector<std::string>{"a:unload_start", "b:load_start", "b:loaded",
                                               "a:unloaded", "a:delete"}));
    EXPECT_EQ(b->coords.x1, 0);
    EXPECT_EQ(lv_disp_get_scr_prev(nullptr), nullptr);
}

TEST_F(Displays, AnimatedLoadStepsOnTheTenMillisecondGridOfLvInit) {
    uint32_t t0 = lv_tick_get();  // SetUp's lv_init
    disp.init(320, 240);
    // Puts the start of the animation at 5 ms, off the 10 ms grid, so that the two possible step
    // times can be told apart.
    lv_tick_inc(5);
    lv_obj_t *b = screen("b");
    lv_scr_load_anim(b, LV_SCR_LOAD_ANIM_MOVE_LEFT, 100, 0, false);
    // The handler is called every 5 ms, but the animation steps at 10, 20 and so on from lv_init.
    // At 50 ms it has run for 45: 45 * 1024 / 100 = 460, the factor used below.
    while (lv_tick_get() - t0 < 50) {
        lv_tick_inc(5);
        lv_timer_handler();
    }
    lv_obj_update_layout(b);
    // The step at 50 is the last: 45 ms of the 100 ms move, 320 - 320 * 460 / 1024 rounded down.
    EXPECT_EQ(lv_obj_get_x(b), 176);
}

TEST_F(Displays, ASecondAnimatedLoadDuringTheFirstFinishesTheFirst) {
    disp.init(320, 240);
    lv_obj_t *a = lv_scr_act();
    lv_obj_t *b = screen("b");
    lv_obj_t *c = screen("c");
    lv_scr_load_anim(b, LV_SCR_LOAD_ANIM_FADE_ON, 300, 0, true);
    lvtest::run_ms(100);
    lv_scr_load_anim(c, LV_SCR_LOAD_ANIM_OVER_LEFT, 300, 0, true);
    // The first load is completed inside the second call, auto-delete included, so a is gone
    // before any time passes.
    EXPECT_FALSE(lv_obj_is_valid(a));
    // b had faded in for 100 of 300 ms; being cut short must leave it fully opaque.
    EXPECT_EQ(lv_obj_get_style_opa(b, 0), LV_OPA_COVER);
    lvtest::run_ms(400);
    EXPECT_EQ(lv_scr_act(), c);
    EXPECT_FALSE(lv_obj_is_valid(b));
    // Also during the delay, before the first animation started.
    lv_obj_t *d = screen("d");
    lv_obj_t *e = screen("e");
    // The delay of 100 ms is still running when e is loaded 50 ms later.
    lv_scr_load_anim(d, LV_SCR_LOAD_ANIM_MOVE_RIGHT, 100, 100, false);
    lvtest::run_ms(50);
    lv_scr_load_anim(e, LV_SCR_LOAD_ANIM_MOVE_RIGHT, 100, 0, false);
    lvtest::run_ms(300);
    EXPECT_EQ(lv_scr_act(), e);
    EXPECT_TRUE(lv_obj_is_valid(c));
    EXPECT_TRUE(lv_obj_is_valid(d));
    lv_obj_update_layout(d);
    // A move shifts the old screen as well, and d is kept here, so it has to end at its normal
    // position.
    EXPECT_EQ(d->coords.x1, 0);
}

TEST_F(Displays, OverlappingInvalidAreasAreJoinedAndFlushedOnce) {
    disp.init(320, 240);
    // Lets the first full frame out; its flush would otherwise be counted with the areas below.
    lvtest::run_ms(20);
    disp.flushed.clear();
    lv_obj_t *scr = lv_scr_act();
    // Joined only when the union is smaller than the two: a1+a2 yes, a1+a3 not.
    lv_area_t a1 = {10, 10, 59, 59}, a2 = {20, 20, 69, 69}, far = {200, 200, 209, 209};
    // a1 and a2 cover 2500 pixels each and their union 60 x 60 = 3600, less than 5000, so they
    // join. The union with far would be 200 x 200 = 40000, so far stays separate.
    lv_obj_invalidate_area(scr, &a1);
    lv_obj_invalidate_area(scr, &a2);
    lv_obj_invalidate_area(scr, &far);
    lvtest::run_ms(10);
    ASSERT_EQ(disp.flushed.size(), 2u);
    lv_area_t joined = {10, 10, 69, 69};
    EXPECT_EQ(std::memcmp(&disp.flushed[0], &joined, sizeof joined), 0);
    EXPECT_EQ(std::memcmp(&disp.flushed[1], &far, sizeof far), 0);
}

TEST_F(Displays, PartialBufferDrawsInStripes) {
    disp.init(320, 240, 20);
    lvtest::run_ms(20);
    // The first frame: the whole screen in stripes of 20 rows.
    ASSERT_EQ(disp.flushed.size(), 12u);
    // 240 rows / 20 = 12 stripes, the last from row 220 to 239.
    EXPECT_EQ(disp.flushed[11].y2, 239);
}

TEST_F(Displays, FullRefreshFlushesTheWholeScreen) {
    lvtest::TestDisplay &full = disp;
    full.init(100, 80, 0, true);
    lvtest::run_ms(20);
    full.flushed.clear();
    // A small object makes only a small part of the screen dirty, yet the flush must span 0-99 by
    // 0-79.
    lv_obj_t *o = lv_obj_create(lv_scr_act());
    lv_obj_set_size(o, 10, 10);
    lvtest::run_ms(10);
    ASSERT_EQ(full.flushed.size(), 1u);
    EXPECT_EQ(full.flushed[0].x2, 99);
    EXPECT_EQ(full.flushed[0].y2, 79);
}

TEST_F(Displays, AnIdleDisplayDoesNotRedrawAndItsTimerSleeps) {
    disp.init(320, 240);
    lvtest::run_ms(30);
    disp.flushed.clear();
    lvtest::run_ms(200);
    EXPECT_TRUE(disp.flushed.empty());
    EXPECT_TRUE(_lv_disp_get_refr_timer(disp.disp)->paused);
    lv_obj_t *o = lv_obj_create(lv_scr_act());
    // Checked before any time runs: the invalidation itself must wake the timer, or the new object
    // would never be drawn.
    EXPECT_FALSE(_lv_disp_get_refr_timer(disp.disp)->paused);
    lvtest::run_ms(10);
    EXPECT_FALSE(disp.flushed.empty());
    EXPECT_TRUE(_lv_disp_get_refr_timer(disp.disp)->paused);
    (void)o;
}

TEST_F(Displays, ObjectsAreDrawnWithTheirStyles) {
    disp.init(100, 80);
    lv_obj_t *o = lv_obj_create(lv_scr_act());
    lv_obj_set_pos(o, 10, 10);
    lv_obj_set_size(o, 30, 20);
    lv_obj_set_style_bg_opa(o, LV_OPA_COVER, 0);
    lv_obj_set_style_bg_color(o, lv_color_hex(0xff0000), 0);
    lv_obj_t *hidden = lv_obj_create(lv_scr_act());
    lv_obj_set_pos(hidden, 50, 10);
    lv_obj_set_size(hidden, 20, 20);
    lv_obj_set_style_bg_opa(hidden, LV_OPA_COVER, 0);
    lv_obj_set_style_bg_color(hidden, lv_color_hex(0x0000ff), 0);
    lv_obj_add_flag(hidden, LV_OBJ_FLAG_HIDDEN);
    lvtest::run_ms(20);
    EXPECT_EQ(disp.pixel(20, 20).ch.red, 0xff);
    EXPECT_EQ(disp.pixel(20, 20).ch.green, 0x00);
    EXPECT_EQ(disp.pixel(5, 5).ch.green, 0xff);  // the display's white background
    // (60, 20) lies inside the hidden object, which spans 50-69 by 10-29. Red at full as well as
    // blue means white, not the object's blue.
    EXPECT_EQ(disp.pixel(60, 20).ch.blue, 0xff);
    EXPECT_EQ(disp.pixel(60, 20).ch.red, 0xff);
    // Half opacity on the parent halves the child's colour over white.
    disp.flushed.clear();
    // Green is the channel to watch: 0 in the red box and 255 in the white behind it, so half
    // opacity gives about 128. Red is 255 in both.
    lv_obj_set_style_opa(o, LV_OPA_50, 0);
    lvtest::run_ms(10);
    EXPECT_NEAR(disp.pixel(20, 20).ch.green, 128, 3);
}
