// Bar widget: range, value and start value with their animations (the animation records live in
// the bar and are deleted with it), the indicator area derived from them, drawing of the
// indicator as a window onto the full-length indicator (so gradients stay put), and redrawing
// only the span of the indicator that changed.
#include "lv_bar.h"

#include <utility>

namespace {
void lv_bar_constructor(const lv_obj_class_t *, lv_obj_t *obj);
void lv_bar_destructor(const lv_obj_class_t *, lv_obj_t *obj);
void lv_bar_event(const lv_obj_class_t *, lv_event_t *e);
}  // namespace

extern "C" const lv_obj_class_t lv_bar_class = {
    &lv_obj_class,
    lv_bar_constructor,
    lv_bar_destructor,
    nullptr,
    lv_bar_event,
    LV_DPI_DEF * 2,
    LV_DPI_DEF / 10,
    LV_OBJ_CLASS_EDITABLE_INHERIT,
    LV_OBJ_CLASS_GROUP_DEF_INHERIT,
    sizeof(lv_bar_t),
};

namespace {
constexpr int32_t kAnimStart = 0;
constexpr int32_t kAnimEnd = 256;
constexpr int32_t kAnimInv = -1;
constexpr lv_coord_t kSizeMin = 4;  // the indicator's thickness never goes below this

lv_bar_t *as_bar(const lv_obj_t *obj) {
    return reinterpret_cast<lv_bar_t *>(const_cast<lv_obj_t *>(obj));
}

bool animating(const _lv_bar_anim_t &a) {
    return a.anim_state != kAnimInv;
}

bool is_symmetrical(const lv_bar_t *bar) {
    return bar->mode == LV_BAR_MODE_SYMMETRICAL && bar->min_value < 0 && bar->max_value > 0 &&
           bar->start_value == bar->min_value;
}

// Position (0..length) of the value, or of the animated value between its ends.
int32_t value_pos(const lv_bar_t *bar, int32_t value, const _lv_bar_anim_t &anim, int32_t length) {
    int32_t range = bar->max_value - bar->min_value;
    if (range <= 0) return 0;
    if (!animating(anim)) return length * (value - bar->min_value) / range;
    int32_t from = length * (anim.anim_start - bar->min_value) / range;
    int32_t to = length * (anim.anim_end - bar->min_value) / range;
    return from + (to - from) * anim.anim_state / kAnimEnd;
}

// The full-length indicator box: the bar less its padding, at least kSizeMin thick.
lv_area_t indic_max_area(const lv_obj_t *obj, bool *hor_out) {
    lv_area_t bar_coords = obj->coords;
    lv_area_increase(&bar_coords, lv_obj_get_style_transform_width(obj, LV_PART_MAIN),
                     lv_obj_get_style_transform_height(obj, LV_PART_MAIN));
    lv_coord_t barw = lv_area_get_width(&bar_coords), barh = lv_area_get_height(&bar_coords);
    bool hor = barw >= barh;
    lv_area_t a = bar_coords;
    a.x1 = (lv_coord_t)(a.x1 + lv_obj_get_style_pad_left(obj, LV_PART_MAIN));
    a.x2 = (lv_coord_t)(a.x2 - lv_obj_get_style_pad_right(obj, LV_PART_MAIN));
    a.y1 = (lv_coord_t)(a.y1 + lv_obj_get_style_pad_top(obj, LV_PART_MAIN));
    a.y2 = (lv_coord_t)(a.y2 - lv_obj_get_style_pad_bottom(obj, LV_PART_MAIN));
    if (hor && lv_area_get_height(&a) < kSizeMin) {
        a.y1 = (lv_coord_t)(bar_coords.y1 + barh / 2 - kSizeMin / 2);
        a.y2 = (lv_coord_t)(a.y1 + kSizeMin - 1);
    } else if (!hor && lv_area_get_width(&a) < kSizeMin) {
        a.x1 = (lv_coord_t)(bar_coords.x1 + barw / 2 - kSizeMin / 2);
        a.x2 = (lv_coord_t)(a.x1 + kSizeMin - 1);
    }
    if (hor_out) *hor_out = hor;
    return a;
}

// The indicator as drawn now (animations included).
lv_area_t indic_area(const lv_obj_t *obj) {
    const lv_bar_t *bar = as_bar(obj);
    bool hor;
    lv_area_t a = indic_max_area(obj, &hor);
    int32_t length = hor ? lv_area_get_width(&a) : lv_area_get_height(&a);
    int32_t start = value_pos(bar, bar->start_value, bar->start_value_anim, length);
    int32_t cur = value_pos(bar, bar->cur_value, bar->cur_value_anim, length);
    bool rtl = hor && lv_obj_get_style_base_dir(obj, LV_PART_MAIN) == LV_BASE_DIR_RTL;
    if (is_symmetrical(bar)) {
        // From the zero point to the value, whichever side it is on.
        start = length * (0 - bar->min_value) / (bar->max_value - bar->min_value);
        if (cur < start) std::swap(cur, start);
    }
    // start..cur along the axis, from the start edge (left, or bottom for vertical bars). As in
    // LVGL, a horizontal indicator reaches the pixel at `cur` itself, so it is one pixel longer
    // than the value's share of the track (and one past the track when full).
    int32_t lo = start, hi = cur;
    if (hor && !rtl) {
        a.x2 = (lv_coord_t)(a.x1 + hi);
        a.x1 = (lv_coord_t)(a.x1 + lo);
    } else if (hor) {
        a.x1 = (lv_coord_t)(a.x2 - hi);
        a.x2 = (lv_coord_t)(a.x2 - lo);
    } else {
        a.y1 = (lv_coord_t)(a.y2 - hi + 1);
        a.y2 = (lv_coord_t)(a.y2 - lo);
    }
    return a;
}

bool area_empty(const lv_area_t &a) {
    return a.x2 < a.x1 || a.y2 < a.y1;
}

// The indicator's corner radius as drawn: its style's, at most half the track's thickness and
// half the indicator's own length.
lv_coord_t indic_radius(const lv_obj_t *obj, const lv_area_t &indic, bool hor, lv_coord_t thick) {
    lv_coord_t len = hor ? lv_area_get_width(&indic) : lv_area_get_height(&indic);
    lv_coord_t r = LV_MIN(lv_obj_get_style_radius(obj, LV_PART_INDICATOR), (lv_coord_t)(thick / 2));
    return LV_MIN(r, (lv_coord_t)(len / 2));
}

// True when the indicator covers the whole track (it is then drawn as one rounded rectangle).
bool covers_track(const lv_area_t &indic, const lv_area_t &max_a, bool hor) {
    return hor ? indic.x1 <= max_a.x1 && indic.x2 >= max_a.x2
               : indic.y1 <= max_a.y1 && indic.y2 >= max_a.y2;
}

// Redraws what differs between two indicator positions: the spans between the moved edges,
// widened by the corner radius and whatever the indicator draws outside itself. The fixed edge
// changes too when the indicator's radius does (it is shorter than two radii) and when it starts
// or stops covering the track.
void invalidate_indic_change(lv_obj_t *obj, const lv_area_t &before, const lv_area_t &after) {
    if (obj->class_p != &lv_bar_class) {
        // Derived widgets (sliders) draw more that moves with the value.
        lv_obj_invalidate(obj);
        return;
    }
    lv_coord_t ext = lv_obj_calculate_ext_draw_size(obj, LV_PART_INDICATOR);
    auto inv = [obj, ext](lv_area_t a) {
        lv_area_increase(&a, ext, ext);
        lv_obj_invalidate_area(obj, &a);
    };
    if (area_empty(before) || area_empty(after)) {
        if (!area_empty(before)) inv(before);
        if (!area_empty(after)) inv(after);
        return;
    }
    bool hor;
    lv_area_t max_a = indic_max_area(obj, &hor);
    lv_coord_t thick = hor ? lv_area_get_height(&max_a) : lv_area_get_width(&max_a);
    lv_coord_t r = LV_MIN(lv_obj_get_style_radius(obj, LV_PART_INDICATOR), (lv_coord_t)(thick / 2));
    lv_coord_t bg_r = LV_MIN(lv_obj_get_style_radius(obj, LV_PART_MAIN), (lv_coord_t)(thick / 2));
    r = LV_MAX(r, bg_r);
    bool shape_changed =
        indic_radius(obj, before, hor, thick) != indic_radius(obj, after, hor, thick) ||
        covers_track(before, max_a, hor) != covers_track(after, max_a, hor);
    lv_area_t u;
    _lv_area_join(&u, &before, &after);
    if (hor) {
        if (before.x1 != after.x1 || shape_changed)
            inv({(lv_coord_t)(LV_MIN(before.x1, after.x1) - r), u.y1,
                 (lv_coord_t)(LV_MAX(before.x1, after.x1) + r), u.y2});
        if (before.x2 != after.x2 || shape_changed)
            inv({(lv_coord_t)(LV_MIN(before.x2, after.x2) - r), u.y1,
                 (lv_coord_t)(LV_MAX(before.x2, after.x2) + r), u.y2});
    } else {
        if (before.y1 != after.y1 || shape_changed)
            inv({u.x1, (lv_coord_t)(LV_MIN(before.y1, after.y1) - r), u.x2,
                 (lv_coord_t)(LV_MAX(before.y1, after.y1) + r)});
        if (before.y2 != after.y2 || shape_changed)
            inv({u.x1, (lv_coord_t)(LV_MIN(before.y2, after.y2) - r), u.x2,
                 (lv_coord_t)(LV_MAX(before.y2, after.y2) + r)});
    }
}

// An animation step redraws the whole bar: a step redrawn only around its moved edge left the
// rounded end of every earlier step on the screen.
void anim_exec(void *var, int32_t v) {
    auto *anim = static_cast<_lv_bar_anim_t *>(var);
    anim->anim_state = v;
    lv_obj_invalidate(anim->bar);
}

void anim_ready(lv_anim_t *a) {
    auto *anim = static_cast<_lv_bar_anim_t *>(a->var);
    lv_obj_t *obj = anim->bar;
    lv_bar_t *bar = as_bar(obj);
    anim->anim_state = kAnimInv;
    if (anim == &bar->cur_value_anim)
        bar->cur_value = anim->anim_end;
    else
        bar->start_value = anim->anim_end;
    lv_obj_invalidate(obj);
}

void set_value_with_anim(lv_obj_t *obj, int32_t new_value, int32_t *value_ptr, _lv_bar_anim_t *anim,
                         lv_anim_enable_t en) {
    if (en == LV_ANIM_OFF || lv_obj_get_style_anim_time(obj, LV_PART_MAIN) == 0) {
        lv_area_t before = indic_area(obj);
        lv_anim_del(anim, nullptr);
        anim->anim_state = kAnimInv;
        *value_ptr = new_value;
        invalidate_indic_change(obj, before, indic_area(obj));
        return;
    }
    // A running animation continues from where it was heading.
    anim->anim_start = animating(*anim) ? anim->anim_end : *value_ptr;
    anim->anim_end = new_value;
    *value_ptr = new_value;
    lv_anim_del(anim, nullptr);
    lv_anim_t a;
    lv_anim_init(&a);
    lv_anim_set_var(&a, anim);
    lv_anim_set_exec_cb(&a, anim_exec);
    lv_anim_set_values(&a, kAnimStart, kAnimEnd);
    lv_anim_set_ready_cb(&a, anim_ready);
    lv_anim_set_time(&a, lv_obj_get_style_anim_time(obj, LV_PART_MAIN));
    lv_anim_start(&a);
}

void init_anim(lv_obj_t *obj, _lv_bar_anim_t *a) {
    a->bar = obj;
    a->anim_start = 0;
    a->anim_end = 0;
    a->anim_state = kAnimInv;
}

void draw_indic(lv_event_t *e) {
    lv_obj_t *obj = lv_event_get_target(e);
    lv_bar_t *bar = as_bar(obj);
    lv_draw_ctx_t *ctx = lv_event_get_draw_ctx(e);
    bar->indic_area = indic_area(obj);
    bool hor;
    lv_area_t max_a = indic_max_area(obj, &hor);
    lv_coord_t len =
        hor ? lv_area_get_width(&bar->indic_area) : lv_area_get_height(&bar->indic_area);

    lv_draw_rect_dsc_t dsc;
    lv_draw_rect_dsc_init(&dsc);
    lv_obj_init_draw_rect_dsc(obj, LV_PART_INDICATOR, &dsc);
    lv_obj_draw_part_dsc_t part;
    lv_obj_draw_dsc_init(&part, ctx);
    part.class_p = &lv_bar_class;
    part.type = LV_BAR_DRAW_PART_INDICATOR;
    part.draw_area = &bar->indic_area;
    part.rect_dsc = &dsc;
    part.part = LV_PART_INDICATOR;
    lv_event_send(obj, LV_EVENT_DRAW_PART_BEGIN, &part);
    // A zero-length indicator is not drawn, but its part events still come.
    bool visible = len > 1 || (len > 0 && is_symmetrical(bar));
    if (visible) {
        lv_area_t clip;
        if (_lv_area_intersect(&clip, ctx->clip_area, &bar->indic_area)) {
            lv_coord_t thick = hor ? lv_area_get_height(&max_a) : lv_area_get_width(&max_a);
            lv_coord_t r = LV_MIN(dsc.radius, (lv_coord_t)(thick / 2));
            bool full = covers_track(bar->indic_area, max_a, hor);
            const lv_area_t *clip_ori = ctx->clip_area;
            if (full) {
                // A full horizontal indicator ends one pixel past the track: draw the track.
                lv_draw_rect(ctx, &dsc, &max_a);
            } else {
                // The full-length indicator seen through the current one, square or round: the
                // gradient or picture stays where it is while the value moves and the value
                // uncovers it from the track's start; short indicators keep the bar's shape.
                lv_draw_mask_radius_param_t m_indic, m_bg;
                int16_t id_indic = -1;
                if (r > 0) {
                    lv_draw_mask_radius_init(&m_indic, &bar->indic_area, r, false);
                    id_indic = lv_draw_mask_add(&m_indic, nullptr);
                }
                lv_coord_t bg_r = lv_obj_get_style_radius(obj, LV_PART_MAIN);
                int16_t id_bg = -1;
                if (bg_r > 0) {
                    lv_draw_mask_radius_init(&m_bg, &obj->coords, bg_r, false);
                    id_bg = lv_draw_mask_add(&m_bg, nullptr);
                }
                ctx->clip_area = &clip;
                lv_draw_rect_dsc_t body = dsc;
                body.radius = 0;
                body.shadow_opa = LV_OPA_TRANSP;
                body.outline_opa = LV_OPA_TRANSP;
                body.border_opa = LV_OPA_TRANSP;
                lv_draw_rect(ctx, &body, &max_a);
                if (id_bg >= 0) lv_draw_mask_remove_id(id_bg);
                if (id_indic >= 0) lv_draw_mask_remove_id(id_indic);
                ctx->clip_area = clip_ori;
                // Border, outline and shadow follow the current indicator's own shape.
                lv_draw_rect_dsc_t edge = dsc;
                edge.bg_opa = LV_OPA_TRANSP;
                edge.bg_img_opa = LV_OPA_TRANSP;
                if (edge.border_opa > LV_OPA_MIN || edge.outline_opa > LV_OPA_MIN ||
                    edge.shadow_opa > LV_OPA_MIN)
                    lv_draw_rect(ctx, &edge, &bar->indic_area);
            }
        }
    }
    lv_event_send(obj, LV_EVENT_DRAW_PART_END, &part);
}

void lv_bar_constructor(const lv_obj_class_t *, lv_obj_t *obj) {
    lv_bar_t *bar = as_bar(obj);
    bar->min_value = 0;
    bar->max_value = 100;
    bar->start_value = 0;
    bar->cur_value = 0;
    bar->mode = LV_BAR_MODE_NORMAL;
    lv_area_set(&bar->indic_area, 0, 0, 0, 0);
    init_anim(obj, &bar->cur_value_anim);
    init_anim(obj, &bar->start_value_anim);
    lv_obj_clear_flag(obj, LV_OBJ_FLAG_CHECKABLE);
    lv_obj_clear_flag(obj, LV_OBJ_FLAG_SCROLLABLE);
}

void lv_bar_destructor(const lv_obj_class_t *, lv_obj_t *obj) {
    lv_bar_t *bar = as_bar(obj);
    lv_anim_del(&bar->cur_value_anim, nullptr);
    lv_anim_del(&bar->start_value_anim, nullptr);
}

void lv_bar_event(const lv_obj_class_t *, lv_event_t *e) {
    if (lv_obj_event_base(&lv_bar_class, e) != LV_RES_OK) return;
    lv_obj_t *obj = lv_event_get_target(e);
    switch (lv_event_get_code(e)) {
        case LV_EVENT_REFR_EXT_DRAW_SIZE: {
            // The indicator may stick out of a bar with negative padding, plus its own shadow.
            lv_coord_t pad = LV_MIN(LV_MIN(lv_obj_get_style_pad_left(obj, LV_PART_MAIN),
                                           lv_obj_get_style_pad_right(obj, LV_PART_MAIN)),
                                    LV_MIN(lv_obj_get_style_pad_top(obj, LV_PART_MAIN),
                                           lv_obj_get_style_pad_bottom(obj, LV_PART_MAIN)));
            lv_coord_t s = lv_obj_calculate_ext_draw_size(obj, LV_PART_INDICATOR);
            if (pad < 0) s = (lv_coord_t)(s - pad);
            lv_event_set_ext_draw_size(e, s);
            break;
        }
        case LV_EVENT_PRESSED:
        case LV_EVENT_RELEASED:
            lv_obj_invalidate(obj);
            break;
        case LV_EVENT_DRAW_MAIN:
            draw_indic(e);
            break;
        default:
            break;
    }
}
}  // namespace

extern "C" lv_obj_t *lv_bar_create(lv_obj_t *parent) {
    lv_obj_t *obj = lv_obj_class_create_obj(&lv_bar_class, parent);
    if (obj) lv_obj_class_init_obj(obj);
    return obj;
}

extern "C" void lv_bar_set_value(lv_obj_t *obj, int32_t value, lv_anim_enable_t anim) {
    lv_bar_t *bar = as_bar(obj);
    if (bar->cur_value == value) return;
    value = LV_CLAMP(bar->min_value, value, bar->max_value);
    value = LV_MAX(value, bar->start_value);  // never below the start
    if (bar->cur_value == value) return;
    set_value_with_anim(obj, value, &bar->cur_value, &bar->cur_value_anim, anim);
}

extern "C" void lv_bar_set_start_value(lv_obj_t *obj, int32_t value, lv_anim_enable_t anim) {
    lv_bar_t *bar = as_bar(obj);
    if (bar->mode != LV_BAR_MODE_RANGE) return;
    value = LV_CLAMP(bar->min_value, value, bar->max_value);
    value = LV_MIN(value, bar->cur_value);
    if (bar->start_value == value) return;
    set_value_with_anim(obj, value, &bar->start_value, &bar->start_value_anim, anim);
}

extern "C" void lv_bar_set_range(lv_obj_t *obj, int32_t min, int32_t max) {
    lv_bar_t *bar = as_bar(obj);
    if (bar->min_value == min && bar->max_value == max) return;
    if (max < min) std::swap(min, max);
    bar->max_value = max;
    bar->min_value = min;
    if (lv_bar_get_mode(obj) != LV_BAR_MODE_RANGE) bar->start_value = min;
    bar->cur_value = LV_CLAMP(min, bar->cur_value, max);
    bar->start_value = LV_CLAMP(min, bar->start_value, bar->cur_value);
    lv_obj_invalidate(obj);
}

extern "C" void lv_bar_set_mode(lv_obj_t *obj, lv_bar_mode_t mode) {
    lv_bar_t *bar = as_bar(obj);
    bar->mode = mode;
    if (mode != LV_BAR_MODE_RANGE) bar->start_value = bar->min_value;
    lv_obj_invalidate(obj);
}

extern "C" int32_t lv_bar_get_value(const lv_obj_t *obj) {
    const lv_bar_t *bar = as_bar(obj);
    return animating(bar->cur_value_anim) ? bar->cur_value_anim.anim_end : bar->cur_value;
}

extern "C" int32_t lv_bar_get_start_value(const lv_obj_t *obj) {
    const lv_bar_t *bar = as_bar(obj);
    if (bar->mode != LV_BAR_MODE_RANGE) return bar->min_value;
    return animating(bar->start_value_anim) ? bar->start_value_anim.anim_end : bar->start_value;
}

extern "C" int32_t lv_bar_get_min_value(const lv_obj_t *obj) {
    return as_bar(obj)->min_value;
}
extern "C" int32_t lv_bar_get_max_value(const lv_obj_t *obj) {
    return as_bar(obj)->max_value;
}
extern "C" lv_bar_mode_t lv_bar_get_mode(lv_obj_t *obj) {
    return as_bar(obj)->mode;
}
