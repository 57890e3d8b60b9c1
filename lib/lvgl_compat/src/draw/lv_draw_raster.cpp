// Anti-aliased coverage of polygons by signed-area accumulation: each edge adds the area it
// sweeps to the cells it crosses, a running sum along a row gives the exact covered fraction.
// Used by lines, arcs, polygons and triangles. The accumulation buffer is per-thread and reused.
#include <algorithm>
#include <cmath>

#include "lv_draw_internal.h"

namespace lvd {

namespace {

// Turns closed outlines into rows of 0 to 255 coverage. Raster::begin clips the bounds and clears
// the buffer, move_to, line_to, close and circle send each side through edge and edge_clipped_x
// into it, and paint sums the rows and hands them to paint_span. The buffer is shared by all
// Raster objects on a thread, so one shape must be painted before the next begin, which wipes it.
std::vector<float> &acc_buffer() {
    thread_local std::vector<float> buf;
    return buf;
}

}  // namespace

int circle_segments(double r) {
    if (r <= 1.0) return 8;
    // A chord spanning twice this angle strays at most 0.02 pixels from the arc. For r = 100 the
    // step is about 0.02, giving 158 segments.
    double step = std::acos(1.0 - 0.02 / r);
    int n = (int)std::ceil(M_PI / step);
    return std::clamp(n, 8, 1024);
}

bool Raster::begin(const lv_draw_ctx_t *ctx, const lv_area_t &bounds) {
    if (!clip_to_ctx(ctx, bounds, &box_)) return false;
    w_ = area_w(box_);
    h_ = area_h(box_);
    auto &buf = acc_buffer();
    // Two spare columns, because an edge lying on x = w_ writes to cells w_ and w_ + 1.
    buf.assign((size_t)(w_ + 2) * h_, 0.0f);
    open_ = false;
    return true;
}

void Raster::move_to(double x, double y) {
    if (open_) close();
    sx_ = cx_ = x;
    sy_ = cy_ = y;
    open_ = true;
}

void Raster::line_to(double x, double y) {
    edge(cx_, cy_, x, y);
    cx_ = x;
    cy_ = y;
}

// An outline left open would leave rows whose sum never returns to zero, smearing coverage to the
// right; move_to and paint therefore call this themselves.
void Raster::close() {
    if (!open_) return;
    if (cx_ != sx_ || cy_ != sy_) edge(cx_, cy_, sx_, sy_);
    open_ = false;
}

void Raster::circle(double cx, double cy, double r) {
    int n = circle_segments(r);
    move_to(cx + r, cy);
    for (int i = 1; i < n; i++) {
        double a = 2 * M_PI * i / n;
        line_to(cx + r * std::cos(a), cy + r * std::sin(a));
    }
    close();
}

void Raster::edge(double x0, double y0, double x1, double y1) {
    x0 -= box_.x1;
    x1 -= box_.x1;
    y0 -= box_.y1;
    y1 -= box_.y1;
    // A horizontal edge has no height and adds no signed area.
    if (y0 == y1) return;
    // Clip to the rows of the buffer.
    if ((y0 < 0 && y1 < 0) || (y0 > h_ && y1 > h_)) return;
    auto at_y = [&](double y) { return x0 + (x1 - x0) * (y - y0) / (y1 - y0); };
    double ya = y0, xa = x0, yb = y1, xb = x1;
    if (ya < 0) xa = at_y(0), ya = 0;
    if (ya > h_) xa = at_y(h_), ya = h_;
    if (yb < 0) xb = at_y(0), yb = 0;
    if (yb > h_) xb = at_y(h_), yb = h_;
    // Split where the edge leaves the columns; the parts outside lie on the border (what is left
    // of the buffer still counts for the winding, what is right of it does not matter).
    double cuts[2];
    int nc = 0;
    for (double bx : {0.0, (double)w_}) {
        // With w_ = 10, an edge from (-5, 0) to (15, 10) is cut at 0.25 and 0.75: it runs down x =
        // 0 to y = 2.5, crosses to (10, 7.5), then follows x = 10.
        if ((xa < bx && xb > bx) || (xa > bx && xb < bx)) cuts[nc++] = (bx - xa) / (xb - xa);
    }
    // An edge running right to left meets the right border first, so its cuts come out in reverse.
    if (nc == 2 && cuts[0] > cuts[1]) std::swap(cuts[0], cuts[1]);
    double t0 = 0, px = xa, py = ya;
    for (int i = 0; i <= nc; i++) {
        double t1 = i < nc ? cuts[i] : 1.0;
        double nx = xa + (xb - xa) * t1, ny = ya + (yb - ya) * t1;
        edge_clipped_x(std::clamp(px, 0.0, (double)w_), py, std::clamp(nx, 0.0, (double)w_), ny);
        px = nx;
        py = ny;
        t0 = t1;
    }
    (void)t0;
}

void Raster::edge_clipped_x(double x0, double y0, double x1, double y1) {
    if (y0 == y1) return;
    // Edges are walked downwards, with dir keeping the original direction so that opposite sides
    // of a shape cancel in the running sum.
    double dir = 1.0;
    if (y0 > y1) {
        std::swap(x0, x1);
        std::swap(y0, y1);
        dir = -1.0;
    }
    const int stride = w_ + 2;
    float *acc = acc_buffer().data();
    double dxdy = (x1 - x0) / (y1 - y0);
    double x = x0;
    int ystart = std::max(0, (int)std::floor(y0));
    int yend = std::min(h_, (int)std::ceil(y1));
    for (int y = ystart; y < yend; y++) {
        float *line = acc + (size_t)y * stride;
        double dy = std::min(y + 1.0, y1) - std::max((double)y, y0);
        double xnext = x + dxdy * dy;
        double d = dy * dir;
        double lo = std::min(x, xnext), hi = std::max(x, xnext);
        double lo_floor = std::floor(lo), hi_ceil = std::ceil(hi);
        int loi = (int)lo_floor, hii = (int)hi_ceil;
        if (hii <= loi + 1) {
            // Within one column the height is split by the mean x. A full-height vertical edge at
            // 2.25 adds 0.75 to cell 2 and 0.25 to cell 3, so the sum is 0.75 there and 1 from
            // then on.
            double xmf = 0.5 * (x + xnext) - lo_floor;
            line[loi] += (float)(d - d * xmf);
            line[loi + 1] += (float)(d * xmf);
        } else {
            // Across several columns the shares still add up to d. Going from 0.5 to 2.5 over a
            // full row adds 0.0625, 0.4375, 0.4375 and 0.0625, which sum to 0.0625, 0.5, 0.9375
            // and 1.
            double s = 1.0 / (hi - lo);
            double x0f = lo - lo_floor;
            double a0 = 0.5 * s * (1 - x0f) * (1 - x0f);
            double x1f = hi - hi_ceil + 1.0;
            double am = 0.5 * s * x1f * x1f;
            line[loi] += (float)(d * a0);
            if (hii == loi + 2) {
                line[loi + 1] += (float)(d * (1 - a0 - am));
            } else {
                double a1 = s * (1.5 - x0f);
                line[loi + 1] += (float)(d * (a1 - a0));
                for (int xi = loi + 2; xi < hii - 1; xi++) line[xi] += (float)(d * s);
                double a2 = a1 + (hii - loi - 3) * s;
                line[hii - 1] += (float)(d * (1 - a2 - am));
            }
            line[hii] += (float)(d * am);
        }
        x = xnext;
    }
}

void Raster::paint(lv_draw_ctx_t *ctx, const Paint &p, lv_opa_t opa, lv_blend_mode_t mode) {
    close();
    const int stride = w_ + 2;
    const float *acc = acc_buffer().data();
    uint8_t *cov = scratch_u8(0, (size_t)w_);
    for (int y = 0; y < h_; y++) {
        const float *line = acc + (size_t)y * stride;
        float sum = 0;
        int first = -1, last = -1;
        for (int x = 0; x < w_; x++) {
            sum += line[x];
            // The absolute value makes either winding work, and the cap at 255 handles outlines of
            // the same winding that overlap, such as a line's body and its round caps.
            float a = std::fabs(sum);
            int c = a >= 1.0f ? 255 : (int)(a * 255.0f + 0.5f);
            cov[x] = (uint8_t)c;
            if (c) {
                if (first < 0) first = x;
                last = x;
            }
        }
        if (first < 0) continue;
        // Only the stretch from the first to the last covered pixel is painted, so cov is advanced
        // to match its new left end.
        paint_span(ctx, p, box_.y1 + y, box_.x1 + first, box_.x1 + last, cov + first, opa, mode);
    }
}

}  // namespace lvd
