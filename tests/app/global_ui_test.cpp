// The UI's end: once every screen was built, taking the UI down leaves the toolkit's heap empty,
// so the display port can give its pool back at the program's end, and a job handed to the UI
// thread that it never ran goes with it.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app/global_ui.h"
#include "app/wiring.h"
#include "base/dev_path.h"
#include "base/log.h"
#include "core/config.h"
#include "core/ui_thread.h"
#include "lib/devroot.h"
#include "lvgl.h"
#include "machine/print/print_reader.h"
#include "support/temp_root.h"
#include "ui/font_manager.h"
#include "ui/screen_registry.h"
#include "ui/ui_async.h"
#include "ui/ui_record.h"

namespace {

// A job that counts its destruction.
struct GoneJob final : ui_job_t {
    explicit GoneJob(int &gone) : gone_(gone) {}
    ~GoneJob() override { ++gone_; }
    void run() override {}
    int &gone_;
};

void pump(uint32_t ms) {
    for (uint32_t t = 0; t < ms; t += 10) {
        lv_tick_inc(10);
        lv_timer_handler();
    }
}

TEST(GlobalUi, TakingItDownAfterEveryScreenLeavesTheToolkitHeapEmpty) {
    TempRoot root;
    std::string err;
    ASSERT_TRUE(devroot_layout(root.path(), &err)) << err;
    dev_root_set(root.path().c_str());
    log_reset();
    DefaultConfiguration();
    Config.first_use = 0;
    Reader_init(&G_Reader);
    Reader_init(&G_Preview_Reader);
    lv_init();
    static lv_disp_draw_buf_t buf;
    static std::vector<lv_color_t> pixels(1280 * 40);
    static lv_disp_drv_t drv;
    lv_disp_draw_buf_init(&buf, pixels.data(), nullptr, uint32_t(pixels.size()));
    lv_disp_drv_init(&drv);
    drv.hor_res = 1280;
    drv.ver_res = 720;
    drv.draw_buf = &buf;
    drv.flush_cb = [](lv_disp_drv_t *d, const lv_area_t *, lv_color_t *) {
        lv_disp_flush_ready(d);
    };
    lv_disp_drv_register(&drv);
    lv_thread_register_main();
    pthread_mutex_lock(&mutex);
    ASSERT_EQ(font_manager_init(), 0);
    ui_title_layout_init();
    app_wire_events();
    app_register_screens();
    global_ui_create();
    for (int ms = 0; ms < 20000 && ui_get_current_screen_id() != SCREEN_MAINPAGE; ms += 10)
        pump(10);
    ASSERT_EQ(ui_get_current_screen_id(), SCREEN_MAINPAGE);
    // Each screen makes the styles and fonts it uses as it is built.
    for (int id = 0; id < SCREEN_COUNT; id++) {
        if (id == SCREEN_START_ANIM) continue;  // the boot screen was shown already
        ui_LoadScreen(screen_id_t(id), true, LV_SCR_LOAD_ANIM_NONE, 0, 0);
        pump(300);
    }
    ui_LoadScreen(SCREEN_MAINPAGE, true, LV_SCR_LOAD_ANIM_NONE, 0, 0);
    pump(300);

    int gone = 0;
    ASSERT_TRUE(ui_async_job(std::make_unique<GoneJob>(gone)));
    ui_set_down(true);
    global_ui_destroy();
    EXPECT_EQ(gone, 1) << "a job left for the UI thread outlived it";
    lv_mem_monitor_t mon;
    lv_mem_monitor(&mon);
    EXPECT_EQ(mon.used_cnt, 0u);
    pthread_mutex_unlock(&mutex);
}

}  // namespace
