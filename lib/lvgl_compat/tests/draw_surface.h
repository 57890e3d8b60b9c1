// Test helper: a small ARGB8888 surface with a draw context over it, and pixel accessors.
#pragma once
#include <cstdint>
#include <vector>

#include "lvgl.h"

struct Surface {
    int w, h;
    std::vector<lv_color_t> px;
    lv_area_t buf_area;
    // The context points at this member, so a test changes the clipping just by assigning to it
    // before drawing.
    lv_area_t clip;
    lv_draw_ctx_t ctx{};

    // The default fill is opaque black. The cast to size_t comes before the multiplication, so the
    // pixel count is not computed in int.
    Surface(int w_, int h_, uint32_t fill = 0xff000000u) : w(w_), h(h_), px((size_t)w_ * h_) {
        for (auto &p : px) p.full = fill;
        // Areas include both corners, hence the − 1: a width of 40 ends at x = 39.
        buf_area = {0, 0, (lv_coord_t)(w - 1), (lv_coord_t)(h - 1)};
        clip = buf_area;
        ctx.buf = px.data();
        ctx.buf_area = &buf_area;
        ctx.clip_area = &clip;
    }
    // The context holds pointers into this very object, so a copy's context would still draw into
    // the source.
    Surface(const Surface &) = delete;
    // Rows are stored one after another with w as the stride; x and y must lie inside the surface.
    uint32_t at(int x, int y) const { return px[(size_t)y * w + x].full; }
    uint8_t red(int x, int y) const { return px[(size_t)y * w + x].ch.red; }
    uint8_t green(int x, int y) const { return px[(size_t)y * w + x].ch.green; }
    uint8_t blue(int x, int y) const { return px[(size_t)y * w + x].ch.blue; }
    uint8_t alpha(int x, int y) const { return px[(size_t)y * w + x].ch.alpha; }
    // Pixels that differ from `v` outside `a`.
    int changed_outside(const lv_area_t &a, uint32_t v) const {
        int n = 0;
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
                if ((x < a.x1 || x > a.x2 || y < a.y1 || y > a.y2) && at(x, y) != v) n++;
        return n;
    }
};

inline lv_area_t area(int x1, int y1, int x2, int y2) {
    return lv_area_t{(lv_coord_t)x1, (lv_coord_t)y1, (lv_coord_t)x2, (lv_coord_t)y2};
}
