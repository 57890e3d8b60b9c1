// Pictures of the FPGA reset endurance test (idle, running with failures, the notice of a
// refused start) and of the strain-gauge test (no reply yet, readings), drawn headless with the
// program's fonts for looking at. Only when GLINT_SHOT_DIR names a folder:
// GLINT_SHOT_DIR/<language>/<name>.png for the languages of GLINT_SHOT_LANGS (default "en zh-CN").
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "lib/devroot.h"
#include "machine/board/board_replies.h"
#include "machine/print/print_status.h"
#include "settings/hardware_fpga_reset_test.h"
#include "settings/hardware_strain_test.h"
#include "support/ui_fixture.h"
#include "ui/font_manager.h"
#include "ui/lv_i18n.h"

namespace {
// A language's position here is the value Draw puts into Config.language, so the order must follow
// the program's language numbers: "ko" selects 2, "de" selects 5.
const char *const kLanguages[] = {"en", "zh-CN", "ko", "ja", "zh-TW", "de", "fr", "it", "es", "pt"};

// The flush callback is a plain function pointer and cannot capture the fixture, so it reaches the
// frame through this pointer. It is valid only between SetUp and TearDown.
std::vector<lv_color_t> *g_frame;

// Turns LVGL's partial flushes into one full frame in memory, which snap writes out as a PNG. Draw
// walks both test screens through their states and calls snap at each one.
class HardwareTestPictures : public UiFixture {
  protected:
    std::string dir_;
    std::vector<lv_color_t> frame_;

    void SetUp() override {
        const char *dir = getenv("GLINT_SHOT_DIR");
        // The skip leaves SetUp before the base fixture is set up. TearDown still runs after a
        // skip, and takes the empty dir_ as the sign that there is nothing to undo.
        if (!dir || !*dir) GTEST_SKIP() << "GLINT_SHOT_DIR not set";
        dir_ = dir;
        UiFixture::SetUp();
        lv_thread_register_main();
        root_.mkdir(FONT_DIR);
        devroot_link_fonts(root_.path());
        ASSERT_EQ(font_manager_init(), 0);
        Main_InitTheme();  // again: the shared styles take the fonts just built, as at start
        frame_.assign(size_t(UI_SCREEN_W) * UI_SCREEN_H, lv_color_t{});
        g_frame = &frame_;
        // An area's end coordinates are inclusive and its pixels come row after row: x 10 to 19 by
        // y 5 to 6 is 20 pixels, the first going to index 5 * UI_SCREEN_W + 10. Without the ready
        // call LVGL would keep waiting for this flush to finish.
        drv_.flush_cb = [](lv_disp_drv_t *d, const lv_area_t *a, lv_color_t *px) {
            for (int y = a->y1; y <= a->y2; y++)
                for (int x = a->x1; x <= a->x2; x++)
                    (*g_frame)[size_t(y) * UI_SCREEN_W + x] = *px++;
            lv_disp_flush_ready(d);
        };
    }
    void TearDown() override {
        if (dir_.empty()) return;
        UiFixture::TearDown();
        // The fonts go after the base teardown, and the frame pointer last, so a draw before that
        // still has its buffer.
        font_manager_deinit();
        g_frame = nullptr;
    }
    void snap(const std::string &lang, const std::string &name) {
        run_ms(300);
        // LVGL redraws only what is marked invalid, so the screen and the top layer above it are
        // both marked before the immediate refresh fills frame_.
        lv_obj_invalidate(lv_scr_act());
        lv_obj_invalidate(lv_layer_top());
        lv_refr_now(disp_);
        std::filesystem::create_directories(dir_ + "/" + lang);
        std::string path = dir_ + "/" + lang + "/" + name + ".png";
        ASSERT_EQ(lv_png_write_argb8888(path.c_str(), frame_.data(), UI_SCREEN_W, UI_SCREEN_H,
                                        UI_SCREEN_W),
                  0);
        printf("picture %s\n", path.c_str());
    }
    static void close_boxes() {
        for (ui_msgbox_t &m : guider_ui.msgbox)
            if (m.box_shade) lv_obj_del(m.box_shade);
        run_ms(20);
    }
    static void click(lv_obj_t *o) { lv_event_send(o, LV_EVENT_CLICKED, nullptr); }
    // Waits (refreshing) until Start reads `text`.
    static bool wait_start_label(const char *text) {
        // Each pass also sleeps 1 ms of real time to let other threads run, so giving up takes at
        // least 20 s.
        for (int i = 0; i < 20000; ++i) {
            run_ms(10);
            if (std::string(lv_label_get_text(g_ui_hardware_fpga_reset_test.btn_start_label)) ==
                text)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
};

TEST_F(HardwareTestPictures, Draw) {
    const char *env = getenv("GLINT_SHOT_LANGS");
    // An unset and an empty variable both give the default; names are split at white space.
    std::istringstream langs(env && *env ? env : "en zh-CN");
    for (std::string lang; langs >> lang;) {
        int index = -1;
        for (int i = 0; i < int(std::size(kLanguages)); i++)
            if (lang == kLanguages[i]) index = i;
        ASSERT_GE(index, 0) << lang;
        Config.language = index;
        ASSERT_EQ(lv_i18n_init(lv_i18n_language_pack), 0);

        lv_obj_t *scr = lv_obj_create(nullptr);
        ui_screen_style(scr);
        lv_obj_t *list = lv_obj_create(scr);
        lv_obj_set_size(list, 1100, 600);
        lv_obj_set_flex_flow(list, LV_FLEX_FLOW_COLUMN);
        lv_scr_load(scr);
        ui_hardware_fpga_reset_test_setup(list, scr);
        ui_hardware_fpga_reset_test_register();
        ui_hardware_fpga_reset_test_reveal();
        ui_hardware_strain_test_setup(list, scr);
        ui_hardware_strain_test_register();
        ui_hardware_strain_test_reveal();
        snap(lang, "hardware_tests_rows");

        ui_hardware_fpga_reset_test_t &f = g_ui_hardware_fpga_reset_test;
        click(f.btn_entry);
        snap(lang, "fpga_reset_test_idle");
        // Without devices every reset fails: a run with failures in red.
        click(f.btn_start);
        // Running out of passes is no failure here: the picture is then taken with the count still
        // at "0".
        for (int i = 0; i < 20000 && std::string(lv_label_get_text(f.val_fails)) == "0"; ++i) {
            run_ms(10);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        snap(lang, "fpga_reset_test_running");
        // The same button stops a run. Its label must read "Start" again before the next click,
        // which is meant as a new start and not as another stop.
        click(f.btn_start);
        snap(lang, "fpga_reset_test_stopping");
        ASSERT_TRUE(wait_start_label("Start"));
        // A print in progress makes the start refused, which brings up the notice to be drawn. The
        // status goes back to IDLE before the screen is left.
        G_EnumZVQDLPPrintPrintStatus = PRINTING;
        click(f.btn_start);
        snap(lang, "fpga_reset_test_print_busy");
        close_boxes();
        G_EnumZVQDLPPrintPrintStatus = IDLE;
        click(f.imgbtn_back);

        ui_hardware_strain_test_t &s = g_ui_hardware_strain_test;
        click(s.btn_entry);
        snap(lang, "strain_test_no_reply");
        const float readings[4] = {1234.0f, -56.7f, 987.6f, -1500.2f};
        // All four values are in place before the reply counter is raised, so whoever sees the new
        // count finds the complete set.
        for (int i = 0; i < 4; ++i) devState.mcu_pressure[i] = readings[i];
        g_pressure_reply_cnt.fetch_add(1);
        snap(lang, "strain_test_readings");
        ui_hardware_strain_test_stop();

        // LVGL's active screen must not be deleted under it, so a blank one is loaded before this
        // language's screen goes.
        lv_scr_load(lv_obj_create(nullptr));
        lv_obj_del(scr);
        run_ms(20);
    }
}
}  // namespace
