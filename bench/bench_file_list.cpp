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

#include "files/file_list.h"
#include "files/file_list_text.h"
#include "files/file_screen.h"
#include "program_ui.h"

namespace fs = std::filesystem;

namespace {
constexpr int kEntries = 2000;
constexpr const char kFolder[] = "/mnt/path/big";

// A folder of 2000 entries (100 folders, print files, videos and others, in scrambled times)
// on the device root, made once for the program.
void big_folder_once() {
    static bool done = false;
    if (done) return;
    done = true;
    const std::string &root = bench_device_root();
    if (root.empty()) return;
    std::error_code ec;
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

// The file screen's local list on the program's UI.
struct FileUi : ProgramUi {
    FileUi() {
        big_folder_once();
        usb_fileList_set_type(eUSB_local);
        setup_scr_screen_File();
        lv_scr_load(g_ui_file.screen_File);
        lv_refr_now(disp);
    }
    ~FileUi() {
        usb_fileList_clear();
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
    big_folder_once();
    usb_scan_result r;
    for (auto _ : state) {
        usb_scan_folder(kFolder, &r);
        benchmark::DoNotOptimize(r.files.data());
    }
}
BENCHMARK(BM_FileScanAndSort2000)->Unit(benchmark::kMillisecond);
}  // namespace
