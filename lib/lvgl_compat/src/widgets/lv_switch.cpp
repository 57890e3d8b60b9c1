// Switch widget: a checkable object whose knob slides between the ends; the slide is an
// animation of anim_state (0..256) over the anim_time style property, started by the
// value-changed event that follows the core's toggle.
#include "lv_switch.h"

namespace {
// Declared ahead because the class table takes their addresses, while the event handler in turn
// refers to the table.
void lv_switch_constructor(const lv_obj_class_t *, lv_obj_t *obj);
void lv_switch_destructor(const lv_obj_class_t *, lv_obj_t *obj);
void lv_switch_event(const lv_obj_class_t *, lv_event_t *e);
}  // namespace

// The default size comes from the display density: at 130 it is 520 / 10 = 52 wide and 520 / 17 =
// 30 high. Membership in the default group lets keys reach the switch.
extern "C" const lv_obj_class_t lv_switch_class = {
    &lv_obj_class,
    lv_switch_constructor,
    lv_switch_destructor,
    nullptr,
    lv_switch_event,
    (4 * LV_DPI_DEF) / 10,
    (4 * LV_DPI_DEF) / 17,
    LV_OBJ_CLASS_EDITABLE_INHERIT,
    LV_OBJ_CLASS_GROUP_DEF_TRUE,
    sizeof(lv_switch_t),
};

namespace {
constexpr int32_t kAnimStart = 0;
constexpr int32_t kAnimEnd = 256;
// Marks that no slide is running. It lies outside 0 to 256, so it can't be mistaken for a knob
// position.
constexpr int32_t kAnimInv = -1;
constexpr lv_coord_t kKnobExtCorrection = 2;  // rounding slack around the knob

lv_switch_t *as_switch(lv_obj_t *obj) {
    return reinterpret_cast<lv_switch_t *>(obj);
}

// Besides storing the position, this function's address together with the object identifies the
// slide to lv_anim_del.
void anim_exec(void *var, int32_t v) {
    as_switch(static_cast<lv_obj_t *>(var))->anim_state = v;
    lv_obj_invalidate(static_cast<lv_obj_t *>(var));
}

// From here on draw_main takes the knob position from the checked state again.
void anim_ready(lv_anim_t *a) {
    auto *obj = static_cast<lv_obj_t *>(a->var);
    as_switch(obj)->anim_state = kAnimInv;
    lv_obj_invalidate(obj);
}

// Moves the knob towards the side the checked state asks for, from where it is now.
void trigger_anim(lv_obj_t *obj) {
    lv_switch_t *sw = as_switch(obj);
    uint32_t full = lv_obj_get_style_anim_time(obj, LV_PART_MAIN);
    // With no animation time anim_state is left alone, and the idle knob is drawn straight at its
    // new end.
    if (full == 0) return;
    bool chk = lv_obj_has_state(obj, LV_STATE_CHECKED);
    int32_t end = chk ? kAnimEnd : kAnimStart;
    // The checked state has already changed when this runs, so an idle knob still stands at the
    // opposite end. A knob in motion starts from its current position instead.
    int32_t start = sw->anim_state == kAnimInv ? (chk ? kAnimStart : kAnimEnd) : sw->anim_state;
    // The time shrinks with the distance left, so the speed stays the same. With a full time of
    // 200 ms and a knob at 64 heading for 256, it is 200 * 192 / 256 = 150 ms.
    uint32_t time = full * (uint32_t)LV_ABS(start - end) / kAnimEnd;
    // Removes the earlier slide, so two of them can't write anim_state in turn.
    lv_anim_del(obj, anim_exec);
    lv_anim_t a;
    lv_anim_init(&a);
    lv_anim_set_var(&a, obj);
    lv_anim_set_exec_cb(&a, anim_exec);
    lv_anim_set_values(&a, start, end);
    lv_anim_set_ready_cb(&a, anim_ready);
    lv_anim_set_time(&a, time);
    lv_anim_start(&a);
}

void draw_main(lv_event_t *e) {
    lv_obj_t *obj = lv_event_get_target(e);
    lv_switch_t *sw = as_switch(obj);
    lv_draw_ctx_t *ctx = lv_event_get_draw_ctx(e);

    // The base class has painted the background by now. The indicator fills the object less its
    // main padding, and the knob is drawn last to lie on top.
    lv_area_t indic = obj->coords;
    indic.x1 = (lv_coord_t)(indic.x1 + lv_obj_get_style_pad_left(obj, LV_PART_MAIN));
    indic.x2 = (lv_coord_t)(indic.x2 - lv_obj_get_style_pad_right(obj, LV_PART_MAIN));
    indic.y1 = (lv_coord_t)(indic.y1 + lv_obj_get_style_pad_top(obj, LV_PART_MAIN));
    indic.y2 = (lv_coord_t)(indic.y2 - lv_obj_get_style_pad_bottom(obj, LV_PART_MAIN));
    lv_draw_rect_dsc_t indic_dsc;
    lv_draw_rect_dsc_init(&indic_dsc);
    lv_obj_init_draw_rect_dsc(obj, LV_PART_INDICATOR, &indic_dsc);
    lv_draw_rect(ctx, &indic_dsc, &indic);

    lv_coord_t knob_size = lv_obj_get_height(obj);
    // The knob is as wide as the object is high, so the rest of the width is its path. At 52 by 30
    // the travel is 22, and an anim_state of 128 puts the knob at 11.
    lv_coord_t travel = (lv_coord_t)(lv_obj_get_width(obj) - knob_size);
    lv_coord_t x;
    if (sw->anim_state != kAnimInv)
        x = (lv_coord_t)(travel * sw->anim_state / kAnimEnd);
    else
        x = lv_obj_has_state(obj, LV_STATE_CHECKED) ? travel : 0;
    // In right-to-left layout the position is mirrored, so the checked end is on the left.
    if (lv_obj_get_style_base_dir(obj, LV_PART_MAIN) == LV_BASE_DIR_RTL)
        x = (lv_coord_t)(travel - x);

    lv_area_t knob;
    // Knob padding enlarges the knob outwards, past the object's own edges when positive. The
    // event handler asks for the extra drawing space this needs.
    knob.x1 = (lv_coord_t)(obj->coords.x1 + x - lv_obj_get_style_pad_left(obj, LV_PART_KNOB));
    knob.x2 = (lv_coord_t)(obj->coords.x1 + x + knob_size - 1 +
                           lv_obj_get_style_pad_right(obj, LV_PART_KNOB));
    knob.y1 = (lv_coord_t)(obj->coords.y1 - lv_obj_get_style_pad_top(obj, LV_PART_KNOB));
    knob.y2 = (lv_coord_t)(obj->coords.y2 + lv_obj_get_style_pad_bottom(obj, LV_PART_KNOB));
    lv_draw_rect_dsc_t knob_dsc;
    lv_draw_rect_dsc_init(&knob_dsc);
    lv_obj_init_draw_rect_dsc(obj, LV_PART_KNOB, &knob_dsc);
    lv_draw_rect(ctx, &knob_dsc, &knob);
}

void lv_switch_constructor(const lv_obj_class_t *, lv_obj_t *obj) {
    // Must be set explicitly, since 0 is a real position and would read as a slide at its
    // unchecked end.
    as_switch(obj)->anim_state = kAnimInv;
    lv_obj_clear_flag(obj, LV_OBJ_FLAG_SCROLLABLE);
    lv_obj_add_flag(obj, LV_OBJ_FLAG_CHECKABLE);
    lv_obj_add_flag(obj, LV_OBJ_FLAG_SCROLL_ON_FOCUS);
}

void lv_switch_destructor(const lv_obj_class_t *, lv_obj_t *obj) {
    // The animation holds a plain pointer to the object and must not run once that is gone.
    lv_anim_del(obj, anim_exec);
}

void lv_switch_event(const lv_obj_class_t *, lv_event_t *e) {
    if (lv_obj_event_base(&lv_switch_class, e) != LV_RES_OK) return;
    lv_obj_t *obj = lv_event_get_target(e);
    switch (lv_event_get_code(e)) {
        case LV_EVENT_REFR_EXT_DRAW_SIZE: {
            lv_coord_t knob_pad = LV_MAX(LV_MAX(lv_obj_get_style_pad_left(obj, LV_PART_KNOB),
                                                lv_obj_get_style_pad_right(obj, LV_PART_KNOB)),
                                         LV_MAX(lv_obj_get_style_pad_top(obj, LV_PART_KNOB),
                                                lv_obj_get_style_pad_bottom(obj, LV_PART_KNOB)));
            // Negative padding makes the knob smaller and needs no space, so it counts as 0. A
            // largest padding of 4 with no shadow or outline gives 4 + 2 = 6.
            lv_coord_t s = (lv_coord_t)(LV_MAX(knob_pad, 0) + kKnobExtCorrection +
                                        lv_obj_calculate_ext_draw_size(obj, LV_PART_KNOB));
            lv_event_set_ext_draw_size(e, s);
            break;
        }
        case LV_EVENT_VALUE_CHANGED:
            trigger_anim(obj);
            // Needed for a zero animation time, where trigger_anim returns without asking for a
            // redraw.
            lv_obj_invalidate(obj);
            break;
        case LV_EVENT_DRAW_MAIN:
            draw_main(e);
            break;
        default:
            break;
    }
}
}  // namespace

// Gives null when the allocation fails.
extern "C" lv_obj_t *lv_switch_create(lv_obj_t *parent) {
    lv_obj_t *obj = lv_obj_class_create_obj(&lv_switch_class, parent);
    if (obj) lv_obj_class_init_obj(obj);
    return obj;
}
