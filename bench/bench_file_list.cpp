// The file screen's list build for a folder of 2000 entries: scan, sort, 49 rows built and the
// first frame drawn (goal: under 3 frames, 50 ms); the scan and sort alone beside it. English
// texts, the Debian fonts through the font manager on a temporary device root, a full-screen
// buffer and a flush that only acknowledges.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/time.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/dev_path.h"
#include "core/config.h"
#include "core/ui_thread.h"
#include "files/file_list.h"
#include "files/file_list_text.h"
#include "files/file_screen.h"
#include "lvgl.h"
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
constexpr int kEntries = 2000;
constexpr const char kFolder[] = "/mnt/path/big";

// A device root with the fonts linked in and a folder of 2000 entries (100 folders, print
// files, videos and others, in scrambled times), made once for the program.
void device_root_once() {
    static bool done = false;
    if (done) return;
    done = true;
    char tmpl[] = "/tmp/glint-bench-files-XXXXXX";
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
    fs::path big = fs::path(root) / (kFolder + 1);
    fs::create_directories(big, ec);
    const char *exts[] = {".vxm", ".vxm", ".vxm", ".mp4", ".txt"};
    for (int i = 0; i < kEntries; ++i) {
        fs::path p = big / ("entry_" + std::to_string(i) + "_a_rather_long_name" +
                            (i < 100 ? "" : exts[i % 5]));
        if (i < 100)
            fs::create_directory(p, ec);
        else
            std::ofstream(p) << "x";
        time_t t = 1700000000 + (i * 7919) % kEntries;
        struct timeval tv[2] = {{t, 0}, {t, 0}};
        utimes(p.c_str(), tv);
    }
}

struct FileUi {
    std::vector<lv_color_t> buf = std::vector<lv_color_t>(size_t(kW) * kH);
    lv_disp_draw_buf_t draw_buf{};
    lv_disp_drv_t drv{};
    lv_disp_t *disp = nullptr;

    FileUi() {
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
        usb_fileList_set_type(eUSB_local);
        setup_scr_screen_File();
        lv_scr_load(g_ui_file.screen_File);
        lv_refr_now(disp);
    }
    ~FileUi() {
        usb_fileList_clear();
        font_manager_deinit();
        lv_deinit();
        guider_ui = lv_ui{};
        g_style_bg = lv_style_t{};
        g_style_normal_block = lv_style_t{};
        g_ui_file = ui_file_t{};
    }
};

void BM_FileListBuild2000AndFirstFrame(benchmark::State &state) {
    FileUi ui;
    for (auto _ : state) {
        if (usb_fileList_new(kFolder) != 0 || usb_num != USB_LIST_ROWS) {
            state.SkipWithError("list not built");
            break;
        }
        lv_refr_now(ui.disp);
        state.PauseTiming();
        usb_fileList_clear();
        lv_refr_now(ui.disp);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FileListBuild2000AndFirstFrame)->Unit(benchmark::kMillisecond);

void BM_FileScanAndSort2000(benchmark::State &state) {
    device_root_once();
    usb_scan_result r;
    for (auto _ : state) {
        usb_scan_folder(kFolder, &r);
        benchmark::DoNotOptimize(r.files.data());
    }
}
BENCHMARK(BM_FileScanAndSort2000)->Unit(benchmark::kMillisecond);
}  // namespace
