// Paint sources: turns a coverage span into blend calls with one colour, gradient colours or an
// image's pixels; and the two-stop gradient colour ramp.
#include <vector>

#include "lv_draw_internal.h"

namespace lvd {

// Feeds colours to the blend functions from a Paint, which is a single colour, a column of row
// colours, a row of column colours or an image. paint_span handles one row with optional coverage,
// and paint_block a whole area without it, falling back to paint_span for images. Colours are
// looked up relative to the paint's origin x0, y0, so a clipped shape keeps its gradient or
// picture in place. grad_fill computes a two-stop ramp, and grad_colors keeps recent ramps per
// thread.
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
            // Coverage starts at x1, so it moves on by as many columns as the image's left edge
            // cut off.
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
        case Paint::VCOL:
            lv_draw_blend_fill_rows(ctx, &a, p.colors + (a.y1 - p.y0), opa, mode);
            break;
        default: {
            lv_area_t r;
            // Clipping first keeps the loop to rows that can show; the columns are passed on as
            // they were.
            if (!clip_to_ctx(ctx, a, &r)) return;
            for (int y = r.y1; y <= r.y2; y++)
                paint_span(ctx, p, y, a.x1, a.x2, nullptr, opa, mode);
        }
    }
}

// Maps each index to a position from 0 to 255: len = 5 gives 0, 63, 127, 191, 255. Colours are
// flat before the first stop and after the second. Stops in reverse order collapse into a hard
// step at f0, and the division by f1 - f0 is never reached when they are equal.
void grad_fill(const lv_grad_dsc_t &g, int len, lv_color_t *out) {
    lv_color_t c0 = g.stops[0].color, c1 = g.stops[1].color;
    int f0 = g.stops[0].frac, f1 = g.stops[1].frac;
    if (f1 < f0) f1 = f0;
    for (int i = 0; i < len; i++) {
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

// The returned ramp belongs to the cache and holds only until a later miss on the same thread
// reuses its entry. Direction is not part of the key, so horizontal and vertical gradients of
// equal length share a ramp.
const lv_color_t *grad_colors(const lv_grad_dsc_t &g, int len) {
    struct Entry {
        uint32_t c0 = 0, c1 = 0;
        uint8_t f0 = 0, f1 = 0;
        int len = -1;
        uint64_t used = 0;
        std::vector<lv_color_t> colors;
    };
    thread_local Entry cache[4];
    thread_local uint64_t clock = 0;
    ++clock;
    uint32_t c0 = g.stops[0].color.full, c1 = g.stops[1].color.full;
    Entry *oldest = &cache[0];
    for (Entry &e : cache) {
        if (e.len == len && e.c0 == c0 && e.c1 == c1 && e.f0 == g.stops[0].frac &&
            e.f1 == g.stops[1].frac) {
            e.used = clock;
            return e.colors.data();
        }
        // Unused entries have used = 0 and so are filled before any ramp is evicted; after that
        // the least recently used one goes.
        if (e.used < oldest->used) oldest = &e;
    }
    Entry &e = *oldest;
    e.c0 = c0;
    e.c1 = c1;
    e.f0 = g.stops[0].frac;
    e.f1 = g.stops[1].frac;
    e.len = len;
    e.used = clock;
    e.colors.resize((size_t)(len > 0 ? len : 1));
    grad_fill(g, len, e.colors.data());
    return e.colors.data();
}

}  // namespace lvd
