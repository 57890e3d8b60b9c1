// Slider widget: a bar whose value the pointer drags (the knob nearer the press in range mode),
// drawn with one or two knobs that are announced as draw parts. Keeps the knob areas of the last
// draw for the hit test and the range-mode pick.
#include "lv_slider.h"

#include "lv_disp.h"
#include "lv_indev.h"

namespace {
// Adds pointer dragging and knobs to the bar. The bar's own handler runs first for each event; on
// a draw it leaves the indicator area from which the knobs are placed. A press chooses which of
// the bar's two values is moved by setting value_to_set, pressing events write through that
// pointer, and release or loss of the press clears it. Drawing, picking and reading a value each
// apply the axis and the text direction on their own, so a change to these rules has to be made in
// all three.
void lv_slider_constructor(const lv_obj_class_t *, lv_obj_t *obj);
void lv_slider_event(const lv_obj_class_t *, lv_event_t *e);
}  // namespace

extern "C" const lv_obj_class_t lv_slider_class = {
    &lv_bar_class,
    lv_slider_constructor,
    nullptr,
    nullptr,
    lv_slider_event,
    0,
    0,
    LV_OBJ_CLASS_EDITABLE_TRUE,
    LV_OBJ_CLASS_GROUP_DEF_TRUE,
    sizeof(lv_slider_t),
};

namespace {
lv_slider_t *as_slider(const lv_obj_t *obj) {
    return reinterpret_cast<lv_slider_t *>(const_cast<lv_obj_t *>(obj));
}

// The longer side is the axis; a square slider counts as horizontal.
bool is_horizontal(const lv_obj_t *obj) {
    return lv_obj_get_width(obj) >= lv_obj_get_height(obj);
}

// A knob centred at the given point of the axis, as thick as the slider, grown by its padding.
lv_area_t knob_at(const lv_obj_t *obj, lv_coord_t axis_pos, lv_coord_t knob_size, bool hor) {
    lv_area_t k;
    if (hor) {
        // Areas include both ends: axis_pos 50 and size 20 give 40 to 59, and a left and right
        // padding of 5 then widens that to 35 to 64.
        k.x1 = (lv_coord_t)(axis_pos - (knob_size >> 1));
        k.x2 = (lv_coord_t)(k.x1 + knob_size - 1);
        k.y1 = obj->coords.y1;
        k.y2 = obj->coords.y2;
    } else {
        k.y1 = (lv_coord_t)(axis_pos - (knob_size >> 1));
        k.y2 = (lv_coord_t)(k.y1 + knob_size - 1);
        k.x1 = obj->coords.x1;
        k.x2 = obj->coords.x2;
    }
    lv_coord_t tw = lv_obj_get_style_transform_width(obj, LV_PART_KNOB);
    lv_coord_t th = lv_obj_get_style_transform_height(obj, LV_PART_KNOB);
    k.x1 = (lv_coord_t)(k.x1 - lv_obj_get_style_pad_left(obj, LV_PART_KNOB) - tw);
    k.x2 = (lv_coord_t)(k.x2 + lv_obj_get_style_pad_right(obj, LV_PART_KNOB) + tw);
    k.y1 = (lv_coord_t)(k.y1 - lv_obj_get_style_pad_top(obj, LV_PART_KNOB) - th);
    k.y2 = (lv_coord_t)(k.y2 + lv_obj_get_style_pad_bottom(obj, LV_PART_KNOB) + th);
    return k;
}

void draw_one_knob(lv_obj_t *obj, lv_draw_ctx_t *ctx, const lv_draw_rect_dsc_t &style,
                   lv_area_t *area, uint32_t type, uint32_t id) {
    lv_draw_rect_dsc_t dsc = style;  // a handler may change it for this knob only
    lv_obj_draw_part_dsc_t part;
    lv_obj_draw_dsc_init(&part, ctx);
    part.part = LV_PART_KNOB;
    part.class_p = &lv_slider_class;
    part.type = type;
    part.id = id;
    // This points at the slider's stored knob area, so a change a handler makes to it at the begin
    // event shows in the drawing and in later hit tests.
    part.draw_area = area;
    part.rect_dsc = &dsc;
    lv_event_send(obj, LV_EVENT_DRAW_PART_BEGIN, &part);
    lv_draw_rect(ctx, &dsc, area);
    lv_event_send(obj, LV_EVENT_DRAW_PART_END, &part);
}

void draw_knob(lv_event_t *e) {
    lv_obj_t *obj = lv_event_get_target(e);
    lv_slider_t *slider = as_slider(obj);
    lv_draw_ctx_t *ctx = lv_event_get_draw_ctx(e);
    const lv_area_t &indic = slider->bar.indic_area;  // set by the bar's draw just before
    bool hor = is_horizontal(obj);
    bool rtl = lv_obj_get_style_base_dir(obj, LV_PART_MAIN) == LV_BASE_DIR_RTL;
    // Symmetrical counts only if the range has values on both sides of zero; with a range of 0 to
    // 100 the knob is placed as in normal mode.
    bool sym = slider->bar.mode == LV_BAR_MODE_SYMMETRICAL && slider->bar.min_value < 0 &&
               slider->bar.max_value > 0;
    lv_coord_t knob_size = hor ? lv_obj_get_height(obj) : lv_obj_get_width(obj);

    // A horizontal indicator ends on the value's pixel (the bar's geometry); the knob is centred
    // just past the value's share of the track.
    lv_coord_t pos;
    if (hor && rtl)
        pos = (lv_coord_t)(indic.x1 + 1);
    else if (hor)
        pos = sym && slider->bar.cur_value < 0 ? indic.x1 : indic.x2;
    else
        pos = sym && slider->bar.cur_value < 0 ? (lv_coord_t)(indic.y2 + 1) : indic.y1;

    lv_draw_rect_dsc_t style;
    lv_draw_rect_dsc_init(&style);
    lv_obj_init_draw_rect_dsc(obj, LV_PART_KNOB, &style);
    // Right and left stand for the value and the start value, not for screen sides: in range mode
    // the value's knob is at the left end when horizontal and right-to-left, and at the upper end
    // when vertical.
    slider->right_knob_area = knob_at(obj, pos, knob_size, hor);
    draw_one_knob(obj, ctx, style, &slider->right_knob_area, LV_SLIDER_DRAW_PART_KNOB, 0);
    // In other modes left_knob_area keeps whatever it held, so its readers check the mode first.
    if (slider->bar.mode != LV_BAR_MODE_RANGE) return;
    if (hor)
        pos = rtl ? (lv_coord_t)(indic.x2 + 1) : indic.x1;
    else
        pos = (lv_coord_t)(indic.y2 + 1);
    slider->left_knob_area = knob_at(obj, pos, knob_size, hor);
    draw_one_knob(obj, ctx, style, &slider->left_knob_area, LV_SLIDER_DRAW_PART_KNOB_LEFT, 1);
}

lv_coord_t area_mid(const lv_area_t &a, bool hor) {
    return hor ? (lv_coord_t)((a.x1 + a.x2) / 2) : (lv_coord_t)((a.y1 + a.y2) / 2);
}

// Range mode: which value a press at p moves (the knob it is nearer to, or the side it is on).
int32_t *pick_value(lv_obj_t *obj, const lv_point_t &p) {
    lv_slider_t *slider = as_slider(obj);
    bool hor = is_horizontal(obj);
    bool rtl = hor && lv_obj_get_style_base_dir(obj, LV_PART_MAIN) == LV_BASE_DIR_RTL;
    const lv_area_t &r = slider->right_knob_area, &l = slider->left_knob_area;
    lv_coord_t c = hor ? p.x : p.y;
    if (hor) {
        // Beyond the outer edge of a knob the side decides, not the distance. This matters when
        // both knobs sit on one spot: with each at 40 to 59, a press at 70 takes the value, which
        // can still grow, while the start value is already held at it.
        if ((!rtl && c > r.x2) || (rtl && c < r.x1)) return &slider->bar.cur_value;
        if ((!rtl && c < l.x1) || (rtl && c > l.x2)) return &slider->bar.start_value;
    } else {
        if (c < r.y1) return &slider->bar.cur_value;
        if (c > l.y2) return &slider->bar.start_value;
    }
    lv_coord_t d_right = (lv_coord_t)LV_ABS(area_mid(r, hor) - c);
    lv_coord_t d_left = (lv_coord_t)LV_ABS(area_mid(l, hor) - c);
    // A tie goes to the start value, and the focus flag follows the same test as the returned
    // pointer.
    slider->left_knob_focus = d_right >= d_left;
    return d_right < d_left ? &slider->bar.cur_value : &slider->bar.start_value;
}

// The value under the pointer, rounded to the nearest step.
int32_t value_at(lv_obj_t *obj, const lv_point_t &p) {
    lv_slider_t *slider = as_slider(obj);
    int32_t range = slider->bar.max_value - slider->bar.min_value;
    int32_t v;
    if (is_horizontal(obj)) {
        lv_coord_t bg_left = lv_obj_get_style_pad_left(obj, LV_PART_MAIN);
        lv_coord_t bg_right = lv_obj_get_style_pad_right(obj, LV_PART_MAIN);
        int32_t indic_w = LV_MAX(1, lv_obj_get_width(obj) - bg_left - bg_right);
        if (lv_obj_get_style_base_dir(obj, LV_PART_MAIN) == LV_BASE_DIR_RTL)
            v = (obj->coords.x2 - bg_right) - p.x;
        else
            v = p.x - (obj->coords.x1 + bg_left);
        // Half the divisor is added for rounding: 51 px into a 200 px track with a range of 100
        // gives (5100 + 100) / 200 = 26, for 25.5. A point outside the track gives a value outside
        // the range, which pressing clamps.
        v = (v * range + indic_w / 2) / indic_w;
    } else {
        lv_coord_t bg_top = lv_obj_get_style_pad_top(obj, LV_PART_MAIN);
        lv_coord_t bg_bottom = lv_obj_get_style_pad_bottom(obj, LV_PART_MAIN);
        int32_t indic_h = LV_MAX(1, lv_obj_get_height(obj) - bg_top - bg_bottom);
        v = (obj->coords.y2 - bg_bottom) - p.y;
        v = (v * range + indic_h / 2) / indic_h;
    }
    return v + slider->bar.min_value;
}

void pressing(lv_obj_t *obj) {
    lv_slider_t *slider = as_slider(obj);
    lv_indev_t *indev = lv_indev_get_act();
    // value_to_set is null unless a press has begun and not yet ended; devices that are not
    // pointers have no position to read a value from.
    if (!slider->value_to_set || !indev || lv_indev_get_type(indev) != LV_INDEV_TYPE_POINTER)
        return;
    lv_point_t p;
    lv_indev_get_point(indev, &p);
    // Each value limits the other, so a drag cannot make them cross: with 20 and 60 on a range of
    // 0 to 100, the start value can go from 0 to 60 and the value from 20 to 100.
    int32_t lo = slider->bar.min_value, hi = slider->bar.max_value;
    if (slider->value_to_set == &slider->bar.start_value)
        hi = slider->bar.cur_value;
    else
        lo = slider->bar.start_value;
    int32_t v = LV_CLAMP(lo, value_at(obj, p), hi);
    // Pressing repeats while the pointer is held, so an unchanged value sends no event and leaves
    // a running animation alone.
    if (*slider->value_to_set == v) return;
    // A drag stops any animation of the value.
    _lv_bar_anim_t *anim = slider->value_to_set == &slider->bar.cur_value
                               ? &slider->bar.cur_value_anim
                               : &slider->bar.start_value_anim;
    lv_anim_del(anim, nullptr);
    // -1 marks that no animation is active, so that the bar draws the value itself and not a
    // position between two values.
    anim->anim_state = -1;
    *slider->value_to_set = v;
    lv_obj_invalidate(obj);
    // The value is stored first, so a handler that reads it gets the new one.
    lv_event_send(obj, LV_EVENT_VALUE_CHANGED, nullptr);
}

void lv_slider_constructor(const lv_obj_class_t *, lv_obj_t *obj) {
    lv_slider_t *slider = as_slider(obj);
    slider->value_to_set = nullptr;
    slider->dragging = 0;
    slider->left_knob_focus = 0;
    lv_area_set(&slider->left_knob_area, 0, 0, -1, -1);
    lv_area_set(&slider->right_knob_area, 0, 0, -1, -1);
    lv_obj_clear_flag(obj, LV_OBJ_FLAG_SCROLL_CHAIN);
    lv_obj_clear_flag(obj, LV_OBJ_FLAG_SCROLLABLE);
    lv_obj_add_flag(obj, LV_OBJ_FLAG_SCROLL_ON_FOCUS);
    lv_obj_set_ext_click_area(obj, LV_DPX(8));
}

void lv_slider_event(const lv_obj_class_t *, lv_event_t *e) {
    // The bar handles the event first; a result other than LV_RES_OK means the object may be gone,
    // so nothing of it is read after that.
    if (lv_obj_event_base(&lv_slider_class, e) != LV_RES_OK) return;
    lv_obj_t *obj = lv_event_get_target(e);
    lv_slider_t *slider = as_slider(obj);
    switch (lv_event_get_code(e)) {
        case LV_EVENT_HIT_TEST: {
            // With advanced hit testing only the knobs react.
            lv_hit_test_info_t *info = lv_event_get_hit_test_info(e);
            lv_area_t a = slider->right_knob_area;
            lv_area_increase(&a, obj->ext_click_pad, obj->ext_click_pad);
            info->res = _lv_area_is_point_on(&a, info->point, 0);
            if (!info->res && slider->bar.mode == LV_BAR_MODE_RANGE) {
                a = slider->left_knob_area;
                lv_area_increase(&a, obj->ext_click_pad, obj->ext_click_pad);
                info->res = _lv_area_is_point_on(&a, info->point, 0);
            }
            break;
        }
        case LV_EVENT_PRESSED: {
            lv_obj_invalidate(obj);
            slider->dragging = 1;
            if (slider->bar.mode != LV_BAR_MODE_RANGE) {
                slider->value_to_set = &slider->bar.cur_value;
            } else {
                lv_point_t p = {0, 0};
                if (lv_indev_t *indev = lv_indev_get_act()) lv_indev_get_point(indev, &p);
                slider->value_to_set = pick_value(obj, p);
            }
            break;
        }
        case LV_EVENT_PRESSING:
            pressing(obj);
            break;
        case LV_EVENT_RELEASED:
        case LV_EVENT_PRESS_LOST:
            slider->dragging = 0;
            slider->value_to_set = nullptr;
            lv_obj_invalidate(obj);
            break;
        case LV_EVENT_FOCUSED:
            lv_obj_invalidate(obj);
            break;
        case LV_EVENT_SIZE_CHANGED:
            lv_obj_refresh_ext_draw_size(obj);
            break;
        case LV_EVENT_REFR_EXT_DRAW_SIZE: {
            // Half the knob sticks out at the ends, plus its padding and shadow.
            lv_coord_t pad = LV_MAX(LV_MAX(lv_obj_get_style_pad_left(obj, LV_PART_KNOB),
                                           lv_obj_get_style_pad_right(obj, LV_PART_KNOB)),
                                    LV_MAX(lv_obj_get_style_pad_top(obj, LV_PART_KNOB),
                                           lv_obj_get_style_pad_bottom(obj, LV_PART_KNOB)));
            lv_coord_t tw = lv_obj_get_style_transform_width(obj, LV_PART_KNOB);
            lv_coord_t th = lv_obj_get_style_transform_height(obj, LV_PART_KNOB);
            // The shorter side is the knob's size. A 200 by 20 slider with knob padding 6 and
            // nothing else asks for 10 + 6 + 2 = 18 px.
            lv_coord_t knob = (lv_coord_t)(LV_MIN(lv_obj_get_width(obj) + 2 * tw,
                                                  lv_obj_get_height(obj) + 2 * th) >>
                                           1);
            knob = (lv_coord_t)(knob + pad + 2 + lv_obj_calculate_ext_draw_size(obj, LV_PART_KNOB));
            lv_event_set_ext_draw_size(e, knob);
            break;
        }
        case LV_EVENT_DRAW_MAIN:
            draw_knob(e);
            break;
        default:
            break;
    }
}
}  // namespace

extern "C" lv_obj_t *lv_slider_create(lv_obj_t *parent) {
    lv_obj_t *obj = lv_obj_class_create_obj(&lv_slider_class, parent);
    if (obj) lv_obj_class_init_obj(obj);
    return obj;
}

// True from press to release, even if the value has not moved.
extern "C" bool lv_slider_is_dragged(const lv_obj_t *obj) {
    return as_slider(obj)->dragging;
}
