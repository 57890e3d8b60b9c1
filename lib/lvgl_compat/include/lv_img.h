/* Image: shows an lv_img_dsc_t, a file ("S:...") or a symbol text, rotated, zoomed and offset,
   recoloured and faded through its style (img_recolor, img_recolor_opa, img_opa). */
#ifndef LV_IMG_H
#define LV_IMG_H

#include "lv_obj.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    LV_IMG_SIZE_MODE_VIRTUAL = 0, /* the object keeps the image's size; a transform overflows it */
    LV_IMG_SIZE_MODE_REAL,        /* the object takes the transformed image's size */
};
typedef uint8_t lv_img_size_mode_t;

typedef struct {
    lv_obj_t obj;
    const void *src; /* file paths and symbols are copies owned by the image */
    lv_point_t offset;
    lv_coord_t w;
    lv_coord_t h;
    uint16_t angle;
    lv_point_t pivot;
    uint16_t zoom;
    uint8_t src_type : 2;
    uint8_t cf : 5;
    uint8_t antialias : 1;
    uint8_t obj_size_mode : 2;
} lv_img_t;

extern const lv_obj_class_t lv_img_class;

lv_obj_t *lv_img_create(lv_obj_t *parent);
void lv_img_set_src(lv_obj_t *obj, const void *src);
void lv_img_set_offset_x(lv_obj_t *obj, lv_coord_t x);
void lv_img_set_offset_y(lv_obj_t *obj, lv_coord_t y);
/* Rotation in 0.1 degrees around the pivot (the centre by default). */
void lv_img_set_angle(lv_obj_t *obj, int16_t angle);
void lv_img_set_pivot(lv_obj_t *obj, lv_coord_t x, lv_coord_t y);
/* 256: no zoom, 512: twice the size, 128: half. */
void lv_img_set_zoom(lv_obj_t *obj, uint16_t zoom);
void lv_img_set_antialias(lv_obj_t *obj, bool antialias);
void lv_img_set_size_mode(lv_obj_t *obj, lv_img_size_mode_t mode);
const void *lv_img_get_src(lv_obj_t *obj);
lv_coord_t lv_img_get_offset_x(lv_obj_t *obj);
lv_coord_t lv_img_get_offset_y(lv_obj_t *obj);
uint16_t lv_img_get_angle(lv_obj_t *obj);
void lv_img_get_pivot(lv_obj_t *obj, lv_point_t *pivot);
uint16_t lv_img_get_zoom(lv_obj_t *obj);
bool lv_img_get_antialias(lv_obj_t *obj);
lv_img_size_mode_t lv_img_get_size_mode(lv_obj_t *obj);

#ifdef __cplusplus
}
#endif
#endif
