// Inside the renderer: shared helpers of the draw units. Rounded-rectangle coverage from cached
// corner tables, the active mask list, per-thread scratch rows, and the paint sources that fill
// coverage spans. Everything here runs on the UI thread; the caches are thread-local.
#pragma once
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "lv_draw.h"
#include "lv_draw_blend.h"

namespace lvd {

[[gnu::format(printf, 1, 2)]] void log_warn(const char *fmt, ...);

inline int area_w(const lv_area_t &a) {
    return a.x2 - a.x1 + 1;
}
inline int area_h(const lv_area_t &a) {
    return a.y2 - a.y1 + 1;
}
inline bool area_empty(const lv_area_t &a) {
    return a.x2 < a.x1 || a.y2 < a.y1;
}
inline bool intersect(lv_area_t *res, const lv_area_t &a, const lv_area_t &b) {
    res->x1 = a.x1 > b.x1 ? a.x1 : b.x1;
    res->y1 = a.y1 > b.y1 ? a.y1 : b.y1;
    res->x2 = a.x2 < b.x2 ? a.x2 : b.x2;
    res->y2 = a.y2 < b.y2 ? a.y2 : b.y2;
    return !area_empty(*res);
}
inline lv_area_t make_area(int x1, int y1, int x2, int y2) {
    return lv_area_t{(lv_coord_t)x1, (lv_coord_t)y1, (lv_coord_t)x2, (lv_coord_t)y2};
}
// The part of `a` that may be written: inside the clip area and the buffer.
bool clip_to_ctx(const lv_draw_ctx_t *ctx, const lv_area_t &a, lv_area_t *res);

// Per-thread scratch memory that grows and is reused; `slot` keeps concurrent uses apart.
uint8_t *scratch_u8(int slot, size_t n);
lv_color_t *scratch_color(int slot, size_t n);

inline uint8_t mul255(unsigned a, unsigned b) {
    return (uint8_t)((a * b + 0x80) * 0x101u >> 16);
}

// Coverage of the top-left corner of a circle of radius r: r×r bytes, row dy, column dx, both
// counted from the outer edge. first_any/first_full give, per row, the first column with some
// and with full coverage (and every column after it).
struct CornerTable {
    int r = 0;
    std::vector<uint8_t> cov;
    std::vector<int16_t> first_any;
    std::vector<int16_t> first_full;
    const uint8_t *row(int dy) const { return cov.data() + (size_t)dy * r; }
};
const CornerTable *corner_table(int r);

// A rounded rectangle with its radius clamped to half the shorter side.
struct RRect {
    lv_area_t a{};
    int r = 0;
    const CornerTable *t = nullptr;

    void init(const lv_area_t &area, int radius);
    // Columns with any coverage on row y; false when the row misses the shape.
    bool span_any(int y, int *x1, int *x2) const;
    // Columns with full coverage on row y; false when there are none.
    bool span_full(int y, int *x1, int *x2) const;
    // Coverage of columns x1..x2 on row y into out.
    void row_cov(int y, int x1, int x2, uint8_t *out) const;
    bool is_corner_row(int y) const { return y < a.y1 + r || y > a.y2 - r; }
};

// Mask list: true when a mask may change coverage somewhere in `a`.
bool mask_affects(const lv_area_t &a);
// Where the masks leave anything of columns x1..x2 on row y (any1..any2) and where they leave
// everything (full1..full2); either may be empty (first > last). False when an inverted mask is
// active: the row then takes mask_apply_row.
struct MaskWindow {
    int any1, any2, full1, full2;
};
bool mask_row_window(int y, int x1, int x2, MaskWindow *w);
// Multiplies len coverage bytes of row y starting at column x by every active mask.
void mask_apply_row(uint8_t *cov, int x, int y, int len);

// Where the colours of a filled shape come from: one colour, a colour a column (horizontal
// gradient), a colour a row (vertical gradient) or an ARGB image placed at (x0, y0).
struct Paint {
    enum Kind { SOLID, HROW, VCOL, IMAGE } kind = SOLID;
    lv_color_t color{};
    const lv_color_t *colors = nullptr;  // HROW: index x - x0; VCOL: index y - y0; IMAGE: pixels
    int x0 = 0, y0 = 0;
    int img_w = 0, img_h = 0, img_stride = 0;
    bool img_alpha = false;
};
// Paints columns x1..x2 of row y with optional coverage (cov[0] is column x1).
void paint_span(lv_draw_ctx_t *ctx, const Paint &p, int y, int x1, int x2, const uint8_t *cov,
                lv_opa_t opa, lv_blend_mode_t mode);
// Paints a whole block without coverage (rows y1..y2).
void paint_block(lv_draw_ctx_t *ctx, const Paint &p, const lv_area_t &a, lv_opa_t opa,
                 lv_blend_mode_t mode);

// Gradient colours for `len` positions along a two-stop gradient.
void grad_fill(const lv_grad_dsc_t &g, int len, lv_color_t *out);
// The same colours from a small per-thread cache (styles repeat their gradients from frame to
// frame); valid until the next call.
const lv_color_t *grad_colors(const lv_grad_dsc_t &g, int len);

// Fills a rounded rectangle with a paint, clipped by the draw context.
void fill_rrect(lv_draw_ctx_t *ctx, const RRect &rr, const Paint &p, lv_opa_t opa,
                lv_blend_mode_t mode);
// Fills what is inside `outer` but not inside `inner` (borders and outlines).
void fill_ring(lv_draw_ctx_t *ctx, const RRect &outer, const RRect &inner, lv_color_t color,
               lv_opa_t opa, lv_blend_mode_t mode);

// Anti-aliased polygon coverage: contours in continuous coordinates (a pixel x spans [x, x+1)),
// accumulated into a coverage buffer over the clipped bounding box, then painted.
class Raster {
  public:
    // Prepares a buffer for shapes inside `bounds`, clipped by the draw context; false if nothing
    // can be seen.
    bool begin(const lv_draw_ctx_t *ctx, const lv_area_t &bounds);
    void move_to(double x, double y);
    void line_to(double x, double y);
    void close();
    // A full circle as one contour, in the same winding as clockwise-on-screen polygons.
    void circle(double cx, double cy, double r);
    void paint(lv_draw_ctx_t *ctx, const Paint &p, lv_opa_t opa, lv_blend_mode_t mode);

  private:
    void edge(double x0, double y0, double x1, double y1);
    void edge_clipped_x(double x0, double y0, double x1, double y1);
    lv_area_t box_{};
    int w_ = 0, h_ = 0;
    std::vector<float> acc_;
    double sx_ = 0, sy_ = 0, cx_ = 0, cy_ = 0;
    bool open_ = false;
};

int circle_segments(double r);

// Decoded image pixels, ready to sample: 32-bit colours with a meaningful alpha or not.
struct ImgView {
    const lv_color_t *px = nullptr;
    int w = 0, h = 0, stride = 0;
    bool has_alpha = false;
};
// Draws decoded image data (any supported colour format) at coords with the descriptor's
// transform, opacity and recolour.
void draw_img_decoded(lv_draw_ctx_t *ctx, const lv_draw_img_dsc_t *dsc, const lv_area_t &coords,
                      const lv_img_header_t &header, const uint8_t *data);

}  // namespace lvd
