// Area arithmetic, integer trigonometry, mapping and a small random source (lv_area/lv_math).
#include <cstdint>

#include "lv_types.h"

// Treats a rectangle as inclusive pixel ranges, so x 0 to x 9 is ten pixels wide, and the size,
// overlap and hit tests rest on that. Rounded containment asks the point test about each corner,
// and the point test asks a circle test when a point lies in a corner square. The other functions
// do integer-only sine, range mapping, Bezier and random numbers. Only the random source keeps
// state between calls.
extern "C" void lv_area_set(lv_area_t *a, lv_coord_t x1, lv_coord_t y1, lv_coord_t x2,
                            lv_coord_t y2) {
    a->x1 = x1;
    a->y1 = y1;
    a->x2 = x2;
    a->y2 = y2;
}

// The + 1 counts both end pixels: (0,0)-(9,4) gives 10 * 5 = 50.
extern "C" uint32_t lv_area_get_size(const lv_area_t *a) {
    return (uint32_t)(a->x2 - a->x1 + 1) * (uint32_t)(a->y2 - a->y1 + 1);
}

// The result is written even when the areas do not meet; it is then inverted, so use it only on
// true. Each field is read before the same field is written, so res may be one of the inputs.
extern "C" bool _lv_area_intersect(lv_area_t *res, const lv_area_t *a1, const lv_area_t *a2) {
    res->x1 = LV_MAX(a1->x1, a2->x1);
    res->y1 = LV_MAX(a1->y1, a2->y1);
    res->x2 = LV_MIN(a1->x2, a2->x2);
    res->y2 = LV_MIN(a1->y2, a2->y2);
    return res->x1 <= res->x2 && res->y1 <= res->y2;
}

extern "C" void _lv_area_join(lv_area_t *res, const lv_area_t *a1, const lv_area_t *a2) {
    res->x1 = LV_MIN(a1->x1, a2->x1);
    res->y1 = LV_MIN(a1->y1, a2->y1);
    res->x2 = LV_MAX(a1->x2, a2->x2);
    res->y2 = LV_MAX(a1->y2, a2->y2);
}

namespace {
// Expects a square box and takes the radius from its width. For a box from 0 to 20 the centre is
// (10,10) and r is 10: point (3,3) gives 98 <= 100 and is inside, (2,2) gives 128 and is outside.
bool within_circle(const lv_area_t *corner, const lv_point_t *p) {
    int32_t r = (corner->x2 - corner->x1) / 2;
    int32_t cx = corner->x1 + r, cy = corner->y1 + r;
    int32_t dx = p->x - cx, dy = p->y - cy;
    return dx * dx + dy * dy <= r * r;
}
}  // namespace

extern "C" bool _lv_area_is_point_on(const lv_area_t *a, const lv_point_t *p, lv_coord_t radius) {
    if (p->x < a->x1 || p->x > a->x2 || p->y < a->y1 || p->y > a->y2) return false;
    if (radius <= 0) return true;
    // A radius above half the shorter side would make the corner squares overlap too far, so it is
    // capped there.
    lv_coord_t max_r = LV_MIN(lv_area_get_width(a) / 2, lv_area_get_height(a) / 2);
    if (radius > max_r) radius = max_r;
    // Only the four corner squares can reject the point.
    const lv_area_t corners[4] = {
        {a->x1, a->y1, (lv_coord_t)(a->x1 + radius), (lv_coord_t)(a->y1 + radius)},
        {(lv_coord_t)(a->x2 - radius), a->y1, a->x2, (lv_coord_t)(a->y1 + radius)},
        {a->x1, (lv_coord_t)(a->y2 - radius), (lv_coord_t)(a->x1 + radius), a->y2},
        {(lv_coord_t)(a->x2 - radius), (lv_coord_t)(a->y2 - radius), a->x2, a->y2},
    };
    for (const lv_area_t &c : corners) {
        if (!_lv_area_is_point_on(&c, p, 0)) continue;
        // The circle of the corner: a square of side 2r with this corner as one quarter.
        lv_area_t circle = c;
        // A left corner grows to the right and a right corner to the left, so the circle stays
        // tangent to the area's own edges.
        if (c.x1 == a->x1)
            circle.x2 = (lv_coord_t)(c.x1 + 2 * radius);
        else
            circle.x1 = (lv_coord_t)(c.x2 - 2 * radius);
        if (c.y1 == a->y1)
            circle.y2 = (lv_coord_t)(c.y1 + 2 * radius);
        else
            circle.y1 = (lv_coord_t)(c.y2 - 2 * radius);
        return within_circle(&circle, p);
    }
    return true;
}

// Sharing one edge pixel counts as overlap: 0 to 9 meets 9 to 20 but not 10 to 20.
extern "C" bool _lv_area_is_on(const lv_area_t *a1, const lv_area_t *a2) {
    return a1->x1 <= a2->x2 && a1->x2 >= a2->x1 && a1->y1 <= a2->y2 && a1->y2 >= a2->y1;
}

extern "C" bool _lv_area_is_in(const lv_area_t *ain, const lv_area_t *holder, lv_coord_t radius) {
    if (ain->x1 < holder->x1 || ain->y1 < holder->y1 || ain->x2 > holder->x2 ||
        ain->y2 > holder->y2)
        return false;
    if (radius == 0) return true;
    // A rounded rectangle is convex, so if all four corners of the inner area are inside, the rest
    // is too.
    const lv_point_t pts[4] = {
        {ain->x1, ain->y1}, {ain->x2, ain->y1}, {ain->x1, ain->y2}, {ain->x2, ain->y2}};
    for (const lv_point_t &p : pts)
        if (!_lv_area_is_point_on(holder, &p, radius)) return false;
    return true;
}

extern "C" void lv_area_move(lv_area_t *a, lv_coord_t x_ofs, lv_coord_t y_ofs) {
    a->x1 = (lv_coord_t)(a->x1 + x_ofs);
    a->x2 = (lv_coord_t)(a->x2 + x_ofs);
    a->y1 = (lv_coord_t)(a->y1 + y_ofs);
    a->y2 = (lv_coord_t)(a->y2 + y_ofs);
}

// The extra goes on both sides: 10 to 19 with 5 becomes 5 to 24, twice as wide. Negative extras
// shrink the area.
extern "C" void lv_area_increase(lv_area_t *a, lv_coord_t w_extra, lv_coord_t h_extra) {
    a->x1 = (lv_coord_t)(a->x1 - w_extra);
    a->x2 = (lv_coord_t)(a->x2 + w_extra);
    a->y1 = (lv_coord_t)(a->y1 - h_extra);
    a->y2 = (lv_coord_t)(a->y2 + h_extra);
}

namespace {
// sin(0..90 degrees) * 32767
constexpr int16_t kSin0To90[91] = {
    0,     572,   1144,  1715,  2286,  2856,  3425,  3993,  4560,  5126,  5690,  6252,  6813,
    7371,  7927,  8481,  9032,  9580,  10126, 10668, 11207, 11743, 12275, 12803, 13328, 13848,
    14364, 14876, 15383, 15886, 16383, 16876, 17364, 17846, 18323, 18794, 19260, 19720, 20173,
    20621, 21062, 21497, 21925, 22347, 22762, 23170, 23571, 23964, 24351, 24730, 25101, 25465,
    25821, 26169, 26509, 26841, 27165, 27481, 27788, 28087, 28377, 28659, 28932, 29196, 29451,
    29697, 29934, 30162, 30381, 30591, 30791, 30982, 31163, 31335, 31498, 31650, 31794, 31927,
    32051, 32165, 32269, 32364, 32448, 32523, 32587, 32642, 32687, 32722, 32747, 32762, 32767};
uint32_t g_rand_state = 0x1234ABCDu;
}  // namespace

extern "C" int16_t lv_trigo_sin(int16_t angle) {
    // The remainder keeps the sign of the angle, so negative angles are shifted up: -30 becomes
    // 330 and reads -kSin0To90[30], which is -16383.
    int32_t a = angle % 360;
    if (a < 0) a += 360;
    if (a < 90) return kSin0To90[a];
    if (a < 180) return kSin0To90[180 - a];
    if (a < 270) return (int16_t)-kSin0To90[a - 180];
    return (int16_t)-kSin0To90[360 - a];
}

extern "C" int32_t lv_map(int32_t x, int32_t min_in, int32_t max_in, int32_t min_out,
                          int32_t max_out) {
    // These four tests clamp x for rising and falling input ranges. When min_in equals max_in one
    // of the first two returns, so the division below never sees zero.
    if (max_in >= min_in && x >= max_in) return max_out;
    if (max_in >= min_in && x <= min_in) return min_out;
    if (max_in <= min_in && x <= max_in) return max_out;
    if (max_in <= min_in && x >= min_in) return min_out;
    // The 64-bit product keeps precision before dividing: 75 from 100..0 to 0..200 is -25 * 200 /
    // -100 = 50.
    return (int32_t)(((int64_t)x - min_in) * (max_out - min_out) / ((int64_t)max_in - min_in) +
                     min_out);
}

extern "C" uint32_t lv_rand(uint32_t min, uint32_t max) {
    // xorshift32: enough for UI effects, never for anything secret
    uint32_t x = g_rand_state;
    // These shifts never turn a nonzero state into zero, where the sequence would stick. The state
    // advances even if the range is empty.
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    g_rand_state = x;
    if (max <= min) return min;
    return min + x % (max - min + 1);
}

// Fixed point with 1024 as 1.0, so t must be 0 to 1024 or t_rem wraps. The ends give exactly u0
// and u3; t = 512 with 0, 0, 1024, 1024 gives 384 + 128 = 512.
extern "C" uint32_t lv_bezier3(uint32_t t, uint32_t u0, uint32_t u1, uint32_t u2, uint32_t u3) {
    uint32_t t_rem = 1024 - t;
    uint32_t t_rem2 = (t_rem * t_rem) >> 10;
    uint32_t t_rem3 = (t_rem2 * t_rem) >> 10;
    uint32_t t2 = (t * t) >> 10;
    uint32_t t3 = (t2 * t) >> 10;
    uint64_t v2 = (3ull * t_rem2 * t * u1) >> 20;
    uint64_t v3 = (3ull * t_rem * t2 * u2) >> 20;
    return ((t_rem3 * u0) >> 10) + (uint32_t)v2 + (uint32_t)v3 + ((t3 * u3) >> 10);
}
