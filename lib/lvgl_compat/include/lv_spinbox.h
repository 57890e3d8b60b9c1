/* Spin box: a one-line text area showing a fixed-point number with a given count of digits and
   decimal separator position, stepped up and down within a range. The text carries a sign when
   the range has negative values; a step across zero first mirrors the value (-5 up by 10 gives
   15). Every change of the text sends LV_EVENT_VALUE_CHANGED. */
#ifndef LV_SPINBOX_H
#define LV_SPINBOX_H

#include "lv_textarea.h"

#ifdef __cplusplus
extern "C" {
#endif

#define LV_SPINBOX_MAX_DIGIT_COUNT 10

typedef struct {
    lv_textarea_t ta;
    int32_t value;
    int32_t range_max;
    int32_t range_min;
    int32_t step;
    uint16_t digit_count : 4;
    uint16_t dec_point_pos : 4; /* digits before the separator; 0: no separator */
    uint16_t rollover : 1;
    uint16_t digit_step_dir : 2;
} lv_spinbox_t;

extern const lv_obj_class_t lv_spinbox_class;

/* 0 in five digits, range -99999..99999, step 1. */
lv_obj_t *lv_spinbox_create(lv_obj_t *parent);
/* Clamped to the range. */
void lv_spinbox_set_value(lv_obj_t *obj, int32_t i);
/* Past an end, step to the other end (from exactly that end). */
void lv_spinbox_set_rollover(lv_obj_t *obj, bool b);
/* The range shrinks to what the digits can show. */
void lv_spinbox_set_digit_format(lv_obj_t *obj, uint8_t digit_count, uint8_t separator_position);
void lv_spinbox_set_step(lv_obj_t *obj, uint32_t step);
void lv_spinbox_set_range(lv_obj_t *obj, int32_t range_min, int32_t range_max);
/* Step 10^pos. */
void lv_spinbox_set_cursor_pos(lv_obj_t *obj, uint8_t pos);
void lv_spinbox_set_digit_step_direction(lv_obj_t *obj, lv_dir_t direction);
bool lv_spinbox_get_rollover(lv_obj_t *obj);
int32_t lv_spinbox_get_value(lv_obj_t *obj);
int32_t lv_spinbox_get_step(lv_obj_t *obj);
/* Step one digit to the right (step / 10) or left (step * 10, within the range). */
void lv_spinbox_step_next(lv_obj_t *obj);
void lv_spinbox_step_prev(lv_obj_t *obj);
void lv_spinbox_increment(lv_obj_t *obj);
void lv_spinbox_decrement(lv_obj_t *obj);

#ifdef __cplusplus
}
#endif
#endif
