// Lines: straight strokes of any width with flat, round or raw ends and optional dashes,
// anti-aliased through the polygon rasteriser; axis-aligned plain lines are filled directly.
#include <algorithm>
#include <cmath>

#include "lv_draw_internal.h"

namespace {

struct Vec {
    double x, y;
};

// A quad in the winding the rasteriser's circles use, so caps and body add up.
void add_quad(lvd::Raster &r, Vec a, Vec b, Vec c, Vec d) {
    double area = (a.x * b.y - b.x * a.y) + (b.x * c.y - c.x * b.y) + (c.x * d.y - d.x * c.y) +
                  (d.x * a.y - a.x * d.y);
    if (area < 0) std::swap(b, d);
    r.move_to(a.x, a.y);
    r.line_to(b.x, b.y);
    r.line_to(c.x, c.y);
    r.line_to(d.x, d.y);
    r.close();
}

bool draw_axis_aligned(lv_draw_ctx_t *ctx, const lv_draw_line_dsc_t *dsc, const lv_point_t *p1,
                       const lv_point_t *p2) {
    if (dsc->round_start || dsc->round_end || (dsc->dash_width && dsc->dash_gap)) return false;
    int w = dsc->width;
    lv_area_t a;
    if (p1->y == p2->y) {
        a = lvd::make_area(std::min(p1->x, p2->x), p1->y - w / 2, std::max(p1->x, p2->x),
                           p1->y - w / 2 + w - 1);
    } else if (p1->x == p2->x) {
        a = lvd::make_area(p1->x - w / 2, std::min(p1->y, p2->y), p1->x - w / 2 + w - 1,
                           std::max(p1->y, p2->y));
    } else {
        return false;
    }
    lv_draw_blend_fill(ctx, &a, dsc->color, dsc->opa, nullptr, 0, dsc->blend_mode);
    return true;
}

}  // namespace

void lv_draw_line(lv_draw_ctx_t *ctx, const lv_draw_line_dsc_t *dsc, const lv_point_t *point1,
                  const lv_point_t *point2) {
    if (dsc->width <= 0 || dsc->opa <= LV_OPA_MIN) return;
    if (point1->x == point2->x && point1->y == point2->y) return;
    if (draw_axis_aligned(ctx, dsc, point1, point2)) return;
    double w = dsc->width, hw = w / 2.0;
    // Odd widths centre on the pixel, even ones on its corner, so straight lines stay crisp.
    double off = (dsc->width & 1) ? 0.5 : 0.0;
    Vec a{point1->x + off, point1->y + off}, b{point2->x + off, point2->y + off};
    double len = std::hypot(b.x - a.x, b.y - a.y);
    Vec u{(b.x - a.x) / len, (b.y - a.y) / len};
    Vec n{-u.y * hw, u.x * hw};
    // Plain ends reach half a pixel past the end points, like the pixels an end point names.
    double ext_a = (dsc->raw_end || dsc->round_start) ? 0.0 : 0.5;
    double ext_b = (dsc->raw_end || dsc->round_end) ? 0.0 : 0.5;
    lv_area_t bounds = lvd::make_area(
        (int)std::floor(std::min(a.x, b.x) - hw - 1), (int)std::floor(std::min(a.y, b.y) - hw - 1),
        (int)std::ceil(std::max(a.x, b.x) + hw + 1), (int)std::ceil(std::max(a.y, b.y) + hw + 1));
    lvd::Raster r;
    if (!r.begin(ctx, bounds)) return;
    double t0 = -ext_a, t_end = len + ext_b;
    double dash = dsc->dash_width, gap = dsc->dash_gap;
    bool dashed = dash > 0 && gap > 0;
    for (double t = t0; t < t_end; t += dashed ? dash + gap : t_end - t0) {
        double t1 = dashed ? std::min(t + dash, t_end) : t_end;
        Vec s{a.x + u.x * t, a.y + u.y * t}, e{a.x + u.x * t1, a.y + u.y * t1};
        add_quad(r, {s.x + n.x, s.y + n.y}, {e.x + n.x, e.y + n.y}, {e.x - n.x, e.y - n.y},
                 {s.x - n.x, s.y - n.y});
    }
    if (!dsc->raw_end) {
        if (dsc->round_start) r.circle(a.x, a.y, hw);
        if (dsc->round_end) r.circle(b.x, b.y, hw);
    }
    lvd::Paint p;
    p.color = dsc->color;
    r.paint(ctx, p, dsc->opa, dsc->blend_mode);
}
