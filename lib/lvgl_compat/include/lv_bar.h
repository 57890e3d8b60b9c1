/* Bar: a value in a range shown by an indicator (LV_PART_INDICATOR) over the background;
   horizontal when wider than tall. A value change redraws only the part of the indicator that
   changed. */
#ifndef LV_BAR_H
#define LV_BAR_H

#include "lv_obj.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    LV_BAR_MODE_NORMAL,      /* from the minimum to the value */
    LV_BAR_MODE_SYMMETRICAL, /* from zero to the value */
    LV_BAR_MODE_RANGE,       /* from the start value to the value */
};
typedef uint8_t lv_bar_mode_t;

typedef struct {
    lv_obj_t *bar;
    int32_t anim_start;
    int32_t anim_end;
    int32_t anim_state; /* 0..256 while animating, else LV_BAR_ANIM_STATE_INV */
} _lv_bar_anim_t;

typedef struct {
    lv_obj_t obj;
    int32_t cur_value;
    int32_t min_value;
    int32_t max_value;
    int32_t start_value;
    lv_area_t indic_area;
    _lv_bar_anim_t cur_value_anim;
    _lv_bar_anim_t start_value_anim;
    lv_bar_mode_t mode : 2;
} lv_bar_t;

typedef enum {
    LV_BAR_DRAW_PART_INDICATOR,
} lv_bar_draw_part_type_t;

extern const lv_obj_class_t lv_bar_class;

lv_obj_t *lv_bar_create(lv_obj_t *parent);
/* Animated with LV_ANIM_ON over the anim_time style property. */
void lv_bar_set_value(lv_obj_t *obj, int32_t value, lv_anim_enable_t anim);
void lv_bar_set_start_value(lv_obj_t *obj, int32_t start_value, lv_anim_enable_t anim);
void lv_bar_set_range(lv_obj_t *obj, int32_t min, int32_t max);
void lv_bar_set_mode(lv_obj_t *obj, lv_bar_mode_t mode);
int32_t lv_bar_get_value(const lv_obj_t *obj);
int32_t lv_bar_get_start_value(const lv_obj_t *obj);
int32_t lv_bar_get_min_value(const lv_obj_t *obj);
int32_t lv_bar_get_max_value(const lv_obj_t *obj);
lv_bar_mode_t lv_bar_get_mode(lv_obj_t *obj);

#ifdef __cplusplus
}
#endif
#endif
