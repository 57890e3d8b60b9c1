// The shutdown's bounded steps on the program's clock: a step that ends is waited for, one that
// does not is left running once its bound or the exit's deadline has passed, whichever comes
// first, and the shutdown goes on; after the deadline a step still gets a short while.
#include "app/exit_steps.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "base/clock.h"
#include "support/child_process.h"  // wait_until
#include "support/stepped_clock.h"
#include "support/temp_root.h"

namespace {
// A step that waits until the test lets it go, as a close on a device that does not answer.
std::mutex g_m;
std::condition_variable g_cv;
bool g_released = false;
std::atomic<int> g_hung_ended{0};
void hangs() {
    std::unique_lock<std::mutex> lk(g_m);
    g_cv.wait(lk, [] { return g_released; });
    g_hung_ended++;
}
std::atomic<int> g_quick{0};
void quick() {
    g_quick++;
}

class ExitSteps : public ::testing::Test {
  protected:
    void SetUp() override {
        exit_steps_reset();
        g_released = false;
        g_hung_ended = 0;
        g_quick = 0;
    }
    void TearDown() override {
        // Every step left running ends before the next test.
        {
            std::lock_guard<std::mutex> lk(g_m);
            g_released = true;
        }
        g_cv.notify_all();
        EXPECT_TRUE(wait_until([&] { return g_hung_ended.load() == hung_; }, 60000));
        exit_steps_reset();
    }
    TempRoot root_;            // the log's folder
    ClockStepper stepper_{5};  // five program milliseconds per real one
    int hung_ = 0;             // hanging steps started by the test
};

TEST_F(ExitSteps, AStepThatEndsIsWaitedForAndOneThatHangsIsLeftAtItsBound) {
    exit_steps_begin(10000);
    EXPECT_TRUE(exit_step("quick", quick, 3000));
    EXPECT_EQ(g_quick.load(), 1);
    const uint64_t before = mono_ms();
    ++hung_;
    EXPECT_FALSE(exit_step("hangs", hangs, 3000));
    EXPECT_GE(mono_ms() - before, 3000u);
    EXPECT_LT(mono_ms() - before, 4000u);
    EXPECT_EQ(exit_steps_left_running(), 1);
    // The shutdown goes on: the next step runs and is waited for.
    EXPECT_TRUE(exit_step("quick", quick, 3000));
    EXPECT_EQ(g_quick.load(), 2);
    EXPECT_NE(root_.read("/tmp/logs/app.log")
                  .find("[ exit ] hangs has not ended after 3000 ms: left to the process's end"),
              std::string::npos);
}

TEST_F(ExitSteps, TheExitsDeadlineCutsAStepsBoundShortButLeavesItAShortWhile) {
    exit_steps_begin(1000);
    uint64_t before = mono_ms();
    ++hung_;
    EXPECT_FALSE(exit_step("hangs", hangs, 3000));
    EXPECT_GE(mono_ms() - before, 1000u);
    EXPECT_LT(mono_ms() - before, 2000u);
    EXPECT_EQ(exit_steps_left_ms(), 0u);
    before = mono_ms();
    ++hung_;
    EXPECT_FALSE(exit_step("hangs", hangs, 3000));
    EXPECT_GE(mono_ms() - before, kExitStepMinMs);
    EXPECT_LT(mono_ms() - before, kExitStepMinMs + 1000);
    EXPECT_TRUE(exit_step("quick", quick, 3000)) << "a quick step after the deadline";
    EXPECT_EQ(exit_steps_left_running(), 2);
}
}  // namespace
