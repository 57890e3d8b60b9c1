// Jobs handed to the UI thread: run once in the toolkit's next pass, from any thread; destroyed
// unrun when the UI goes down before that pass, and at once when it is down already.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "core/ui_thread.h"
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
}  // namespace
