// Core utilities: the tick, the temperature conversion, storage figures below the device
// root, and the graceful reboot with a fake command runner and a test clock.
#include "base/utils.h"

#include <sys/statvfs.h>
#include <sys/time.h>

#include <climits>
#include <string>

#include <gtest/gtest.h>

#include "base/clock.h"
#include "support/fake_command_runner.h"
#include "support/temp_root.h"

namespace {

TEST(UtilsTick, FollowsTheWallClockInMilliseconds) {
    timeval tv{};
    gettimeofday(&tv, nullptr);
    // The milliseconds are computed in 64 bits and then cut to 32, so the value wraps about every
    // 49.7 days. If expected is 4294967290 and the tick has wrapped to 5, the unsigned difference
    // below is still 11.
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
    // The fixture has the same name as the function under test and hides it here, so the leading
    // :: is needed.
    EXPECT_EQ(::CtoF(GetParam().celsius), GetParam().fahrenheit);
}

// The cut applies to the final value: -17 C is 1.4 F and gives 1, whereas cutting -30.6 before
// adding 32 would give 2. -18 C is -0.4 F and gives 0, not -1. The two extremes are held at the
// limits of int.
INSTANTIATE_TEST_SUITE_P(
    Table, CtoF,
    ::testing::Values(Conversion{0, 32}, Conversion{-40, -40}, Conversion{25, 77},
                      Conversion{20, 68}, Conversion{-17, 1}, Conversion{-18, 0},
                      Conversion{37, 98}, Conversion{100, 212}, Conversion{INT_MAX, INT_MAX},
                      Conversion{INT_MIN, INT_MIN}),
    [](const ::testing::TestParamInfo<Conversion> &info) {
        int c = info.param.celsius;
        // Test names cannot contain a minus sign, hence the word. The negation is done in 64 bits
        // because -INT_MIN does not fit in an int.
        return (c < 0 ? "Minus" : "") + std::to_string(c < 0 ? -int64_t(c) : c);
    });

TEST(StorageRead, ReportsTheFiguresOfTheMountBelowTheRoot) {
    TempRoot root;
    root.mkdir("/mnt");
    struct statvfs st {};
    ASSERT_EQ(statvfs(root.at("/mnt").c_str(), &st), 0);

    uint64_t total = 0, used = 0, avail = 0;
    // A null path stands for /mnt below the root. The total must match exactly, but used and avail
    // are only bounded, as other processes can change the free space between the two queries.
    EXPECT_EQ(storage_read(nullptr, &total, &used, &avail), 0);
    EXPECT_EQ(total, uint64_t(st.f_frsize) * st.f_blocks);
    EXPECT_GT(total, 0u);
    EXPECT_LE(used, total);
    EXPECT_LE(avail, total);

    root.mkdir("/data");
    uint64_t other = 0;
    // Null outputs are skipped. Both directories lie in the same temporary root, so the totals
    // agree.
    EXPECT_EQ(storage_read("/data", &other, nullptr, nullptr), 0);
    EXPECT_EQ(other, total);
    EXPECT_EQ(storage_read(nullptr, nullptr, nullptr, nullptr), 0);
}

TEST(StorageRead, ZeroesTotalAndUsedButKeepsAvailWhenTheQueryFails) {
    TempRoot root;
    // The non-zero start values tell an output set to zero from one left untouched.
    uint64_t total = 7, used = 7, avail = 7;
    testing::internal::CaptureStderr();
    EXPECT_EQ(storage_read("/missing", &total, &used, &avail), -1);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("statvfs failed"), std::string::npos);
    EXPECT_EQ(total, 0u);
    EXPECT_EQ(used, 0u);
    EXPECT_EQ(avail, 7u);
}

class RebootGraceful : public ::testing::Test {
  protected:
    std::string reboot(const char *why) {
        testing::internal::CaptureStdout();
        reboot_graceful(why);
        return testing::internal::GetCapturedStdout();
    }
    // With this root in place reboot_graceful() logs that it skips reboot(2) and returns, so the
    // test can go on to read the log.
    TempRoot root_;
    FakeCommandRunner runner_;
    TestClock clock_;
    ScopedClock scoped_{clock_};
};

TEST_F(RebootGraceful, AsksInitThenWaitsFifteenSecondsAndSkipsTheKernelRebootUnderARoot) {
    std::string log = reboot("update done");

    ASSERT_EQ(runner_.calls().size(), 1u);
    EXPECT_EQ(runner_.calls()[0], std::vector<std::string>{"reboot"});
    EXPECT_EQ(clock_.slept_ms(), 15000u);
    EXPECT_NE(log.find("[ reboot ] update done: 交给 init 收尾 (SIGTERM -> sync -> reboot)\n"),
              std::string::npos);
    EXPECT_EQ(log.find("失败 (rc="), std::string::npos);
    EXPECT_NE(log.find("reboot(2) skipped"), std::string::npos);
    EXPECT_EQ(log.find("改用 reboot(2) 硬重启"), std::string::npos);
}

TEST_F(RebootGraceful, LogsAFailedRebootCommandAndStillWaits) {
    // The command now returns 1. The failure is logged but does not shorten the 15-second wait,
    // and the null reason appears as a dash.
    runner_.answer("reboot", 1);
    std::string log = reboot(nullptr);

    EXPECT_NE(log.find("[ reboot ] -: 交给 init 收尾"), std::string::npos);
    EXPECT_NE(log.find("[ reboot ] 呼叫 /sbin/reboot 失败 (rc=1), 等逾时後硬重启\n"),
              std::string::npos);
    EXPECT_EQ(clock_.slept_ms(), 15000u);
    EXPECT_NE(log.find("reboot(2) skipped"), std::string::npos);
}

}  // namespace
