/* Button: a clickable object sized by its content that scrolls into view when focused. */
#ifndef LV_BTN_H
#define LV_BTN_H

#include "lv_obj.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    lv_obj_t obj;
} lv_btn_t;

extern const lv_obj_class_t lv_btn_class;

lv_obj_t *lv_btn_create(lv_obj_t *parent);

#ifdef __cplusplus
}
#endif
#endif
