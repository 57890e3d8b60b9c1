// Screen switches from the home page: home -> heater screen -> home, the heater screen built on
// the way in and deleted on the way back, each switch drawn at once (goal: each under 2 frames,
// 33 ms). English texts, the Debian fonts through the font manager on a temporary device root,
// a full-screen buffer and a flush that only acknowledges.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <system_error>

#include "printing/heater_screen.h"
#include "printing/ui_mainpage.h"
#include "program_ui.h"
#include "ui/screen_registry.h"

namespace {
struct HomeUi : ProgramUi {
    HomeUi() {
        // Leaving the heater screen writes the configuration file: measured with it.
        std::error_code ec;
        std::filesystem::create_directories(bench_device_root() + "/customer", ec);
        ui_screen_register(SCREEN_MAINPAGE, setup_scr_screen, &g_ui_mainpage.screen);
        ui_screen_register(SCREEN_HEATER, setup_scr_screen_Heater, &g_ui_heater.screen);
        ui_LoadScreen(SCREEN_MAINPAGE, false, LV_SCR_LOAD_ANIM_NONE, 0, 0);
        lv_refr_now(disp);
    }
    ~HomeUi() {
        for (const screen_desc_t &d : screen_table)
            if (d.scr_obj) *d.scr_obj = nullptr;
        ui_screen_registry_reset();
    }
};

// One switch and the frame it shows.
void show(HomeUi &ui, screen_id_t id, bool is_clean) {
    ui_LoadScreen(id, is_clean, LV_SCR_LOAD_ANIM_NONE, 0, 0);
    lv_timer_handler();
    lv_refr_now(ui.disp);
}

void BM_HomeToHeater(benchmark::State &state) {
    HomeUi ui;
    for (auto _ : state) {
        show(ui, SCREEN_HEATER, false);
        state.PauseTiming();
        show(ui, SCREEN_MAINPAGE, true);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_HomeToHeater)->Unit(benchmark::kMillisecond);

void BM_HeaterToHome(benchmark::State &state) {
    HomeUi ui;
    for (auto _ : state) {
        state.PauseTiming();
        show(ui, SCREEN_HEATER, false);
        state.ResumeTiming();
        show(ui, SCREEN_MAINPAGE, true);
    }
}
BENCHMARK(BM_HeaterToHome)->Unit(benchmark::kMillisecond);
}  // namespace
