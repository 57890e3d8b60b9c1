// Animated image: an animation whose value is the frame index, shown by swapping the image
// source. The animation runs on the object, so deleting the object ends it.
#include "lv_animimg.h"

namespace {
// Valid only for objects created with lv_animimg_class, as nothing is checked here.
lv_animimg_t *as_ai(lv_obj_t *obj) {
    return reinterpret_cast<lv_animimg_t *>(obj);
}

void index_change(void *var, int32_t index) {
    auto *obj = static_cast<lv_obj_t *>(var);
    lv_animimg_t *ai = as_ai(obj);
    // Until frames are set, pic_count is -1 and dsc is null; this also keeps zero out of the
    // modulo.
    if (!ai->dsc || ai->pic_count <= 0) return;
    // The end value wraps to the first frame: with 4 frames, value 4 gives index 0.
    int32_t idx = index % ai->pic_count;
    if (lv_img_get_src(obj) != ai->dsc[idx]) lv_img_set_src(obj, ai->dsc[idx]);
}

void animimg_constructor(const lv_obj_class_t *, lv_obj_t *obj) {
    lv_animimg_t *ai = as_ai(obj);
    ai->dsc = nullptr;
    ai->pic_count = -1;
    // This record is a template that lv_anim_start copies, so later setter calls take effect at
    // the next start.
    lv_anim_init(&ai->anim);
    lv_anim_set_var(&ai->anim, obj);
    lv_anim_set_time(&ai->anim, 30);
    lv_anim_set_exec_cb(&ai->anim, index_change);
    lv_anim_set_values(&ai->anim, 0, 1);
    lv_anim_set_repeat_count(&ai->anim, LV_ANIM_REPEAT_INFINITE);
}
}  // namespace

extern "C" const lv_obj_class_t lv_animimg_class = {
    &lv_img_class,
    animimg_constructor,
    nullptr,
    nullptr,
    nullptr,
    0,
    0,
    LV_OBJ_CLASS_EDITABLE_INHERIT,
    LV_OBJ_CLASS_GROUP_DEF_INHERIT,
    sizeof(lv_animimg_t),
};

extern "C" lv_obj_t *lv_animimg_create(lv_obj_t *parent) {
    lv_obj_t *obj = lv_obj_class_create_obj(&lv_animimg_class, parent);
    if (obj) lv_obj_class_init_obj(obj);
    return obj;
}

// The array is kept by pointer, not copied, so it must outlive its use by the object.
extern "C" void lv_animimg_set_src(lv_obj_t *obj, lv_img_dsc_t *dsc[], uint8_t num) {
    lv_animimg_t *ai = as_ai(obj);
    ai->dsc = dsc;
    ai->pic_count = (int8_t)num;
    // One step per frame: the value runs 0..num over the duration.
    lv_anim_set_values(&ai->anim, 0, num);
    if (num > 0) lv_img_set_src(obj, dsc[0]);
}

extern "C" void lv_animimg_start(lv_obj_t *obj) {
    lv_anim_start(&as_ai(obj)->anim);
}
// The duration covers one pass, not one frame: 4 frames in 1000 ms get 250 ms each, followed by a
// 1000 ms pause before repeating.
extern "C" void lv_animimg_set_duration(lv_obj_t *obj, uint32_t duration) {
    lv_animimg_t *ai = as_ai(obj);
    lv_anim_set_time(&ai->anim, duration);
    lv_anim_set_playback_delay(&ai->anim, duration);
    lv_anim_set_repeat_delay(&ai->anim, duration);
}
extern "C" void lv_animimg_set_repeat_count(lv_obj_t *obj, uint16_t count) {
    lv_anim_set_repeat_count(&as_ai(obj)->anim, count);
}
