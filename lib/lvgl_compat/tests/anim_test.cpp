// Animations: values along the path over time, delay, playback and repeat, deletion, paths.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "test_disp.h"

namespace {
// Shared by the tests through exec_record and emptied in SetUp; a test that loops over cases has
// to clear it itself.
std::vector<int32_t> g_values;
void exec_record(void *, int32_t v) {
    g_values.push_back(v);
}

class Anims : public ::testing::Test {
  protected:
    void SetUp() override {
        lv_init();
        g_values.clear();
    }
    void TearDown() override { lv_deinit(); }
};
}  // namespace

TEST_F(Anims, LinearAnimationReachesItsEndAndCallsReady) {
    static bool ready;
    // A lambda passed as a plain function pointer cannot capture, so the flag is static. It is
    // reset by hand because a static keeps its value when the test is repeated in one process.
    ready = false;
    int var = 0;
    lv_anim_t a;
    lv_anim_init(&a);
    lv_anim_set_var(&a, &var);
    lv_anim_set_exec_cb(&a, exec_record);
    lv_anim_set_values(&a, 0, 100);
    lv_anim_set_time(&a, 100);
    lv_anim_set_ready_cb(&a, [](lv_anim_t *) { ready = true; });
    lv_anim_start(&a);
    EXPECT_EQ(g_values, (std::vector<int32_t>{0}));  // applied at once
    lvtest::run_ms(50);
    EXPECT_NEAR(g_values.back(), 50, 1);
    // 50 + 60 = 110 ms, just past the duration of 100.
    lvtest::run_ms(60);
    EXPECT_EQ(g_values.back(), 100);
    EXPECT_TRUE(ready);
    EXPECT_EQ(lv_anim_count_running(), 0u);
}

TEST_F(Anims, DelayHoldsTheStartAndPlaybackReturnsWithRepeats) {
    int var = 0;
    lv_anim_t a;
    lv_anim_init(&a);
    lv_anim_set_var(&a, &var);
    lv_anim_set_exec_cb(&a, exec_record);
    lv_anim_set_values(&a, 10, 20);
    lv_anim_set_time(&a, 100);
    lv_anim_set_delay(&a, 50);
    // Otherwise the start value would be recorded during the delay and the check for an empty list
    // would fail.
    lv_anim_set_early_apply(&a, false);
    lv_anim_set_playback_time(&a, 100);
    lv_anim_set_repeat_count(&a, 2);
    lv_anim_start(&a);
    lvtest::run_ms(40);
    EXPECT_TRUE(g_values.empty());
    // 40 + 160 = 200 ms in total, which is halfway back from 20 to 10, hence 15.
    lvtest::run_ms(160);  // 50 delay + 100 forward + 50 back
    EXPECT_NEAR(g_values.back(), 15, 1);
    // Both rounds take 50 + 2 * (100 + 100) = 450 ms, and 700 ms have passed by now.
    lvtest::run_ms(500);
    EXPECT_EQ(g_values.back(), 10);
    EXPECT_EQ(lv_anim_count_running(), 0u);
    // Two forward runs reached 20 twice.
    EXPECT_EQ(std::count(g_values.begin(), g_values.end(), 20), 2);
}

TEST_F(Anims, StartingAgainReplacesTheAnimationOfTheSameVariableAndCallback) {
    int var = 0;
    lv_anim_t a;
    lv_anim_init(&a);
    lv_anim_set_var(&a, &var);
    lv_anim_set_exec_cb(&a, exec_record);
    // Repeating without end rules out that the count drops to one because an animation finished.
    lv_anim_set_repeat_count(&a, LV_ANIM_REPEAT_INFINITE);
    lv_anim_start(&a);
    lv_anim_start(&a);
    EXPECT_EQ(lv_anim_count_running(), 1u);
    EXPECT_TRUE(lv_anim_del(&var, exec_record));
    // The variable and callback together identify the animation; the first call removed the only
    // one, so the second finds nothing.
    EXPECT_FALSE(lv_anim_del(&var, exec_record));
}

TEST_F(Anims, PathsStartAndEndAtTheValues) {
    lv_anim_path_cb_t paths[] = {lv_anim_path_linear,    lv_anim_path_ease_in,
                                 lv_anim_path_ease_out,  lv_anim_path_ease_in_out,
                                 lv_anim_path_overshoot, lv_anim_path_bounce,
                                 lv_anim_path_step};
    for (lv_anim_path_cb_t p : paths) {
        lv_anim_t a;
        lv_anim_init(&a);
        lv_anim_set_values(&a, 100, 300);
        lv_anim_set_time(&a, 1000);
        // The paths compute from the fields of the struct alone, so the time is set directly and
        // nothing is started.
        a.act_time = 0;
        EXPECT_EQ(p(&a), 100);
        a.act_time = 1000;
        EXPECT_EQ(p(&a), 300);
    }
    lv_anim_t a;
    lv_anim_init(&a);
    lv_anim_set_values(&a, 0, 1000);
    lv_anim_set_time(&a, 1000);
    a.act_time = 500;
    // Halfway through, easing in lags behind the linear 500 and easing out is ahead of it, while
    // the step path holds the start value until the time is up.
    EXPECT_LT(lv_anim_path_ease_in(&a), 500);
    EXPECT_GT(lv_anim_path_ease_out(&a), 500);
    EXPECT_EQ(lv_anim_path_step(&a), 0);
    a.act_time = 800;
    // This path runs beyond the end value before it settles there.
    EXPECT_GT(lv_anim_path_overshoot(&a), 1000);
    // A distance of 50 at 100 units per second takes half a second.
    EXPECT_EQ(lv_anim_speed_to_time(100, 0, 50), 500u);
}

TEST_F(Anims, CustomExecCallbackGetsTheAnimation) {
    static int32_t last;
    static void *user;
    lv_anim_t a;
    lv_anim_init(&a);
    // This callback receives the animation instead of the variable, which is how it can reach the
    // user data.
    lv_anim_set_custom_exec_cb(&a, [](lv_anim_t *an, int32_t v) {
        last = v;
        user = lv_anim_get_user_data(an);
    });
    int tag = 0;
    lv_anim_set_user_data(&a, &tag);
    lv_anim_set_values(&a, 5, 6);
    lv_anim_set_time(&a, 10);
    lv_anim_start(&a);
    lvtest::run_ms(20);
    EXPECT_EQ(last, 6);
    EXPECT_EQ(user, &tag);
}

namespace {
// Ticks since lv_init of every call to a callback, in order.
std::vector<uint32_t> g_ticks;
// Subtracted from later ticks, so the expected numbers count from the lv_init in SetUp.
uint32_t g_init_tick;
}  // namespace

TEST_F(Anims, TimerKeepsTheGridOfLvInitWhenAnAnimationStartsBetweenSteps) {
    g_init_tick = lv_tick_get();  // SetUp ran lv_init just now
    g_ticks.clear();
    static uint32_t start_tick, ready_tick;
    start_tick = ready_tick = 0;
    int var = 0;
    // Moves the start off the 10 ms grid; started on a grid point, the test could not tell the
    // timer's grid from one that begins with the animation.
    lv_tick_inc(5);
    lv_anim_t a;
    lv_anim_init(&a);
    lv_anim_set_var(&a, &var);
    lv_anim_set_exec_cb(&a, exec_record);
    lv_anim_set_values(&a, 0, 100);
    lv_anim_set_time(&a, 100);
    lv_anim_set_delay(&a, 20);
    lv_anim_set_start_cb(&a, [](lv_anim_t *) { start_tick = lv_tick_get() - g_init_tick; });
    lv_anim_set_ready_cb(&a, [](lv_anim_t *) { ready_tick = lv_tick_get() - g_init_tick; });
    lv_anim_start(&a);
    // Gives up after 40 * 5 = 200 ms, so an animation that never gets ready fails the checks below
    // instead of hanging the test.
    for (int i = 0; i < 40 && !ready_tick; i++) {
        lv_tick_inc(5);
        lv_timer_handler();
    }
    // Started at 5 with a delay of 20: the steps at 10, 20 and 30 see 5, 15 and 25 ms.
    EXPECT_EQ(start_tick, 30u);
    // At 120 the animation has run 120 - 5 - 20 = 95 ms, short of 100; the next step, at 130, sees
    // 105 and ends it.
    EXPECT_EQ(ready_tick, 130u);
}

TEST_F(Anims, AnimationWithoutDelayEndsOnTheGrid) {
    g_init_tick = lv_tick_get();
    static uint32_t ready_tick;
    ready_tick = 0;
    int var = 0;
    lv_tick_inc(5);
    lv_anim_t a;
    lv_anim_init(&a);
    lv_anim_set_var(&a, &var);
    lv_anim_set_exec_cb(&a, exec_record);
    lv_anim_set_time(&a, 100);
    lv_anim_set_ready_cb(&a, [](lv_anim_t *) { ready_tick = lv_tick_get() - g_init_tick; });
    lv_anim_start(&a);
    for (int i = 0; i < 40 && !ready_tick; i++) {
        lv_tick_inc(5);
        lv_timer_handler();
    }
    // Started at 5, it has run 95 ms at the step at 100 and 105 ms at the one at 110, so it ends
    // there and not at 105.
    EXPECT_EQ(ready_tick, 110u);
}

TEST_F(Anims, FirstStepThatLandsOnTheStartValueDoesNotCallExecAgain) {
    struct Case {
        bool early_apply;
        std::vector<int32_t> expected;
    };
    // Going from 10 to 12 in 100 ms, the value stays 10 for the first steps, turns 11 about
    // halfway and 12 at the end. Steps that repeat a value add no entry, so 10 shows up only when
    // early apply wrote it at the start.
    for (const Case &c : {Case{false, {11, 12}}, Case{true, {10, 11, 12}}}) {
        SCOPED_TRACE(c.early_apply ? "early apply" : "no early apply");
        g_values.clear();
        int var = 0;
        lv_anim_t a;
        lv_anim_init(&a);
        lv_anim_set_var(&a, &var);
        lv_anim_set_exec_cb(&a, exec_record);
        lv_anim_set_values(&a, 10, 12);
        lv_anim_set_time(&a, 100);
        lv_anim_set_early_apply(&a, c.early_apply);
        lv_anim_start(&a);
        lvtest::run_ms(120);
        EXPECT_EQ(g_values, c.expected);
    }
}

TEST_F(Anims, ScreenIsRedrawnBeforeTheAnimationStepOfTheSameHandlerCall) {
    lvtest::TestDisplay disp;
    disp.init(200, 100);
    static std::vector<int32_t> drawn_x;
    drawn_x.clear();
    lv_obj_t *obj = lv_obj_create(lv_scr_act());
    lv_obj_set_size(obj, 20, 20);
    lv_obj_add_event_cb(
        obj, [](lv_event_t *e) { drawn_x.push_back(lv_event_get_target(e)->coords.x1); },
        LV_EVENT_DRAW_MAIN_BEGIN, nullptr);
    lvtest::run_ms(20);
    // Drops the first full draw of the screen, leaving only the frames caused by the animation.
    drawn_x.clear();
    lv_anim_t a;
    lv_anim_init(&a);
    lv_anim_set_var(&a, obj);
    lv_anim_set_exec_cb(&a, [](void *o, int32_t v) {
        g_values.push_back(v);
        lv_obj_set_x(static_cast<lv_obj_t *>(o), (lv_coord_t)v);
    });
    lv_anim_set_values(&a, 0, 100);
    lv_anim_set_time(&a, 100);
    // An early apply would add a call outside the handler, and the count of five values for 50 ms
    // would no longer hold.
    lv_anim_set_early_apply(&a, false);
    lv_anim_start(&a);
    lvtest::run_ms(50);
    // The display's timer is younger than the animations' (made by lv_init), so it runs first:
    // each frame shows the step of the handler call before.
    ASSERT_EQ(g_values.size(), 5u);
    // The last value was set after the final redraw and has not been drawn yet, so it is left out:
    // steps 10 to 50 give frames at 10 to 40.
    EXPECT_EQ(drawn_x, std::vector<int32_t>(g_values.begin(), g_values.end() - 1));
}
