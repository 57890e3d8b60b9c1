// The blend core: writes colours into the draw context's ARGB8888 buffer, row by row, after the
// clip area, the areas the refresh knows to be hidden and the active masks. An opaque
// destination stays opaque; a transparent one (a layer) gets "over" compositing so it remains a
// straight-alpha image. Owns the scratch rows.
#include <algorithm>
#include <cstring>
#include <cwchar>  // wmemset for long runs (x86-64)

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

// Four pixels a vector (SSE2 on x86, NEON on ARM through GCC vector types): 32-bit lanes hold
// whole pixels; seen as 16-bit lanes they hold the channel pairs the mixes work on, the same
// pairs div255_pairs divides, so the results are those of the one-pixel functions bit for bit.
typedef uint32_t v4u __attribute__((vector_size(16)));
typedef uint16_t v8h __attribute__((vector_size(16)));

inline v4u load4(const uint32_t *p) {
    v4u v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void store4(uint32_t *p, v4u v) {
    std::memcpy(p, &v, sizeof v);
}
inline v4u splat4(uint32_t c) {
    return v4u{c, c, c, c};
}
inline v8h splat8(uint32_t v) {
    uint16_t h = (uint16_t)v;
    return v8h{h, h, h, h, h, h, h, h};
}
// The alpha channels of four pixels in memory ANDed and ORed together. Read as plain words: a
// vector's lanes would have to leave the vector registers for the test.
inline uint32_t alpha_and4(const uint32_t *p) {
    return (p[0] & p[1] & p[2] & p[3]) >> 24;
}
inline uint32_t alpha_or4(const uint32_t *p) {
    return (p[0] | p[1] | p[2] | p[3]) >> 24;
}
// True when all four pixels are opaque: the mix then needs no "over".
inline bool opaque4(const uint32_t *p) {
    return alpha_and4(p) == 255;
}
// True when all eight pixels are opaque, for long runs: the lanes are ANDed together inside the
// vector registers.
inline bool opaque8(const uint32_t *p) {
    v4u x = load4(p) & load4(p + 4);
    x &= __builtin_shufflevector(x, x, 2, 3, 0, 1);
    x &= __builtin_shufflevector(x, x, 1, 0, 3, 2);
    return (x[0] >> 24) == 255;
}
// div255_pairs in every 16-bit lane.
inline v8h div255_lanes(v8h v) {
    v += 0x80;
    return (v + (v >> 8)) >> 8;
}
// Four alphas (0..255 in the low byte of each 32-bit lane) in both 16-bit halves of their lane.
inline v8h spread4(v4u a) {
    return (v8h)(a | (a << 16));
}
inline v8h cov4(const uint8_t *m) {
    return spread4(v4u{m[0], m[1], m[2], m[3]});
}
// mix_opaque of four colours over four opaque pixels, each with its own alpha (spread4 form).
inline v4u mix4(v4u c, v4u d, v8h a) {
    const v4u lo = splat4(0x00ff00ffu);
    v8h na = splat8(255) - a;
    v8h rb = div255_lanes((v8h)(c & lo) * a + (v8h)(d & lo) * na);
    v8h ga = div255_lanes((v8h)((c >> 8) & lo) * a + (v8h)((d >> 8) & lo) * na);
    return (v4u)rb | ((v4u)ga << 8) | splat4(0xff000000u);
}

// A run of one colour, 16 bytes a store. On x86-64 glibc's wmemset writes long runs faster, with
// string stores that need not read the lines before writing them; on the printer's ARM core
// 16-byte stores are the widest there are.
void fill_solid(uint32_t *d, int n, uint32_t c) {
#if defined(__x86_64__) && defined(__GLIBC__)
    static_assert(sizeof(wchar_t) == sizeof(uint32_t), "wmemset writes pixels");
    if (n >= 256) {
        std::wmemset(reinterpret_cast<wchar_t *>(d), static_cast<wchar_t>(c), (size_t)n);
        return;
    }
#endif
    const v4u v = splat4(c);
    int i = 0;
    while (i < n && (reinterpret_cast<uintptr_t>(d + i) & 15)) d[i++] = c;
    for (; i + 4 <= n; i += 4) *reinterpret_cast<v4u *>(d + i) = v;
    for (; i < n; i++) d[i] = c;
}

// Opaque copy of source colours, 16 bytes at a time.
void copy_opaque(uint32_t *d, const uint32_t *s, int n) {
    const v4u alpha = splat4(0xff000000u);
    int i = 0;
    for (; i + 4 <= n; i += 4) store4(d + i, load4(s + i) | alpha);
    for (; i < n; i++) d[i] = s[i] | 0xff000000u;
}

// One colour at one opacity below 255 over a row: the colour's share is multiplied once, then
// eight and four pixels a step while the destination is opaque.
void fill_translucent(uint32_t *d, int n, uint32_t c, uint32_t opa) {
    const v4u lo = splat4(0x00ff00ffu);
    const v8h na = splat8(255 - opa);
    const v4u cv = splat4(c);
    const v8h pre_rb = (v8h)(cv & lo) * splat8(opa), pre_ga = (v8h)((cv >> 8) & lo) * splat8(opa);
    auto mix = [&](v4u dv) {
        v8h rb = div255_lanes(pre_rb + (v8h)(dv & lo) * na);
        v8h ga = div255_lanes(pre_ga + (v8h)((dv >> 8) & lo) * na);
        return (v4u)rb | ((v4u)ga << 8) | splat4(0xff000000u);
    };
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        if (((alpha_and4(d + i) & alpha_and4(d + i + 4))) != 255) break;
        store4(d + i, mix(load4(d + i)));
        store4(d + i + 4, mix(load4(d + i + 4)));
    }
    for (; i + 4 <= n; i += 4) {
        if (opaque4(d + i)) {
            store4(d + i, mix(load4(d + i)));
            continue;
        }
        for (int k = i; k < i + 4; k++) d[k] = put(c, d[k], opa);
    }
    for (; i < n; i++) d[i] = put(c, d[i], opa);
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
        fill_translucent(d, n, c, opa);
        return;
    }
    // Coverage 0 leaves a pixel as it is and full coverage at full opacity writes the colour
    // (the mixes below give exactly that), so runs of them are skipped or filled; the edges mix
    // four pixels a step where the destination is opaque (the usual case), else one at a time.
    const v4u cv = splat4(c);
    const v8h ov = splat8(opa);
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
        if (i + 4 <= n && opaque4(d + i)) {
            v8h a = cov4(m + i);
            if (opa < 255) a = div255_lanes(a * ov);
            store4(d + i, mix4(cv, load4(d + i), a));
            i += 4;
            continue;
        }
        uint32_t a = opa >= 255 ? v : lvd::mul255(v, opa);
        uint32_t dv = d[i];
        d[i] = (dv >> 24) == 255 ? mix_opaque(c, dv, a) : (a ? over(c, dv, a) : dv);
        i++;
    }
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
        const v8h ov = splat8(opa);
        int i = 0;
        for (; i + 4 <= n; i += 4) {
            if (kSrcAlpha && !m && opa >= 255) {
                // Images are mostly opaque or clear: runs of opaque quads are copied as one
                // block, clear quads skipped.
                if (alpha_and4(s + i) == 255) {
                    int e = i + 4;
                    while (e + 8 <= n && opaque8(s + e)) e += 8;
                    while (e + 4 <= n && alpha_and4(s + e) == 255) e += 4;
                    std::memcpy(d + i, s + i, (size_t)(e - i) * sizeof(uint32_t));
                    i = e - 4;
                    continue;
                }
                if (alpha_or4(s + i) == 0) continue;
            }
            if (!opaque4(d + i)) {
                for (int k = i; k < i + 4; k++)
                    map_px<kSrcAlpha>(d + k, s[k], m ? m + k : nullptr, opa);
                continue;
            }
            v4u sv = load4(s + i);
            v8h a = kSrcAlpha ? spread4(sv >> 24) : splat8(255);
            if (m) a = div255_lanes(a * cov4(m + i));
            if (opa < 255) a = div255_lanes(a * ov);
            store4(d + i, mix4(sv, load4(d + i), a));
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

// The hidden areas of the draw context that reach a blend's clipped area `r`. False when one of
// them holds all of `r`: nothing is to be drawn. Blends under kHiddenMinPx pixels draw as they
// are: what they could skip costs less than looking.
constexpr int kHiddenMax = 8;
constexpr int kHiddenMinPx = 64;
struct Hidden {
    lv_area_t a[kHiddenMax];
    int n = 0;
};
bool gather_hidden(const lv_draw_ctx_t *ctx, const lv_area_t &r, Hidden *h) {
    if (!ctx->hidden_cnt || area_w(r) * lvd::area_h(r) < kHiddenMinPx) return true;
    int cnt = ctx->hidden_cnt < kHiddenMax ? ctx->hidden_cnt : kHiddenMax;
    for (int k = 0; k < cnt; k++) {
        const lv_area_t &a = ctx->hidden[k];
        if (a.x1 > r.x2 || a.x2 < r.x1 || a.y1 > r.y2 || a.y2 < r.y1) continue;
        if (a.x1 <= r.x1 && a.x2 >= r.x2 && a.y1 <= r.y1 && a.y2 >= r.y2) return false;
        h->a[h->n++] = a;
    }
    return true;
}

// Hands put(a, b) the runs of columns x1..x2 of row y that no hidden area holds, left to right.
template <typename Put>
void visible_spans(const Hidden &h, int y, int x1, int x2, Put put) {
    if (!h.n) {
        put(x1, x2);
        return;
    }
    int x = x1;
    while (x <= x2) {
        int end = x2;
        bool jumped = false;
        for (int k = 0; k < h.n; k++) {
            const lv_area_t &a = h.a[k];
            if (y < a.y1 || y > a.y2 || a.x2 < x) continue;
            if (a.x1 <= x) {
                x = a.x2 + 1;
                jumped = true;
                break;
            }
            if (a.x1 - 1 < end) end = a.x1 - 1;
        }
        if (jumped) continue;
        put(x, end);
        x = end + 1;
    }
}

template <bool kSrcAlpha>
void blend_map(lv_draw_ctx_t *ctx, const lv_area_t *area, const lv_color_t *src,
               lv_coord_t src_stride, const uint8_t *cov, lv_coord_t cov_stride, lv_opa_t opa,
               lv_blend_mode_t mode) {
    if (opa <= LV_OPA_MIN) return;
    lv_area_t r;
    if (!src || !lvd::clip_to_ctx(ctx, *area, &r)) return;
    Hidden h;
    if (!gather_hidden(ctx, r, &h)) return;
    uint32_t o = opa >= LV_OPA_MAX ? 255u : opa;
    bool masks = lvd::mask_affects(r);
    Target t = target(ctx, r);
    for (int y = r.y1; y <= r.y2; y++, t.row0 += t.stride) {
        const uint32_t *s = &src[(size_t)(y - area->y1) * src_stride + (r.x1 - area->x1)].full;
        const uint8_t *m =
            cov ? cov + (size_t)(y - area->y1) * cov_stride + (r.x1 - area->x1) : nullptr;
        visible_spans(h, y, r.x1, r.x2, [&](int x1, int x2) {
            masked_spans(m ? m + (x1 - r.x1) : nullptr, x1, x2, y, masks, mode,
                         [&](int a, int b, const uint8_t *c) {
                             map_row<kSrcAlpha>(t.row0 + (a - r.x1), b - a + 1, s + (a - r.x1), c,
                                                o, mode);
                         });
        });
    }
}

// lv_draw_blend_fill with the colour of each row from color_at(y).
template <typename ColorAt>
void blend_fill(lv_draw_ctx_t *ctx, const lv_area_t *area, ColorAt color_at, lv_opa_t opa,
                const uint8_t *cov, lv_coord_t cov_stride, lv_blend_mode_t mode) {
    if (opa <= LV_OPA_MIN) return;
    lv_area_t r;
    if (!lvd::clip_to_ctx(ctx, *area, &r)) return;
    Hidden h;
    if (!gather_hidden(ctx, r, &h)) return;
    uint32_t o = opa >= LV_OPA_MAX ? 255u : opa;
    bool masks = lvd::mask_affects(r);
    Target t = target(ctx, r);
    for (int y = r.y1; y <= r.y2; y++, t.row0 += t.stride) {
        uint32_t c = color_at(y) | 0xff000000u;
        const uint8_t *m =
            cov ? cov + (size_t)(y - area->y1) * cov_stride + (r.x1 - area->x1) : nullptr;
        visible_spans(h, y, r.x1, r.x2, [&](int x1, int x2) {
            masked_spans(m ? m + (x1 - r.x1) : nullptr, x1, x2, y, masks, mode,
                         [&](int a, int b, const uint8_t *cv) {
                             fill_row(t.row0 + (a - r.x1), b - a + 1, c, cv, o, mode);
                         });
        });
    }
}
}  // namespace

void lv_draw_blend_fill(lv_draw_ctx_t *ctx, const lv_area_t *area, lv_color_t color, lv_opa_t opa,
                        const uint8_t *cov, lv_coord_t cov_stride, lv_blend_mode_t mode) {
    blend_fill(
        ctx, area, [&](int) { return color.full; }, opa, cov, cov_stride, mode);
}

void lv_draw_blend_fill_rows(lv_draw_ctx_t *ctx, const lv_area_t *area, const lv_color_t *colors,
                             lv_opa_t opa, lv_blend_mode_t mode) {
    blend_fill(
        ctx, area, [&](int y) { return colors[y - area->y1].full; }, opa, nullptr, 0, mode);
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
