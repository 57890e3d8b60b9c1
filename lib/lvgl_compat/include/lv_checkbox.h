/* Check box: a box (LV_PART_INDICATOR) followed by a text; clicking toggles LV_STATE_CHECKED. */
#ifndef LV_CHECKBOX_H
#define LV_CHECKBOX_H

#include "lv_obj.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    lv_obj_t obj;
    char *txt;
    uint32_t static_txt : 1;
} lv_checkbox_t;

typedef enum {
    LV_CHECKBOX_DRAW_PART_BOX,
} lv_checkbox_draw_part_type_t;

extern const lv_obj_class_t lv_checkbox_class;

lv_obj_t *lv_checkbox_create(lv_obj_t *parent);
/* Copies the text. */
void lv_checkbox_set_text(lv_obj_t *obj, const char *txt);
/* Uses the caller's text, which must stay alive. */
void lv_checkbox_set_text_static(lv_obj_t *obj, const char *txt);
const char *lv_checkbox_get_text(const lv_obj_t *obj);

#ifdef __cplusplus
}
#endif
#endif
