// Filled polygons and triangles with anti-aliased edges, painted with the rectangle descriptor's
// background colour or gradient across the polygon's bounding box. Points are pixel corners.
#include <algorithm>

#include "lv_draw_internal.h"

// Fills a closed outline by tracing it through a Raster and painting the result with one colour or
// a two-stop gradient. The bounding box is found first because Raster::begin needs it to clip and
// size its buffer, and nothing is drawn if that fails. Fewer than three points or a nearly
// transparent background also draw nothing. Triangles take the same path.
void lv_draw_polygon(lv_draw_ctx_t *ctx, const lv_draw_rect_dsc_t *dsc, const lv_point_t points[],
                     uint16_t point_cnt) {
    if (point_cnt < 3 || !points || dsc->bg_opa <= LV_OPA_MIN) return;
    lv_area_t box = lvd::make_area(points[0].x, points[0].y, points[0].x, points[0].y);
    for (uint16_t i = 1; i < point_cnt; i++) {
        box.x1 = std::min(box.x1, points[i].x);
        box.y1 = std::min(box.y1, points[i].y);
        box.x2 = std::max(box.x2, points[i].x);
        box.y2 = std::max(box.y2, points[i].y);
    }
    lvd::Raster r;
    if (!r.begin(ctx, box)) return;
    r.move_to(points[0].x, points[0].y);
    for (uint16_t i = 1; i < point_cnt; i++) r.line_to(points[i].x, points[i].y);
    r.close();

    lvd::Paint p;
    p.color = dsc->bg_color;
    const lv_grad_dsc_t &g = dsc->bg_grad;
    if (g.dir != LV_GRAD_DIR_NONE && g.stops_count >= 2) {
        bool hor = g.dir == LV_GRAD_DIR_HOR;
        // Length and origin come from the unclipped box, so the gradient does not shift when part
        // of the polygon is outside the drawing area. Stops beyond the second are ignored.
        int len = hor ? lvd::area_w(box) : lvd::area_h(box);
        lv_color_t *colors = lvd::scratch_color(0, (size_t)len);
        lvd::grad_fill(g, len, colors);
        p.kind = hor ? lvd::Paint::HROW : lvd::Paint::VCOL;
        p.colors = colors;
        p.x0 = box.x1;
        p.y0 = box.y1;
    }
    r.paint(ctx, p, dsc->bg_opa, dsc->blend_mode);
}

void lv_draw_triangle(lv_draw_ctx_t *ctx, const lv_draw_rect_dsc_t *dsc,
                      const lv_point_t points[]) {
    lv_draw_polygon(ctx, dsc, points, 3);
}
