// The small shared helpers: the tick and the temperature conversion.

#include <sys/time.h>

#include <climits>
#include <string>

#include <gtest/gtest.h>

#include "base/utils.h"

namespace {

TEST(UtilsTick, FollowsTheWallClockInMilliseconds) {
    timeval tv{};
    gettimeofday(&tv, nullptr);
    uint32_t expected = uint32_t(uint64_t(tv.tv_sec) * 1000u + uint64_t(tv.tv_usec) / 1000u);
    uint32_t tick = get_tick_count();
    EXPECT_LT(uint32_t(tick - expected), 1000u);  // wrapping difference
}

struct Conversion {
    int celsius;
    int fahrenheit;
};

void PrintTo(const Conversion &c, std::ostream *os) {
    *os << c.celsius << " C";
}

class CtoF : public ::testing::TestWithParam<Conversion> {};

TEST_P(CtoF, TruncatesTowardZero) {
    EXPECT_EQ(::CtoF(GetParam().celsius), GetParam().fahrenheit);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CtoF,
    ::testing::Values(Conversion{0, 32}, Conversion{-40, -40}, Conversion{25, 77},
                      Conversion{20, 68}, Conversion{-17, 1}, Conversion{-18, 0},
                      Conversion{37, 98}, Conversion{100, 212}, Conversion{INT_MAX, INT_MAX},
                      Conversion{INT_MIN, INT_MIN}),
    [](const ::testing::TestParamInfo<Conversion> &info) {
        int c = info.param.celsius;
        return (c < 0 ? "Minus" : "") + std::to_string(c < 0 ? -int64_t(c) : c);
    });

}  // namespace
