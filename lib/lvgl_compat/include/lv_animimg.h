/* Animated image: an image widget that steps through a list of image sources, the whole list
   once per duration, repeated as often as set (LV_ANIM_REPEAT_INFINITE: without end). */
#ifndef LV_ANIMIMG_H
#define LV_ANIMIMG_H

#include "lv_img.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    lv_img_t img;
    lv_anim_t anim;
    lv_img_dsc_t **dsc; /* the sources, kept by pointer */
    int8_t pic_count;
} lv_animimg_t;

extern const lv_obj_class_t lv_animimg_class;

lv_obj_t *lv_animimg_create(lv_obj_t *parent);
/* The frames (any image sources); shows the first. */
void lv_animimg_set_src(lv_obj_t *img, lv_img_dsc_t *dsc[], uint8_t num);
void lv_animimg_start(lv_obj_t *obj);
void lv_animimg_set_duration(lv_obj_t *img, uint32_t duration);
void lv_animimg_set_repeat_count(lv_obj_t *img, uint16_t count);

#ifdef __cplusplus
}
#endif
#endif
