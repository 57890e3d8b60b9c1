// Rectangle shadows: the rounded core (object + spread, moved by the offset) blurred with three
// box passes (close to a Gaussian) that reach half the shadow width out. The blurred masks are
// kept in a small per-thread cache keyed by size, radius and width, since styles repeat them.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "lv_draw_internal.h"

namespace {

using lvd::area_h;
using lvd::area_w;
using lvd::make_area;

// Draws a blurred, tinted copy of a rectangle's shape around that rectangle, leaving out the
// pixels the rectangle itself covers. lv_draw_rect_shadow works out the moved and grown core, gets
// its mask from shadow_mask, which calls build on a cache miss, and lays the mask over the visible
// area. Masks hold no position or colour, so a rectangle that only moves or changes tint reuses
// its entry. The padding chosen in build, the placement of the mask and the result of
// lv_draw_rect_shadow_ext must agree on how far the shadow reaches.
struct ShadowMask {
    int cw = 0, ch = 0, r = 0, sw = 0;  // key
    int w = 0, h = 0, pad = 0;
    std::vector<uint8_t> px;
    // Clock value of the last use; 0 for a slot not yet filled, which makes it the first to be
    // taken.
    uint64_t used = 0;
};

// Sliding average over 2k + 1 values, in place, with values beyond the ends counting as 0. For k =
// 1, the values 0, 0, 255, 0, 0 become 0, 85, 85, 85, 0. The input is copied to tmp first because
// the window still needs values already overwritten.
void box_pass(uint8_t *p, int n, int step, int k, uint8_t *tmp) {
    for (int i = 0; i < n; i++) tmp[i] = p[(size_t)i * step];
    int div = 2 * k + 1;
    int sum = 0;
    // Starts with the first k values; the loop adds tmp[i + k] before it writes, which completes
    // the window for i = 0.
    for (int i = 0; i < k && i < n; i++) sum += tmp[i];
    for (int i = 0; i < n; i++) {
        if (i + k < n) sum += tmp[i + k];
        p[(size_t)i * step] = (uint8_t)((sum + div / 2) / div);
        if (i - k >= 0) sum -= tmp[i - k];
    }
}

void blur(ShadowMask &m, int k, int passes) {
    std::vector<uint8_t> tmp((size_t)std::max(m.w, m.h));
    for (int pass = 0; pass < passes; pass++) {
        for (int y = 0; y < m.h; y++)
            box_pass(m.px.data() + (size_t)y * m.w, m.w, 1, k, tmp.data());
        // The same pass runs down a column by stepping a whole mask row, m.w bytes, at a time.
        for (int x = 0; x < m.w; x++) box_pass(m.px.data() + x, m.h, m.w, k, tmp.data());
    }
}

void build(ShadowMask &m) {
    // Three passes of sw / 6 spread at most sw / 2 pixels, so the extra 1 leaves an empty rim: sw
    // = 20 gives pad 11 and a reach of 9.
    m.pad = m.sw / 2 + 1;
    m.w = m.cw + 2 * m.pad;
    m.h = m.ch + 2 * m.pad;
    m.px.assign((size_t)m.w * m.h, 0);
    lvd::RRect core;
    core.init(make_area(m.pad, m.pad, m.pad + m.cw - 1, m.pad + m.ch - 1), m.r);
    for (int y = m.pad; y < m.pad + m.ch; y++)
        core.row_cov(y, m.pad, m.pad + m.cw - 1, m.px.data() + (size_t)y * m.w + m.pad);
    // Below 6, sw / 6 would be 0 and blur nothing, so widths 2 to 5 get one wider pass and width 1
    // stays sharp.
    if (m.sw >= 6)
        blur(m, m.sw / 6, 3);
    else if (m.sw >= 2)
        blur(m, m.sw / 2, 1);
}

// The reference points into the cache, and a later call on this thread may rebuild that slot, so
// use it before asking for another mask.
const ShadowMask &shadow_mask(int cw, int ch, int r, int sw) {
    thread_local std::vector<ShadowMask> cache(4);
    thread_local uint64_t clock = 0;
    ++clock;
    ShadowMask *oldest = &cache[0];
    for (ShadowMask &m : cache) {
        if (m.w && m.cw == cw && m.ch == ch && m.r == r && m.sw == sw) {
            m.used = clock;
            return m;
        }
        if (m.used < oldest->used) oldest = &m;
    }
    ShadowMask &m = *oldest;
    m.cw = cw;
    m.ch = ch;
    m.r = r;
    m.sw = sw;
    m.used = clock;
    build(m);
    return m;
}

// Columns s1..s2 of a shadow row (m[0] is column x0) with the object's own shape cut out.
void shadow_segment(lv_draw_ctx_t *ctx, const lvd::RRect &obj, const uint8_t *m, int x0, int y,
                    int s1, int s2, lv_color_t color, lv_opa_t opa) {
    if (s1 > s2) return;
    int n = s2 - s1 + 1;
    uint8_t *t = lvd::scratch_u8(0, (size_t)n);
    // Works on a copy, since the cut-out below changes the values and the cached mask has to stay
    // whole.
    std::memcpy(t, m + (s1 - x0), (size_t)n);
    int a1, a2;
    if (obj.span_any(y, &a1, &a2) && a1 <= s2 && a2 >= s1) {
        a1 = std::max(a1, s1);
        a2 = std::min(a2, s2);
        uint8_t *o = lvd::scratch_u8(1, (size_t)(a2 - a1 + 1));
        obj.row_cov(y, a1, a2, o);
        for (int x = a1; x <= a2; x++) t[x - s1] = lvd::mul255(t[x - s1], 255 - o[x - a1]);
    }
    lv_area_t a = make_area(s1, y, s2, y);
    lv_draw_blend_fill(ctx, &a, color, opa, t, 0, LV_BLEND_MODE_NORMAL);
}

// One row of the shadow beside the object: the shadow is never under it, so the part the
// object fully covers is skipped.
void row_outside_object(lv_draw_ctx_t *ctx, const lvd::RRect &obj, const uint8_t *m, int y, int x1,
                        int x2, lv_color_t color, lv_opa_t opa) {
    int f1, f2;
    if (!obj.span_full(y, &f1, &f2)) {
        shadow_segment(ctx, obj, m, x1, y, x1, x2, color, opa);
        return;
    }
    // With visible columns 0..99 and the object solid on 20..79, this draws 0..19 and 80..99.
    // Partly covered edge pixels stay in these segments and are weighted there.
    shadow_segment(ctx, obj, m, x1, y, x1, std::min(x2, f1 - 1), color, opa);
    shadow_segment(ctx, obj, m, x1, y, std::max(x1, f2 + 1), x2, color, opa);
}

}  // namespace

void lv_draw_rect_shadow(lv_draw_ctx_t *ctx, const lv_draw_rect_dsc_t *dsc,
                         const lv_area_t *coords) {
    int sw = dsc->shadow_width;
    if (sw <= 0 || dsc->shadow_opa <= LV_OPA_MIN) return;
    // Width 1 is not blurred, so without spread or offset the core stays within the object and
    // nothing would show.
    if (sw == 1 && dsc->shadow_spread <= 0 && dsc->shadow_ofs_x == 0 && dsc->shadow_ofs_y == 0)
        return;
    int sp = dsc->shadow_spread;
    lv_area_t core =
        make_area(coords->x1 - sp + dsc->shadow_ofs_x, coords->y1 - sp + dsc->shadow_ofs_y,
                  coords->x2 + sp + dsc->shadow_ofs_x, coords->y2 + sp + dsc->shadow_ofs_y);
    if (lvd::area_empty(core)) return;
    lvd::RRect core_rr;
    core_rr.init(core, dsc->radius);
    const ShadowMask &m = shadow_mask(area_w(core), area_h(core), core_rr.r, sw);
    lv_area_t sa = make_area(core.x1 - m.pad, core.y1 - m.pad, core.x2 + m.pad, core.y2 + m.pad);
    lv_area_t vis;
    if (!lvd::clip_to_ctx(ctx, sa, &vis)) return;
    lvd::RRect obj;
    obj.init(*coords, dsc->radius);
    // Mask byte for the top left visible pixel; mask rows are m.w apart even when fewer columns
    // are visible.
    const uint8_t *base = m.px.data() + (size_t)(vis.y1 - sa.y1) * m.w + (vis.x1 - sa.x1);
    // Rows that miss the object go in blocks; the others one by one with the object cut out.
    int y = vis.y1;
    while (y <= vis.y2) {
        const uint8_t *row = base + (size_t)(y - vis.y1) * m.w;
        bool on_obj =
            y >= coords->y1 && y <= coords->y2 && coords->x2 >= vis.x1 && coords->x1 <= vis.x2;
        if (on_obj) {
            row_outside_object(ctx, obj, row, y, vis.x1, vis.x2, dsc->shadow_color,
                               dsc->shadow_opa);
            y++;
            continue;
        }
        int end = y;
        while (end + 1 <= vis.y2 && !(end + 1 >= coords->y1 && end + 1 <= coords->y2)) end++;
        lv_area_t blk = make_area(vis.x1, y, vis.x2, end);
        lv_draw_blend_fill(ctx, &blk, dsc->shadow_color, dsc->shadow_opa, row, (lv_coord_t)m.w,
                           LV_BLEND_MODE_NORMAL);
        y = end + 1;
    }
}

lv_coord_t lv_draw_rect_shadow_ext(const lv_draw_rect_dsc_t *dsc) {
    if (dsc->shadow_width <= 0 || dsc->shadow_opa <= LV_OPA_MIN) return 0;
    // One margin for all four sides, hence the larger offset: width 20, spread 2 and offsets 3 and
    // -5 give 10 + 1 + 2 + 5 = 18. A strongly negative spread can push it below 0, which the
    // return clamps.
    int ext = dsc->shadow_width / 2 + 1 + dsc->shadow_spread +
              std::max(std::abs((int)dsc->shadow_ofs_x), std::abs((int)dsc->shadow_ofs_y));
    return (lv_coord_t)std::max(ext, 0);
}
