// The LCD test screen in process against the board and FPGA simulators, on the program's
// stepped clock: the screen loaded over plain screens, the widgets read under the UI lock, and
// what the simulators recorded (UV switch, status-light presets, fans, LCD patterns) read back.
// A test's workers all end before its simulators stop.
#pragma once
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "calibration/vat_cleaning.h"  // timer_stop
#include "core/config.h"
#include "core/ui_thread.h"
#include "machine/fpga/fpga_worker.h"
#include "settings/lcd_test.h"
#include "support/engine_in_process.h"
#include "support/test_screens.h"
#include "ui/shared_styles.h"

class LcdTestRun : public InProcessPrint {
  protected:
    void SetUp() override {
        InProcessPrint::SetUp();
        start_sims();
        start_engine();
        fpga_->clear_patterns();
        boards_->clear_received();
        timer_stop = 0;
        lcdtest_thread_create = lcdtest_worker_create;
        write_grid_image();
        ui([this] {
            ui_shared_styles_init();
            register_test_screens();
            ui_screen_register(SCREEN_LCDTEST, setup_scr_screen_1, &g_ui_lcdtest.screen);
            Config.first_use = first_use_;
            ui_LoadScreen(SCREEN_MAINPAGE, false, LV_SCR_LOAD_ANIM_NONE, 0, 0);
        });
    }
    void TearDown() override {
        // No worker may outlive the simulators it talks to: without its screen no guide step
        // follows, and Stop ends a countdown at its next tick.
        ui([] {
            ui_LoadScreen(SCREEN_MAINPAGE, true, LV_SCR_LOAD_ANIM_NONE, 0, 0);
            Config.first_use = 0;
        });
        int quiet = 0;
        EXPECT_TRUE(pump_until(
            [&] {
                timer_stop = 1;
                bool idle = count("worker start") == count("worker end") && !fpga_worker_busy();
                quiet = idle ? quiet + 1 : 0;
                return quiet > 150;
            },
            180000, 10))
            << log();
        timer_stop = 0;
        lcdtest_thread_create = lcdtest_worker_create;
        InProcessPrint::TearDown();
    }
    int count(const std::string &needle) {
        std::string text = log();
        int n = 0;
        for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
            ++n;
        return n;
    }

    static void send(lv_obj_t *o, lv_event_code_t code = LV_EVENT_CLICKED) {
        ui([o, code] {
            ASSERT_TRUE(o && lv_obj_is_valid(o));
            lv_event_send(o, code, nullptr);
        });
    }
    static void open() {
        ui([] { ui_LoadScreen(SCREEN_LCDTEST, true, LV_SCR_LOAD_ANIM_NONE, 0, 0); });
    }
    static bool shown(lv_obj_t *ui_lcdtest_t::*member) {
        bool on = false;
        ui([&] {
            lv_obj_t *o = g_ui_lcdtest.*member;
            on = o && lv_obj_is_valid(o) && !lv_obj_has_flag(o, LV_OBJ_FLAG_HIDDEN);
        });
        return on;
    }
    static bool disabled(lv_obj_t *ui_lcdtest_t::*member) {
        bool off = false;
        ui([&] { off = lv_obj_has_state(g_ui_lcdtest.*member, LV_STATE_DISABLED); });
        return off;
    }
    static std::string countdown_label() {
        std::string text;
        ui([&] {
            if (g_ui_lcdtest.label_4) text = lv_label_get_text(g_ui_lcdtest.label_4);
        });
        return text;
    }
    static void run(lv_obj_t *ui_lcdtest_t::*mode) { send(g_ui_lcdtest.*mode); }
    void pump_ms(int program_ms) {
        int passes = program_ms / 20;
        pump_until([&] { return --passes < 0; }, 180000, 20);
    }
    // Pumps 10 ms of program time a pass until `done`, noting each new countdown text.
    bool pump_noting(const std::function<bool()> &done, std::vector<std::string> *texts) {
        return pump_until(
            [&] {
                std::string t = lcdtest_countdown_text();
                if (texts->empty() || texts->back() != t) texts->push_back(t);
                return done();
            },
            180000, 10);
    }
    bool worker_ended(int n = 1) { return count("worker end") >= n; }

    // The UV switch commands the board got, in order (1 on, 0 off).
    std::vector<int> uv_switches() {
        std::vector<int> out;
        for (const SimFrame &f : boards_->received())
            if (f.channel() == 0 && f.group() == 0x71 && f.sub() == 0x02)
                out.push_back(f.payload()[0]);
        return out;
    }
    std::vector<int> presets() {
        std::vector<int> out;
        for (const SimFrame &f : boards_->received())
            if (f.channel() == 0 && f.group() == 0x73 && f.sub() == 0x03)
                out.push_back(f.payload()[0]);
        return out;
    }
    // Fan 1 and fan 2 of the last fan and light command, {-1, -1} when none.
    std::pair<int, int> last_fans() {
        std::pair<int, int> fans{-1, -1};
        for (const SimFrame &f : boards_->received())
            if (f.channel() == 0 && f.group() == 0x60 && f.sub() == 0x03)
                fans = {f.payload()[0], f.payload()[2]};
        return fans;
    }
    std::string patterns() {
        std::string kinds;
        for (const FpgaPattern &p : fpga_->patterns())
            kinds += (kinds.empty() ? "" : " ") + std::string(FpgaSim::pattern_name(p.kind));
        return kinds;
    }
    // A small grid for the FPGA: white and black runs in its run-length records.
    void write_grid_image() {
        std::filesystem::create_directories(root_ + "/mnt/firstprint");
        std::ofstream out(root_ + "/mnt/firstprint/Grid_image.bin", std::ios::binary);
        for (int i = 0; i < 64; ++i) {
            const char white_1024[] = {char(0xD0), 0x40};
            const char black_65536[] = {0x20, 0x10, 0x00};
            out.write(white_1024, sizeof white_1024);
            out.write(black_65536, sizeof black_65536);
        }
    }
    int first_use_on_file() const {
        std::ifstream in(root_ + "/customer/config.txt");
        std::string line;
        int value = -1;
        while (std::getline(in, line))
            if (line.rfind("first_use=", 0) == 0) value = atoi(line.c_str() + 10);
        return value;
    }
    // Every switched-off state a run leaves once it let go of the printer: UV off last, LCD
    // black, fans off, the configured status light back.
    void expect_all_off() {
        ASSERT_TRUE(pump_until([] { return !hw_owner_holds(HW_LCD_TEST); }, 120000, 10)) << log();
        ASSERT_TRUE(
            pump_until([&] { return !presets().empty() && presets().back() == 224; }, 120000, 10))
            << ::testing::PrintToString(presets());
        std::vector<int> uv = uv_switches();
        ASSERT_FALSE(uv.empty());
        EXPECT_EQ(uv.back(), 0);
        ASSERT_FALSE(fpga_->patterns().empty());
        EXPECT_EQ(fpga_->patterns().back().kind, FpgaPattern::BLACK);
        EXPECT_EQ(last_fans(), std::make_pair(0, 0));
    }

    int first_use_ = 0;
};
