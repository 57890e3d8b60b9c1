// Button widget: the base object made clickable-only (no scrolling) and sized by its content.
#include "lv_btn.h"

namespace {
void lv_btn_constructor(const lv_obj_class_t *, lv_obj_t *obj) {
    lv_obj_clear_flag(obj, LV_OBJ_FLAG_SCROLLABLE);
    lv_obj_add_flag(obj, LV_OBJ_FLAG_SCROLL_ON_FOCUS);
}
}  // namespace

extern "C" const lv_obj_class_t lv_btn_class = {
    &lv_obj_class,
    lv_btn_constructor,
    nullptr,
    nullptr,
    nullptr,
    LV_SIZE_CONTENT,
    LV_SIZE_CONTENT,
    LV_OBJ_CLASS_EDITABLE_INHERIT,
    LV_OBJ_CLASS_GROUP_DEF_TRUE,
    sizeof(lv_btn_t),
};

extern "C" lv_obj_t *lv_btn_create(lv_obj_t *parent) {
    lv_obj_t *obj = lv_obj_class_create_obj(&lv_btn_class, parent);
    if (obj) lv_obj_class_init_obj(obj);
    return obj;
}
