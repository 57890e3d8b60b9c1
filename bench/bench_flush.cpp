// The display port's flush: a landscape area turned a quarter into the hidden framebuffer
// page, the pan, and the same copy into the other page, on a framebuffer file in memory.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <random>
#include <string>

#include "lib/devroot.h"
#include "base/dev_path.h"
#include "platform/display_port.h"

namespace {

// The port brought up once on a device root in shared memory (no disk write-back in the way).
struct Port {
    std::string root;
    lv_color_t *frame = nullptr;
    Port() {
        std::string tmpl = "/dev/shm/glint-bench-XXXXXX";
        if (!mkdtemp(tmpl.data())) {
            tmpl = std::filesystem::temp_directory_path().string() + "/glint-bench-XXXXXX";
            if (!mkdtemp(tmpl.data())) abort();
        }
        root = tmpl;
        std::string err;
        if (!devroot_display_layout(root, &err)) abort();
        dev_root_set(root);
        if (sstar_lv_init() != 0) abort();
        frame = static_cast<lv_color_t *>(lv_mem_alloc(1280u * 720u * sizeof(lv_color_t)));
        std::mt19937 rng(1);
        for (size_t i = 0; i < 1280u * 720u; ++i) frame[i].full = rng();
    }
    ~Port() {
        lv_mem_free(frame);
        sstar_lv_deinit();
        dev_root_set("");
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    void flush(int x1, int y1, int x2, int y2) {
        lv_area_t a{lv_coord_t(x1), lv_coord_t(y1), lv_coord_t(x2), lv_coord_t(y2)};
        sstar_flush_cb(lv_disp_get_default()->driver, &a, frame);
    }
};

Port &port() {
    static Port p;
    return p;
}

void BM_FlushFullFrame1280x720(benchmark::State &state) {
    Port &p = port();
    for (auto _ : state) p.flush(0, 0, 1279, 719);
    state.SetItemsProcessed(state.iterations() * 1280 * 720);
}
BENCHMARK(BM_FlushFullFrame1280x720)->Unit(benchmark::kMillisecond);

void BM_FlushBar973x40(benchmark::State &state) {
    Port &p = port();
    for (auto _ : state) p.flush(150, 340, 1122, 379);
    state.SetItemsProcessed(state.iterations() * 973 * 40);
}
BENCHMARK(BM_FlushBar973x40)->Unit(benchmark::kMicrosecond);
}  // namespace
