/* Switch: a checkable track (LV_PART_INDICATOR when checked) with a knob (LV_PART_KNOB) that
   slides over anim_time when the checked state changes. */
#ifndef LV_SWITCH_H
#define LV_SWITCH_H

#include "lv_obj.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    lv_obj_t obj;
    int32_t anim_state; /* 0..256 while the knob moves, else -1 */
} lv_switch_t;

extern const lv_obj_class_t lv_switch_class;

lv_obj_t *lv_switch_create(lv_obj_t *parent);

#ifdef __cplusplus
}
#endif
#endif
