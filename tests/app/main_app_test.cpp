// The program's start-up pieces that can be tried alone: the toolkit's assertion handler it
// installs ends a toolkit fault in the logged abort, with the log copied to flash first; the
// quit alarm's forced exit reports a failure; it and a crash put the hardware back on the boards'
// line.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <sstream>

#include "app/main_app.h"
#include "app/main_signals.h"
#include "base/dev_path.h"
#include "base/log.h"
#include "core/crash.h"
#include "machine/board/board_uart.h"
#include "lv_assert.h"
#include "support/case_name.h"
#include "support/temp_root.h"

namespace {
// The toolkit's own check of an allocation; running the toolkit out of heap is the toolkit's test.
void toolkit_fault() {
    void *p = nullptr;
    LV_ASSERT_MALLOC(p);
}
}  // namespace

TEST(AssertHandlerDeathTest, AToolkitFaultIsLoggedCopiedToFlashAndAborts) {
    TempRoot root;
    log_reset();
    EXPECT_EXIT(
        {
            app_install_assert_handler();
            log_printf_lvl(LOG_LEVEL_INFO, "before the fault\n");
            toolkit_fault();
        },
        ::testing::KilledBySignal(SIGABRT), "Out of memory");
    std::ifstream in(root.at("/customer/logs/app.log"));
    std::stringstream flash;
    flash << in.rdbuf();
    EXPECT_NE(flash.str().find("before the fault"), std::string::npos) << flash.str();
    EXPECT_NE(flash.str().find("[ LV_ASSERT ] assert hit -> flush log and abort (coredump)"),
              std::string::npos)
        << flash.str();
    log_reset();
}

// A shutdown that did not end within the alarm's time is cut short: the process must not report
// the clean exit's status 0 to its supervisor.
TEST(QuitAlarmDeathTest, AForcedExitAfterTheDeinitTimeoutReportsAFailure) {
    TempRoot root;
    log_reset();
    main_signals_prepare();
    EXPECT_EXIT(
        Main_QuitAlarmHandle(SIGALRM),
        [](int status) { return WIFEXITED(status) && WEXITSTATUS(status) != 0; },
        "deinit timeout, force _exit");
    log_reset();
}

namespace {
// How the process ends without the shutdown's put-back, and how it must end.
struct SuddenEnd {
    const char *name;
    void (*end)();
    bool (*status_ok)(int status);
    const char *says;  // on standard error
    friend void PrintTo(const SuddenEnd &e, std::ostream *os) { *os << e.name; }
};

void quit_alarm() {
    Main_QuitAlarmHandle(SIGALRM);
}
void segfault() {
    crash_handler_init();
    raise(SIGSEGV);
}

class PutBackDeathTest : public ::testing::TestWithParam<SuddenEnd> {};
}  // namespace

// Neither the forced exit nor a crash can wait for the shutdown's put-back: each writes the UV
// off, the plate's stop, the fans and the chamber light off and both heaters off straight to the
// open port, as frames made before any signal came.
TEST_P(PutBackDeathTest, TheBoardsPortGetsThePutBackFrames) {
    const SuddenEnd &e = GetParam();
    TempRoot root;
    log_reset();
    int line[2];
    ASSERT_EQ(pipe2(line, O_NONBLOCK | O_CLOEXEC), 0);
    main_signals_prepare();
    const int was = sUC.mUartID.exchange(line[1]);
    EXPECT_EXIT(e.end(), e.status_ok, e.says);
    sUC.mUartID = was;
    close(line[1]);
    std::vector<uint8_t> bytes;
    uint8_t buf[512];
    for (ssize_t n; (n = read(line[0], buf, sizeof buf)) > 0;)
        bytes.insert(bytes.end(), buf, buf + n);
    close(line[0]);
    // Channel, group, sub-command and payload of each frame, in the order written.
    struct Frame {
        uint8_t ch, group, sub;
        std::vector<uint8_t> payload;
        bool operator==(const Frame &) const = default;
    };
    std::vector<Frame> frames;
    for (size_t at = 0; at + 13 <= bytes.size();) {
        ASSERT_EQ(bytes[at], 0xEB);
        size_t n = size_t(bytes[at + 2]) << 8 | bytes[at + 3];
        ASSERT_LE(at + 13 + n, bytes.size());
        frames.push_back({bytes[at + 5],
                          bytes[at + 8],
                          bytes[at + 9],
                          {bytes.begin() + long(at + 12), bytes.begin() + long(at + 12 + n)}});
        at += 13 + n;
    }
    const std::vector<Frame> want = {{0, 0x71, 0x02, {0}},
                                     {0, 0x70, 0x07, {1, 1, 1, 0}},
                                     {0, 0x60, 0x03, {0, 0, 0, 0}},
                                     {1, 0x60, 0x05, {0, 0, 0, 0}}};
    EXPECT_TRUE(frames == want) << bytes.size() << " bytes, " << frames.size() << " frames";
    log_reset();
}

INSTANTIATE_TEST_SUITE_P(Ends, PutBackDeathTest,
                         ::testing::Values(SuddenEnd{"TheQuitAlarm", quit_alarm,
                                                     [](int status) {
                                                         return WIFEXITED(status) &&
                                                                WEXITSTATUS(status) != 0;
                                                     },
                                                     "deinit timeout, force _exit"},
                                           SuddenEnd{"ACrash", segfault,
                                                     [](int status) {
                                                         return WIFSIGNALED(status) &&
                                                                WTERMSIG(status) == SIGSEGV;
                                                     },
                                                     "writing /customer/logs/crash.log"}),
                         CaseName());
