// The small shared helpers: the tick and the temperature conversion.

#include <sys/time.h>

#include <climits>
#include <string>

#include <gtest/gtest.h>

#include "base/utils.h"
#include "support/case_name.h"

namespace {

// Compares get_tick_count with the wall clock cut to 32 bits, then runs CtoF over a table of whole
// degrees.
TEST(UtilsTick, FollowsTheWallClockInMilliseconds) {
    timeval tv{};
    gettimeofday(&tv, nullptr);
    uint32_t expected = uint32_t(uint64_t(tv.tv_sec) * 1000u + uint64_t(tv.tv_usec) / 1000u);
    // Read after the reference: a tick 1 ms behind it would wrap to 4294967295 and fail below.
    uint32_t tick = get_tick_count();
    EXPECT_LT(uint32_t(tick - expected), 1000u);  // wrapping difference
}

struct Conversion {
    const char *name;
    int celsius;
    int fahrenheit;
};

void PrintTo(const Conversion &c, std::ostream *os) {
    *os << c.celsius << " C";
}

class CtoF : public ::testing::TestWithParam<Conversion> {};

TEST_P(CtoF, TruncatesTowardZero) {
    // The leading :: reaches the function, which the fixture class of the same name hides here.
    EXPECT_EQ(::CtoF(GetParam().celsius), GetParam().fahrenheit);
}

// -17 is 1.4 F and gives 1, -18 is -0.4 F and gives 0: the fraction goes after 32 is added, as
// cutting -30.6 first would give 2.
INSTANTIATE_TEST_SUITE_P(
    Table, CtoF,
    ::testing::Values(Conversion{"Celsius0", 0, 32}, Conversion{"CelsiusMinus40", -40, -40},
                      Conversion{"Celsius25", 25, 77}, Conversion{"Celsius20", 20, 68},
                      Conversion{"CelsiusMinus17", -17, 1}, Conversion{"CelsiusMinus18", -18, 0},
                      Conversion{"Celsius37", 37, 98}, Conversion{"Celsius100", 100, 212},
                      Conversion{"IntMaxIsKept", INT_MAX, INT_MAX},
                      Conversion{"IntMinIsKept", INT_MIN, INT_MIN}),
    CaseName());

}  // namespace
