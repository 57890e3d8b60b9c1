// The graceful reboot, with a fake command runner and a test clock.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/clock.h"
#include "platform/reboot.h"
#include "support/fake_command_runner.h"
#include "support/temp_root.h"

namespace {

// The members stand in for the device root, the command runner and the clock, so reboot() can run
// the whole sequence with no real command and no real wait, and hands back its standard output for
// the log checks.
class RebootGraceful : public ::testing::Test {
  protected:
    std::string reboot(const char *why) {
        testing::internal::CaptureStdout();
        reboot_graceful(why);
        return testing::internal::GetCapturedStdout();
    }
    TempRoot root_;
    FakeCommandRunner runner_;
    TestClock clock_;
    // Declared after the clock it refers to: members are destroyed in reverse order, so the scope
    // ends while the clock still exists.
    ScopedClock scoped_{clock_};
};

TEST_F(RebootGraceful, AsksInitThenWaitsFifteenSecondsAndSkipsTheKernelRebootUnderARoot) {
    std::string log = reboot("update done");

    ASSERT_EQ(runner_.calls().size(), 1u);
    EXPECT_EQ(runner_.calls()[0], std::vector<std::string>{"reboot"});
    // The wait is read from the test clock's count: 15 s are 15000 ms.
    EXPECT_EQ(clock_.slept_ms(), 15000u);
    EXPECT_NE(log.find("[ reboot ] update done: 交给 init 收尾 (SIGTERM -> sync -> reboot)\n"),
              std::string::npos);
    EXPECT_EQ(log.find("失败 (rc="), std::string::npos);
    EXPECT_NE(log.find("reboot(2) skipped"), std::string::npos);
    EXPECT_EQ(log.find("改用 reboot(2) 硬重启"), std::string::npos);
}

TEST_F(RebootGraceful, LogsAFailedRebootCommandAndStillWaits) {
    runner_.answer("reboot", 1);
    // A null reason is logged as "-", and the command's exit status 1 must not shorten the wait.
    std::string log = reboot(nullptr);

    EXPECT_NE(log.find("[ reboot ] -: 交给 init 收尾"), std::string::npos);
    EXPECT_NE(log.find("[ reboot ] 呼叫 /sbin/reboot 失败 (rc=1), 等逾时後硬重启\n"),
              std::string::npos);
    EXPECT_EQ(clock_.slept_ms(), 15000u);
    EXPECT_NE(log.find("reboot(2) skipped"), std::string::npos);
}

}  // namespace
