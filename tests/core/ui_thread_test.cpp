// The UI lock and the UI loop's wake: a release of the lock off the UI thread wakes the loop
// (its descriptor turns readable), a release on the UI thread does not; dispatched work runs
// under the rule and wakes the loop the same way.
#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <cstdint>
#include <thread>

#include "core/ui_thread.h"

namespace {

bool woken() {
    pollfd p{ui_loop_wake_fd(), POLLIN, 0};
    return poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

void drain() {
    uint64_t count;
    while (woken()) {
        ssize_t r = read(ui_loop_wake_fd(), &count, sizeof count);
        if (r != sizeof count) break;
    }
}

class UiLoopWake : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_GE(ui_loop_wake_fd(), 0);
        lv_thread_register_main();  // this test's thread is the UI thread
        drain();
    }
    void TearDown() override { drain(); }
};

TEST_F(UiLoopWake, ReleaseOffTheUiThreadWakesTheLoop) {
    std::thread worker([] {
        pthread_mutex_lock(&mutex);
        ui_unlock();
    });
    worker.join();
    EXPECT_TRUE(woken());
}

TEST_F(UiLoopWake, ReleaseOnTheUiThreadLeavesTheLoopAsleep) {
    pthread_mutex_lock(&mutex);
    ui_unlock();
    EXPECT_FALSE(woken());
}

TEST_F(UiLoopWake, WorkDispatchedFromAnotherThreadRunsAndWakesTheLoop) {
    int ran = 0;
    std::thread worker([&] { ui_dispatch([&] { ran++; }); });
    worker.join();
    EXPECT_EQ(ran, 1);
    EXPECT_TRUE(woken());
}

TEST_F(UiLoopWake, ManyWakesBeforeTheLoopLooksAreOneWake) {
    for (int i = 0; i < 1000; i++) ui_loop_wake();
    EXPECT_TRUE(woken());
    drain();
    EXPECT_FALSE(woken());
}

}  // namespace
