// Position and size: style-driven coordinates resolved by the layout pass (children first, then
// the object's own size and position, then its layout placing the children), percent and
// content sizes, alignment, and the hit test.
#include "lv_core_internal.h"
#include "../misc/lv_log_internal.h"

namespace {
// Set for the whole run of lv_obj_update_layout and shared by all screens, so a nested call made
// for another screen also returns at once.
bool g_layout_running = false;

// Sets a local MAIN-part coordinate only when it changes, to spare the refresh.
void set_coord_prop(lv_obj_t *obj, lv_style_prop_t prop, lv_coord_t v) {
    lv_style_value_t cur;
    // Only an existing local value can count as equal. When the property comes from a shared style
    // or a default, the local value is still written, even if the number is the same.
    if (lv_obj_get_local_style_prop(obj, prop, &cur, 0) == LV_RES_OK && cur.num == v) return;
    lv_style_value_t nv;
    // The value type is a union, and the pointer can be wider than the number. Clearing the
    // pointer first leaves no undefined bytes behind num.
    nv.ptr = nullptr;
    nv.num = v;
    lv_obj_set_local_style_prop(obj, prop, nv, 0);
}

lv_coord_t border(const lv_obj_t *obj) {
    return lv_obj_get_style_border_width(obj, LV_PART_MAIN);
}

// These alignments place a child from the left edge, so its position does not depend on the
// parent's width and its right edge can be used to compute that width.
bool left_aligned(lv_align_t a) {
    return a == LV_ALIGN_DEFAULT || a == LV_ALIGN_TOP_LEFT || a == LV_ALIGN_BOTTOM_LEFT ||
           a == LV_ALIGN_LEFT_MID;
}
bool top_aligned(lv_align_t a) {
    return a == LV_ALIGN_DEFAULT || a == LV_ALIGN_TOP_LEFT || a == LV_ALIGN_TOP_RIGHT ||
           a == LV_ALIGN_TOP_MID;
}

// The width the content needs: the widget's own size or the farthest child, with padding.
int32_t calc_content_width(lv_obj_t *obj) {
    int32_t bw = border(obj);
    int32_t pl = lv_obj_get_style_pad_left(obj, LV_PART_MAIN) + bw;
    int32_t pr = lv_obj_get_style_pad_right(obj, LV_PART_MAIN) + bw;
    int32_t self_w = lv_obj_get_self_width(obj) + pl + pr;
    // Children's coords already include the scroll, so it is added back below. Without that, the
    // content width would change while scrolling.
    int32_t scroll_x = lv_obj_get_scroll_x(obj);
    int32_t child_res = INT32_MIN;
    for (uint32_t i = 0; i < obj->child_cnt; i++) {
        lv_obj_t *c = obj->children[i];
        if (lv_obj_has_flag_any(c, LV_OBJ_FLAG_HIDDEN | LV_OBJ_FLAG_FLOATING)) continue;
        if (lv_obj_is_layout_positioned(c) ||
            left_aligned(lv_obj_get_style_align(c, LV_PART_MAIN))) {
            // The distance is measured from the outer left edge, so it already holds the left
            // border and padding, and only pr is added at the end. With obj x1 = 100, child x2 =
            // 149 and scroll_x = 20 it is 149 + 20 - 100 + 1 = 70.
            child_res = LV_MAX(child_res, c->coords.x2 + scroll_x - obj->coords.x1 + 1);
        } else if (lv_obj_get_style_x(c, LV_PART_MAIN) == 0) {
            // Other alignments count only without an offset, else the size would chase itself.
            child_res = LV_MAX(child_res, lv_area_get_width(&c->coords) + pl);
        }
    }
    // INT32_MIN means that no child counted. Returning here also keeps pr from being added to that
    // marker.
    if (child_res == INT32_MIN) return self_w;
    return LV_MAX(child_res + pr, self_w);
}

// Works like calc_content_width on the vertical axis: children tied to the top count by their
// bottom edge, the others by their height alone and only when their y style is 0.
int32_t calc_content_height(lv_obj_t *obj) {
    int32_t bw = border(obj);
    int32_t pt = lv_obj_get_style_pad_top(obj, LV_PART_MAIN) + bw;
    int32_t pb = lv_obj_get_style_pad_bottom(obj, LV_PART_MAIN) + bw;
    int32_t self_h = lv_obj_get_self_height(obj) + pt + pb;
    int32_t scroll_y = lv_obj_get_scroll_y(obj);
    int32_t child_res = INT32_MIN;
    for (uint32_t i = 0; i < obj->child_cnt; i++) {
        lv_obj_t *c = obj->children[i];
        if (lv_obj_has_flag_any(c, LV_OBJ_FLAG_HIDDEN | LV_OBJ_FLAG_FLOATING)) continue;
        if (lv_obj_is_layout_positioned(c) ||
            top_aligned(lv_obj_get_style_align(c, LV_PART_MAIN))) {
            child_res = LV_MAX(child_res, c->coords.y2 + scroll_y - obj->coords.y1 + 1);
        } else if (lv_obj_get_style_y(c, LV_PART_MAIN) == 0) {
            // A bare height lacks the space above the child, so pt is added here, while the edge
            // distance in the other branch already includes it.
            child_res = LV_MAX(child_res, lv_area_get_height(&c->coords) + pt);
        }
    }
    if (child_res == INT32_MIN) return self_h;
    return LV_MAX(child_res + pb, self_h);
}

// One side of refr_size: the resolved width (or height) of obj.
int32_t resolve_size(lv_obj_t *obj, bool hor) {
    // The parent is used without a check, so this must not be called for a screen.
    // lv_obj_refr_size returns before that can happen.
    lv_obj_t *parent = obj->parent;
    lv_coord_t set = hor ? lv_obj_get_style_width(obj, LV_PART_MAIN)
                         : lv_obj_get_style_height(obj, LV_PART_MAIN);
    int32_t parent_size =
        hor ? lv_obj_get_content_width(parent) : lv_obj_get_content_height(parent);
    int32_t v;
    if (set == LV_SIZE_CONTENT) {
        // Reads the children's coords, which is why layout_update_core finishes the children
        // before it sizes their parent.
        v = hor ? calc_content_width(obj) : calc_content_height(obj);
    } else if (LV_COORD_IS_PCT(set)) {
        // A parent whose size was given by its own layout (w_layout or h_layout) has a fixed size
        // on that axis, so a percent of it can be resolved even if its style asks for content
        // size.
        bool parent_content =
            hor ? (!parent->w_layout && lv_obj_get_style_width(parent, 0) == LV_SIZE_CONTENT)
                : (!parent->h_layout && lv_obj_get_style_height(parent, 0) == LV_SIZE_CONTENT);
        if (parent_content) {
            // Percent of a content-sized parent would chase itself: just the padding.
            int32_t bw = border(obj);
            v = hor ? lv_obj_get_style_pad_left(obj, 0) + lv_obj_get_style_pad_right(obj, 0) +
                          2 * bw
                    : lv_obj_get_style_pad_top(obj, 0) + lv_obj_get_style_pad_bottom(obj, 0) +
                          2 * bw;
        } else {
            // Percent refers to the parent's content area, not its outer size, and the division
            // truncates: 50 % of 215 gives 107.
            v = LV_COORD_GET_PCT(set) * parent_size / 100;
        }
    } else {
        v = set;
    }
    // The limits apply to content, percent and pixel sizes alike, and their own percents use the
    // same parent content size.
    if (hor)
        return lv_clamp_width((lv_coord_t)v, lv_obj_get_style_min_width(obj, 0),
                              lv_obj_get_style_max_width(obj, 0), (lv_coord_t)parent_size);
    return lv_clamp_height((lv_coord_t)v, lv_obj_get_style_min_height(obj, 0),
                           lv_obj_get_style_max_height(obj, 0), (lv_coord_t)parent_size);
}

void layout_update_core(lv_obj_t *obj) {
    // The children are visited even when obj itself is not marked, because marking an object sets
    // no flag on the ancestors between it and the screen. Stopping at a clean object would miss
    // marked ones below it.
    for (uint32_t i = 0; i < obj->child_cnt; i++) layout_update_core(obj->children[i]);
    if (!obj->layout_inv) return;
    // Cleared before the work, so that a mark set by an event handler during the steps below
    // survives and is handled in the next pass.
    obj->layout_inv = 0;
    lv_obj_refr_size(obj);
    lv_obj_refr_pos(obj);
    if (obj->child_cnt > 0) {
        // The layout runs last because it arranges the children inside a size and position that
        // must already be settled.
        uint16_t layout = (uint16_t)lv_obj_get_style_layout(obj, LV_PART_MAIN);
        if (layout) _lv_layout_apply(obj, layout);
    }
}
}  // namespace

extern "C" void lv_obj_set_pos(lv_obj_t *obj, lv_coord_t x, lv_coord_t y) {
    lv_obj_set_x(obj, x);
    lv_obj_set_y(obj, y);
}
extern "C" void lv_obj_set_x(lv_obj_t *obj, lv_coord_t x) {
    set_coord_prop(obj, LV_STYLE_X, x);
}
extern "C" void lv_obj_set_y(lv_obj_t *obj, lv_coord_t y) {
    set_coord_prop(obj, LV_STYLE_Y, y);
}
extern "C" void lv_obj_set_size(lv_obj_t *obj, lv_coord_t w, lv_coord_t h) {
    lv_obj_set_width(obj, w);
    lv_obj_set_height(obj, h);
}
extern "C" void lv_obj_set_width(lv_obj_t *obj, lv_coord_t w) {
    set_coord_prop(obj, LV_STYLE_WIDTH, w);
}
extern "C" void lv_obj_set_height(lv_obj_t *obj, lv_coord_t h) {
    set_coord_prop(obj, LV_STYLE_HEIGHT, h);
}

// The reverse of lv_obj_get_content_width: for w = 100, paddings of 10 and 10 and a border of 2,
// the stored width is 124. Give w in pixels, since percent and LV_SIZE_CONTENT are encoded numbers
// that the addition would change.
extern "C" void lv_obj_set_content_width(lv_obj_t *obj, lv_coord_t w) {
    lv_coord_t extra = (lv_coord_t)(lv_obj_get_style_pad_left(obj, 0) +
                                    lv_obj_get_style_pad_right(obj, 0) + 2 * border(obj));
    lv_obj_set_width(obj, (lv_coord_t)(w + extra));
}

extern "C" void lv_obj_set_content_height(lv_obj_t *obj, lv_coord_t h) {
    lv_coord_t extra = (lv_coord_t)(lv_obj_get_style_pad_top(obj, 0) +
                                    lv_obj_get_style_pad_bottom(obj, 0) + 2 * border(obj));
    lv_obj_set_height(obj, (lv_coord_t)(h + extra));
}

// A layout of 0 means none, and the children then go back to their own alignment and x/y styles.
// The value is narrowed to 16 bits.
extern "C" void lv_obj_set_layout(lv_obj_t *obj, uint32_t layout) {
    lv_obj_set_style_layout(obj, (uint16_t)layout, 0);
    lv_obj_mark_layout_as_dirty(obj);
}

// Tells whether the parent's layout owns this object's position. lv_obj_refr_pos then leaves the
// object alone, and the content size calculation counts it whatever its alignment.
extern "C" bool lv_obj_is_layout_positioned(const lv_obj_t *obj) {
    if (lv_obj_has_flag_any(obj,
                            LV_OBJ_FLAG_HIDDEN | LV_OBJ_FLAG_IGNORE_LAYOUT | LV_OBJ_FLAG_FLOATING))
        return false;
    // A screen has no parent and so is never placed by a layout.
    return obj->parent && lv_obj_get_style_layout(obj->parent, LV_PART_MAIN) != 0;
}

extern "C" void lv_obj_mark_layout_as_dirty(lv_obj_t *obj) {
    // Two flags are needed: this one selects the object within the pass, while the one on the
    // screen makes lv_obj_update_layout start a pass at all.
    obj->layout_inv = 1;
    lv_obj_t *scr = lv_obj_get_screen(obj);
    scr->scr_layout_inv = 1;
    lv_disp_t *d = lv_obj_get_disp(scr);
    // The refresh timer may be paused, so it is resumed to let the change be picked up without
    // further input.
    if (d && d->refr_timer) lv_timer_resume(d->refr_timer);
}

// Repeats full passes over the screen until none of them leaves the screen marked. Call it before
// reading coords when styles may have changed, as lv_obj_align_to does.
extern "C" void lv_obj_update_layout(const lv_obj_t *obj) {
    if (g_layout_running) return;  // a callback inside the pass asked again: the pass continues
    g_layout_running = true;
    lv_obj_t *scr = lv_obj_get_screen(obj);
    int passes = 0;
    while (scr->scr_layout_inv) {
        // Cleared before the walk, so a mark set during it starts another pass. Clearing it
        // afterwards would lose that mark.
        scr->scr_layout_inv = 0;
        layout_update_core(scr);
        // Handlers or layouts that keep marking each other would otherwise loop forever.
        if (++passes == 64) {
            lvc::log_warn("layout: still changing after %d passes, stopped\n", passes);
            // Only the screen's flag is dropped. Objects still marked keep layout_inv and are
            // handled the next time something marks the screen.
            scr->scr_layout_inv = 0;
            break;
        }
    }
    g_layout_running = false;
}

extern "C" void lv_obj_set_align(lv_obj_t *obj, lv_align_t align) {
    set_coord_prop(obj, LV_STYLE_ALIGN, align);
}

// Stores the alignment and offsets as styles, so lv_obj_refr_pos applies them again in each later
// layout of the object. lv_obj_align_to instead computes a position once.
extern "C" void lv_obj_align(lv_obj_t *obj, lv_align_t align, lv_coord_t x_ofs, lv_coord_t y_ofs) {
    lv_obj_set_align(obj, align);
    lv_obj_set_pos(obj, x_ofs, y_ofs);
}

// Works out where obj must go relative to base and stores that as a top-left position in its
// parent. The relation is not kept: if base moves or either one changes size later, this has to be
// called again.
extern "C" void lv_obj_align_to(lv_obj_t *obj, const lv_obj_t *base, lv_align_t align,
                                lv_coord_t x_ofs, lv_coord_t y_ofs) {
    // The sizes and coords read below must be up to date, including those of an object that was
    // just created or restyled.
    lv_obj_update_layout(obj);
    lv_obj_t *parent = obj->parent;
    if (!parent) return;
    if (!base) base = parent;
    // Two sets of insets are needed: the base's to find its content area, and the parent's to turn
    // the result into a position style.
    int32_t pleft = lv_obj_get_style_pad_left(parent, 0) + border(parent);
    int32_t ptop = lv_obj_get_style_pad_top(parent, 0) + border(parent);
    int32_t bleft = lv_obj_get_style_pad_left(base, 0) + border(base);
    int32_t btop = lv_obj_get_style_pad_top(base, 0) + border(base);
    int32_t cw = lv_obj_get_content_width(base), ch = lv_obj_get_content_height(base);
    int32_t bw = lv_obj_get_width(base), bh = lv_obj_get_height(base);
    int32_t w = lv_obj_get_width(obj), h = lv_obj_get_height(obj);
    int32_t x = 0, y = 0;
    // x and y are first measured from the base's outer top-left corner. The inner alignments use
    // its content area: with cw = 100, w = 40 and bleft = 12, centering gives x = 50 - 20 + 12 =
    // 42.
    switch (align) {
        case LV_ALIGN_DEFAULT:
        case LV_ALIGN_TOP_LEFT:
            x = bleft;
            y = btop;
            break;
        case LV_ALIGN_TOP_MID:
            x = cw / 2 - w / 2 + bleft;
            y = btop;
            break;
        case LV_ALIGN_TOP_RIGHT:
            x = cw - w + bleft;
            y = btop;
            break;
        case LV_ALIGN_BOTTOM_LEFT:
            x = bleft;
            y = ch - h + btop;
            break;
        case LV_ALIGN_BOTTOM_MID:
            x = cw / 2 - w / 2 + bleft;
            y = ch - h + btop;
            break;
        case LV_ALIGN_BOTTOM_RIGHT:
            x = cw - w + bleft;
            y = ch - h + btop;
            break;
        case LV_ALIGN_LEFT_MID:
            x = bleft;
            y = ch / 2 - h / 2 + btop;
            break;
        case LV_ALIGN_RIGHT_MID:
            x = cw - w + bleft;
            y = ch / 2 - h / 2 + btop;
            break;
        case LV_ALIGN_CENTER:
            x = cw / 2 - w / 2 + bleft;
            y = ch / 2 - h / 2 + btop;
            break;
        // From here on obj lies outside the base and touches its outer box, so the base's full
        // size counts and its padding and border do not.
        case LV_ALIGN_OUT_TOP_LEFT:
            x = 0;
            y = -h;
            break;
        case LV_ALIGN_OUT_TOP_MID:
            x = bw / 2 - w / 2;
            y = -h;
            break;
        case LV_ALIGN_OUT_TOP_RIGHT:
            x = bw - w;
            y = -h;
            break;
        case LV_ALIGN_OUT_BOTTOM_LEFT:
            x = 0;
            y = bh;
            break;
        case LV_ALIGN_OUT_BOTTOM_MID:
            x = bw / 2 - w / 2;
            y = bh;
            break;
        case LV_ALIGN_OUT_BOTTOM_RIGHT:
            x = bw - w;
            y = bh;
            break;
        case LV_ALIGN_OUT_LEFT_TOP:
            x = -w;
            y = 0;
            break;
        case LV_ALIGN_OUT_LEFT_MID:
            x = -w;
            y = bh / 2 - h / 2;
            break;
        case LV_ALIGN_OUT_LEFT_BOTTOM:
            x = -w;
            y = bh - h;
            break;
        case LV_ALIGN_OUT_RIGHT_TOP:
            x = bw;
            y = 0;
            break;
        case LV_ALIGN_OUT_RIGHT_MID:
            x = bw;
            y = bh / 2 - h / 2;
            break;
        case LV_ALIGN_OUT_RIGHT_BOTTOM:
            x = bw;
            y = bh - h;
            break;
        default:
            break;
    }
    // Converts from the base's corner to the parent's content area. With x = 42, no offset, base
    // x1 = 150, parent x1 = 100, scroll 10 and pleft = 5 the result is 97, which lv_obj_move_to
    // turns back into 97 + 5 + 100 - 10 = 192, that is 150 + 42.
    x += x_ofs + base->coords.x1 - parent->coords.x1 + lv_obj_get_scroll_x(parent) - pleft;
    y += y_ofs + base->coords.y1 - parent->coords.y1 + lv_obj_get_scroll_y(parent) - ptop;
    // The computed x and y count from the parent's top-left content corner, so any earlier
    // alignment has to be replaced or it would shift them again.
    lv_obj_set_align(obj, LV_ALIGN_TOP_LEFT);
    lv_obj_set_pos(obj, (lv_coord_t)x, (lv_coord_t)y);
}

// Copies the absolute coords as the last layout left them. Like the getters below, it does not run
// a pending layout; call lv_obj_update_layout first when that matters.
extern "C" void lv_obj_get_coords(const lv_obj_t *obj, lv_area_t *coords) {
    *coords = obj->coords;
}

// Undoes the conversion in lv_obj_move_to for a child that scrolls with its parent, so scrolling
// does not change the result. A screen returns its absolute coordinate.
extern "C" lv_coord_t lv_obj_get_x(const lv_obj_t *obj) {
    const lv_obj_t *parent = obj->parent;
    if (!parent) return obj->coords.x1;
    return (lv_coord_t)(obj->coords.x1 - parent->coords.x1 + lv_obj_get_scroll_x(parent) -
                        lv_obj_get_style_pad_left(parent, 0) - border(parent));
}
// This is the first column past the object, unlike coords.x2, which is the last one inside it: x =
// 10 and a width of 20 give 30, while the last covered column is 29.
extern "C" lv_coord_t lv_obj_get_x2(const lv_obj_t *obj) {
    return (lv_coord_t)(lv_obj_get_x(obj) + lv_obj_get_width(obj));
}
extern "C" lv_coord_t lv_obj_get_y(const lv_obj_t *obj) {
    const lv_obj_t *parent = obj->parent;
    if (!parent) return obj->coords.y1;
    return (lv_coord_t)(obj->coords.y1 - parent->coords.y1 + lv_obj_get_scroll_y(parent) -
                        lv_obj_get_style_pad_top(parent, 0) - border(parent));
}
extern "C" lv_coord_t lv_obj_get_y2(const lv_obj_t *obj) {
    return (lv_coord_t)(lv_obj_get_y(obj) + lv_obj_get_height(obj));
}
// Returns the raw style value, an offset from the alignment point that may also be an encoded
// percent, not a resolved position.
extern "C" lv_coord_t lv_obj_get_x_aligned(const lv_obj_t *obj) {
    return lv_obj_get_style_x(obj, LV_PART_MAIN);
}
extern "C" lv_coord_t lv_obj_get_y_aligned(const lv_obj_t *obj) {
    return lv_obj_get_style_y(obj, LV_PART_MAIN);
}
extern "C" lv_coord_t lv_obj_get_width(const lv_obj_t *obj) {
    return lv_area_get_width(&obj->coords);
}
extern "C" lv_coord_t lv_obj_get_height(const lv_obj_t *obj) {
    return lv_area_get_height(&obj->coords);
}

// There is no lower limit: padding and border larger than the object give a negative result.
extern "C" lv_coord_t lv_obj_get_content_width(const lv_obj_t *obj) {
    return (lv_coord_t)(lv_obj_get_width(obj) - lv_obj_get_style_pad_left(obj, 0) -
                        lv_obj_get_style_pad_right(obj, 0) - 2 * border(obj));
}
extern "C" lv_coord_t lv_obj_get_content_height(const lv_obj_t *obj) {
    return (lv_coord_t)(lv_obj_get_height(obj) - lv_obj_get_style_pad_top(obj, 0) -
                        lv_obj_get_style_pad_bottom(obj, 0) - 2 * border(obj));
}

extern "C" void lv_obj_get_content_coords(const lv_obj_t *obj, lv_area_t *area) {
    lv_coord_t bw = border(obj);
    *area = obj->coords;
    area->x1 = (lv_coord_t)(area->x1 + lv_obj_get_style_pad_left(obj, 0) + bw);
    area->x2 = (lv_coord_t)(area->x2 - lv_obj_get_style_pad_right(obj, 0) - bw);
    area->y1 = (lv_coord_t)(area->y1 + lv_obj_get_style_pad_top(obj, 0) + bw);
    area->y2 = (lv_coord_t)(area->y2 - lv_obj_get_style_pad_bottom(obj, 0) - bw);
}

// Asks the widget through an event whose handler fills in the point. If none does, the size stays
// 0 and only padding, border and children decide the content size.
extern "C" lv_coord_t lv_obj_get_self_width(const lv_obj_t *obj) {
    lv_point_t p = {0, 0};
    lv_event_send(const_cast<lv_obj_t *>(obj), LV_EVENT_GET_SELF_SIZE, &p);
    return p.x;
}
extern "C" lv_coord_t lv_obj_get_self_height(const lv_obj_t *obj) {
    lv_point_t p = {0, 0};
    lv_event_send(const_cast<lv_obj_t *>(obj), LV_EVENT_GET_SELF_SIZE, &p);
    return p.y;
}

// The self size affects the layout only through LV_SIZE_CONTENT, so with two other sizes nothing
// is marked and the result is false.
extern "C" bool lv_obj_refresh_self_size(lv_obj_t *obj) {
    if (lv_obj_get_style_width(obj, 0) != LV_SIZE_CONTENT &&
        lv_obj_get_style_height(obj, 0) != LV_SIZE_CONTENT)
        return false;
    lv_obj_mark_layout_as_dirty(obj);
    return true;
}

extern "C" bool lv_obj_refr_size(lv_obj_t *obj) {
    lv_obj_t *parent = obj->parent;
    if (!parent) return false;  // screens have the display's size
    // A side whose size was set by the parent's layout keeps its current value. Resolving it from
    // the style here would undo the layout's work.
    int32_t w = obj->w_layout ? lv_obj_get_width(obj) : resolve_size(obj, true);
    int32_t h = obj->h_layout ? lv_obj_get_height(obj) : resolve_size(obj, false);
    // Leaving before any event is sent keeps an unchanged object from notifying its parent and
    // causing more layout work.
    if (lv_obj_get_width(obj) == w && lv_obj_get_height(obj) == h) return false;
    // Invalidated once with the old coords and again at the end with the new ones, so that the
    // area given up by a shrinking object is redrawn too.
    lv_obj_invalidate(obj);
    lv_area_t ori = obj->coords;
    lv_area_t parent_fit;
    lv_obj_get_content_coords(parent, &parent_fit);
    bool on1 = _lv_area_is_in(&obj->coords, &parent_fit, 0);
    // An object reaching beyond the parent's content area can affect its scrollbars, so their old
    // area has to be invalidated before the coords change.
    if (!on1) lv_obj_scrollbar_invalidate(parent);
    obj->coords.y2 = (lv_coord_t)(obj->coords.y1 + h - 1);
    // Right-to-left objects keep their right edge, the others their left one. For x1 = 10, x2 = 59
    // and a new width of 30, the first case gives x1 = 30 and the second x2 = 39.
    if (lv_obj_get_style_base_dir(obj, LV_PART_MAIN) == LV_BASE_DIR_RTL)
        obj->coords.x1 = (lv_coord_t)(obj->coords.x2 - w + 1);
    else
        obj->coords.x2 = (lv_coord_t)(obj->coords.x1 + w - 1);
    // Sent after the coords are updated, with the old area as parameter, so a handler can compare
    // the two. The object hears of the change before its parent does.
    lv_event_send(obj, LV_EVENT_SIZE_CHANGED, &ori);
    lv_event_send(parent, LV_EVENT_CHILD_CHANGED, obj);
    bool on2 = _lv_area_is_in(&obj->coords, &parent_fit, 0);
    if (on1 || on2) lv_obj_scrollbar_invalidate(parent);
    // A new size changes how far the content reaches past the edges, so the scroll position may
    // now leave an empty gap that has to be closed.
    lv_obj_readjust_scroll(obj, LV_ANIM_OFF);
    lv_obj_refresh_ext_draw_size(obj);
    lv_obj_invalidate(obj);
    return true;
}

// Resolves the position from offset, translation and alignment, in that order. It needs the final
// size of the object, so layout_update_core calls lv_obj_refr_size first.
extern "C" void lv_obj_refr_pos(lv_obj_t *obj) {
    if (lv_obj_is_layout_positioned(obj)) return;
    lv_obj_t *parent = obj->parent;
    int32_t x = lv_obj_get_style_x(obj, LV_PART_MAIN);
    int32_t y = lv_obj_get_style_y(obj, LV_PART_MAIN);
    // A screen has no content area to align in, so x and y are used as they are.
    if (!parent) {
        lv_obj_move_to(obj, (lv_coord_t)x, (lv_coord_t)y);
        return;
    }
    int32_t pw = lv_obj_get_content_width(parent), ph = lv_obj_get_content_height(parent);
    if (LV_COORD_IS_PCT(x)) x = pw * LV_COORD_GET_PCT(x) / 100;
    if (LV_COORD_IS_PCT(y)) y = ph * LV_COORD_GET_PCT(y) / 100;
    int32_t w = lv_obj_get_width(obj), h = lv_obj_get_height(obj);
    int32_t tr_x = lv_obj_get_style_translate_x(obj, LV_PART_MAIN);
    int32_t tr_y = lv_obj_get_style_translate_y(obj, LV_PART_MAIN);
    // Translation percents refer to the object's own size, unlike x and y, which refer to the
    // parent's content: 25 % of an object 80 wide moves it by 20.
    if (LV_COORD_IS_PCT(tr_x)) tr_x = w * LV_COORD_GET_PCT(tr_x) / 100;
    if (LV_COORD_IS_PCT(tr_y)) tr_y = h * LV_COORD_GET_PCT(tr_y) / 100;
    x += tr_x;
    y += tr_y;
    lv_align_t align = lv_obj_get_style_align(obj, LV_PART_MAIN);
    // The default is resolved to a real corner before the switch, so that right-to-left objects
    // start from the right.
    if (align == LV_ALIGN_DEFAULT)
        align = lv_obj_get_style_base_dir(obj, 0) == LV_BASE_DIR_RTL ? LV_ALIGN_TOP_RIGHT
                                                                     : LV_ALIGN_TOP_LEFT;
    // Each case adds its anchor to the offset: with pw = 200, w = 50 and x = -10, right alignment
    // gives 140.
    switch (align) {
        case LV_ALIGN_TOP_MID:
            x += pw / 2 - w / 2;
            break;
        case LV_ALIGN_TOP_RIGHT:
            x += pw - w;
            break;
        case LV_ALIGN_LEFT_MID:
            y += ph / 2 - h / 2;
            break;
        case LV_ALIGN_BOTTOM_LEFT:
            y += ph - h;
            break;
        case LV_ALIGN_BOTTOM_MID:
            x += pw / 2 - w / 2;
            y += ph - h;
            break;
        case LV_ALIGN_BOTTOM_RIGHT:
            x += pw - w;
            y += ph - h;
            break;
        case LV_ALIGN_RIGHT_MID:
            x += pw - w;
            y += ph / 2 - h / 2;
            break;
        case LV_ALIGN_CENTER:
            x += pw / 2 - w / 2;
            y += ph / 2 - h / 2;
            break;
        // Top left has its anchor at 0 and needs no case. The LV_ALIGN_OUT_ values also end up
        // here and act like top left; lv_obj_align_to is what handles them.
        default:
            break;
    }
    lv_obj_move_to(obj, (lv_coord_t)x, (lv_coord_t)y);
}

// Takes a position relative to the parent's content area, or an absolute one for a screen, and
// moves the object with its whole subtree.
extern "C" void lv_obj_move_to(lv_obj_t *obj, lv_coord_t x, lv_coord_t y) {
    lv_obj_t *parent = obj->parent;
    int32_t ax = x, ay = y;
    if (parent) {
        // Inside the parent's padding and border; a floating child does not scroll with it.
        ax += lv_obj_get_style_pad_left(parent, 0) + parent->coords.x1 + border(parent);
        ay += lv_obj_get_style_pad_top(parent, 0) + parent->coords.y1 + border(parent);
        if (!lv_obj_has_flag(obj, LV_OBJ_FLAG_FLOATING)) {
            ax -= lv_obj_get_scroll_x(parent);
            ay -= lv_obj_get_scroll_y(parent);
        }
    }
    lv_coord_t dx = (lv_coord_t)(ax - obj->coords.x1), dy = (lv_coord_t)(ay - obj->coords.y1);
    if (dx == 0 && dy == 0) return;
    // The old place must be invalidated while coords still describe it; the second call below
    // covers the new place.
    lv_obj_invalidate(obj);
    lv_area_t parent_fit;
    bool on1 = false;
    if (parent) {
        lv_obj_get_content_coords(parent, &parent_fit);
        on1 = _lv_area_is_in(&obj->coords, &parent_fit, 0);
        if (!on1) lv_obj_scrollbar_invalidate(parent);
    }
    lv_area_move(&obj->coords, dx, dy);
    // Coords are absolute at every level, so the descendants must shift by the same amount.
    // Floating children are included, as they only stay out of scrolling, not out of moves of
    // their parent.
    lv_obj_move_children_by(obj, dx, dy, false);
    if (parent) lv_event_send(parent, LV_EVENT_CHILD_CHANGED, obj);
    lv_obj_invalidate(obj);
    // parent_fit is filled only when there is a parent, so the parent test has to come first.
    if (parent && (on1 || _lv_area_is_in(&obj->coords, &parent_fit, 0)))
        lv_obj_scrollbar_invalidate(parent);
}

extern "C" void lv_obj_move_children_by(lv_obj_t *obj, lv_coord_t dx, lv_coord_t dy,
                                        bool ignore_floating) {
    for (uint32_t i = 0; i < obj->child_cnt; i++) {
        lv_obj_t *c = obj->children[i];
        if (ignore_floating && lv_obj_has_flag(c, LV_OBJ_FLAG_FLOATING)) continue;
        lv_area_move(&c->coords, dx, dy);
        // Passes false because a floating descendant stands still only when its own parent
        // scrolls. When that parent is itself moved, it has to follow.
        lv_obj_move_children_by(c, dx, dy, false);
    }
}

extern "C" void lv_obj_set_ext_click_area(lv_obj_t *obj, lv_coord_t size) {
    obj->ext_click_pad = size;
}

extern "C" void lv_obj_get_click_area(const lv_obj_t *obj, lv_area_t *area) {
    *area = obj->coords;
    // Grows the area on all four sides: a pad of 5 turns columns 100 to 149 into 95 to 154. Only
    // the hit area changes, not the drawn size.
    lv_area_increase(area, obj->ext_click_pad, obj->ext_click_pad);
}

extern "C" bool lv_obj_hit_test(lv_obj_t *obj, const lv_point_t *point) {
    if (!lv_obj_has_flag(obj, LV_OBJ_FLAG_CLICKABLE)) return false;
    if (lv_obj_has_state(obj, LV_STATE_DISABLED)) return false;
    lv_area_t a;
    lv_obj_get_click_area(obj, &a);
    if (!_lv_area_is_point_on(&a, point, 0)) return false;
    // The handler is asked only for points already inside the click area, so it can narrow that
    // area but not extend it.
    if (lv_obj_has_flag(obj, LV_OBJ_FLAG_ADV_HITTEST)) {
        lv_hit_test_info_t info;
        info.point = point;
        // Preset to a hit, so the point counts unless a handler clears it.
        info.res = true;
        lv_event_send(obj, LV_EVENT_HIT_TEST, &info);
        return info.res;
    }
    return true;
}

extern "C" lv_coord_t lv_clamp_width(lv_coord_t width, lv_coord_t min_width, lv_coord_t max_width,
                                     lv_coord_t ref) {
    // Percent limits are resolved against ref: with min = 50 %, ref = 200 and width = 80 the
    // result is 100.
    int32_t mn = LV_COORD_IS_PCT(min_width) ? ref * LV_COORD_GET_PCT(min_width) / 100 : min_width;
    int32_t mx = LV_COORD_IS_PCT(max_width) ? ref * LV_COORD_GET_PCT(max_width) / 100 : max_width;
    return (lv_coord_t)LV_CLAMP(mn, (int32_t)width, mx);
}

extern "C" lv_coord_t lv_clamp_height(lv_coord_t height, lv_coord_t min_height,
                                      lv_coord_t max_height, lv_coord_t ref) {
    // Nothing in the calculation depends on the axis, so the caller only has to pass a height as
    // ref.
    return lv_clamp_width(height, min_height, max_height, ref);
}
