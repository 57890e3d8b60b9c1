// MI_GFX in software: the 2D engine's copy (straight or turned a quarter clockwise) and fill
// of ARGB8888 surfaces, done by the CPU at once, so every fence is already reached. The turn
// works in small square tiles so both sides stay in the cache. No state beyond the fence.
#include <algorithm>
#include <atomic>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>  // 4x4 transposes of the turn
#endif

#include "base/log.h"
#include "platform/mi_sdk.h"

namespace {

std::atomic<int> g_open{0};
std::atomic<MI_U16> g_fence{0};

constexpr int kTile = 32;

struct Plane {
    uint8_t *base;  // pixel (0, 0) of the surface
    size_t stride;  // bytes
};

// The CPU view of a whole ARGB8888 surface, or nullptr when it is not memory the engine reaches.
bool surface_plane(const MI_GFX_Surface_t &s, Plane *out) {
    if (s.eColorFmt != E_MI_GFX_FMT_ARGB8888 || s.u32Width == 0 || s.u32Height == 0) return false;
    if (s.u32Stride < s.u32Width * 4u || s.u32Stride % 4u) return false;
    size_t len = size_t(s.u32Stride) * (s.u32Height - 1) + size_t(s.u32Width) * 4u;
    void *cpu = mi_soft_phys_to_cpu(s.phyAddr, len);
    if (!cpu) return false;
    *out = {static_cast<uint8_t *>(cpu), s.u32Stride};
    return true;
}

bool rect_inside(const MI_GFX_Rect_t &r, const MI_GFX_Surface_t &s) {
    return r.s32Xpos >= 0 && r.s32Ypos >= 0 && uint64_t(r.s32Xpos) + r.u32Width <= s.u32Width &&
           uint64_t(r.s32Ypos) + r.u32Height <= s.u32Height;
}

// Intersection of r and clip (a 0 × 0 clip limits nothing); false when empty.
bool clip_rect(const MI_GFX_Rect_t &r, const MI_GFX_Rect_t &clip, MI_GFX_Rect_t *out) {
    if (clip.u32Width == 0 && clip.u32Height == 0) {
        *out = r;
        return r.u32Width && r.u32Height;
    }
    int64_t x1 = std::max<int64_t>(r.s32Xpos, clip.s32Xpos),
            y1 = std::max<int64_t>(r.s32Ypos, clip.s32Ypos);
    int64_t x2 =
        std::min<int64_t>(int64_t(r.s32Xpos) + r.u32Width, int64_t(clip.s32Xpos) + clip.u32Width);
    int64_t y2 =
        std::min<int64_t>(int64_t(r.s32Ypos) + r.u32Height, int64_t(clip.s32Ypos) + clip.u32Height);
    if (x2 <= x1 || y2 <= y1) return false;
    *out = {MI_S32(x1), MI_S32(y1), MI_U32(x2 - x1), MI_U32(y2 - y1)};
    return true;
}

uint32_t *px(const Plane &p, int64_t x, int64_t y) {
    return reinterpret_cast<uint32_t *>(p.base + size_t(y) * p.stride + size_t(x) * 4u);
}

void copy_straight(const uint32_t *src, size_t sp, uint32_t *dst, size_t dp, int w, int h) {
    for (int y = 0; y < h; ++y)
        std::memcpy(dst + size_t(y) * dp, src + size_t(y) * sp, size_t(w) * 4u);
}

// One tile of the clockwise turn: source pixel (i, j) goes to row i, column h - 1 - j of the
// destination, whose rows are h pixels wide (pitches in pixels).
void turn_tile(const uint32_t *src, size_t sp, uint32_t *dst, size_t dp, int h, int i0, int i1,
               int j0, int j1) {
    int i = i0;
#if defined(__SSE2__)
    for (; i + 4 <= i1; i += 4) {
        int j = j0;
        for (; j + 4 <= j1; j += 4) {
            // Rows read bottom-up, so after the transpose each lane order is already reversed.
            const uint32_t *s = src + size_t(j) * sp + i;
            __m128i r0 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + 3 * sp));
            __m128i r1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + 2 * sp));
            __m128i r2 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + 1 * sp));
            __m128i r3 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s));
            __m128i t0 = _mm_unpacklo_epi32(r0, r1), t1 = _mm_unpacklo_epi32(r2, r3);
            __m128i t2 = _mm_unpackhi_epi32(r0, r1), t3 = _mm_unpackhi_epi32(r2, r3);
            uint32_t *d = dst + size_t(i) * dp + (h - 4 - j);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(d), _mm_unpacklo_epi64(t0, t1));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(d + dp), _mm_unpackhi_epi64(t0, t1));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(d + 2 * dp), _mm_unpacklo_epi64(t2, t3));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(d + 3 * dp), _mm_unpackhi_epi64(t2, t3));
        }
        for (; j < j1; ++j)
            for (int k = 0; k < 4; ++k)
                dst[size_t(i + k) * dp + (h - 1 - j)] = src[size_t(j) * sp + i + k];
    }
#endif
    for (; i < i1; ++i) {
        uint32_t *d = dst + size_t(i) * dp + (h - 1 - j0);
        const uint32_t *s = src + size_t(j0) * sp + i;
        for (int j = j0; j < j1; ++j, s += sp) *d-- = *s;
    }
}

void turn_cw(const uint32_t *src, size_t sp, uint32_t *dst, size_t dp, int w, int h) {
    for (int i0 = 0; i0 < w; i0 += kTile)
        for (int j0 = 0; j0 < h; j0 += kTile)
            turn_tile(src, sp, dst, dp, h, i0, std::min(i0 + kTile, w), j0,
                      std::min(j0 + kTile, h));
}

bool options_supported(const MI_GFX_Opt_t &o) {
    return o.eSrcDfbBldOp == E_MI_GFX_DFB_BLD_ONE && o.eDstDfbBldOp == E_MI_GFX_DFB_BLD_ZERO &&
           o.eDFBBlendFlag == E_MI_GFX_DFB_BLEND_NOFX && !o.stSrcColorKeyInfo.bEnColorKey &&
           !o.stDstColorKeyInfo.bEnColorKey && o.eMirror == E_MI_GFX_MIRROR_NONE &&
           (o.eRotate == E_MI_GFX_ROTATE_0 || o.eRotate == E_MI_GFX_ROTATE_90);
}

MI_U16 next_fence() {
    return MI_U16(g_fence.fetch_add(1) + 1);
}
}  // namespace

MI_S32 MI_GFX_Open(void) {
    g_open.fetch_add(1);
    return MI_SUCCESS;
}

MI_S32 MI_GFX_Close(void) {
    if (g_open.load() > 0) g_open.fetch_sub(1);
    return MI_SUCCESS;
}

MI_S32 MI_GFX_BitBlit(const MI_GFX_Surface_t *pstSrc, const MI_GFX_Rect_t *pstSrcRect,
                      const MI_GFX_Surface_t *pstDst, const MI_GFX_Rect_t *pstDstRect,
                      const MI_GFX_Opt_t *pstOpt, MI_U16 *pu16Fence) {
    if (g_open.load() == 0) return MI_ERR_NOT_READY;
    if (!pstSrc || !pstSrcRect || !pstDst || !pstDstRect || !pstOpt) return MI_ERR_ILLEGAL_PARAM;
    if (!options_supported(*pstOpt)) return MI_ERR_NOT_SUPPORT;
    const MI_GFX_Rect_t &sr = *pstSrcRect, &dr = *pstDstRect;
    bool turn = pstOpt->eRotate == E_MI_GFX_ROTATE_90;
    // No scaling: the destination is the source's size, sides swapped by the turn.
    MI_U32 want_w = turn ? sr.u32Height : sr.u32Width, want_h = turn ? sr.u32Width : sr.u32Height;
    if (dr.u32Width != want_w || dr.u32Height != want_h) return MI_ERR_NOT_SUPPORT;
    if (!rect_inside(sr, *pstSrc) || !rect_inside(dr, *pstDst)) return MI_ERR_ILLEGAL_PARAM;
    Plane sp, dp;
    if (!surface_plane(*pstSrc, &sp) || !surface_plane(*pstDst, &dp)) return MI_ERR_ILLEGAL_PARAM;
    MI_U16 fence = next_fence();
    if (pu16Fence) *pu16Fence = fence;
    MI_GFX_Rect_t c;
    if (!clip_rect(dr, pstOpt->stClipRect, &c)) return MI_SUCCESS;
    // The part of the source that lands inside the clip.
    int64_t u = c.s32Xpos - dr.s32Xpos, v = c.s32Ypos - dr.s32Ypos;
    int64_t sx = turn ? sr.s32Xpos + v : sr.s32Xpos + u;
    int64_t sy = turn ? sr.s32Ypos + (int64_t(dr.u32Width) - u - c.u32Width) : sr.s32Ypos + v;
    int w = int(turn ? c.u32Height : c.u32Width), h = int(turn ? c.u32Width : c.u32Height);
    const uint32_t *s = px(sp, sx, sy);
    uint32_t *d = px(dp, c.s32Xpos, c.s32Ypos);
    if (turn)
        turn_cw(s, sp.stride / 4u, d, dp.stride / 4u, w, h);
    else
        copy_straight(s, sp.stride / 4u, d, dp.stride / 4u, w, h);
    return MI_SUCCESS;
}

MI_S32 MI_GFX_QuickFill(const MI_GFX_Surface_t *pstDst, const MI_GFX_Rect_t *pstDstRect,
                        MI_U32 u32ColorVal, MI_U16 *pu16Fence) {
    if (g_open.load() == 0) return MI_ERR_NOT_READY;
    if (!pstDst || !pstDstRect) return MI_ERR_ILLEGAL_PARAM;
    if (!rect_inside(*pstDstRect, *pstDst)) return MI_ERR_ILLEGAL_PARAM;
    Plane dp;
    if (!surface_plane(*pstDst, &dp)) return MI_ERR_ILLEGAL_PARAM;
    MI_U16 fence = next_fence();
    if (pu16Fence) *pu16Fence = fence;
    for (MI_U32 y = 0; y < pstDstRect->u32Height; ++y) {
        uint32_t *row = px(dp, pstDstRect->s32Xpos, int64_t(pstDstRect->s32Ypos) + y);
        std::fill_n(row, pstDstRect->u32Width, u32ColorVal);
    }
    return MI_SUCCESS;
}

MI_S32 MI_GFX_WaitAllDone(MI_BOOL, MI_U16) {
    return g_open.load() > 0 ? MI_SUCCESS : MI_ERR_NOT_READY;
}
