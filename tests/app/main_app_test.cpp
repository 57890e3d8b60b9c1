// The program's start-up pieces that can be tried alone: the toolkit's assertion handler it
// installs ends a toolkit fault in the logged abort, with the log copied to flash first.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <fstream>
#include <sstream>

#include "app/main_app.h"
#include "base/dev_path.h"
#include "base/log.h"
#include "lv_assert.h"
#include "lvgl.h"
#include "support/temp_root.h"

namespace {
// Runs the toolkit out of heap: the allocation of an animation fails an assertion.
void toolkit_fault() {
    lv_deinit();
    alignas(16) static uint8_t pool[16 * 1024];
    if (lv_mem_set_pool(pool, sizeof pool) != LV_RES_OK) return;
    lv_init();
    static uint8_t vars[4096];
    for (uint8_t &v : vars) {
        lv_anim_t a;
        lv_anim_init(&a);
        lv_anim_set_var(&a, &v);
        lv_anim_set_exec_cb(&a, [](void *, int32_t) {});
        lv_anim_set_time(&a, 1000);
        lv_anim_start(&a);
    }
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
