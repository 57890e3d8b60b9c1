// The FPGA worker: jobs run one after another in the order handed over, on a recorded worker the
// shutdown joins before the FPGA link closes, and nothing is taken once the exit was asked for.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/utils.h"
#include "base/worker_threads.h"
#include "machine/fpga/fpga_worker.h"

namespace {

class FpgaWorker : public ::testing::Test {
  protected:
    void SetUp() override {
        G_ThreadExitFlag = 0;
        worker_threads_join_all(0);
    }
    void TearDown() override {
        open_gate();
        worker_threads_join_all(0);
        G_ThreadExitFlag = 0;
    }
    // A job that waits until the test opens the gate.
    void gated() {
        std::unique_lock<std::mutex> lk(m_);
        waiting_ = true;
        cv_.notify_all();
        cv_.wait(lk, [this] { return open_; });
    }
    void await_waiting() {
        std::unique_lock<std::mutex> lk(m_);
        cv_.wait(lk, [this] { return waiting_; });
    }
    void open_gate() {
        std::lock_guard<std::mutex> lk(m_);
        open_ = true;
        cv_.notify_all();
    }

    std::mutex m_;
    std::condition_variable cv_;
    bool waiting_ = false, open_ = false;
};

TEST_F(FpgaWorker, JobsRunInTheOrderHandedOverOnOneRecordedWorkerTheShutdownJoins) {
    std::vector<int> order;  // written by the worker only; read after the join
    ASSERT_TRUE(fpga_worker_post("gate", [this] { gated(); }));
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(fpga_worker_post("step", [&order, i] { order.push_back(i); }));
    await_waiting();
    EXPECT_TRUE(fpga_worker_busy());
    EXPECT_EQ(worker_threads_running(), 1);

    G_ThreadExitFlag = 1;
    open_gate();
    // The queued jobs still run: the join waits for the worker, not for a time.
    EXPECT_EQ(worker_threads_join_all(0), 1);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_FALSE(fpga_worker_busy());
}

TEST_F(FpgaWorker, NothingIsTakenOnceTheExitWasAskedFor) {
    G_ThreadExitFlag = 1;
    std::atomic<bool> ran{false};
    EXPECT_FALSE(fpga_worker_post("late", [&ran] { ran = true; }));
    EXPECT_FALSE(fpga_worker_run("late", [&ran] { ran = true; }));
    EXPECT_EQ(worker_threads_join_all(0), 0);
    EXPECT_FALSE(ran.load());
    EXPECT_FALSE(fpga_worker_busy());
}

TEST_F(FpgaWorker, RunWaitsForItsJobAfterEverythingBefore) {
    std::vector<std::string> seen;
    ASSERT_TRUE(fpga_worker_post("first", [&seen] { seen.push_back("first"); }));
    ASSERT_TRUE(fpga_worker_run("second", [&seen] { seen.push_back("second"); }));
    // Happens-after: run returned after its job, which ran after the first.
    EXPECT_EQ(seen, (std::vector<std::string>{"first", "second"}));
    worker_threads_join_all(0);
}

}  // namespace
