// The printing screen: building it and drawing its first frame (goal: under 3 frames, 50 ms), a
// full redraw next to the toolkit benchmark's printing-screen tree in the same run (goal: within
// 1.5x of it), and the UI thread's work for one layer's setters (layer, progress, slice) with
// the redraw they cause (goal: under 2 ms). English texts, the Debian fonts through the font
// manager on a temporary device root, a full-screen buffer and a flush that only acknowledges.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "base/dev_path.h"
#include "core/config.h"
#include "core/ui_thread.h"
#include "lvgl.h"
#include "printing/ui_printing.h"
#include "toolkit_tree.h"
#include "ui/font_manager.h"
#include "ui/shared_styles.h"
#include "ui/theme.h"
#include "ui/ui_record.h"

namespace fs = std::filesystem;

namespace {
const char *const kCjk = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
const char *const kFontNames[] = {"Roboto-Medium.ttf", "NotoSansSC-Medium.ttf",
                                  "NotoSansTC-Medium.ttf", "NotoSansJP-Medium.ttf",
                                  "NotoSansKR-Medium.ttf"};

// A device root with the font files linked in, made once for the program.
void device_root_once() {
    static bool done = false;
    if (done) return;
    done = true;
    char tmpl[] = "/tmp/glint-bench-printing-XXXXXX";
    const char *root = mkdtemp(tmpl);
    if (!root) return;
    dev_root_set(root);
    fs::path fonts = fs::path(root) / "mnt/firstprint/fonts";
    std::error_code ec;
    fs::create_directories(fonts, ec);
    for (const char *name : kFontNames) {
        bool latin = std::string(name).rfind("Roboto", 0) == 0;
        fs::create_symlink(latin ? kRoboto : kCjk, fonts / name, ec);
    }
}

// The program's UI on a headless 1280 x 720 display: theme, styles and fonts, no screen yet.
struct PrintingUi {
    std::vector<lv_color_t> buf = std::vector<lv_color_t>(size_t(kW) * kH);
    lv_disp_draw_buf_t draw_buf{};
    lv_disp_drv_t drv{};
    lv_disp_t *disp = nullptr;
    lv_obj_t *blank = nullptr;

    PrintingUi() {
        device_root_once();
        DefaultConfiguration();
        lv_init();
        lv_disp_draw_buf_init(&draw_buf, buf.data(), nullptr, uint32_t(buf.size()));
        lv_disp_drv_init(&drv);
        drv.hor_res = kW;
        drv.ver_res = kH;
        drv.draw_buf = &draw_buf;
        drv.flush_cb = [](lv_disp_drv_t *d, const lv_area_t *, lv_color_t *) {
            lv_disp_flush_ready(d);
        };
        disp = lv_disp_drv_register(&drv);
        lv_thread_register_main();
        if (font_manager_init() != 0) std::fprintf(stderr, "bench: fallback fonts\n");
        guider_ui = lv_ui{};
        ui_title_layout_init();
        Main_InitTheme();
        blank = lv_obj_create(nullptr);
        lv_scr_load(blank);
    }
    ~PrintingUi() {
        drop_screen();
        font_manager_deinit();
        lv_deinit();
        guider_ui = lv_ui{};
        g_style_bg = lv_style_t{};
        g_style_normal_block = lv_style_t{};
    }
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
