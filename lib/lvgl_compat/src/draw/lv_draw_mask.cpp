// Rounded-rectangle coverage and the mask list. Corner coverage is computed once a radius
// (exact area by supersampling the edge pixels) and kept in a small cache; the mask list is the
// renderer's global set of active masks, applied to every blended row.
#include <cmath>
#include <cstring>
#include <memory>
#include <unordered_map>

#include "lv_draw_internal.h"

namespace lvd {

// Measures how much of each pixel a rounded rectangle covers and lets up to 16 such shapes cut
// into rows of coverage. build_corner samples one quarter circle per radius, corner_table caches
// it per thread, and RRect mirrors that table onto the four corners to answer queries row by row.
// lv_draw_mask_add puts a shape into the global g_masks table, where mask_affects, mask_row_window
// and mask_apply_row find it until one of the remove functions empties the slot. Warnings go to
// stderr.
void log_warn(const char *fmt, ...) {
    std::fputs("[ lvgl ] ", stderr);
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(stderr, fmt, ap);
    va_end(ap);
}

namespace {

// Area of pixel (dx, dy) inside the circle of radius r centred at (r, r), as 0..255.
uint8_t pixel_cov(int r, int dx, int dy) {
    double cx = r - (dx + 0.5), cy = r - (dy + 0.5);
    double d = std::sqrt(cx * cx + cy * cy);
    // 0.7072 is just over half a pixel's diagonal, so a pixel whose centre is farther than that
    // from the circle line lies wholly inside or outside and needs no sampling.
    if (d <= r - 0.7072) return 255;
    if (d >= r + 0.7072) return 0;
    constexpr int kSub = 16;
    int inside = 0;
    double r2 = (double)r * r;
    for (int sy = 0; sy < kSub; sy++) {
        double py = r - (dy + (sy + 0.5) / kSub);
        for (int sx = 0; sx < kSub; sx++) {
            double px = r - (dx + (sx + 0.5) / kSub);
            if (px * px + py * py <= r2) inside++;
        }
    }
    // Rounds to nearest: 128 of the 256 samples give (32640 + 128) / 256 = 128, and all 256 give
    // 255.
    return (uint8_t)((inside * 255 + kSub * kSub / 2) / (kSub * kSub));
}

std::unique_ptr<CornerTable> build_corner(int r) {
    auto t = std::make_unique<CornerTable>();
    t->r = r;
    t->cov.resize((size_t)r * r);
    t->first_any.assign(r, (int16_t)r);
    t->first_full.assign(r, (int16_t)r);
    for (int dy = 0; dy < r; dy++) {
        for (int dx = dy; dx < r; dx++) {  // symmetric about the diagonal
            uint8_t c = pixel_cov(r, dx, dy);
            t->cov[(size_t)dy * r + dx] = c;
            t->cov[(size_t)dx * r + dy] = c;
        }
    }
    for (int dy = 0; dy < r; dy++) {
        const uint8_t *row = t->row(dy);
        // Column 0 is the outer edge, so a counts the empty pixels before the arc and f is where
        // the solid run up to the straight part begins. A row without a solid pixel keeps f = r;
        // with r = 1 the single pixel is partial, giving a = 0 and f = 1.
        int a = 0;
        while (a < r && row[a] == 0) a++;
        int f = r;
        while (f > 0 && row[f - 1] == 255) f--;
        t->first_any[dy] = (int16_t)a;
        t->first_full[dy] = (int16_t)f;
    }
    return t;
}

}  // namespace

const CornerTable *corner_table(int r) {
    if (r <= 0) return nullptr;
    thread_local std::unordered_map<int, std::unique_ptr<CornerTable>> cache;
    auto it = cache.find(r);
    if (it != cache.end()) return it->second.get();
    if (cache.size() >= 64) cache.clear();  // sizes of a screen's objects are few; bound it anyway
    auto t = build_corner(r);
    // Taken before the move, which leaves t empty; the table itself stays where it is on the heap.
    const CornerTable *p = t.get();
    cache.emplace(r, std::move(t));
    return p;
}

// Limiting r to half the shorter side keeps opposite corners from overlapping: a 10 x 5 area
// allows at most 2. With r = 0 the table is null, which is fine because no row then counts as a
// corner row.
void RRect::init(const lv_area_t &area, int radius) {
    a = area;
    int w = area_w(area), h = area_h(area);
    int shorter = w < h ? w : h;
    if (shorter < 0) shorter = 0;
    r = radius < 0 ? 0 : radius;
    if (r > shorter / 2) r = shorter / 2;
    t = corner_table(r);
}

// Yields the columns of row y with any coverage. Bottom rows read the table mirrored, so a.y2 uses
// table row 0 just as a.y1 does.
bool RRect::span_any(int y, int *x1, int *x2) const {
    if (y < a.y1 || y > a.y2 || a.x2 < a.x1) return false;
    int off = 0;
    if (y < a.y1 + r)
        off = t->first_any[y - a.y1];
    else if (y > a.y2 - r)
        off = t->first_any[a.y2 - y];
    *x1 = a.x1 + off;
    *x2 = a.x2 - off;
    return *x1 <= *x2;
}

// Same as span_any but for fully covered columns, and it can fail on a row inside the shape: with
// width 2 and r = 1, a corner row gives x1 = a.x1 + 1 and x2 = a.x1.
bool RRect::span_full(int y, int *x1, int *x2) const {
    if (y < a.y1 || y > a.y2 || a.x2 < a.x1) return false;
    int off = 0;
    if (y < a.y1 + r)
        off = t->first_full[y - a.y1];
    else if (y > a.y2 - r)
        off = t->first_full[a.y2 - y];
    *x1 = a.x1 + off;
    *x2 = a.x2 - off;
    return *x1 <= *x2;
}

// Writes x2 - x1 + 1 bytes, with out[0] belonging to column x1; the range may reach past the shape
// on either side.
void RRect::row_cov(int y, int x1, int x2, uint8_t *out) const {
    int n = x2 - x1 + 1;
    if (n <= 0) return;
    if (y < a.y1 || y > a.y2 || x2 < a.x1 || x1 > a.x2) {
        std::memset(out, 0, (size_t)n);
        return;
    }
    // Outside the shape, then the left corner, the straight middle and the right corner, each a
    // run of its own (the corner rows read the table forwards, then backwards).
    int x = x1;
    if (x < a.x1) {
        std::memset(out, 0, (size_t)(a.x1 - x));
        x = a.x1;
    }
    int end = x2 < a.x2 ? x2 : a.x2;
    int dy = y < a.y1 + r ? y - a.y1 : y > a.y2 - r ? a.y2 - y : -1;
    if (dy >= 0) {
        const uint8_t *crow = t->row(dy);
        // For a shape spanning columns 10 to 19 with r = 3, the left corner is 10 to 12, the
        // middle 13 to 16 and the right corner 17 to 19. Each run is cut at end, and x moves on
        // only past what was written.
        int left_end = a.x1 + r - 1 < end ? a.x1 + r - 1 : end;
        if (x <= left_end) {
            std::memcpy(out + (x - x1), crow + (x - a.x1), (size_t)(left_end - x + 1));
            x = left_end + 1;
        }
        int mid_end = a.x2 - r < end ? a.x2 - r : end;
        if (x <= mid_end) {
            std::memset(out + (x - x1), 0xff, (size_t)(mid_end - x + 1));
            x = mid_end + 1;
        }
        for (; x <= end; x++) out[x - x1] = crow[a.x2 - x];
    } else if (x <= end) {
        std::memset(out + (x - x1), 0xff, (size_t)(end - x + 1));
        x = end + 1;
    }
    if (x <= x2) std::memset(out + (x - x1), 0, (size_t)(x2 - x + 1));
}

namespace {

constexpr int kMaxMasks = 16;

// A non-null param marks the slot as used. The parameter block stays the caller's, while rr is the
// geometry worked out when the mask was added.
struct MaskSlot {
    lv_draw_mask_radius_param_t *param = nullptr;
    void *custom_id = nullptr;
    RRect rr;
};
MaskSlot g_masks[kMaxMasks];
int g_mask_count = 0;  // slots in use (not necessarily contiguous)

// Tells whether the mask could change coverage within a. An outer mask matters only where it meets
// the shape; an inner one matters unless a lies wholly in the full-width band or the full-height
// band between the corners.
bool radius_mask_affects(const MaskSlot &m, const lv_area_t &a) {
    const RRect &rr = m.rr;
    lv_area_t inter;
    bool meets = intersect(&inter, a, rr.a);
    if (m.param->outer) return meets;
    if (!meets) return true;  // everything in `a` is cut away
    // Inside the straight part (away from the corners) nothing changes.
    if (a.x1 >= rr.a.x1 && a.x2 <= rr.a.x2 && a.y1 >= rr.a.y1 + rr.r && a.y2 <= rr.a.y2 - rr.r)
        return false;
    if (a.y1 >= rr.a.y1 && a.y2 <= rr.a.y2 && a.x1 >= rr.a.x1 + rr.r && a.x2 <= rr.a.x2 - rr.r)
        return false;
    return true;
}

// Multiplies the mask into cov, whose first byte is column x. An inner mask keeps what the shape
// covers, an outer one keeps the inverse, and both return early when the row would not change.
void radius_mask_row(const MaskSlot &m, uint8_t *cov, int x, int y, int len) {
    const RRect &rr = m.rr;
    int x2 = x + len - 1;
    if (!m.param->outer) {
        int f1, f2;
        if (rr.span_full(y, &f1, &f2) && f1 <= x && f2 >= x2) return;
        uint8_t *t = scratch_u8(2, (size_t)len);
        rr.row_cov(y, x, x2, t);
        for (int i = 0; i < len; i++) cov[i] = mul255(cov[i], t[i]);
        return;
    }
    int a1, a2;
    if (!rr.span_any(y, &a1, &a2) || a2 < x || a1 > x2) return;
    int f1, f2;
    if (rr.span_full(y, &f1, &f2)) {
        int c1 = f1 > x ? f1 : x, c2 = f2 < x2 ? f2 : x2;
        if (c1 <= c2) std::memset(cov + (c1 - x), 0, (size_t)(c2 - c1 + 1));
    }
    int s1 = a1 > x ? a1 : x, s2 = a2 < x2 ? a2 : x2;
    uint8_t *t = scratch_u8(2, (size_t)(s2 - s1 + 1));
    rr.row_cov(y, s1, s2, t);
    for (int i = s1; i <= s2; i++) cov[i - x] = mul255(cov[i - x], 255 - t[i - s1]);
}

}  // namespace

// Intersects all masks into one window of possibly visible columns and one of untouched columns.
// Returns false for an outer mask, whose remainder can be two separate pieces; the window must not
// be used then.
bool mask_row_window(int y, int x1, int x2, MaskWindow *w) {
    w->any1 = w->full1 = x1;
    w->any2 = w->full2 = x2;
    for (const MaskSlot &m : g_masks) {
        if (!m.param) continue;
        if (m.param->outer) return false;
        int a1, a2, f1, f2;
        if (!m.rr.span_any(y, &a1, &a2)) {
            // any1 now exceeds any2, which marks the row as empty. The full window is not updated
            // here, so the any window has to be tested first.
            w->any1 = x2 + 1;  // the whole row is cut away
            return true;
        }
        if (a1 > w->any1) w->any1 = a1;
        if (a2 < w->any2) w->any2 = a2;
        if (!m.rr.span_full(y, &f1, &f2)) {
            f1 = x2 + 1;
            f2 = x1 - 1;
        }
        if (f1 > w->full1) w->full1 = f1;
        if (f2 < w->full2) w->full2 = f2;
    }
    return true;
}

bool mask_affects(const lv_area_t &a) {
    if (g_mask_count == 0) return false;
    for (const MaskSlot &m : g_masks)
        if (m.param && radius_mask_affects(m, a)) return true;
    return false;
}

void mask_apply_row(uint8_t *cov, int x, int y, int len) {
    for (const MaskSlot &m : g_masks)
        if (m.param) radius_mask_row(m, cov, x, y, len);
}

}  // namespace lvd

void lv_draw_mask_radius_init(lv_draw_mask_radius_param_t *param, const lv_area_t *rect,
                              lv_coord_t radius, bool inv) {
    int w = lvd::area_w(*rect), h = lvd::area_h(*rect);
    int shorter = w < h ? w : h;
    int r = radius;
    if (r > shorter / 2) r = shorter / 2;
    if (r < 0) r = 0;
    param->rect = *rect;
    param->radius = (lv_coord_t)r;
    param->outer = inv ? 1 : 0;
}

// Takes the first free slot and returns its index as the id, or -1 for a null param or a full
// table. The block must outlive the mask, since its outer flag is read on every row; rect and
// radius are read only here, so later changes to them have no effect.
int16_t lv_draw_mask_add(void *param, void *custom_id) {
    if (!param) return -1;
    for (int i = 0; i < lvd::kMaxMasks; i++) {
        lvd::MaskSlot &m = lvd::g_masks[i];
        if (m.param) continue;
        m.param = static_cast<lv_draw_mask_radius_param_t *>(param);
        m.custom_id = custom_id;
        m.rr.init(m.param->rect, m.param->radius);
        lvd::g_mask_count++;
        return (int16_t)i;
    }
    lvd::log_warn("no free mask slot (%d in use)\n", lvd::g_mask_count);
    return -1;
}

void *lv_draw_mask_remove_id(int16_t id) {
    if (id < 0 || id >= lvd::kMaxMasks || !lvd::g_masks[id].param) return nullptr;
    void *p = lvd::g_masks[id].param;
    lvd::g_masks[id] = lvd::MaskSlot{};
    lvd::g_mask_count--;
    return p;
}

// Removes every mask with this custom_id and returns the param of the last one removed, or null if
// none matched.
void *lv_draw_mask_remove_custom(void *custom_id) {
    void *p = nullptr;
    for (int i = 0; i < lvd::kMaxMasks; i++) {
        if (lvd::g_masks[i].param && lvd::g_masks[i].custom_id == custom_id)
            p = lv_draw_mask_remove_id((int16_t)i);
    }
    return p;
}

bool lv_draw_mask_is_any(const lv_area_t *a) {
    if (lvd::g_mask_count == 0) return false;
    if (!a) return true;
    return lvd::mask_affects(*a);
}
