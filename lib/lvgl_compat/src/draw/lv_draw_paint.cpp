// Paint sources: turns a coverage span into blend calls with one colour, gradient colours or an
// image's pixels; and the two-stop gradient colour ramp.
#include "lv_draw_internal.h"

namespace lvd {

void paint_span(lv_draw_ctx_t *ctx, const Paint &p, int y, int x1, int x2, const uint8_t *cov,
                lv_opa_t opa, lv_blend_mode_t mode) {
    if (x2 < x1) return;
    lv_area_t a = make_area(x1, y, x2, y);
    switch (p.kind) {
        case Paint::SOLID:
            lv_draw_blend_fill(ctx, &a, p.color, opa, cov, 0, mode);
            break;
        case Paint::VCOL:
            lv_draw_blend_fill(ctx, &a, p.colors[y - p.y0], opa, cov, 0, mode);
            break;
        case Paint::HROW:
            lv_draw_blend_map(ctx, &a, p.colors + (x1 - p.x0), 0, cov, 0, opa, mode);
            break;
        case Paint::IMAGE: {
            // Only where the image is; rows and columns beyond it stay untouched.
            int iy = y - p.y0;
            if (iy < 0 || iy >= p.img_h) return;
            int c1 = x1 > p.x0 ? x1 : p.x0, c2 = x2 < p.x0 + p.img_w - 1 ? x2 : p.x0 + p.img_w - 1;
            if (c1 > c2) return;
            lv_area_t ia = make_area(c1, y, c2, y);
            const lv_color_t *src = p.colors + (size_t)iy * p.img_stride + (c1 - p.x0);
            const uint8_t *cv = cov ? cov + (c1 - x1) : nullptr;
            if (p.img_alpha)
                lv_draw_blend_map_argb(ctx, &ia, src, 0, cv, 0, opa, mode);
            else
                lv_draw_blend_map(ctx, &ia, src, 0, cv, 0, opa, mode);
            break;
        }
    }
}

void paint_block(lv_draw_ctx_t *ctx, const Paint &p, const lv_area_t &a, lv_opa_t opa,
                 lv_blend_mode_t mode) {
    if (area_empty(a)) return;
    switch (p.kind) {
        case Paint::SOLID:
            lv_draw_blend_fill(ctx, &a, p.color, opa, nullptr, 0, mode);
            break;
        case Paint::HROW:
            lv_draw_blend_map(ctx, &a, p.colors + (a.x1 - p.x0), 0, nullptr, 0, opa, mode);
            break;
        default: {
            lv_area_t r;
            if (!clip_to_ctx(ctx, a, &r)) return;
            for (int y = r.y1; y <= r.y2; y++)
                paint_span(ctx, p, y, a.x1, a.x2, nullptr, opa, mode);
        }
    }
}

void grad_fill(const lv_grad_dsc_t &g, int len, lv_color_t *out, int first, int last) {
    lv_color_t c0 = g.stops[0].color, c1 = g.stops[1].color;
    int f0 = g.stops[0].frac, f1 = g.stops[1].frac;
    if (f1 < f0) f1 = f0;
    if (first < 0) first = 0;
    if (last < 0 || last >= len) last = len - 1;
    for (int i = first; i <= last; i++) {
        int pos = len > 1 ? i * 255 / (len - 1) : 0;
        lv_color_t c;
        if (pos <= f0)
            c = c0;
        else if (pos >= f1)
            c = c1;
        else
            c = lv_color_mix(c1, c0, (uint8_t)((pos - f0) * 255 / (f1 - f0)));
        c.ch.alpha = 0xff;
        out[i] = c;
    }
}

}  // namespace lvd
