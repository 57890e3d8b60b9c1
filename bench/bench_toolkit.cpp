// Toolkit benchmarks on a printing-screen-like tree at 1280x720 (gradient background, image
// buttons, a clip-corner card with a picture, rows of icons and labels, a gradient progress bar,
// a translucent overlay with a shadow): full redraw, a bar value change (as the bar invalidates
// itself, and with the whole bar invalidated), a label text change and an idle timer-handler
// call. Two plain fills (the whole screen, the bar's area) run in the same program so results
// can be read as ratios that hold across loaded machines. The display has a full-screen buffer
// and a flush that only acknowledges. The full-redraw case prints a checksum of its frame, so a
// renderer change can show that it kept every pixel.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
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
    lv_draw_ctx_t ctx{px.data(), &full, &full, nullptr};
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

void BM_FullScreenRedraw(benchmark::State &state) {
    PrintingScreen s;
    lv_obj_invalidate(lv_scr_act());
    lv_refr_now(s.disp);
    static bool told = false;  // the library calls this once per run length it tries
    if (!told)
        std::fprintf(stderr, "printing screen frame checksum: %08x\n", frame_checksum(s.buf));
    told = true;
    for (auto _ : state) {
        lv_obj_invalidate(lv_scr_act());
        lv_refr_now(s.disp);
    }
}
BENCHMARK(BM_FullScreenRedraw)->Unit(benchmark::kMillisecond);

void BM_BarValueChange(benchmark::State &state) {
    PrintingScreen s;
    int v = 40;
    for (auto _ : state) {
        v = v == 40 ? 41 : 40;
        lv_bar_set_value(s.bar, v, LV_ANIM_OFF);
        lv_refr_now(s.disp);
    }
}
BENCHMARK(BM_BarValueChange)->Unit(benchmark::kMicrosecond);

void BM_BarValueChangeWholeBar(benchmark::State &state) {
    PrintingScreen s;
    int v = 40;
    for (auto _ : state) {
        v = v == 40 ? 41 : 40;
        lv_bar_set_value(s.bar, v, LV_ANIM_OFF);
        lv_obj_invalidate(s.bar);
        lv_refr_now(s.disp);
    }
}
BENCHMARK(BM_BarValueChangeWholeBar)->Unit(benchmark::kMicrosecond);

void BM_LabelTextChange(benchmark::State &state) {
    PrintingScreen s;
    int n = 0;
    for (auto _ : state) {
        lv_label_set_text_fmt(s.time_label, "%d.%d s", n % 10, (n / 10) % 10);
        n++;
        lv_refr_now(s.disp);
    }
}
BENCHMARK(BM_LabelTextChange)->Unit(benchmark::kMicrosecond);

void BM_IdleTimerHandler(benchmark::State &state) {
    PrintingScreen s;
    for (auto _ : state) benchmark::DoNotOptimize(lv_timer_handler());
}
BENCHMARK(BM_IdleTimerHandler);

}  // namespace
