// The retry pace walked through time: a failure holds the next attempt back for the interval,
// a success frees it at once, only changed outcomes are to be told, and an attempt after a
// failure runs quietly.
#include <gtest/gtest.h>

#include <vector>

#include "base/retry_pace.h"
#include "support/case_name.h"

namespace {
constexpr uint64_t kMinute = 60'000;

struct Step {
    uint64_t at_ms;
    bool due;     // an attempt may run then
    bool quiet;   // it would repeat a failure
    int outcome;  // recorded when due
    bool told;    // the outcome is a change to tell
};

struct PaceCase {
    const char *name;
    std::vector<Step> steps;
};

class RetryPace : public ::testing::TestWithParam<PaceCase> {};

TEST_P(RetryPace, AttemptsWaitAfterFailuresAndOnlyChangesAreTold) {
    retry_pace_t p;
    for (const Step &s : GetParam().steps) {
        SCOPED_TRACE(s.at_ms);
        EXPECT_EQ(retry_due(p, s.at_ms), s.due);
        EXPECT_EQ(retry_wait_ms(p, s.at_ms) == 0, s.due);
        if (!s.due) continue;
        EXPECT_EQ(retry_failing(p), s.quiet);
        EXPECT_EQ(retry_record(&p, s.outcome, s.at_ms, kMinute), s.told);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Walks, RetryPace,
    ::testing::Values(PaceCase{"FirstAttemptRunsAtOnceAndIsTold", {{0, true, false, 0, true}}},
                      PaceCase{"AFailureHoldsTheNextAttemptAMinute",
                               {{1000, true, false, -2, true},
                                {1001, false, false, 0, false},
                                {60'999, false, false, 0, false},
                                {61'000, true, true, -2, false},
                                {121'000, true, true, -2, false}}},
                      PaceCase{"AChangedFailureIsTold",
                               {{0, true, false, 500, true}, {kMinute, true, true, 7, true}}},
                      PaceCase{"SuccessAfterFailureIsToldAndFreesTheNextAttempt",
                               {{0, true, false, 3, true},
                                {kMinute, true, true, 0, true},
                                {kMinute + 1, true, false, 0, false},
                                {kMinute + 2, true, false, 3, true},
                                {kMinute + 3, false, false, 0, false}}}),
    CaseName());

TEST(RetryPaceWait, CountsDownToTheNextAttempt) {
    retry_pace_t p;
    retry_record(&p, 1, 5000, kMinute);
    EXPECT_EQ(retry_wait_ms(p, 5000), kMinute);
    EXPECT_EQ(retry_wait_ms(p, 5000 + kMinute - 1), 1u);
    EXPECT_EQ(retry_wait_ms(p, 5000 + 2 * kMinute), 0u);
}
}  // namespace
