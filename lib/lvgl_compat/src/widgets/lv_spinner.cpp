// Spinner: two animations on the object move the indicator arc's ends (the end linearly, the
// start easing in and out), and the draw handler paints both arcs around the content centre.
#include "lv_spinner.h"

namespace {
// Valid only for objects of lv_spinner_class, which are allocated with the size of lv_spinner_t.
lv_spinner_t *as_sp(lv_obj_t *obj) {
    return reinterpret_cast<lv_spinner_t *>(obj);
}

void invalidate_indicator(lv_obj_t *obj) {
    lv_obj_invalidate(obj);
}

// The animation runs from 0 to 360, and the modulo turns 360 into 0, so the end of one round meets
// the start of the next without a jump.
void anim_start_angle(void *var, int32_t v) {
    auto *obj = static_cast<lv_obj_t *>(var);
    as_sp(obj)->indic_angle_start = (uint16_t)(v % 360);
    invalidate_indicator(obj);
}

void anim_end_angle(void *var, int32_t v) {
    auto *obj = static_cast<lv_obj_t *>(var);
    // The values here go beyond a full turn: with an arc length of 60 they run from 60 to 420, and
    // 420 is stored as 60.
    as_sp(obj)->indic_angle_end = (uint16_t)(v % 360);
    invalidate_indicator(obj);
}

void draw_arcs(lv_obj_t *obj, lv_draw_ctx_t *draw_ctx) {
    lv_spinner_t *sp = as_sp(obj);
    lv_area_t c;
    lv_obj_get_content_coords(obj, &c);
    // Half the shorter side keeps the ring round and inside the content area when the object isn't
    // square.
    lv_coord_t r = (lv_coord_t)(LV_MIN(lv_area_get_width(&c), lv_area_get_height(&c)) / 2);
    if (r <= 0) return;
    lv_point_t center = {(lv_coord_t)(c.x1 + lv_area_get_width(&c) / 2),
                         (lv_coord_t)(c.y1 + lv_area_get_height(&c) / 2)};
    lv_draw_arc_dsc_t dsc;
    lv_draw_arc_dsc_init(&dsc);
    lv_obj_init_draw_arc_dsc(obj, LV_PART_MAIN, &dsc);
    if (dsc.width > 0 && dsc.opa > LV_OPA_MIN)
        lv_draw_arc(draw_ctx, &dsc, &center, (uint16_t)r, 0, 360);
    // The descriptor is reset so that nothing filled in for the main ring carries over to the
    // indicator.
    lv_draw_arc_dsc_init(&dsc);
    lv_obj_init_draw_arc_dsc(obj, LV_PART_INDICATOR, &dsc);
    // The indicator's left padding draws it on a smaller radius, inside the main ring.
    lv_coord_t indic_r = (lv_coord_t)(r - lv_obj_get_style_pad_left(obj, LV_PART_INDICATOR));
    if (dsc.width <= 0 || dsc.opa <= LV_OPA_MIN || indic_r <= 0) return;
    // Angles count from the top here; the renderer counts from the right.
    auto start = (uint16_t)((sp->indic_angle_start + 270) % 360);
    // A stored angle of 0 becomes 270, the top for the renderer, and 90 becomes 0, its right side.
    // Equal angles leave no sweep, so no arc is drawn then.
    auto end = (uint16_t)((sp->indic_angle_end + 270) % 360);
    if (start != end) lv_draw_arc(draw_ctx, &dsc, &center, (uint16_t)indic_r, start, end);
}

void spinner_constructor(const lv_obj_class_t *, lv_obj_t *obj) {
    // Without the clickable flag, touches go to what lies under the spinner.
    lv_obj_clear_flag(obj, LV_OBJ_FLAG_CLICKABLE);
    lv_obj_clear_flag(obj, LV_OBJ_FLAG_SCROLLABLE);
}

void spinner_event(const lv_obj_class_t *, lv_event_t *e) {
    if (lv_obj_event_base(&lv_spinner_class, e) != LV_RES_OK) return;
    lv_obj_t *obj = lv_event_get_current_target(e);
    switch (lv_event_get_code(e)) {
        case LV_EVENT_REFR_EXT_DRAW_SIZE: {
            // A rounded indicator end reaches half its width past the arc.
            lv_coord_t w = LV_MAX(lv_obj_get_style_arc_width(obj, LV_PART_MAIN),
                                  lv_obj_get_style_arc_width(obj, LV_PART_INDICATOR));
            // With arc widths of 10 and 6 this asks for 10 / 2 + 1 = 6 pixels around the object,
            // so the ends aren't clipped.
            lv_event_set_ext_draw_size(e, (lv_coord_t)(w / 2 + 1));
            break;
        }
        case LV_EVENT_DRAW_MAIN:
            draw_arcs(obj, lv_event_get_draw_ctx(e));
            break;
        default:
            break;
    }
}
}  // namespace

// The initialisers follow the member order of lv_obj_class_t, and the last one tells the core how
// much memory an object takes.
extern "C" const lv_obj_class_t lv_spinner_class = {
    &lv_obj_class,
    spinner_constructor,
    nullptr,
    nullptr,
    spinner_event,
    LV_DPI_DEF,
    LV_DPI_DEF,
    LV_OBJ_CLASS_EDITABLE_INHERIT,
    LV_OBJ_CLASS_GROUP_DEF_INHERIT,
    sizeof(lv_spinner_t),
};

extern "C" lv_obj_t *lv_spinner_create(lv_obj_t *parent, uint32_t time, uint32_t arc_length) {
    lv_obj_t *obj = lv_obj_class_create_obj(&lv_spinner_class, parent);
    if (!obj) return nullptr;
    lv_spinner_t *sp = as_sp(obj);
    sp->time = time;
    sp->arc_length = arc_length;
    sp->indic_angle_start = 0;
    // The starting angles equal the first values of both animations, so the arc doesn't jump when
    // they begin.
    sp->indic_angle_end = (uint16_t)(arc_length % 360);
    lv_obj_class_init_obj(obj);

    lv_anim_t a;
    lv_anim_init(&a);
    lv_anim_set_var(&a, obj);
    lv_anim_set_exec_cb(&a, anim_end_angle);
    lv_anim_set_repeat_count(&a, LV_ANIM_REPEAT_INFINITE);
    lv_anim_set_time(&a, time);
    lv_anim_set_values(&a, (int32_t)arc_length, (int32_t)(360 + arc_length));
    // lv_anim_start copies the descriptor, so the local one can be changed and started again. The
    // second animation keeps the object, the time and the endless repeat, which holds both ends in
    // step.
    lv_anim_start(&a);
    // Easing makes the start lag behind the linear end early in a round and catch up later, so the
    // arc grows and shrinks. At the turn of each round it spans arc_length again.
    lv_anim_set_path_cb(&a, lv_anim_path_ease_in_out);
    lv_anim_set_values(&a, 0, 360);
    lv_anim_set_exec_cb(&a, anim_start_angle);
    lv_anim_start(&a);
    return obj;
}
