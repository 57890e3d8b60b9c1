// Styles of objects: the list of (style, selector) pairs with local styles first, the lookup by
// part and state (the matching style with the highest state wins; among equals the first in
// the list: local before added, later added before earlier), inheritance from the parent,
// refreshing after a change, and the generated lv_obj_set_style_* setters.
#include <cstring>

#include "lv_core_internal.h"
#include "lv_mem.h"
#include "../misc/lv_style_value.h"
#include "lv_assert.h"

namespace {
// Read only by lv_obj_refresh_style, which returns at once while this is false. Style lists still
// change then, but nothing is invalidated and no event goes out. One switch serves the objects of
// every display.
bool g_style_refr = true;

// The value of prop on this object alone; false when no style of the object sets it.
bool get_prop_core(const lv_obj_t *obj, lv_part_t part, lv_style_prop_t prop, lv_style_value_t *v) {
    const lv_state_t state = obj->state;
    const lv_state_t state_inv = (lv_state_t)~state;
    // Starts below 0 so that a style for the default state, whose state bits are 0, can still pass
    // the comparison in the loop.
    int32_t weight = -1;
    for (uint32_t i = 0; i < obj->style_cnt; i++) {
        const _lv_obj_style_t &s = obj->styles[i];
        if (lv_obj_style_get_selector_part(s.selector) != part) continue;
        lv_state_t state_act = lv_obj_style_get_selector_state(s.selector);
        // A style applies only if the object has every state bit its selector names. With object
        // state 0x0003, selector state 0x0002 passes and 0x0004 is skipped.
        if (state_act & state_inv) continue;
        // With <= rather than <, a later entry of equal state cannot replace the one found first,
        // which is what gives list order its meaning.
        if ((int32_t)state_act <= weight) continue;
        lv_style_value_t tmp;
        if (lv_style_get_prop(s.style, prop, &tmp) != LV_STYLE_RES_FOUND) continue;
        *v = tmp;
        // Any applicable state is a subset of the object's bits, so none can be numerically
        // greater than the full state, and the search can stop here.
        if (state_act == state) return true;
        weight = state_act;
    }
    return weight >= 0;
}

// Finds the local style of exactly this selector, or creates an empty one at the front of the
// list. Returns nullptr when memory runs out, with the existing entries intact.
lv_style_t *get_local_style(lv_obj_t *obj, lv_style_selector_t selector) {
    for (uint32_t i = 0; i < obj->style_cnt; i++)
        if (obj->styles[i].is_local && obj->styles[i].selector == selector)
            return obj->styles[i].style;
    auto *list = static_cast<_lv_obj_style_t *>(
        lv_mem_realloc(obj->styles, (obj->style_cnt + 1) * sizeof(_lv_obj_style_t)));
    auto *style = static_cast<lv_style_t *>(lv_mem_alloc(sizeof(lv_style_t)));
    LV_ASSERT_MALLOC(list);
    LV_ASSERT_MALLOC(style);
    // If only the list grew, the new pointer must be kept, because realloc may have released the
    // old block. The count is unchanged, so the spare slot is simply not used.
    if (!list || !style) {
        if (list) obj->styles = list;
        if (style) lv_mem_free(style);
        return nullptr;
    }
    obj->styles = list;
    lv_style_init(style);
    std::memmove(&obj->styles[1], &obj->styles[0], obj->style_cnt * sizeof(_lv_obj_style_t));
    // The slot still holds the bytes of the entry just moved up, so its flags must be cleared
    // before the new ones are set.
    std::memset(&obj->styles[0], 0, sizeof(_lv_obj_style_t));
    obj->styles[0].style = style;
    obj->styles[0].selector = selector;
    obj->styles[0].is_local = 1;
    obj->style_cnt++;
    return style;
}

// Tells all descendants, parents before their children, that an inherited value may have changed.
// Each is invalidated on both sides of the event because its handler may change the area the
// object occupies.
void refresh_children_style(lv_obj_t *obj) {
    for (uint32_t i = 0; i < obj->child_cnt; i++) {
        lv_obj_t *child = obj->children[i];
        lv_obj_invalidate(child);
        lv_event_send(child, LV_EVENT_STYLE_CHANGED, nullptr);
        lv_obj_invalidate(child);
        refresh_children_style(child);
    }
}

// A null style matches any object that has at least one style. The break limits each object to one
// refresh even if it holds the style under several selectors; children are visited whether or not
// their parent matched.
void report_style_change_core(lv_style_t *style, lv_obj_t *obj) {
    for (uint32_t i = 0; i < obj->style_cnt; i++) {
        if (style == nullptr || obj->styles[i].style == style) {
            lv_obj_refresh_style(obj, LV_PART_ANY, LV_STYLE_PROP_ANY);
            break;
        }
    }
    for (uint32_t i = 0; i < obj->child_cnt; i++) report_style_change_core(style, obj->children[i]);
}

void fade_anim_cb(void *obj, int32_t v) {
    lv_obj_set_style_opa(static_cast<lv_obj_t *>(obj), (lv_opa_t)v, 0);
}
// Drops the local opacity the animation wrote, so that the object's other styles decide it again.
void fade_in_ready_cb(lv_anim_t *a) {
    lv_obj_remove_local_style_prop(static_cast<lv_obj_t *>(a->var), LV_STYLE_OPA, 0);
}
}  // namespace

// For an inherited property the search runs from the part asked for, to the main part of the same
// object, then to the main part of each ancestor. Other properties are looked up on the given part
// only.
extern "C" lv_style_value_t lv_obj_get_style_prop(const lv_obj_t *obj, lv_part_t part,
                                                  lv_style_prop_t prop) {
    lv_style_value_t v;
    std::memset(&v, 0, sizeof v);
    const bool inherit = lv_style_prop_has_flag(prop, LV_STYLE_PROP_INHERIT);
    const lv_obj_t *o = obj;
    lv_part_t p = part;
    while (o) {
        if (get_prop_core(o, p, prop, &v)) return v;
        if (!inherit) break;
        if (p != LV_PART_MAIN) {
            p = LV_PART_MAIN;
            continue;
        }
        o = o->parent;
    }
    // Width and height fall back to the class before the general default. The chain is walked from
    // the object's own class towards its bases, and 0 there means "not given", so the first
    // nonzero value wins.
    if ((prop == LV_STYLE_WIDTH || prop == LV_STYLE_HEIGHT) && part == LV_PART_MAIN) {
        for (const lv_obj_class_t *c = obj->class_p; c; c = c->base_class) {
            lv_coord_t d = prop == LV_STYLE_WIDTH ? c->width_def : c->height_def;
            if (d != 0) {
                v.num = d;
                return v;
            }
        }
        v.num = 0;
        return v;
    }
    return lv_style_prop_get_default(prop);
}

extern "C" lv_style_value_t _lv_obj_style_apply_color_filter(const lv_obj_t *obj, uint32_t part,
                                                             lv_style_value_t v) {
    if (!obj) return v;
    const lv_color_filter_dsc_t *f = lv_obj_get_style_color_filter_dsc(obj, part);
    if (f && f->filter_cb) {
        lv_opa_t f_opa = lv_obj_get_style_color_filter_opa(obj, part);
        if (f_opa != 0) v.color = f->filter_cb(f, v.color, f_opa);
    }
    return v;
}

// Multiplies the opacities of the part, the object's main part and all ancestors. Two levels of
// 128 give 255 * 128 >> 8 = 127, then 127 * 128 >> 8 = 63.
extern "C" lv_opa_t lv_obj_get_style_opa_recursive(const lv_obj_t *obj, lv_part_t part) {
    uint32_t opa_final = LV_OPA_COVER;
    lv_opa_t o = lv_obj_get_style_opa(obj, part);
    if (o <= LV_OPA_MIN) return LV_OPA_TRANSP;
    // Nearly opaque levels are left out of the product, since the shift rounds down: 255 * 255 >>
    // 8 is 254, so a deep opaque tree would slowly fade.
    if (o < LV_OPA_MAX) opa_final = opa_final * o >> 8;
    if (part != LV_PART_MAIN) {
        part = LV_PART_MAIN;  // the main part of the same object next
    } else {
        obj = obj->parent;
    }
    for (; obj; obj = obj->parent) {
        o = lv_obj_get_style_opa(obj, part);
        if (o <= LV_OPA_MIN) return LV_OPA_TRANSP;
        if (o < LV_OPA_MAX) opa_final = opa_final * o >> 8;
    }
    if (opa_final <= LV_OPA_MIN) return LV_OPA_TRANSP;
    if (opa_final >= LV_OPA_MAX) return LV_OPA_COVER;
    return (lv_opa_t)opa_final;
}

// The list keeps the pointer, not a copy, so the style must stay alive until it is removed from
// the object. Adding the same pair twice makes two entries. If the list cannot grow, nothing
// changes.
extern "C" void lv_obj_add_style(lv_obj_t *obj, lv_style_t *style, lv_style_selector_t selector) {
    auto *list = static_cast<_lv_obj_style_t *>(
        lv_mem_realloc(obj->styles, (obj->style_cnt + 1) * sizeof(_lv_obj_style_t)));
    if (!list) return;
    obj->styles = list;
    // After the local styles: a newer added style comes before older ones.
    uint32_t i = 0;
    while (i < obj->style_cnt && (obj->styles[i].is_local || obj->styles[i].is_trans)) i++;
    std::memmove(&obj->styles[i + 1], &obj->styles[i],
                 (obj->style_cnt - i) * sizeof(_lv_obj_style_t));
    std::memset(&obj->styles[i], 0, sizeof(_lv_obj_style_t));
    obj->styles[i].style = style;
    obj->styles[i].selector = selector;
    obj->style_cnt++;
    lv_obj_refresh_style(obj, selector, LV_STYLE_PROP_ANY);
}

// A null style, LV_STATE_ANY and LV_PART_ANY each act as a wildcard, so one call can remove many
// entries.
extern "C" void lv_obj_remove_style(lv_obj_t *obj, lv_style_t *style,
                                    lv_style_selector_t selector) {
    lv_state_t state = lv_obj_style_get_selector_state(selector);
    lv_part_t part = lv_obj_style_get_selector_part(selector);
    // Decided before the loop, because the loop may free the style. An empty style set nothing, so
    // removing it needs no refresh.
    lv_style_prop_t prop = (style && style->prop_cnt == 0) ? LV_STYLE_PROP_INV : LV_STYLE_PROP_ANY;
    bool deleted = false;
    uint32_t i = 0;
    while (i < obj->style_cnt) {
        const _lv_obj_style_t &s = obj->styles[i];
        if ((state != LV_STATE_ANY && lv_obj_style_get_selector_state(s.selector) != state) ||
            (part != LV_PART_ANY && lv_obj_style_get_selector_part(s.selector) != part) ||
            (style != nullptr && style != s.style)) {
            i++;
            continue;
        }
        // Local and transition styles belong to the object and are freed with their entry; added
        // ones belong to the caller. This must precede the memmove, after which s refers to the
        // next entry.
        if (s.is_local || s.is_trans) {
            lv_style_reset(s.style);
            lv_mem_free(s.style);
        }
        std::memmove(&obj->styles[i], &obj->styles[i + 1],
                     (obj->style_cnt - i - 1) * sizeof(_lv_obj_style_t));
        // The index is not advanced: the following entry has moved into this slot and must be
        // tested too.
        obj->style_cnt--;
        deleted = true;
    }
    if (obj->style_cnt == 0 && obj->styles) {
        lv_mem_free(obj->styles);
        obj->styles = nullptr;
    }
    if (deleted && prop != LV_STYLE_PROP_INV) lv_obj_refresh_style(obj, part, prop);
}

// Refreshing is off during the removal, so no style events are sent. The previous setting is
// restored rather than true, in case the caller had already turned it off.
void _lv_obj_style_free_all(lv_obj_t *obj) {
    bool en = g_style_refr;
    g_style_refr = false;
    lv_obj_remove_style_all(obj);
    g_style_refr = en;
}

extern "C" void lv_obj_report_style_change(lv_style_t *style) {
    for (lv_disp_t *d = lv_disp_get_next(nullptr); d; d = lv_disp_get_next(d))
        for (uint32_t i = 0; i < d->screen_cnt; i++) report_style_change_core(style, d->screens[i]);
}

// Turning refresh back on does not catch up on changes made meanwhile; the caller must refresh the
// affected objects itself.
extern "C" void lv_obj_enable_style_refresh(bool en) {
    g_style_refr = en;
}

extern "C" void lv_obj_refresh_style(lv_obj_t *obj, lv_style_selector_t selector,
                                     lv_style_prop_t prop) {
    if (!g_style_refr) return;
    // Marks the area the object occupies now; the second call below marks the one it has after the
    // handlers and the new extra draw size.
    lv_obj_invalidate(obj);
    lv_part_t part = lv_obj_style_get_selector_part(selector);
    bool layout = lv_style_prop_has_flag(prop, LV_STYLE_PROP_LAYOUT_REFR);
    bool ext_draw = lv_style_prop_has_flag(prop, LV_STYLE_PROP_EXT_DRAW);
    bool inherit = lv_style_prop_has_flag(prop, LV_STYLE_PROP_INHERIT);
    bool main_part = part == LV_PART_ANY || part == LV_PART_MAIN;
    if (layout) {
        // A layout property of another part can alter the object's size only if that size follows
        // its content.
        if (main_part || lv_obj_get_style_height(obj, 0) == LV_SIZE_CONTENT ||
            lv_obj_get_style_width(obj, 0) == LV_SIZE_CONTENT) {
            lv_event_send(obj, LV_EVENT_STYLE_CHANGED, nullptr);
            lv_obj_mark_layout_as_dirty(obj);
        }
    } else if (prop == LV_STYLE_PROP_ANY) {
        lv_event_send(obj, LV_EVENT_STYLE_CHANGED, nullptr);
    }
    // The parent may have to place this object and its siblings anew.
    if (main_part && layout && obj->parent) lv_obj_mark_layout_as_dirty(obj->parent);
    if (ext_draw) lv_obj_refresh_ext_draw_size(obj);
    lv_obj_invalidate(obj);
    if (prop == LV_STYLE_PROP_ANY || (inherit && (ext_draw || layout))) {
        // Children inherit through the main part of their parent, so a scrollbar style cannot
        // reach them.
        if (part != LV_PART_SCROLLBAR) refresh_children_style(obj);
    }
}

extern "C" void lv_obj_set_local_style_prop(lv_obj_t *obj, lv_style_prop_t prop,
                                            lv_style_value_t value, lv_style_selector_t selector) {
    lv_style_t *style = get_local_style(obj, selector);
    if (!style) return;
    lv_style_set_prop(style, prop, value);
    lv_obj_refresh_style(obj, selector, prop);
}

// Reads only the local style with exactly this selector: no state matching, inheritance or
// defaults. A missing style and a missing property both give LV_RES_INV.
extern "C" lv_res_t lv_obj_get_local_style_prop(lv_obj_t *obj, lv_style_prop_t prop,
                                                lv_style_value_t *value,
                                                lv_style_selector_t selector) {
    for (uint32_t i = 0; i < obj->style_cnt; i++) {
        if (obj->styles[i].is_local && obj->styles[i].selector == selector)
            return lv_style_get_prop(obj->styles[i].style, prop, value) == LV_STYLE_RES_FOUND
                       ? LV_RES_OK
                       : LV_RES_INV;
    }
    return LV_RES_INV;
}

extern "C" bool lv_obj_remove_local_style_prop(lv_obj_t *obj, lv_style_prop_t prop,
                                               lv_style_selector_t selector) {
    for (uint32_t i = 0; i < obj->style_cnt; i++) {
        if (!obj->styles[i].is_local || obj->styles[i].selector != selector) continue;
        lv_style_t *style = obj->styles[i].style;
        bool removed = lv_style_remove_prop(style, prop);
        // An emptied local style is dropped from the list. The pointer is dangling afterwards,
        // which is why the result was saved first, and the refresh is left to the line below.
        if (lv_style_is_empty(style)) {
            lv_obj_remove_style(obj, style,
                                selector);  // frees it; refreshes nothing for an empty style
        }
        if (removed) lv_obj_refresh_style(obj, selector, prop);
        return removed;
    }
    return false;
}

// Finds the strongest effect that moving between two states can have. It looks only at which
// styles start or stop applying, not at whether another style overrides them, so it may report
// more than is visible.
StyleStateDiff _lv_obj_style_state_compare(lv_obj_t *obj, lv_state_t state1, lv_state_t state2) {
    StyleStateDiff res = StyleStateDiff::Same;
    for (uint32_t i = 0; i < obj->style_cnt; i++) {
        lv_state_t s = lv_obj_style_get_selector_state(obj->styles[i].selector);
        bool valid1 = (s & (lv_state_t)~state1) == 0;
        bool valid2 = (s & (lv_state_t)~state2) == 0;
        // Going from state 0 to 0x0020, a style for 0x0020 starts to apply and is examined, while
        // one for state 0 applies in both and is skipped.
        if (valid1 == valid2) continue;
        const lv_style_t *style = obj->styles[i].style;
        for (uint16_t k = 0; k < style->prop_cnt; k++) {
            lv_style_prop_t p = style->entries[k].prop;
            // Nothing ranks above a layout change, so the search ends. DrawPad replaces Redraw but
            // is never lowered back to it.
            if (lv_style_prop_has_flag(p, LV_STYLE_PROP_LAYOUT_REFR)) return StyleStateDiff::Layout;
            if (lv_style_prop_has_flag(p, LV_STYLE_PROP_EXT_DRAW))
                res = StyleStateDiff::DrawPad;
            else if (res == StyleStateDiff::Same)
                res = StyleStateDiff::Redraw;
        }
    }
    return res;
}

extern "C" void lv_obj_fade_in(lv_obj_t *obj, uint32_t time, uint32_t delay) {
    lv_anim_t a;
    lv_anim_init(&a);
    lv_anim_set_var(&a, obj);
    lv_anim_set_values(&a, 0, LV_OPA_COVER);
    lv_anim_set_exec_cb(&a, fade_anim_cb);
    lv_anim_set_ready_cb(&a, fade_in_ready_cb);
    lv_anim_set_time(&a, time);
    lv_anim_set_delay(&a, delay);
    lv_anim_start(&a);
}

// Unlike the fade in, this has no ready callback, so the local opacity of 0 stays and the object
// remains invisible until it is changed or removed.
extern "C" void lv_obj_fade_out(lv_obj_t *obj, uint32_t time, uint32_t delay) {
    lv_anim_t a;
    lv_anim_init(&a);
    lv_anim_set_var(&a, obj);
    lv_anim_set_values(&a, LV_OPA_COVER, 0);
    lv_anim_set_exec_cb(&a, fade_anim_cb);
    lv_anim_set_time(&a, time);
    lv_anim_set_delay(&a, delay);
    lv_anim_start(&a);
}

// Expands to one typed setter per row of the property table. The value is zeroed first so that a
// kind narrower than the union leaves no undefined bytes.
#define OBJ_SETTER(UP, low, T, kind, flags)                                                        \
    extern "C" void lv_obj_set_style_##low(lv_obj_t *obj, T value, lv_style_selector_t selector) { \
        lv_style_value_t v;                                                                        \
        std::memset(&v, 0, sizeof v);                                                              \
        LV_MKV_##kind(value);                                                                      \
        lv_obj_set_local_style_prop(obj, LV_STYLE_##UP, v, selector);                              \
    }
LV_STYLE_PROPS(OBJ_SETTER)
