// The open-file limit raised at start-up, on this process's own limits (restored after).
#include <gtest/gtest.h>
#include <sys/resource.h>

#include "base/fd_limit.h"
#include "support/case_name.h"

namespace {

struct LimitCase {
    const char *name;
    // Computed from the hard limit because that differs between machines. The table's lambdas
    // capture nothing, so they convert to this plain function pointer.
    rlim_t (*soft)(rlim_t hard);  // the soft limit before the start-up
};

class FdLimit : public ::testing::TestWithParam<LimitCase> {
  protected:
    void SetUp() override { ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved_), 0); }
    void TearDown() override { setrlimit(RLIMIT_NOFILE, &saved_); }
    rlimit saved_{};
};

TEST_P(FdLimit, TheSoftLimitEndsAtTheHardLimit) {
    rlimit before = saved_;
    // Only the soft limit is changed. A lowered hard limit could not be raised again without
    // privileges, and TearDown could then not restore the saved pair.
    before.rlim_cur = GetParam().soft(saved_.rlim_max);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &before), 0);
    EXPECT_EQ(fd_limit_raise(), 0);
    rlimit after{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &after), 0);
    EXPECT_EQ(after.rlim_cur, saved_.rlim_max);
    EXPECT_EQ(after.rlim_max, saved_.rlim_max);
}

// With a hard limit of 1024 or less the first row takes half of it, 512 for 1024, so the soft
// limit still starts below the hard one.
INSTANTIATE_TEST_SUITE_P(
    Start, FdLimit,
    ::testing::Values(LimitCase{"UsualSoftLimitBelowTheHard",
                                [](rlim_t hard) { return hard > 1024 ? rlim_t(1024) : hard / 2; }},
                      LimitCase{"AlreadyAtTheHardLimit", [](rlim_t hard) { return hard; }}),
    CaseName());

}  // namespace
