/* Base types of the toolkit: coordinates with their special encodings, areas, points, opacity. */
#ifndef LV_TYPES_H
#define LV_TYPES_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Defines the value encodings and small helpers that layout and drawing code build on. A 16-bit
   coordinate is either a pixel count or a tagged value for a percentage or content size, so test
   it with the LV_COORD_IS macros before doing arithmetic on it. Areas store inclusive corners.
   Directions are bit flags that can be combined, while alignments are plain numbers; both are kept
   in single bytes. */
typedef int16_t lv_coord_t;

/* Coordinates carry a type in bit 13: plain numbers, or special values (percent, content). */
#define _LV_COORD_TYPE_SHIFT (13U)
/* Covers bits 13 and 14 (0x6000) and leaves the sign bit out, so _LV_COORD_PLAIN strips the tag
   but keeps the sign. */
#define _LV_COORD_TYPE_MASK (3 << _LV_COORD_TYPE_SHIFT)
#define _LV_COORD_TYPE(x) ((x)&_LV_COORD_TYPE_MASK)
#define _LV_COORD_PLAIN(x) ((x) & ~_LV_COORD_TYPE_MASK)
#define _LV_COORD_TYPE_PX (0 << _LV_COORD_TYPE_SHIFT)
#define _LV_COORD_TYPE_SPEC (1 << _LV_COORD_TYPE_SHIFT)
/* Small negative numbers have both tag bits set in two's complement: -1 & 0x6000 is 0x6000. That
   is why this pattern counts as pixels too. */
#define _LV_COORD_TYPE_PX_NEG (3 << _LV_COORD_TYPE_SHIFT)
#define LV_COORD_IS_PX(x) \
    (_LV_COORD_TYPE(x) == _LV_COORD_TYPE_PX || _LV_COORD_TYPE(x) == _LV_COORD_TYPE_PX_NEG)
#define LV_COORD_IS_SPEC(x) (_LV_COORD_TYPE(x) == _LV_COORD_TYPE_SPEC)
#define LV_COORD_SET_SPEC(x) ((x) | _LV_COORD_TYPE_SPEC)
#define LV_COORD_MAX ((1 << _LV_COORD_TYPE_SHIFT) - 1)
#define LV_COORD_MIN (-LV_COORD_MAX)

/* Sits one above 2000, the top of the percentage range, so LV_COORD_IS_PCT rejects it. The stored
   number is 2001 + 8192 = 10193. */
#define LV_SIZE_CONTENT LV_COORD_SET_SPEC(2001)
/* Negative percentages are folded above 1000: -50 becomes 1050, and LV_COORD_GET_PCT turns it back
   with 1000 - 1050. Positive input must not exceed 1000, or it would decode as negative. */
#define LV_PCT(x) (x < 0 ? LV_COORD_SET_SPEC(1000 - (x)) : LV_COORD_SET_SPEC(x))
static inline lv_coord_t lv_pct(lv_coord_t x) {
    return (lv_coord_t)LV_PCT(x);
}
#define LV_COORD_IS_PCT(x) ((LV_COORD_IS_SPEC(x) && _LV_COORD_PLAIN(x) <= 2000))
#define LV_COORD_GET_PCT(x) \
    (_LV_COORD_PLAIN(x) > 1000 ? 1000 - _LV_COORD_PLAIN(x) : _LV_COORD_PLAIN(x))

typedef struct {
    lv_coord_t x;
    lv_coord_t y;
} lv_point_t;

typedef struct {
    lv_coord_t x1;
    lv_coord_t y1;
    lv_coord_t x2;
    lv_coord_t y2;
} lv_area_t;

typedef uint8_t lv_opa_t;
/* The steps are percentages of 255 rounded down: 50% is 127.5 and gives 127. */
enum {
    LV_OPA_TRANSP = 0,
    LV_OPA_0 = 0,
    LV_OPA_10 = 25,
    LV_OPA_20 = 51,
    LV_OPA_30 = 76,
    LV_OPA_40 = 102,
    LV_OPA_50 = 127,
    LV_OPA_60 = 153,
    LV_OPA_70 = 178,
    LV_OPA_80 = 204,
    LV_OPA_90 = 229,
    LV_OPA_100 = 255,
    LV_OPA_COVER = 255,
};
#define LV_OPA_MIN 2
#define LV_OPA_MAX 253

enum {
    LV_ALIGN_DEFAULT = 0,
    LV_ALIGN_TOP_LEFT,
    LV_ALIGN_TOP_MID,
    LV_ALIGN_TOP_RIGHT,
    LV_ALIGN_BOTTOM_LEFT,
    LV_ALIGN_BOTTOM_MID,
    LV_ALIGN_BOTTOM_RIGHT,
    LV_ALIGN_LEFT_MID,
    LV_ALIGN_RIGHT_MID,
    LV_ALIGN_CENTER,
    LV_ALIGN_OUT_TOP_LEFT,
    LV_ALIGN_OUT_TOP_MID,
    LV_ALIGN_OUT_TOP_RIGHT,
    LV_ALIGN_OUT_BOTTOM_LEFT,
    LV_ALIGN_OUT_BOTTOM_MID,
    LV_ALIGN_OUT_BOTTOM_RIGHT,
    LV_ALIGN_OUT_LEFT_TOP,
    LV_ALIGN_OUT_LEFT_MID,
    LV_ALIGN_OUT_LEFT_BOTTOM,
    LV_ALIGN_OUT_RIGHT_TOP,
    LV_ALIGN_OUT_RIGHT_MID,
    LV_ALIGN_OUT_RIGHT_BOTTOM,
};
typedef uint8_t lv_align_t;

enum {
    LV_DIR_NONE = 0x00,
    LV_DIR_LEFT = (1 << 0),
    LV_DIR_RIGHT = (1 << 1),
    LV_DIR_TOP = (1 << 2),
    LV_DIR_BOTTOM = (1 << 3),
    LV_DIR_HOR = LV_DIR_LEFT | LV_DIR_RIGHT,
    LV_DIR_VER = LV_DIR_TOP | LV_DIR_BOTTOM,
    LV_DIR_ALL = LV_DIR_HOR | LV_DIR_VER,
};
typedef uint8_t lv_dir_t;

/* MIN, MAX, ABS and CLAMP can evaluate an argument more than once, so pass nothing with side
   effects. */
#define LV_MIN(a, b) ((a) < (b) ? (a) : (b))
#define LV_MAX(a, b) ((a) > (b) ? (a) : (b))
#define LV_ABS(x) ((x) > 0 ? (x) : (-(x)))
/* If min is greater than max, min wins, because the lower bound is applied last. */
#define LV_CLAMP(min, val, max) (LV_MAX(min, (LV_MIN(val, max))))
#define LV_UNUSED(x) ((void)x)

/* Area helpers (lv_area.c in LVGL). */
void lv_area_set(lv_area_t *area_p, lv_coord_t x1, lv_coord_t y1, lv_coord_t x2, lv_coord_t y2);
static inline void lv_area_copy(lv_area_t *dest, const lv_area_t *src) {
    *dest = *src;
}
/* Both corners belong to the area, hence the + 1: x1 = 0 and x2 = 319 give 320. */
static inline lv_coord_t lv_area_get_width(const lv_area_t *a) {
    return (lv_coord_t)(a->x2 - a->x1 + 1);
}
static inline lv_coord_t lv_area_get_height(const lv_area_t *a) {
    return (lv_coord_t)(a->y2 - a->y1 + 1);
}
uint32_t lv_area_get_size(const lv_area_t *area_p);
/* Intersection into res; false when the areas do not meet. */
bool _lv_area_intersect(lv_area_t *res_p, const lv_area_t *a1_p, const lv_area_t *a2_p);
void _lv_area_join(lv_area_t *a_res_p, const lv_area_t *a1_p, const lv_area_t *a2_p);
bool _lv_area_is_point_on(const lv_area_t *a_p, const lv_point_t *p_p, lv_coord_t radius);
bool _lv_area_is_on(const lv_area_t *a1_p, const lv_area_t *a2_p);
bool _lv_area_is_in(const lv_area_t *ain_p, const lv_area_t *aholder_p, lv_coord_t radius);
void lv_area_move(lv_area_t *area, lv_coord_t x_ofs, lv_coord_t y_ofs);
void lv_area_increase(lv_area_t *area, lv_coord_t w_extra, lv_coord_t h_extra);

/* Trigonometry in degrees with a 32767 amplitude (lv_math in LVGL). */
#define LV_TRIGO_SIN_MAX 32768
#define LV_TRIGO_SHIFT 15
int16_t lv_trigo_sin(int16_t angle);
/* Uses the identity cos(a) = sin(a + 90), so one sine routine serves both. */
static inline int16_t lv_trigo_cos(int16_t angle) {
    return lv_trigo_sin((int16_t)(angle + 90));
}
uint32_t lv_rand(uint32_t min, uint32_t max);
int32_t lv_map(int32_t x, int32_t min_in, int32_t max_in, int32_t min_out, int32_t max_out);

#ifdef __cplusplus
}
#endif
#endif
