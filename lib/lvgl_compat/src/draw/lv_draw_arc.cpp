// Arcs: a ring sector between radius - width and radius, clockwise from the start angle (0° at
// the right), with optional round ends; painted in one colour or with an image (arc widgets with
// a picture as indicator). The centre is a pixel corner: the ring spans centre ± radius.
#include <algorithm>
#include <cmath>

#include "lv_draw_internal.h"

namespace {

// Turns an arc into contours in one Raster and fills them with a single paint call. lv_draw_arc
// clamps the width and normalises the angles, then adds either two circles for a full ring or one
// closed sector polygon plus optional caps. The paint starts as the plain colour and becomes an
// image only if the decoder delivers a usable format. A decoded image has to stay open until the
// paint call is done.
void arc_path(lvd::Raster &r, double cx, double cy, double ro, double ri, double s_deg,
              double e_deg) {
    double s = s_deg * M_PI / 180.0, e = e_deg * M_PI / 180.0;
    int n = std::max(2, (int)std::ceil(lvd::circle_segments(ro) * (e_deg - s_deg) / 360.0) + 1);
    for (int i = 0; i <= n; i++) {
        double a = s + (e - s) * i / n;
        double x = cx + ro * std::cos(a), y = cy + ro * std::sin(a);
        if (i == 0)
            r.move_to(x, y);
        else
            r.line_to(x, y);
    }
    // Walks the inner edge backwards so both edges join into one closed outline. With ri = 0 these
    // points all fall on the centre and the shape is a pie slice.
    for (int i = n; i >= 0; i--) {
        double a = s + (e - s) * i / n;
        r.line_to(cx + ri * std::cos(a), cy + ri * std::sin(a));
    }
    r.close();
}

// The inner circle of a full ring, wound against the outer one so it cuts a hole.
void hole(lvd::Raster &r, double cx, double cy, double ri) {
    int n = lvd::circle_segments(ri);
    r.move_to(cx + ri, cy);
    for (int i = n - 1; i > 0; i--) {
        double a = 2 * M_PI * i / n;
        r.line_to(cx + ri * std::cos(a), cy + ri * std::sin(a));
    }
    r.close();
}

// On true the decoder is left open and p->colors points at its pixels, so the caller closes it
// after painting. On false nothing is left open and p is unchanged, which keeps the colour set
// before.
bool image_paint(const void *src, int x0, int y0, lv_img_decoder_dsc_t *dec, lvd::Paint *p) {
    if (lv_img_decoder_open(dec, src, lv_color_black(), 0) != LV_RES_OK) return false;
    uint32_t cf = dec->header.cf;
    if (cf != LV_IMG_CF_TRUE_COLOR && cf != LV_IMG_CF_TRUE_COLOR_ALPHA) {
        lvd::log_warn("arc image: colour format %u not supported, drawing the colour instead\n",
                      (unsigned)cf);
        lv_img_decoder_close(dec);
        return false;
    }
    p->kind = lvd::Paint::IMAGE;
    p->colors = reinterpret_cast<const lv_color_t *>(dec->img_data);
    p->x0 = x0;
    p->y0 = y0;
    p->img_w = dec->header.w;
    p->img_h = dec->header.h;
    p->img_stride = dec->header.w;
    p->img_alpha = cf == LV_IMG_CF_TRUE_COLOR_ALPHA;
    return true;
}

}  // namespace

void lv_draw_arc(lv_draw_ctx_t *ctx, const lv_draw_arc_dsc_t *dsc, const lv_point_t *center,
                 uint16_t radius, uint16_t start_angle, uint16_t end_angle) {
    if (dsc->opa <= LV_OPA_MIN || dsc->width <= 0 || radius == 0 || start_angle == end_angle)
        return;
    // A width beyond the radius would make the inner radius negative; at the limit the ring
    // becomes a disc.
    int width = std::min<int>(dsc->width, radius);
    // Tested on the raw angles, because 0 and 360 are the same after the modulo.
    bool full = std::abs((int)end_angle - (int)start_angle) >= 360;
    double s = start_angle % 360, e = end_angle % 360;
    // Keeps the sweep positive across 0°: 270 to 90 becomes 270 to 450, a sweep of 180°.
    if (e <= s) e += 360;
    if (!full && e - s >= 360) full = true;
    double cx = center->x, cy = center->y, ro = radius, ri = radius - width;
    lv_area_t bounds = lvd::make_area(center->x - radius - 1, center->y - radius - 1,
                                      center->x + radius + 1, center->y + radius + 1);
    lvd::Raster r;
    if (!r.begin(ctx, bounds)) return;
    if (full) {
        r.circle(cx, cy, ro);
        if (ri > 0) hole(r, cx, cy, ri);
    } else {
        arc_path(r, cx, cy, ro, ri, s, e);
        if (dsc->rounded) {
            // Caps sit on the ring's middle line: radius 50 and width 10 give centres at 45 and a
            // cap radius of 5.
            double rm = ro - width / 2.0, hw = width / 2.0;
            for (double deg : {s, e}) {
                double a = deg * M_PI / 180.0;
                r.circle(cx + rm * std::cos(a), cy + rm * std::sin(a), hw);
            }
        }
    }
    lvd::Paint p;
    p.color = dsc->color;
    lv_img_decoder_dsc_t dec{};
    bool img =
        dsc->img_src && image_paint(dsc->img_src, center->x - radius, center->y - radius, &dec, &p);
    r.paint(ctx, p, dsc->opa, dsc->blend_mode);
    if (img) lv_img_decoder_close(&dec);
}
