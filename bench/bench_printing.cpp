// The printing screen: building it and drawing its first frame (goal: under 3 frames, 50 ms), a
// full redraw next to the toolkit benchmark's printing-screen tree in the same run (goal: within
// 1.5x of it), and the UI thread's work for one layer's setters (layer, progress, slice) with
// the redraw they cause (goal: under 2 ms). English texts, the Debian fonts through the font
// manager on a temporary device root, a full-screen buffer and a flush that only acknowledges.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include "printing/ui_printing.h"
#include "program_ui.h"

namespace {
// The printing screen on the program's UI.
struct PrintingUi : ProgramUi {
    lv_obj_t *blank = nullptr;

    PrintingUi() {
        blank = lv_obj_create(nullptr);
        lv_scr_load(blank);
    }
    ~PrintingUi() { drop_screen(); }
    // Builds the screen and makes it the active one without its loaded event (which would
    // start a print).
    void build_screen() {
        setup_scr_screen_Printing();
        lv_obj_remove_event_cb(g_ui_printing.screen_Printing, screen_Printing_event_handler);
        lv_scr_load(g_ui_printing.screen_Printing);
    }
    void drop_screen() {
        if (!g_ui_printing.screen_Printing) return;
        lv_obj_t *scr = g_ui_printing.screen_Printing;
        lv_scr_load(blank);
        lv_obj_del(scr);
        screen_Printing_destroy();
    }
};

void BM_PrintingScreenBuildAndFirstFrame(benchmark::State &state) {
    PrintingUi ui;
    for (auto _ : state) {
        ui.build_screen();
        lv_refr_now(ui.disp);
        state.PauseTiming();
        ui.drop_screen();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PrintingScreenBuildAndFirstFrame)->Unit(benchmark::kMillisecond);

void BM_PrintingScreenFullRedraw(benchmark::State &state) {
    PrintingUi ui;
    ui.build_screen();
    ui_printing_set_layer(120, 480);
    ui_printing_set_progress(25);
    lv_refr_now(ui.disp);
    for (auto _ : state) {
        lv_obj_invalidate(g_ui_printing.screen_Printing);
        lv_refr_now(ui.disp);
    }
}
BENCHMARK(BM_PrintingScreenFullRedraw)->Unit(benchmark::kMillisecond);

// The toolkit benchmark's tree, the yardstick of the redraw above.
void BM_ToolkitTreeFullRedraw(benchmark::State &state) {
    PrintingScreen s;
    for (auto _ : state) {
        lv_obj_invalidate(lv_scr_act());
        lv_refr_now(s.disp);
    }
}
BENCHMARK(BM_ToolkitTreeFullRedraw)->Unit(benchmark::kMillisecond);

void BM_PrintingOneLayerSetters(benchmark::State &state) {
    PrintingUi ui;
    ui.build_screen();
    lv_refr_now(ui.disp);
    int layer = 0;
    for (auto _ : state) {
        ++layer;
        ui_printing_set_layer(layer % 480, 480);
        ui_printing_set_progress(layer % 480 * 100 / 480);
        ui_printing_invalidate_slice_img();
        lv_refr_now(ui.disp);
    }
}
BENCHMARK(BM_PrintingOneLayerSetters)->Unit(benchmark::kMicrosecond);
}  // namespace
