// The program's start-up pieces that can be tried alone: the toolkit's assertion handler it
// installs ends a toolkit fault in the logged abort, with the log copied to flash first.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sstream>

#include "app/main_app.h"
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
