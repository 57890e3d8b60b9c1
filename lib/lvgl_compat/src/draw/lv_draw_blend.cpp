// The blend core: writes colours into the draw context's ARGB8888 buffer, row by row, after the
// clip area and the active masks. An opaque destination stays opaque; a transparent one (a
// layer) gets "over" compositing so it remains a straight-alpha image. Owns the scratch rows.
#include <algorithm>
#include <cstring>

#include "lv_draw_internal.h"

namespace lvd {

bool clip_to_ctx(const lv_draw_ctx_t *ctx, const lv_area_t &a, lv_area_t *res) {
    lv_area_t t;
    if (!intersect(&t, a, *ctx->clip_area)) return false;
    return intersect(res, t, *ctx->buf_area);
}

uint8_t *scratch_u8(int slot, size_t n) {
    thread_local std::vector<uint8_t> bufs[4];
    auto &b = bufs[slot];
    if (b.size() < n) b.resize(n);
    return b.data();
}

lv_color_t *scratch_color(int slot, size_t n) {
    thread_local std::vector<lv_color_t> bufs[4];
    auto &b = bufs[slot];
    if (b.size() < n) b.resize(n);
    return b.data();
}

}  // namespace lvd

namespace {

using lvd::area_w;

// Two 8-bit channels in one word (bits 0-7 and 16-23), each a product sum up to 255*255,
// divided by 255 with rounding.
inline uint32_t div255_pairs(uint32_t v) {
    v += 0x00800080u;
    return ((v + ((v >> 8) & 0x00ff00ffu)) >> 8) & 0x00ff00ffu;
}

// c over an opaque d with alpha a: result is opaque.
inline uint32_t mix_opaque(uint32_t c, uint32_t d, uint32_t a) {
    uint32_t na = 255 - a;
    uint32_t rb = div255_pairs((c & 0x00ff00ffu) * a + (d & 0x00ff00ffu) * na);
    uint32_t g = div255_pairs(((c >> 8) & 0xffu) * a + ((d >> 8) & 0xffu) * na);
    return rb | (g << 8) | 0xff000000u;
}

// c with alpha a over a destination that is itself transparent (straight alpha).
inline uint32_t over(uint32_t c, uint32_t d, uint32_t a) {
    uint32_t da = d >> 24;
    if (da == 0) return (c & 0x00ffffffu) | (a << 24);
    uint32_t dw = da * (255 - a);   // destination weight, scaled by 255
    uint32_t oa255 = a * 255 + dw;  // result alpha, scaled by 255
    uint32_t res = ((oa255 + 127) / 255) << 24;
    for (int sh = 0; sh < 24; sh += 8) {
        uint32_t cc = (c >> sh) & 0xffu, dc = (d >> sh) & 0xffu;
        uint32_t v = (cc * a * 255 + dc * dw + oa255 / 2) / oa255;
        res |= (v > 255 ? 255 : v) << sh;
    }
    return res;
}

inline uint32_t put(uint32_t c, uint32_t d, uint32_t a) {
    if (a >= 255) return c | 0xff000000u;
    if ((d >> 24) == 255) return mix_opaque(c, d, a);
    return over(c, d, a);
}

// The colour a blend mode makes of c on d, before opacity.
inline uint32_t mode_color(uint32_t c, uint32_t d, lv_blend_mode_t mode) {
    uint32_t res = 0;
    for (int sh = 0; sh < 24; sh += 8) {
        int cc = (int)((c >> sh) & 0xffu), dc = (int)((d >> sh) & 0xffu), v;
        switch (mode) {
            case LV_BLEND_MODE_ADDITIVE:
                v = std::min(cc + dc, 255);
                break;
            case LV_BLEND_MODE_SUBTRACTIVE:
                v = std::max(dc - cc, 0);
                break;
            case LV_BLEND_MODE_MULTIPLY:
                v = (cc * dc + 127) / 255;
                break;
            default:
                v = cc;
                break;
        }
        res |= (uint32_t)v << sh;
    }
    return res;
}

inline uint32_t put_mode(uint32_t c, uint32_t d, uint32_t a, lv_blend_mode_t mode) {
    if (mode == LV_BLEND_MODE_REPLACE) return (c & 0x00ffffffu) | (a << 24);
    return put(mode_color(c, d, mode), d, a);
}

// A run of one colour, 16 bytes a store (SSE on x86, NEON on ARM through GCC vectors).
void fill_solid(uint32_t *d, int n, uint32_t c) {
    typedef uint32_t v4u __attribute__((vector_size(16)));
    const v4u v = {c, c, c, c};
    int i = 0;
    while (i < n && (reinterpret_cast<uintptr_t>(d + i) & 15)) d[i++] = c;
    for (; i + 4 <= n; i += 4) *reinterpret_cast<v4u *>(d + i) = v;
    for (; i < n; i++) d[i] = c;
}

// Opaque copy of source colours, 16 bytes at a time.
void copy_opaque(uint32_t *d, const uint32_t *s, int n) {
    typedef uint32_t v4u __attribute__((vector_size(16)));
    const v4u alpha = {0xff000000u, 0xff000000u, 0xff000000u, 0xff000000u};
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        v4u v;
        std::memcpy(&v, s + i, sizeof(v));
        v |= alpha;
        std::memcpy(d + i, &v, sizeof(v));
    }
    for (; i < n; i++) d[i] = s[i] | 0xff000000u;
}

// End of the run of bytes equal to v that starts at i (at most n), 8 bytes a step.
int run_end(const uint8_t *m, int i, int n, uint8_t v) {
    const uint64_t all = 0x0101010101010101ull * v;
    for (uint64_t w; i + 8 <= n; i += 8) {
        std::memcpy(&w, m + i, sizeof w);
        if (w != all) break;
    }
    while (i < n && m[i] == v) i++;
    return i;
}

void fill_row(uint32_t *d, int n, uint32_t c, const uint8_t *m, uint32_t opa,
              lv_blend_mode_t mode) {
    if (mode != LV_BLEND_MODE_NORMAL) {
        for (int i = 0; i < n; i++) {
            uint32_t a = m ? lvd::mul255(m[i], opa) : opa;
            if (a || mode == LV_BLEND_MODE_REPLACE) d[i] = put_mode(c, d[i], a, mode);
        }
        return;
    }
    if (!m) {
        if (opa >= 255) {
            fill_solid(d, n, c);
            return;
        }
        // Same colour and opacity everywhere: premultiply once.
        uint32_t rb = (c & 0x00ff00ffu) * opa, g = ((c >> 8) & 0xffu) * opa, na = 255 - opa;
        for (int i = 0; i < n; i++) {
            uint32_t dv = d[i];
            if ((dv >> 24) == 255)
                d[i] = div255_pairs(rb + (dv & 0x00ff00ffu) * na) |
                       (div255_pairs(g + ((dv >> 8) & 0xffu) * na) << 8) | 0xff000000u;
            else
                d[i] = over(c, dv, opa);
        }
        return;
    }
    // Coverage 0 leaves a pixel as it is and full coverage at full opacity writes the colour
    // (the mixes below give exactly that), so runs of them are skipped or filled; the edges mix.
    // Opaque destinations (the usual case) take the branch-free mix.
    for (int i = 0; i < n;) {
        uint32_t v = m[i];
        if (v == 0) {
            i = run_end(m, i, n, 0);
            continue;
        }
        if (v == 255 && opa >= 255) {
            int e = run_end(m, i, n, 255);
            fill_solid(d + i, e - i, c);
            i = e;
            continue;
        }
        uint32_t a = opa >= 255 ? v : lvd::mul255(v, opa);
        uint32_t dv = d[i];
        d[i] = (dv >> 24) == 255 ? mix_opaque(c, dv, a) : (a ? over(c, dv, a) : dv);
        i++;
    }
}

// Alpha channels of four pixels at once: all opaque, all clear, or mixed.
enum Quad { MIXED, OPAQUE, CLEAR };
inline Quad quad_alpha(const uint32_t *s) {
    uint32_t both = s[0] & s[1] & s[2] & s[3], any = s[0] | s[1] | s[2] | s[3];
    if ((both >> 24) == 255) return OPAQUE;
    if ((any >> 24) == 0) return CLEAR;
    return MIXED;
}

template <bool kSrcAlpha>
inline void map_px(uint32_t *d, uint32_t sv, const uint8_t *m, uint32_t opa) {
    uint32_t a = kSrcAlpha ? sv >> 24 : 255;
    if (m) a = lvd::mul255(*m, a);
    if (opa < 255) a = lvd::mul255(a, opa);
    // Exact shortcuts: the mixes give the source at 255 and leave the pixel at 0.
    if (a == 255) {
        *d = sv | 0xff000000u;
        return;
    }
    if (a == 0) return;
    uint32_t dv = *d;
    *d = (dv >> 24) == 255 ? mix_opaque(sv, dv, a) : over(sv, dv, a);
}

template <bool kSrcAlpha>
void map_row(uint32_t *d, int n, const uint32_t *s, const uint8_t *m, uint32_t opa,
             lv_blend_mode_t mode) {
    if (mode == LV_BLEND_MODE_NORMAL) {
        if (!kSrcAlpha && !m && opa >= 255) {
            copy_opaque(d, s, n);
            return;
        }
        int i = 0;
        if (kSrcAlpha && !m && opa >= 255) {
            // Images are mostly opaque or clear: whole quads are copied or skipped.
            for (; i + 4 <= n; i += 4) {
                switch (quad_alpha(s + i)) {
                    case OPAQUE:
                        std::memcpy(d + i, s + i, 4 * sizeof(uint32_t));
                        break;
                    case CLEAR:
                        break;
                    case MIXED:
                        for (int k = i; k < i + 4; k++) map_px<true>(d + k, s[k], nullptr, 255);
                        break;
                }
            }
        }
        for (; i < n; i++) map_px<kSrcAlpha>(d + i, s[i], m ? m + i : nullptr, opa);
        return;
    }
    for (int i = 0; i < n; i++) {
        uint32_t a = opa;
        if (m) a = lvd::mul255(m[i], a);
        if (kSrcAlpha) a = lvd::mul255(s[i] >> 24, a);
        if (a || mode == LV_BLEND_MODE_REPLACE) d[i] = put_mode(s[i], d[i], a, mode);
    }
}

struct Target {
    uint32_t *row0;  // pixel (x1, y1) of the clipped area
    int stride;
};

Target target(const lv_draw_ctx_t *ctx, const lv_area_t &r) {
    const lv_area_t &b = *ctx->buf_area;
    int stride = area_w(b);
    return {static_cast<uint32_t *>(ctx->buf) + (size_t)(r.y1 - b.y1) * stride + (r.x1 - b.x1),
            stride};
}

// The coverage row for y after the masks, or nullptr when everything is covered.
const uint8_t *masked_row(const uint8_t *m, int x, int y, int n, bool masks) {
    if (!masks) return m;
    uint8_t *t = lvd::scratch_u8(3, (size_t)n);
    if (m)
        std::memcpy(t, m, (size_t)n);
    else
        std::memset(t, 0xff, (size_t)n);
    lvd::mask_apply_row(t, x, y, n);
    return t;
}

// Hands put(x1, x2, cov) the parts of row y, columns x1..x2, that the masks leave, with the
// coverage after them (cov[0] is column x1; nullptr: all covered); `m` is the caller's own
// coverage of the row. Rounded masks leave whole runs untouched in the middle and cut whole runs
// away outside: only the columns in between are masked pixel by pixel. Replace mode writes
// uncovered pixels too, so it takes the whole row.
template <typename Put>
void masked_spans(const uint8_t *m, int x1, int x2, int y, bool masks, lv_blend_mode_t mode,
                  Put put) {
    if (!masks) {
        put(x1, x2, m);
        return;
    }
    lvd::MaskWindow w;
    if (mode == LV_BLEND_MODE_REPLACE || !lvd::mask_row_window(y, x1, x2, &w)) {
        put(x1, x2, masked_row(m, x1, y, x2 - x1 + 1, true));
        return;
    }
    if (w.any1 > w.any2) return;
    auto edge = [&](int a, int b) {
        if (a <= b) put(a, b, masked_row(m ? m + (a - x1) : nullptr, a, y, b - a + 1, true));
    };
    int f1 = w.full1 > w.any1 ? w.full1 : w.any1, f2 = w.full2 < w.any2 ? w.full2 : w.any2;
    if (f1 > f2) {
        edge(w.any1, w.any2);
        return;
    }
    edge(w.any1, f1 - 1);
    put(f1, f2, m ? m + (f1 - x1) : nullptr);
    edge(f2 + 1, w.any2);
}

template <bool kSrcAlpha>
void blend_map(lv_draw_ctx_t *ctx, const lv_area_t *area, const lv_color_t *src,
               lv_coord_t src_stride, const uint8_t *cov, lv_coord_t cov_stride, lv_opa_t opa,
               lv_blend_mode_t mode) {
    if (opa <= LV_OPA_MIN) return;
    lv_area_t r;
    if (!src || !lvd::clip_to_ctx(ctx, *area, &r)) return;
    uint32_t o = opa >= LV_OPA_MAX ? 255u : opa;
    bool masks = lvd::mask_affects(r);
    Target t = target(ctx, r);
    for (int y = r.y1; y <= r.y2; y++, t.row0 += t.stride) {
        const uint32_t *s = &src[(size_t)(y - area->y1) * src_stride + (r.x1 - area->x1)].full;
        const uint8_t *m =
            cov ? cov + (size_t)(y - area->y1) * cov_stride + (r.x1 - area->x1) : nullptr;
        masked_spans(m, r.x1, r.x2, y, masks, mode, [&](int a, int b, const uint8_t *c) {
            map_row<kSrcAlpha>(t.row0 + (a - r.x1), b - a + 1, s + (a - r.x1), c, o, mode);
        });
    }
}

}  // namespace

void lv_draw_blend_fill(lv_draw_ctx_t *ctx, const lv_area_t *area, lv_color_t color, lv_opa_t opa,
                        const uint8_t *cov, lv_coord_t cov_stride, lv_blend_mode_t mode) {
    if (opa <= LV_OPA_MIN) return;
    lv_area_t r;
    if (!lvd::clip_to_ctx(ctx, *area, &r)) return;
    uint32_t o = opa >= LV_OPA_MAX ? 255u : opa;
    uint32_t c = color.full | 0xff000000u;
    bool masks = lvd::mask_affects(r);
    Target t = target(ctx, r);
    for (int y = r.y1; y <= r.y2; y++, t.row0 += t.stride) {
        const uint8_t *m =
            cov ? cov + (size_t)(y - area->y1) * cov_stride + (r.x1 - area->x1) : nullptr;
        masked_spans(m, r.x1, r.x2, y, masks, mode, [&](int a, int b, const uint8_t *cv) {
            fill_row(t.row0 + (a - r.x1), b - a + 1, c, cv, o, mode);
        });
    }
}

void lv_draw_blend_map(lv_draw_ctx_t *ctx, const lv_area_t *area, const lv_color_t *src,
                       lv_coord_t src_stride, const uint8_t *cov, lv_coord_t cov_stride,
                       lv_opa_t opa, lv_blend_mode_t mode) {
    blend_map<false>(ctx, area, src, src_stride, cov, cov_stride, opa, mode);
}

void lv_draw_blend_map_argb(lv_draw_ctx_t *ctx, const lv_area_t *area, const lv_color_t *src,
                            lv_coord_t src_stride, const uint8_t *cov, lv_coord_t cov_stride,
                            lv_opa_t opa, lv_blend_mode_t mode) {
    blend_map<true>(ctx, area, src, src_stride, cov, cov_stride, opa, mode);
}
