// Test support for the UI services: a fresh toolkit with a headless 1280 x 720 display (the
// flush only acknowledges), the program's theme and shared styles, plain screens under every
// screen id, a temporary device root, and time stepping through the tick.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lvgl.h"
#include "base/worker_threads.h"
#include "core/config.h"
#include "core/ui_thread.h"
#include "machine/print/hardware_owner.h"
#include "machine/print/print_start_hold.h"
#include "support/child_process.h"  // wait_until
#include "support/temp_root.h"
#include "support/test_screens.h"
#include "ui/screen_registry.h"
#include "ui/shared_styles.h"
#include "ui/theme.h"
#include "ui/ui_async.h"
#include "ui/ui_leak_probe.h"
#include "ui/ui_record.h"
#include "ui/ui_start_anim.h"

class UiFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        DefaultConfiguration();
        lv_init();
        buf_.assign(size_t(UI_SCREEN_W) * 40, lv_color_t{});
        lv_disp_draw_buf_init(&draw_buf_, buf_.data(), nullptr, uint32_t(buf_.size()));
        lv_disp_drv_init(&drv_);
        drv_.hor_res = UI_SCREEN_W;
        drv_.ver_res = UI_SCREEN_H;
        drv_.draw_buf = &draw_buf_;
        drv_.flush_cb = [](lv_disp_drv_t *d, const lv_area_t *, lv_color_t *) {
            lv_disp_flush_ready(d);
        };
        disp_ = lv_disp_drv_register(&drv_);
        guider_ui = lv_ui{};
        ui_title_layout_init();
        Main_InitTheme();
        register_test_screens();
    }
    void TearDown() override {
        // The home page's update check ends with a call on the UI thread: it must find this
        // test's toolkit alive, not a torn-down one (or the next test's).
        EXPECT_TRUE(wait_until([] { return worker_threads_running("update check") == 0; }, 60000));
        // A test that ended with the printer held, or a box about the hardware open, must not
        // refuse the next one's starts.
        hw_owner_reset();
        print_start_hold_set("");
        // As the program's teardown: the jobs the UI thread never ran go with it.
        ui_async_jobs_drop();
        lv_deinit();
        // Everything below pointed into the toolkit heap that lv_deinit just dropped.
        guider_ui = lv_ui{};
        g_style_bg = lv_style_t{};
        g_style_normal_block = lv_style_t{};
        g_ui_start_anim = ui_start_anim_t{};
        for (const screen_desc_t &d : screen_table)
            if (d.scr_obj) *d.scr_obj = nullptr;
        print_time_counter = nullptr;
        ui_screen_registry_reset();
        ui_leak_probe_reset();
        ui_set_down(false);
    }
    // Advances the tick in 10 ms steps, running the timers after each under the UI lock, as the
    // program's loop does (workers change the screens under that lock).
    static void run_ms(uint32_t ms) {
        for (uint32_t t = 0; t < ms; t += 10) {
            lv_tick_inc(10);
            pthread_mutex_lock(&mutex);
            lv_timer_handler();
            pthread_mutex_unlock(&mutex);
        }
    }
    static int count(const std::string &hay, const std::string &needle) {
        int n = 0;
        for (size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1))
            ++n;
        return n;
    }

    TempRoot root_;
    lv_disp_draw_buf_t draw_buf_{};
    lv_disp_drv_t drv_{};
    lv_disp_t *disp_ = nullptr;
    std::vector<lv_color_t> buf_;
};
