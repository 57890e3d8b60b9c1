
/*
 * Drives the print state through its setters and reads the result back as a snapshot, then checks
 * which thread counts as the UI thread. The state outlives a single call, so later steps build on
 * what earlier ones left and the error test has to clear between causes. The UI thread test
 * depends on order too: it looks at a worker thread before and after registration.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "core/print_state.h"
#include "core/ui_thread.h"

TEST(PrintState, ProgressFollowsTheLayersAndStaysWithinZeroToHundred) {
    struct Case {
        int cur, total, expect;
    } cases[] = {
        {1, 3, 33}, {2, 3, 66}, {3, 3, 100}, {7, 3, 100}, {-2, 3, 0}, {0, 1000, 0},
    };
    // The percentage is cut, not rounded: 2 of 3 gives 66. Layer 7 of 3 is held at 100 and -2 at
    // 0, yet cur_layer keeps the raw number.
    for (const auto &c : cases) {
        print_state_set_layer(c.cur, c.total);
        print_state_t s = print_state_snapshot();
        EXPECT_EQ(s.progress_percent, c.expect) << c.cur << "/" << c.total;
        EXPECT_EQ(s.cur_layer, c.cur);
    }
    print_state_set_layer(2, 3);
    print_state_set_layer(5, 0);  // no total: layers stored, progress kept
    EXPECT_EQ(print_state_snapshot().progress_percent, 66);
    EXPECT_EQ(print_state_snapshot().cur_layer, 5);
    print_state_set_progress(140);
    EXPECT_EQ(print_state_snapshot().progress_percent, 100);
}

TEST(PrintState, ErrorTextIsCutAndTheFirstCauseOfAPrintWins) {
    print_state_set_error(std::string(200, 'x').c_str());
    EXPECT_EQ(std::string(print_state_snapshot().error_message), std::string(127, 'x'));
    print_state_set_error(nullptr);
    EXPECT_TRUE(print_state_snapshot().error_active);
    EXPECT_STREQ(print_state_snapshot().error_message, "");

    // Without this clear, the first cause stays in place and a later one is ignored.
    print_state_clear_error();
    print_state_set_error_cause(PRINT_CAUSE_FOREIGN_BODY);
    print_state_set_error_cause(PRINT_CAUSE_SG_OFFLINE);
    EXPECT_EQ(print_state_get_error_cause(), PRINT_CAUSE_FOREIGN_BODY);
    print_state_clear_error();
    EXPECT_FALSE(print_state_snapshot().error_active);
    print_state_set_error_cause(PRINT_CAUSE_SG_OFFLINE);
    EXPECT_EQ(print_state_get_error_cause(), PRINT_CAUSE_SG_OFFLINE);
}

TEST(UiThread, EveryThreadIsTheUiThreadUntilOneRegisters) {
    bool worker_before = false, worker_after = true;
    std::thread([&] { worker_before = lv_is_on_ui_thread(); }).join();
    EXPECT_TRUE(worker_before);
    lv_thread_register_main();
    EXPECT_TRUE(lv_is_on_ui_thread());
    std::thread([&] { worker_after = lv_is_on_ui_thread(); }).join();
    EXPECT_FALSE(worker_after);

    // Off the UI thread the call runs with the UI lock held: a third thread cannot take it.
    bool busy = false;
    // The probe needs its own thread, and the inner join keeps it within the dispatched call,
    // while the lock is held.
    std::thread([&] {
        ui_dispatch([&] {
            std::thread([&] {
                busy = pthread_mutex_trylock(&mutex) != 0;
                if (!busy) pthread_mutex_unlock(&mutex);
            }).join();
        });
    }).join();
    EXPECT_TRUE(busy);
}
