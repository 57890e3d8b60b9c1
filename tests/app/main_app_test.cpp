// The program's start-up pieces that can be tried alone: the toolkit's assertion handler it
// installs ends a toolkit fault in the logged abort, with the log copied to flash first; the
// quit alarm's forced exit reports a failure.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <csignal>
#include <fstream>
#include <sstream>

#include "app/main_app.h"
#include "app/main_signals.h"
#include "base/dev_path.h"
#include "base/log.h"
#include "lv_assert.h"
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
