/* Image descriptors: compiled-in pictures and decoded images. */
#ifndef LV_IMG_BUF_H
#define LV_IMG_BUF_H

#include "lv_color.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    LV_IMG_CF_UNKNOWN = 0,
    LV_IMG_CF_RAW,
    LV_IMG_CF_RAW_ALPHA,
    LV_IMG_CF_RAW_CHROMA_KEYED,
    LV_IMG_CF_TRUE_COLOR,       /* 4 bytes a pixel: B, G, R, X */
    LV_IMG_CF_TRUE_COLOR_ALPHA, /* 4 bytes a pixel: B, G, R, A */
    LV_IMG_CF_TRUE_COLOR_CHROMA_KEYED,
    LV_IMG_CF_INDEXED_1BIT,
    LV_IMG_CF_INDEXED_2BIT,
    LV_IMG_CF_INDEXED_4BIT,
    LV_IMG_CF_INDEXED_8BIT,
    LV_IMG_CF_ALPHA_1BIT,
    LV_IMG_CF_ALPHA_2BIT,
    LV_IMG_CF_ALPHA_4BIT,
    LV_IMG_CF_ALPHA_8BIT, /* 1 byte a pixel: coverage, drawn in the recolour */
};
typedef uint8_t lv_img_cf_t;

typedef struct {
    uint32_t cf : 5;
    uint32_t always_zero : 3;
    uint32_t reserved : 2;
    uint32_t w : 11;
    uint32_t h : 11;
} lv_img_header_t;

typedef struct {
    lv_img_header_t header;
    uint32_t data_size;
    const uint8_t *data;
} lv_img_dsc_t;

#define LV_IMG_DECLARE(var_name) extern const lv_img_dsc_t var_name;

typedef enum {
    LV_IMG_SRC_VARIABLE,
    LV_IMG_SRC_FILE,
    LV_IMG_SRC_SYMBOL,
    LV_IMG_SRC_UNKNOWN,
} lv_img_src_t;

/* What a source pointer is: an lv_img_dsc_t, a file path ("S:..."), or a symbol text. */
lv_img_src_t lv_img_src_get_type(const void *src);

#define LV_IMG_ZOOM_NONE 256

/* The area (relative to the image's top-left corner) that a w×h image covers when rotated by
   `angle` (0.1°) and zoomed by `zoom` (256: 1.0) around `pivot`. */
void _lv_img_buf_get_transformed_area(lv_area_t *res, lv_coord_t w, lv_coord_t h, int16_t angle,
                                      uint16_t zoom, const lv_point_t *pivot);

#ifdef __cplusplus
}
#endif
#endif
