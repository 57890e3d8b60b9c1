// Pictures of the LCD test screen (idle, a white and a grid run counting down) and of the
// first-use guide's pages on it, drawn headless with the program's fonts, for looking at. Only
// when GLINT_SHOT_DIR names a folder: GLINT_SHOT_DIR/<language>/<name>.png for the languages of
// GLINT_SHOT_LANGS (default "en ja"). No worker runs: the pictures show each run's first second.
#include <gtest/gtest.h>

#include <pthread.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "base/clock.h"
#include "core/config.h"
#include "lib/devroot.h"
#include "settings/lcd_test.h"
#include "support/ui_fixture.h"
#include "ui/font_manager.h"
#include "ui/lv_i18n.h"

namespace {
const char *const kLanguages[] = {"en", "zh-CN", "ko", "ja", "zh-TW", "de", "fr", "it", "es", "pt"};

std::vector<lv_color_t> *g_frame;

int no_thread(void *(*)(void *), void *) {
    return 0;
}

class LcdTestPictures : public UiFixture {
  protected:
    std::string dir_;
    std::vector<lv_color_t> frame_;
    TestClock clock_;

    void SetUp() override {
        const char *dir = getenv("GLINT_SHOT_DIR");
        if (!dir || !*dir) GTEST_SKIP() << "GLINT_SHOT_DIR not set";
        dir_ = dir;
        UiFixture::SetUp();
        clock_install(&clock_);  // the run handlers' short waits pass at once
        lv_thread_register_main();
        root_.mkdir(FONT_DIR);
        devroot_link_fonts(root_.path());
        ASSERT_EQ(font_manager_init(), 0);
        Main_InitTheme();  // again: the shared styles take the fonts just built, as at start
        frame_.assign(size_t(UI_SCREEN_W) * UI_SCREEN_H, lv_color_t{});
        g_frame = &frame_;
        drv_.flush_cb = [](lv_disp_drv_t *d, const lv_area_t *a, lv_color_t *px) {
            for (int y = a->y1; y <= a->y2; y++)
                for (int x = a->x1; x <= a->x2; x++)
                    (*g_frame)[size_t(y) * UI_SCREEN_W + x] = *px++;
            lv_disp_flush_ready(d);
        };
        ui_screen_register(SCREEN_LCDTEST, setup_scr_screen_1, &g_ui_lcdtest.screen);
        lcdtest_thread_create = no_thread;
    }
    void TearDown() override {
        if (dir_.empty()) return;
        lcdtest_thread_create = lcdtest_worker_create;
        Config.first_use = 0;
        UiFixture::TearDown();
        font_manager_deinit();
        clock_install(nullptr);
        g_frame = nullptr;
    }
    void snap(const std::string &lang, const std::string &name) {
        run_ms(300);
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
    static void open(int first_use) {
        // No worker ends the run of the shot before, nor lets go of the printer.
        hw_owner_reset();
        ui_LoadScreen(SCREEN_MAINPAGE, true, LV_SCR_LOAD_ANIM_NONE, 0, 0);
        Config.first_use = first_use;
        ui_LoadScreen(SCREEN_LCDTEST, true, LV_SCR_LOAD_ANIM_NONE, 0, 0);
        run_ms(20);
    }
    static void click(lv_obj_t *o, lv_event_code_t code = LV_EVENT_CLICKED) {
        lv_event_send(o, code, nullptr);
    }
};

TEST_F(LcdTestPictures, Draw) {
    const char *env = getenv("GLINT_SHOT_LANGS");
    std::istringstream langs(env && *env ? env : "en ja");
    for (std::string lang; langs >> lang;) {
        int index = -1;
        for (int i = 0; i < int(std::size(kLanguages)); i++)
            if (lang == kLanguages[i]) index = i;
        ASSERT_GE(index, 0) << lang;
        Config.language = index;
        ASSERT_EQ(lv_i18n_init(lv_i18n_language_pack), 0);

        open(0);
        snap(lang, "lcd_test_idle");
        click(g_ui_lcdtest.LCD_test_btn_full_on);
        snap(lang, "lcd_test_countdown");
        open(0);
        click(g_ui_lcdtest.LCD_test_btn_180_sec);
        click(g_ui_lcdtest.LCD_test_btn_grid);
        snap(lang, "lcd_test_countdown_grid");

        open(1);
        snap(lang, "lcd_test_guide_intro");
        click(g_ui_lcdtest.btn_8, LV_EVENT_SHORT_CLICKED);
        snap(lang, "lcd_test_guide_skip");
        click(g_ui_lcdtest.btn_11);
        click(g_ui_lcdtest.btn_9, LV_EVENT_SHORT_CLICKED);
        snap(lang, "lcd_test_guide_lcd_step");
        click(g_ui_lcdtest.btn_10);
        snap(lang, "lcd_test_guide_white");
        ui_LoadScreen(SCREEN_MAINPAGE, true, LV_SCR_LOAD_ANIM_NONE, 0, 0);
    }
}
}  // namespace
