/* Spinner: a full background arc (LV_PART_MAIN arc style) with a turning indicator arc
   (LV_PART_INDICATOR) of arc_length degrees, one turn per `time` ms, without end. */
#ifndef LV_SPINNER_H
#define LV_SPINNER_H

#include "lv_obj.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    lv_obj_t obj;
    uint16_t indic_angle_start; /* degrees, 0 at the top, clockwise */
    uint16_t indic_angle_end;
    uint32_t time;
    uint32_t arc_length;
} lv_spinner_t;

extern const lv_obj_class_t lv_spinner_class;

lv_obj_t *lv_spinner_create(lv_obj_t *parent, uint32_t time, uint32_t arc_length);

#ifdef __cplusplus
}
#endif
#endif
