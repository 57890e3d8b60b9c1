// Screen switches from the home page: home -> heater screen -> home, the heater screen built on
// the way in and deleted on the way back, and home -> file screen (local list) -> home, each
// switch drawn at once (goal: each under 2 frames, 33 ms); and the storage gauge's tick while
// the Print window is hidden (goal: under 10 us). English texts, the Debian fonts through the
// font manager on a temporary device root, a full-screen buffer and a flush that only
// acknowledges.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <system_error>

#include "files/file_list.h"
#include "files/file_screen.h"
#include "printing/heater_screen.h"
#include "printing/home_reminders.h"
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
        ui_screen_register(SCREEN_FILE, setup_scr_screen_File, &g_ui_file.screen_File);
        std::filesystem::create_directories(bench_device_root() + "/mnt/path", ec);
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

// The file screen is kept once built, as on the printer.
void BM_HomeToFileAndBack(benchmark::State &state) {
    HomeUi ui;
    usb_fileList_set_type(eUSB_local);
    for (auto _ : state) {
        show(ui, SCREEN_FILE, false);
        show(ui, SCREEN_MAINPAGE, false);
    }
    state.counters["switches"] = benchmark::Counter(2.0 * double(state.iterations()));
}
BENCHMARK(BM_HomeToFileAndBack)->Unit(benchmark::kMillisecond);

void BM_StorageTickHidden(benchmark::State &state) {
    HomeUi ui;
    home_select_tab(HOME_TAB_TOOLS, false);
    for (auto _ : state) storage_update(nullptr);
}
BENCHMARK(BM_StorageTickHidden)->Unit(benchmark::kMicrosecond);
}  // namespace
