// Square-clip splitting and the clockwise quarter-turn copy through the 2D engine.
#include "platform/blit_rotate.h"

#include <new>

#include "base/log.h"

namespace {
// Cuts a landscape area into squares and has the 2D engine copy each one, turned by 90 degrees, to
// its place on a portrait surface. rotate_ARGB_90 turns away unknown source formats, then
// drelBlitCW gets the squares, maps each one and queues its copy. Queued copies finish later, so
// the last fence is waited for before returning. No state is kept between calls.
constexpr int64_t kMinAreaSplit = 0x4000;  // from here on the rest is split again, not overlapped

MI_GFX_Surface_t engine_surface(const Surface &s) {
    return {s.phy_addr, s.eGFXcolorFmt, MI_U32(s.w), MI_U32(s.h), MI_U32(s.pitch)};
}

// Source factor one and destination factor zero replace the old pixels, so squares that overlap
// can be drawn twice with the same result.
MI_GFX_Opt_t turn_options(const MI_GFX_Rect_t &clip) {
    MI_GFX_Opt_t o{};
    o.stClipRect = clip;
    o.eSrcDfbBldOp = E_MI_GFX_DFB_BLD_ONE;
    o.eDstDfbBldOp = E_MI_GFX_DFB_BLD_ZERO;
    o.eDFBBlendFlag = E_MI_GFX_DFB_BLEND_NOFX;
    o.eMirror = E_MI_GFX_MIRROR_NONE;
    o.eRotate = E_MI_GFX_ROTATE_90;
    o.u32GlobalSrcConstColor = 0xFF000000;
    o.u32GlobalDstConstColor = 0xFF000000;
    return o;
}
}  // namespace

int getBpp(MI_GFX_ColorFmt_e fmt) {
    switch (fmt) {
        case E_MI_GFX_FMT_RGB565:
        case E_MI_GFX_FMT_ARGB1555:
        case E_MI_GFX_FMT_ARGB4444:
        case E_MI_GFX_FMT_YUV422:
            return 2;
        case E_MI_GFX_FMT_I8:
            return 1;
        case E_MI_GFX_FMT_ARGB8888:
        case E_MI_GFX_FMT_ABGR8888:
            return 4;
        default:
            return -1;
    }
}

std::vector<RECT> extractSquareClip_MinArea(const RECT &r) {
    std::vector<RECT> clips;
    RECT rest = r;
    for (;;) {
        int32_t h = rest.bottom - rest.top, w = rest.right - rest.left;
        if (h <= 0 || w <= 0) return clips;
        if (w == h) {
            clips.push_back(rest);
            return clips;
        }
        int64_t area = int64_t(w) * h;
        if (w > h) {
            // Rounded up, so n - 1 squares always leave a strip 1 to h wide: 800x480 gives squares
            // of 480, 320, 160 and 160.
            int32_t n = (w + h - 1) / h;
            for (int32_t i = 0; i < n - 1; ++i)
                clips.push_back(
                    {rest.top, rest.bottom, rest.left + i * h, rest.left + (i + 1) * h});
            // The area is that of the current rest: 230x100 is split again, but its 30x100 rest
            // ends with rows 70 to 100 overlapping 60 to 90.
            if (area < kMinAreaSplit) {
                clips.push_back({rest.top, rest.bottom, rest.right - h, rest.right});
                return clips;
            }
            rest.left += (n - 1) * h;
        } else {
            int32_t n = (h + w - 1) / w;
            for (int32_t i = 0; i < n - 1; ++i)
                clips.push_back({rest.top + i * w, rest.top + (i + 1) * w, rest.left, rest.right});
            if (area < kMinAreaSplit) {
                clips.push_back({rest.bottom - w, rest.bottom, rest.left, rest.right});
                return clips;
            }
            rest.top += (n - 1) * w;
        }
    }
}

// Rows come from columns, and columns count back from the right edge: with width 480, top 0,
// bottom 100, left 200, right 300 becomes top 200, bottom 300, left 380, right 480.
RECT sstar_clip_to_portrait(const RECT &c, int32_t portrait_w) {
    return {c.left, c.right, portrait_w - c.bottom, portrait_w - c.top};
}

int drelBlitCW(const Surface &src, const Surface &dst, const RECT &area) {
    std::vector<RECT> clips;
    try {
        clips = extractSquareClip_MinArea(area);
    } catch (const std::bad_alloc &) {
        log_printf("calloc failed!\n");
        return -1;
    }
    MI_GFX_Surface_t s = engine_surface(src), d = engine_surface(dst);
    MI_U16 fence = 0;
    int rc = 0;
    for (const RECT &c : clips) {
        RECT p = sstar_clip_to_portrait(c, dst.w);
        // The source holds only the area, so its offset is subtracted here; the destination keeps
        // full-screen coordinates.
        MI_GFX_Rect_t sr{c.left - area.left, c.top - area.top, MI_U32(c.right - c.left),
                         MI_U32(c.bottom - c.top)};
        MI_GFX_Rect_t dr{p.left, p.top, MI_U32(p.right - p.left), MI_U32(p.bottom - p.top)};
        MI_GFX_Opt_t opt = turn_options(dr);
        MI_S32 r = MI_GFX_BitBlit(&s, &sr, &d, &dr, &opt, &fence);
        if (r != MI_SUCCESS) {
            log_printf_lvl(
                LOG_LEVEL_ERROR, "[ gfx ] turned copy of (%d,%d) %ux%u to (%d,%d) refused: %d\n",
                sr.s32Xpos, sr.s32Ypos, sr.u32Width, sr.u32Height, dr.s32Xpos, dr.s32Ypos, r);
            rc = -1;
            break;
        }
    }
    // Also reached after a refusal, since squares queued earlier may still be running.
    MI_GFX_WaitAllDone(false, fence);
    return rc;
}

int rotate_ARGB_90(const Surface &src, const Surface &dst, const RECT &area) {
    Surface s = src;
    // Only the source format is checked; the copy itself works from the pitch.
    s.BytesPerPixel = getBpp(s.eGFXcolorFmt);
    if (s.BytesPerPixel <= 0) return -1;
    return drelBlitCW(s, dst, area);
}
