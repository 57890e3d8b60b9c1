// The rotated copy of a landscape area into the portrait framebuffer: the area is split into
// squares (the 2D engine turns squares), each square is mapped a quarter turn clockwise and
// queued as one engine copy. Stateless.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/mi_sdk.h"

// Rectangle of the splitter; bottom and right are exclusive.
struct RECT {
    int32_t top;
    int32_t bottom;
    int32_t left;
    int32_t right;
};

// A surface as the rotated copy sees it (pitch in bytes).
struct Surface {
    int32_t w;
    int32_t h;
    int32_t pitch;
    int32_t BytesPerPixel;
    MI_GFX_ColorFmt_e eGFXcolorFmt;
    uint64_t phy_addr;
};

// Bytes per pixel of a 2D-engine format, -1 for formats outside the table.
int getBpp(MI_GFX_ColorFmt_e fmt);

// Squares covering r, left to right (or top to bottom): areas under 16,384 pixels end with one
// square aligned to the far edge (overlapping the one before); larger ones split the rest
// again, without overlap. An empty rectangle gives none.
std::vector<RECT> extractSquareClip_MinArea(const RECT &r);

// Where a landscape clip lands in a portrait destination `portrait_w` pixels wide.
RECT sstar_clip_to_portrait(const RECT &c, int32_t portrait_w);

// Copies `area` (landscape coordinates) of src, whose pixel (0, 0) is the area's top-left
// corner, into the portrait surface dst turned a quarter clockwise, one engine copy per
// square, and waits for the last. 0, or -1 when a copy was refused (logged).
int drelBlitCW(const Surface &src, const Surface &dst, const RECT &area);
// The landscape area of src into the portrait framebuffer page dst (dst.w is the portrait
// width): 0 or -1.
int rotate_ARGB_90(const Surface &src, const Surface &dst, const RECT &area);
