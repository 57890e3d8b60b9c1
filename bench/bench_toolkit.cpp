// Toolkit benchmarks on a printing-screen-like tree at 1280x720 (gradient background, image
// buttons, a clip-corner card with a picture, rows of icons and labels, a gradient progress bar,
// a translucent overlay with a shadow): full redraw, a bar value change (as the bar invalidates
// itself, and with the whole bar invalidated), a label text change and an idle timer-handler
// call. Plain fills (the whole screen, the bar's area; through the renderer and as a bare
// wmemset of the same pixels) run in the same program, and each redraw case times a bare fill
// beside every run of its own (counter x_fill: the redraw over the fill), so results read as
// ratios that hold across loaded machines (bench/toolkit_ratios.sh). The display has a full-screen
// buffer and a flush that only acknowledges. The full-redraw case prints a checksum of its frame,
// so a renderer change can show that it kept every pixel.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <vector>

#include "lvgl.h"

#include "toolkit_tree.h"

namespace {
// FNV-1a over the frame's colour channels.
uint32_t frame_checksum(const std::vector<lv_color_t> &px) {
    uint32_t h = 2166136261u;
    for (lv_color_t c : px) {
        uint32_t v = c.full & 0x00ffffffu;
        for (int k = 0; k < 3; k++, v >>= 8) h = (h ^ (v & 0xffu)) * 16777619u;
    }
    return h;
}

// The plain operations the others are compared with: one colour, no radius, no masks.
void plain_fill(benchmark::State &state, const lv_area_t &area) {
    std::vector<lv_color_t> px((size_t)kW * kH);
    lv_area_t full{0, 0, kW - 1, kH - 1};
    lv_draw_ctx_t ctx{.buf = px.data(), .buf_area = &full, .clip_area = &full};
    lv_draw_rect_dsc_t d;
    lv_draw_rect_dsc_init(&d);
    d.bg_color = lv_color_hex(0x353a45);
    for (auto _ : state) {
        lv_draw_rect(&ctx, &d, &area);
        benchmark::DoNotOptimize(px.data());
    }
}

void BM_PlainFillFullScreen(benchmark::State &state) {
    plain_fill(state, lv_area_t{0, 0, kW - 1, kH - 1});
}
BENCHMARK(BM_PlainFillFullScreen)->Unit(benchmark::kMicrosecond);

void BM_PlainFillBarArea(benchmark::State &state) {
    plain_fill(state, lv_area_t{220, 560, 220 + 973 - 1, 560 + 40 - 1});
}
BENCHMARK(BM_PlainFillBarArea)->Unit(benchmark::kMicrosecond);

// The same pixels written without the renderer, into a buffer of its own: the floor every
// redraw is measured against. Written by libc's wmemset (32-bit units), the same code in every
// build, so a change of the program's code layout cannot move the floor.
struct MemFill {
    static_assert(sizeof(wchar_t) == sizeof(uint32_t), "wmemset writes pixels");
    std::vector<uint32_t> px = std::vector<uint32_t>((size_t)kW * kH);
    lv_area_t area;
    uint32_t c = 0xff353a45u;
    explicit MemFill(const lv_area_t &a) : area(a) {}
    void run() {
        const int w = area.x2 - area.x1 + 1;
        for (int y = area.y1; y <= area.y2; y++) {
            uint32_t *row = px.data() + (size_t)y * kW + area.x1;
            std::wmemset(reinterpret_cast<wchar_t *>(row), static_cast<wchar_t>(c), (size_t)w);
        }
        benchmark::DoNotOptimize(px.data());
        benchmark::ClobberMemory();
        c ^= 0x00010101u;
    }
};

const lv_area_t kScreenArea{0, 0, kW - 1, kH - 1};
const lv_area_t kBarArea{220, 560, 220 + 973 - 1, 560 + 40 - 1};

void mem_fill(benchmark::State &state, const lv_area_t &area) {
    MemFill f(area);
    for (auto _ : state) f.run();
}

void BM_MemFillFullScreen(benchmark::State &state) {
    mem_fill(state, kScreenArea);
}
BENCHMARK(BM_MemFillFullScreen)->Unit(benchmark::kMicrosecond);

void BM_MemFillBarArea(benchmark::State &state) {
    mem_fill(state, kBarArea);
}
BENCHMARK(BM_MemFillBarArea)->Unit(benchmark::kMicrosecond);

double median(std::vector<double> &v) {
    if (v.empty()) return 0;
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
}

// Runs `op` and a plain fill of `plain_area` in turn every iteration, so both meet the same
// load: the time reported is the op's, and the counter x_fill is the median op time over the
// median fill time. The fill is timed on its second run, so what the op left in the caches
// does not change it from one build to the next.
template <typename Op>
void paired(benchmark::State &state, const lv_area_t &plain_area, Op op) {
    using clock = std::chrono::steady_clock;
    MemFill plain(plain_area);
    std::vector<double> t_op, t_plain;
    for (auto _ : state) {
        auto t0 = clock::now();
        op();
        auto t1 = clock::now();
        plain.run();
        auto t2 = clock::now();
        plain.run();
        auto t3 = clock::now();
        double d_op = std::chrono::duration<double>(t1 - t0).count();
        state.SetIterationTime(d_op);
        t_op.push_back(d_op);
        t_plain.push_back(std::chrono::duration<double>(t3 - t2).count());
    }
    double p = median(t_plain);
    state.counters["x_fill"] = p > 0 ? median(t_op) / p : 0;
}

void BM_FullScreenRedraw(benchmark::State &state) {
    PrintingScreen s;
    lv_obj_invalidate(lv_scr_act());
    lv_refr_now(s.disp);
    static bool told = false;  // the library calls this once per run length it tries
    if (!told)
        std::fprintf(stderr, "printing screen frame checksum: %08x\n", frame_checksum(s.buf));
    told = true;
    paired(state, kScreenArea, [&] {
        lv_obj_invalidate(lv_scr_act());
        lv_refr_now(s.disp);
    });
}
BENCHMARK(BM_FullScreenRedraw)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_BarValueChange(benchmark::State &state) {
    PrintingScreen s;
    int v = 40;
    paired(state, kBarArea, [&] {
        v = v == 40 ? 41 : 40;
        lv_bar_set_value(s.bar, v, LV_ANIM_OFF);
        lv_refr_now(s.disp);
    });
}
BENCHMARK(BM_BarValueChange)->Unit(benchmark::kMicrosecond)->UseManualTime();

void BM_BarValueChangeWholeBar(benchmark::State &state) {
    PrintingScreen s;
    int v = 40;
    paired(state, kBarArea, [&] {
        v = v == 40 ? 41 : 40;
        lv_bar_set_value(s.bar, v, LV_ANIM_OFF);
        lv_obj_invalidate(s.bar);
        lv_refr_now(s.disp);
    });
}
BENCHMARK(BM_BarValueChangeWholeBar)->Unit(benchmark::kMicrosecond)->UseManualTime();

void BM_LabelTextChange(benchmark::State &state) {
    PrintingScreen s;
    int n = 0;
    paired(state, kBarArea, [&] {
        lv_label_set_text_fmt(s.time_label, "%d.%d s", n % 10, (n / 10) % 10);
        n++;
        lv_refr_now(s.disp);
    });
}
BENCHMARK(BM_LabelTextChange)->Unit(benchmark::kMicrosecond)->UseManualTime();

void BM_IdleTimerHandler(benchmark::State &state) {
    PrintingScreen s;
    for (auto _ : state) benchmark::DoNotOptimize(lv_timer_handler());
}
BENCHMARK(BM_IdleTimerHandler);

}  // namespace
