// Software renderer hot paths, each drawn into a 1280x720 ARGB8888 buffer.
#include <benchmark/benchmark.h>

#include <vector>

#include "lvgl.h"

namespace {

// Times single draw calls against a plain memory buffer, with no display or flush involved. Each
// benchmark makes its own Screen and descriptor before the loop, so only the drawing is timed. The
// buffer is not cleared between passes, so translucent pixels blend over what the last pass left.
// The context points at px and full of the same object, so both must be declared before it, and a
// copied Screen would still draw into the first one's buffer.
struct Screen {
    std::vector<lv_color_t> px = std::vector<lv_color_t>(1280 * 720, lv_color_black());
    lv_area_t full{0, 0, 1279, 719};
    lv_draw_ctx_t ctx{.buf = px.data(), .buf_area = &full, .clip_area = &full};
};

void BM_FullScreenOpaqueFill(benchmark::State &state) {
    Screen s;
    lv_draw_rect_dsc_t d;
    lv_draw_rect_dsc_init(&d);
    d.bg_color = lv_color_hex(0x202020);
    for (auto _ : state) {
        lv_draw_rect(&s.ctx, &d, &s.full);
        benchmark::DoNotOptimize(s.px.data());
    }
}
BENCHMARK(BM_FullScreenOpaqueFill);

void BM_RoundedRectWithBorder400(benchmark::State &state) {
    Screen s;
    lv_draw_rect_dsc_t d;
    lv_draw_rect_dsc_init(&d);
    d.radius = 20;
    d.bg_color = lv_color_hex(0x2196F3);
    d.border_width = 2;
    d.border_color = lv_color_hex(0x0D47A1);
    // Both corners are inside the area: 100 to 499 is 400 pixels.
    lv_area_t a{100, 100, 499, 499};
    for (auto _ : state) {
        lv_draw_rect(&s.ctx, &d, &a);
        benchmark::DoNotOptimize(s.px.data());
    }
}
BENCHMARK(BM_RoundedRectWithBorder400);

void BM_ArgbImageBlit400x300(benchmark::State &state) {
    Screen s;
    std::vector<uint32_t> img(400 * 300);
    // The top byte is alpha over one fixed colour. 37 is odd, so alpha takes each value from 0 to
    // 255 once in every 256 pixels (0, 37, 74 and so on), mixing clear, translucent and opaque
    // pixels.
    for (size_t i = 0; i < img.size(); i++) img[i] = ((uint32_t)(i * 37 % 256) << 24) | 0x00336699u;
    lv_img_dsc_t dsc{};
    dsc.header.cf = LV_IMG_CF_TRUE_COLOR_ALPHA;
    dsc.header.w = 400;
    dsc.header.h = 300;
    dsc.data = reinterpret_cast<const uint8_t *>(img.data());
    dsc.data_size = (uint32_t)(img.size() * 4);
    lv_draw_img_dsc_t d;
    lv_draw_img_dsc_init(&d);
    lv_area_t a{200, 200, 599, 499};
    for (auto _ : state) {
        lv_draw_img(&s.ctx, &d, &a, &dsc);
        benchmark::DoNotOptimize(s.px.data());
    }
}
BENCHMARK(BM_ArgbImageBlit400x300);

void BM_GradientBar973x40(benchmark::State &state) {
    Screen s;
    lv_draw_rect_dsc_t d;
    lv_draw_rect_dsc_init(&d);
    // Half the bar's height of 40, so the ends are full half circles.
    d.radius = 20;
    d.bg_grad.dir = LV_GRAD_DIR_HOR;
    d.bg_grad.stops[0].color = lv_color_hex(0x00C853);
    d.bg_grad.stops[1].color = lv_color_hex(0x2962FF);
    lv_area_t a{150, 600, 1122, 639};
    for (auto _ : state) {
        lv_draw_rect(&s.ctx, &d, &a);
        benchmark::DoNotOptimize(s.px.data());
    }
}
BENCHMARK(BM_GradientBar973x40);

void BM_Shadow144(benchmark::State &state) {
    Screen s;
    lv_draw_rect_dsc_t d;
    lv_draw_rect_dsc_init(&d);
    d.radius = 16;
    // With the background transparent, the time is that of the shadow and not of a fill.
    d.bg_opa = LV_OPA_TRANSP;
    d.shadow_width = 30;
    d.shadow_ofs_y = 6;
    d.shadow_opa = LV_OPA_50;
    lv_area_t a{300, 300, 443, 443};
    for (auto _ : state) {
        lv_draw_rect(&s.ctx, &d, &a);
        benchmark::DoNotOptimize(s.px.data());
    }
}
BENCHMARK(BM_Shadow144);

}  // namespace
