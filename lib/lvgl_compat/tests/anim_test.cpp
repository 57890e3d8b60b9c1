// Animations: values along the path over time, delay, playback and repeat, deletion, paths.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "test_disp.h"

namespace {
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
    lv_anim_set_early_apply(&a, false);
    lv_anim_set_playback_time(&a, 100);
    lv_anim_set_repeat_count(&a, 2);
    lv_anim_start(&a);
    lvtest::run_ms(40);
    EXPECT_TRUE(g_values.empty());
    lvtest::run_ms(160);  // 50 delay + 100 forward + 50 back
    EXPECT_NEAR(g_values.back(), 15, 1);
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
    lv_anim_set_repeat_count(&a, LV_ANIM_REPEAT_INFINITE);
    lv_anim_start(&a);
    lv_anim_start(&a);
    EXPECT_EQ(lv_anim_count_running(), 1u);
    EXPECT_TRUE(lv_anim_del(&var, exec_record));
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
    EXPECT_LT(lv_anim_path_ease_in(&a), 500);
    EXPECT_GT(lv_anim_path_ease_out(&a), 500);
    EXPECT_EQ(lv_anim_path_step(&a), 0);
    a.act_time = 800;
    EXPECT_GT(lv_anim_path_overshoot(&a), 1000);
    EXPECT_EQ(lv_anim_speed_to_time(100, 0, 50), 500u);
}

TEST_F(Anims, CustomExecCallbackGetsTheAnimation) {
    static int32_t last;
    static void *user;
    lv_anim_t a;
    lv_anim_init(&a);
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
