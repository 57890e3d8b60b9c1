/*
 * Drives the timers and async calls by hand: lv_tick_inc moves the clock, and the callbacks run
 * inside lv_timer_handler, so no test waits for real time. Each test starts from a fresh lv_init.
 * The callbacks capture nothing and leave their results in g_trace or in function statics, which
 * are reset before use because they outlive a test.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lvgl.h"

namespace {
std::vector<std::string> g_trace;

class Timers : public ::testing::Test {
  protected:
    void SetUp() override {
        lv_init();
        g_trace.clear();
    }
    void TearDown() override { lv_deinit(); }
};

void trace_a(lv_timer_t *) {
    g_trace.push_back("a");
}
void trace_b(lv_timer_t *) {
    g_trace.push_back("b");
}
}  // namespace

TEST_F(Timers, DueTimersRunNewestFirstAndReportTheTimeToTheNext) {
    lv_timer_create(trace_a, 10, nullptr);
    lv_timer_create(trace_b, 10, nullptr);
    // A new timer waits a full period before its first run.
    EXPECT_EQ(lv_timer_handler(), 10u);
    EXPECT_TRUE(g_trace.empty());
    lv_tick_inc(10);
    EXPECT_EQ(lv_timer_handler(), 10u);
    EXPECT_EQ(g_trace, (std::vector<std::string>{"b", "a"}));
    lv_tick_inc(3);
    // Both last ran 3 ms ago, so 7 of their 10 ms remain.
    EXPECT_EQ(lv_timer_handler(), 7u);
}

// Whether `t` is still in the timer list.
static bool listed(const lv_timer_t *t) {
    // Compares addresses only and never reads through t, so it can be asked about a deleted timer.
    for (lv_timer_t *i = lv_timer_get_next(nullptr); i; i = lv_timer_get_next(i))
        if (i == t) return true;
    return false;
}

TEST_F(Timers, RepeatCountDeletesTheTimerAfterItsLastRunEvenWhenItDeletedItself) {
    static int runs;
    runs = 0;
    lv_timer_t *t = lv_timer_create([](lv_timer_t *) { ++runs; }, 5, nullptr);
    lv_timer_set_repeat_count(t, 2);
    // Five periods pass, but only two runs are allowed.
    for (int i = 0; i < 5; ++i) {
        lv_tick_inc(5);
        lv_timer_handler();
    }
    EXPECT_EQ(runs, 2);
    EXPECT_FALSE(listed(t));

    // Deleting itself in its last run must not free it a second time.
    lv_timer_t *self = lv_timer_create([](lv_timer_t *me) { lv_timer_del(me); }, 5, nullptr);
    lv_timer_set_repeat_count(self, 1);
    lv_tick_inc(5);
    lv_timer_handler();
    EXPECT_FALSE(listed(self));
}

TEST_F(Timers, AsyncCallRunsInTheNextHandlerOrInTheSameOneWhenMadeInACallback) {
    static std::vector<int> order;
    order.clear();
    lv_async_call([](void *) { order.push_back(1); }, nullptr);
    EXPECT_TRUE(order.empty());
    lv_timer_handler();
    EXPECT_EQ(order, (std::vector<int>{1}));

    // A period of 0 is due without any tick. The async call made in this callback is picked up by
    // the same handler call, so 3 follows 2 at once.
    lv_timer_create(
        [](lv_timer_t *t) {
            order.push_back(2);
            lv_async_call([](void *) { order.push_back(3); }, nullptr);
            lv_timer_del(t);
        },
        0, nullptr);
    lv_timer_handler();
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));

    lv_async_call([](void *) { order.push_back(4); }, &order);
    // The user data matches, but this lambda is another function than the one queued, so nothing
    // is found to cancel.
    EXPECT_EQ(lv_async_call_cancel([](void *) {}, &order), LV_RES_INV);
}

TEST_F(Timers, PausingKeepsTheTimersClock) {
    static int runs;
    runs = 0;
    lv_timer_t *t = lv_timer_create([](lv_timer_t *) { ++runs; }, 100, nullptr);
    lv_tick_inc(60);
    lv_timer_pause(t);
    lv_tick_inc(60);
    lv_timer_handler();
    // 120 ms have passed against a period of 100, but a paused timer does not run.
    EXPECT_EQ(runs, 0);
    lv_timer_resume(t);
    lv_timer_handler();
    EXPECT_EQ(runs, 1);  // 120 ms since its last run: due at once, not 100 ms after resume
}
