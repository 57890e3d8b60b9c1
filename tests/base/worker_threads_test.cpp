// The record of worker threads: every start is joined (finished ones at the next start, the rest
// by the shutdown's join, which also waits for workers started meanwhile and names the slow
// ones), nothing starts once the exit was asked for, and a worker's sleep ends at the exit flag,
// on the system clock woken by the exit request instead of looking at the flag ten times a second.
#include <cerrno>
#include <chrono>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include <poll.h>

#include <future>

#include <gtest/gtest.h>

#include "base/clock.h"
#include "base/log.h"
#include "base/utils.h"
#include "base/worker_threads.h"
#include "support/temp_root.h"

namespace {

// A gate the workers of a test wait at until the test opens it.
struct Gate {
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    int waiting = 0;
    void wait() {
        std::unique_lock<std::mutex> lk(m);
        ++waiting;
        cv.notify_all();
        cv.wait(lk, [this] { return open; });
    }
    void open_now() {
        std::lock_guard<std::mutex> lk(m);
        open = true;
        cv.notify_all();
    }
    // Waits (a condition, not a time) until `n` workers stand at the gate.
    void await_waiting(int n) {
        std::unique_lock<std::mutex> lk(m);
        cv.wait(lk, [&] { return waiting >= n; });
    }
};

Gate *g_gate;
std::atomic<int> g_ran{0};

void *gated(void *) {
    g_gate->wait();
    g_ran.fetch_add(1);
    return nullptr;
}

void *quick(void *) {
    g_ran.fetch_add(1);
    return nullptr;
}

// Starts a gated worker of its own before it ends.
void *starter(void *) {
    EXPECT_EQ(worker_thread_start("started by a worker", gated), 0);
    g_ran.fetch_add(1);
    return nullptr;
}

class WorkerThreads : public ::testing::Test {
  protected:
    void SetUp() override {
        G_ThreadExitFlag = 0;
        g_ran = 0;
        g_gate = &gate_;
        worker_threads_join_all(0);  // nothing left of an earlier test
    }
    void TearDown() override {
        gate_.open_now();
        worker_threads_join_all(0);
        G_ThreadExitFlag = 0;
        g_gate = nullptr;
    }
    Gate gate_;
};

TEST_F(WorkerThreads, TheJoinWaitsForEveryWorkerAlsoOnesStartedMeanwhile) {
    ASSERT_EQ(worker_thread_start("one", gated), 0);
    ASSERT_EQ(worker_thread_start("two", gated), 0);
    ASSERT_EQ(worker_thread_start("starter", starter), 0);
    gate_.await_waiting(3);  // "one", "two" and the starter's own worker
    EXPECT_EQ(worker_threads_running(), 3);
    std::thread opener([this] { gate_.open_now(); });
    EXPECT_EQ(worker_threads_join_all(60000), 4);
    opener.join();
    EXPECT_EQ(g_ran.load(), 4);
    EXPECT_EQ(worker_threads_running(), 0);
}

TEST_F(WorkerThreads, RunningWorkersAreCountedByTheNameTheyStartedUnder) {
    ASSERT_EQ(worker_thread_start("one", gated), 0);
    ASSERT_EQ(worker_thread_start("two", gated), 0);
    ASSERT_EQ(worker_thread_start("two", gated), 0);
    gate_.await_waiting(3);
    EXPECT_EQ(worker_threads_running("one"), 1);
    EXPECT_EQ(worker_threads_running("two"), 2);
    EXPECT_EQ(worker_threads_running("three"), 0);
    gate_.open_now();
    worker_threads_join_all(60000);
    EXPECT_EQ(worker_threads_running("two"), 0);
}

TEST_F(WorkerThreads, AFinishedWorkerIsJoinedAtTheNextStart) {
    ASSERT_EQ(worker_thread_start("quick", quick), 0);
    while (worker_threads_running() != 0) std::this_thread::yield();
    ASSERT_EQ(worker_thread_start("gated", gated), 0);
    gate_.open_now();
    EXPECT_EQ(worker_threads_join_all(60000), 1);  // only the second was left to join
}

TEST_F(WorkerThreads, NothingStartsOnceTheExitWasAskedFor) {
    G_ThreadExitFlag = 1;
    EXPECT_EQ(worker_thread_start("late", quick), ECANCELED);
    EXPECT_EQ(worker_threads_join_all(0), 0);
    EXPECT_EQ(g_ran.load(), 0);
}

TEST_F(WorkerThreads, AWorkerStillRunningAtTheReportTimeIsNamedAndStillJoined) {
    TempRoot root;
    log_reset();  // the program log below this root
    ASSERT_EQ(worker_thread_start("slow worker", gated), 0);
    gate_.await_waiting(1);
    std::thread joiner([] { EXPECT_EQ(worker_threads_join_all(0), 1); });
    const std::string report = "still running after 0 ms: slow worker";
    // The worker ends only once the report is written: the join is still waiting for it.
    bool reported = false;
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
         !reported && std::chrono::steady_clock::now() < end;) {
        reported = root.read("/tmp/logs/app.log").find(report) != std::string::npos;
        if (!reported) std::this_thread::yield();
    }
    EXPECT_TRUE(reported);
    EXPECT_EQ(worker_threads_running(), 1);
    gate_.open_now();
    joiner.join();
    EXPECT_EQ(worker_threads_running(), 0);
    log_reset();
}

// A clock whose sleeps set the exit flag once `after` of them have run.
class ExitingClock : public TestClock {
  public:
    explicit ExitingClock(int after) : after_(after) {}
    void sleep_ns(uint64_t ns) override {
        TestClock::sleep_ns(ns);
        if (++sleeps_ == after_) G_ThreadExitFlag = 1;
    }

  private:
    int after_, sleeps_ = 0;
};

TEST_F(WorkerThreads, ASleepRunsItsWholeLengthInSlicesUnlessTheExitEndsIt) {
    {
        TestClock clock;
        ScopedClock use(clock);
        EXPECT_TRUE(worker_sleep_ms(1050));
        EXPECT_EQ(clock.slept_ms(), 1050u);
    }
    ExitingClock clock(3);
    ScopedClock use(clock);
    EXPECT_FALSE(worker_sleep_ms(60000));
    EXPECT_EQ(clock.slept_ms(), 300u);
}

TEST_F(WorkerThreads, OnTheSystemClockTheExitRequestWakesALongSleep) {
    const int fd = thread_exit_event_fd();
    ASSERT_GE(fd, 0);
    std::promise<bool> slept;
    std::future<bool> result = slept.get_future();
    std::thread sleeper([&slept] { slept.set_value(worker_sleep_ms(600000)); });
    thread_exit_request();
    pollfd p{fd, POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 0), 1);  // readable at once: the sleeper is woken, not left to look
    ASSERT_EQ(result.wait_for(std::chrono::seconds(120)), std::future_status::ready);
    EXPECT_FALSE(result.get());
    sleeper.join();
}

TEST_F(WorkerThreads, AnExitRequestTakenBackDoesNotEndALaterSleep) {
    thread_exit_request();
    G_ThreadExitFlag = 0;  // as a test's teardown does
    EXPECT_TRUE(worker_sleep_ms(1));
}

}  // namespace
