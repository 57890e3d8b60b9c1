// The toolkit's assertions: a failed one names the expression, runs the installed handler and
// never returns, also when the handler does; an allocation the heap cannot serve is one.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstring>

#include "lv_assert.h"
#include "lvgl.h"

namespace {
// Writes straight to descriptor 2, so no buffered text is lost when the process aborts. It returns
// normally, which leaves the abort to the assertion itself.
void noisy_handler() {
    const char text[] = "handler ran\n";
    ssize_t w = write(2, text, sizeof text - 1);
    (void)w;
}

void assert_null() {
    void *p = nullptr;
    LV_ASSERT_NULL(p);
}

void exhaust_heap_with_animations() {
    lv_deinit();
    alignas(16) static uint8_t pool[16 * 1024];
    if (lv_mem_set_pool(pool, sizeof pool) != LV_RES_OK) return;
    lv_init();
    // Each byte only lends its address: distinct variables keep one start from replacing another.
    // 4096 animations would have to fit in 16 KiB, 4 bytes each, and no time passes that could
    // finish one and free its memory.
    static uint8_t vars[4096];
    for (uint8_t &v : vars) {
        lv_anim_t a;
        lv_anim_init(&a);
        lv_anim_set_var(&a, &v);
        lv_anim_set_exec_cb(&a, [](void *, int32_t) {});
        lv_anim_set_time(&a, 1000);
        lv_anim_start(&a);
    }
}
}  // namespace

TEST(AssertDeathTest, AFailedAssertionRunsTheHandlerAndAbortsEvenWhenItReturns) {
    // The statement runs in a child process, so the handler set there does not leak into other
    // tests.
    EXPECT_DEATH(
        {
            lv_assert_handler_set(noisy_handler);
            assert_null();
        },
        "asserted at expression: .*NULL pointer(.|\n)*handler ran");
}

TEST(AssertDeathTest, WithoutAHandlerTheProcessAborts) {
    EXPECT_EXIT(
        {
            lv_assert_handler_set(nullptr);
            LV_ASSERT(1 + 1 == 3);
        },
        ::testing::KilledBySignal(SIGABRT), "1 \\+ 1 == 3");
}

TEST(AssertDeathTest, AnAllocationTheHeapCannotServeIsAnAssertion) {
    EXPECT_DEATH(
        {
            lv_assert_handler_set(noisy_handler);
            exhaust_heap_with_animations();
        },
        "Out of memory(.|\n)*handler ran");
}

// These assertions run in the test process itself, so a wrong failure would end the whole run.
TEST(Assert, APassingAssertionDoesNothing) {
    lv_assert_handler_set(noisy_handler);
    int x = 1;
    LV_ASSERT(x == 1);
    LV_ASSERT_NULL(&x);
    LV_ASSERT_MALLOC(&x);
    lv_assert_handler_set(nullptr);
}
