// Jobs handed to the UI thread: run once in the toolkit's next pass, from any thread; destroyed
// unrun when the UI goes down before that pass, and at once when it is down already; handed over
// without waiting while another thread holds the UI lock, in the order they were handed.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "base/worker_threads.h"
#include "core/ui_thread.h"
#include "support/child_process.h"  // wait_until
#include "support/ui_fixture.h"
#include "ui/ui_async.h"

namespace {
struct Counts {
    std::atomic<int> runs{0}, destroyed{0};
};

class CountedJob : public ui_job_t {
  public:
    explicit CountedJob(Counts &c) : c_(c) {}
    ~CountedJob() override { c_.destroyed++; }
    void run() override { c_.runs++; }

  private:
    Counts &c_;
};

class UiJobs : public UiFixture {
  protected:
    void SetUp() override {
        UiFixture::SetUp();
        lv_thread_register_main();  // the test's thread is the UI thread
    }
    Counts counts_;
};

TEST_F(UiJobs, AJobFromAnotherThreadRunsOnceInTheNextPass) {
    bool queued = false;
    std::thread worker([&] { queued = ui_async_job(std::make_unique<CountedJob>(counts_)); });
    worker.join();
    ASSERT_TRUE(queued);
    EXPECT_EQ(counts_.runs.load(), 0);
    run_ms(10);
    EXPECT_EQ(counts_.runs.load(), 1);
    EXPECT_EQ(counts_.destroyed.load(), 1);
    run_ms(100);
    EXPECT_EQ(counts_.runs.load(), 1);
}

TEST_F(UiJobs, AJobTheUiNeverRanIsDestroyedWithTheUi) {
    ASSERT_TRUE(ui_async_job(std::make_unique<CountedJob>(counts_)));
    ASSERT_TRUE(ui_async_job(std::make_unique<CountedJob>(counts_)));
    ui_async_jobs_drop();
    EXPECT_EQ(counts_.destroyed.load(), 2);
    run_ms(100);
    EXPECT_EQ(counts_.runs.load(), 0);
}

TEST_F(UiJobs, AJobForAUiAlreadyDownIsDestroyedAtOnce) {
    ui_set_down(true);
    EXPECT_FALSE(ui_async_job(std::make_unique<CountedJob>(counts_)));
    EXPECT_EQ(counts_.destroyed.load(), 1);
    ui_set_down(false);
    run_ms(100);
    EXPECT_EQ(counts_.runs.load(), 0);
}

// Another thread holds the UI lock (a screen loading): handing a job over or a call under the UI
// access rule returns at once; both run, in the order handed, once the lock is free. With the
// lock free the call runs at once, before the caller goes on.
TEST_F(UiJobs, AHandOverWhileAnotherThreadHoldsTheLockDoesNotWaitAndKeepsItsOrder) {
    std::mutex order_m;
    std::vector<int> order;
    auto note = [&](int n) {
        std::lock_guard<std::mutex> lk(order_m);
        order.push_back(n);
    };
    struct Noted : ui_job_t {
        std::function<void()> fn;
        void run() override { fn(); }
    };
    std::promise<void> locked, release;
    std::thread holder([&] {
        pthread_mutex_lock(&mutex);
        locked.set_value();
        release.get_future().wait();
        pthread_mutex_unlock(&mutex);
    });
    locked.get_future().wait();
    auto handed = std::async(std::launch::async, [&] {
        auto job = std::make_unique<Noted>();
        job->fn = [&] { note(1); };
        bool ok = ui_async_job(std::move(job));
        ui_dispatch_nowait([&] { note(2); });
        auto late = std::make_unique<Noted>();
        late->fn = [&] { note(3); };
        return ok && ui_async_job(std::move(late));
    });
    const bool in_time = handed.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    release.set_value();
    holder.join();
    EXPECT_TRUE(in_time) << "the hand-over waited for the UI lock";
    EXPECT_TRUE(handed.get());
    ASSERT_TRUE(wait_until([] { return worker_threads_running("ui hand-over") == 0; }, 60000));
    run_ms(10);
    {
        std::lock_guard<std::mutex> lk(order_m);
        EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    }
    // The lock free: the call runs before the caller goes on.
    bool ran = false;
    std::thread([&] { ui_dispatch_nowait([&] { ran = true; }); }).join();
    EXPECT_TRUE(ran);
}
}  // namespace
