/* Image button: a button drawn from images chosen by its state, each made of an optional left
   and right end and a middle tiled between them. */
#ifndef LV_IMGBTN_H
#define LV_IMGBTN_H

#include "lv_obj.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    LV_IMGBTN_STATE_RELEASED,
    LV_IMGBTN_STATE_PRESSED,
    LV_IMGBTN_STATE_DISABLED,
    LV_IMGBTN_STATE_CHECKED_RELEASED,
    LV_IMGBTN_STATE_CHECKED_PRESSED,
    LV_IMGBTN_STATE_CHECKED_DISABLED,
    _LV_IMGBTN_STATE_NUM,
} lv_imgbtn_state_t;

typedef struct {
    lv_obj_t obj;
    const void *img_src_mid[_LV_IMGBTN_STATE_NUM];
    const void *img_src_left[_LV_IMGBTN_STATE_NUM];
    const void *img_src_right[_LV_IMGBTN_STATE_NUM];
    lv_img_cf_t act_cf;
} lv_imgbtn_t;

extern const lv_obj_class_t lv_imgbtn_class;

lv_obj_t *lv_imgbtn_create(lv_obj_t *parent);
/* The sources are kept as pointers (not copied). A state without a middle image uses a related
   state's images (pressed and checked fall back to released). */
void lv_imgbtn_set_src(lv_obj_t *obj, lv_imgbtn_state_t state, const void *src_left,
                       const void *src_mid, const void *src_right);
/* Sets the pressed, checked and disabled states to match `state`. */
void lv_imgbtn_set_state(lv_obj_t *obj, lv_imgbtn_state_t state);
const void *lv_imgbtn_get_src_left(lv_obj_t *obj, lv_imgbtn_state_t state);
const void *lv_imgbtn_get_src_middle(lv_obj_t *obj, lv_imgbtn_state_t state);
const void *lv_imgbtn_get_src_right(lv_obj_t *obj, lv_imgbtn_state_t state);

#ifdef __cplusplus
}
#endif
#endif
