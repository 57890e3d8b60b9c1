/* Slider: a bar with a knob (LV_PART_KNOB) the pointer drags; every change of the value while
   dragging sends LV_EVENT_VALUE_CHANGED. The knob is announced with LV_EVENT_DRAW_PART_BEGIN
   (part LV_PART_KNOB) so a handler can restyle it. */
#ifndef LV_SLIDER_H
#define LV_SLIDER_H

#include "lv_bar.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    LV_SLIDER_MODE_NORMAL = LV_BAR_MODE_NORMAL,
    LV_SLIDER_MODE_SYMMETRICAL = LV_BAR_MODE_SYMMETRICAL,
    LV_SLIDER_MODE_RANGE = LV_BAR_MODE_RANGE,
};
typedef uint8_t lv_slider_mode_t;

typedef struct {
    lv_bar_t bar;
    lv_area_t left_knob_area;
    lv_area_t right_knob_area;
    int32_t *value_to_set; /* the value being dragged, or NULL */
    uint8_t dragging : 1;
    uint8_t left_knob_focus : 1;
} lv_slider_t;

typedef enum {
    LV_SLIDER_DRAW_PART_KNOB,
    LV_SLIDER_DRAW_PART_KNOB_LEFT,
} lv_slider_draw_part_type_t;

extern const lv_obj_class_t lv_slider_class;

lv_obj_t *lv_slider_create(lv_obj_t *parent);
static inline void lv_slider_set_value(lv_obj_t *obj, int32_t value, lv_anim_enable_t anim) {
    lv_bar_set_value(obj, value, anim);
}
static inline void lv_slider_set_left_value(lv_obj_t *obj, int32_t value, lv_anim_enable_t anim) {
    lv_bar_set_start_value(obj, value, anim);
}
static inline void lv_slider_set_range(lv_obj_t *obj, int32_t min, int32_t max) {
    lv_bar_set_range(obj, min, max);
}
static inline void lv_slider_set_mode(lv_obj_t *obj, lv_slider_mode_t mode) {
    lv_bar_set_mode(obj, mode);
}
static inline int32_t lv_slider_get_value(const lv_obj_t *obj) {
    return lv_bar_get_value(obj);
}
static inline int32_t lv_slider_get_left_value(const lv_obj_t *obj) {
    return lv_bar_get_start_value(obj);
}
static inline int32_t lv_slider_get_min_value(const lv_obj_t *obj) {
    return lv_bar_get_min_value(obj);
}
static inline int32_t lv_slider_get_max_value(const lv_obj_t *obj) {
    return lv_bar_get_max_value(obj);
}
static inline lv_slider_mode_t lv_slider_get_mode(lv_obj_t *obj) {
    return lv_bar_get_mode(obj);
}
bool lv_slider_is_dragged(const lv_obj_t *obj);

#ifdef __cplusplus
}
#endif
#endif
