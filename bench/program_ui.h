// The program's own UI on a headless 1280 x 720 display for the screen benchmarks: a temporary
// device root with the Debian fonts linked in where the font manager looks, the theme, styles
// and fonts, a full-screen buffer and a flush that only acknowledges. No screen is built.
#pragma once
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "base/dev_path.h"
#include "core/config.h"
#include "core/ui_thread.h"
#include "lvgl.h"
#include "toolkit_tree.h"
#include "ui/font_manager.h"
#include "ui/shared_styles.h"
#include "ui/theme.h"
#include "ui/ui_record.h"

// The device root of this program run, made on the first call (empty when it cannot be made)
// and removed when the program ends.
struct BenchDeviceRoot {
    std::string path;
    ~BenchDeviceRoot() {
        std::error_code ec;
        if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
};
inline const std::string &bench_device_root() {
    static const BenchDeviceRoot root{[] {
        namespace fs = std::filesystem;
        char tmpl[] = "/tmp/glint-bench-XXXXXX";
        const char *made = mkdtemp(tmpl);
        if (!made) return std::string();
        dev_root_set(made);
        static const char *const kCjk = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
        static const char *const kFontNames[] = {"Roboto-Medium.ttf", "NotoSansSC-Medium.ttf",
                                                 "NotoSansTC-Medium.ttf", "NotoSansJP-Medium.ttf",
                                                 "NotoSansKR-Medium.ttf"};
        fs::path fonts = fs::path(made) / "mnt/firstprint/fonts";
        std::error_code ec;
        fs::create_directories(fonts, ec);
        for (const char *name : kFontNames) {
            bool latin = std::string(name).rfind("Roboto", 0) == 0;
            fs::create_symlink(latin ? kRoboto : kCjk, fonts / name, ec);
        }
        return std::string(made);
    }()};
    return root.path;
}

struct ProgramUi {
    std::vector<lv_color_t> buf = std::vector<lv_color_t>(size_t(kW) * kH);
    lv_disp_draw_buf_t draw_buf{};
    lv_disp_drv_t drv{};
    lv_disp_t *disp = nullptr;

    ProgramUi() {
        bench_device_root();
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
    }
    ~ProgramUi() {
        font_manager_deinit();
        lv_deinit();
        guider_ui = lv_ui{};
        g_style_bg = lv_style_t{};
        g_style_normal_block = lv_style_t{};
    }
    ProgramUi(const ProgramUi &) = delete;
    ProgramUi &operator=(const ProgramUi &) = delete;
};
