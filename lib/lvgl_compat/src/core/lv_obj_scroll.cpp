// Scrolling: the scroll position (stored as the content offset), how far the content reaches
// beyond each side, scrolling by and to positions (animated with ease-out), bringing an object
// into view with snapping, and the scrollbar areas.
#include "lv_core_internal.h"

namespace {
// Limits in milliseconds for an animated scroll: short moves stay visible and long ones do not
// drag on.
constexpr uint32_t kScrollAnimTimeMin = 200;
constexpr uint32_t kScrollAnimTimeMax = 400;

// The animated value is the content offset, the negative of the scroll position, so v plus the
// position is the step still to make. With a position of 30 and v = -50 the step is -20. The
// function's address also identifies the animation for lv_anim_get and lv_anim_del, so each axis
// needs its own.
void scroll_x_anim(void *obj, int32_t v) {
    auto *o = static_cast<lv_obj_t *>(obj);
    _lv_obj_scroll_by_raw(o, (lv_coord_t)(v + lv_obj_get_scroll_x(o)), 0);
}
void scroll_y_anim(void *obj, int32_t v) {
    auto *o = static_cast<lv_obj_t *>(obj);
    _lv_obj_scroll_by_raw(o, 0, (lv_coord_t)(v + lv_obj_get_scroll_y(o)));
}
// Runs once for each finished animation, so an animated scroll on both axes can send
// LV_EVENT_SCROLL_END twice.
void scroll_anim_ready_cb(lv_anim_t *a) {
    lv_event_send(static_cast<lv_obj_t *>(a->var), LV_EVENT_SCROLL_END, nullptr);
}

lv_coord_t bw(const lv_obj_t *o) {
    return lv_obj_get_style_border_width(o, LV_PART_MAIN);
}

// Scrolls the parent of child so that `area` (child's area, or one of it) is visible.
void scroll_area_into_view(const lv_area_t *area, lv_obj_t *child, lv_point_t *scroll_ofs,
                           lv_anim_enable_t anim) {
    lv_obj_t *parent = child->parent;
    if (!parent || !lv_obj_has_flag(parent, LV_OBJ_FLAG_SCROLLABLE)) return;
    lv_dir_t dir = lv_obj_get_scroll_dir(parent);

    lv_scroll_snap_t snap_y = lv_obj_get_scroll_snap_y(parent);
    // Snapping aligns the child as a whole, so its own coords replace the requested area on that
    // axis.
    const lv_area_t *ay = snap_y != LV_SCROLL_SNAP_NONE ? &child->coords : area;
    int32_t ptop = lv_obj_get_style_pad_top(parent, 0) + bw(parent);
    int32_t pbottom = lv_obj_get_style_pad_bottom(parent, 0) + bw(parent);
    // A positive top_diff is how far the area starts above the visible part, and a positive
    // bottom_diff how far it ends below it. With parent y1 = 0, ptop = 10, area y1 = -5 and no
    // earlier scroll, top_diff is 15.
    int32_t top_diff = parent->coords.y1 + ptop - ay->y1 - scroll_ofs->y;
    int32_t bottom_diff = -(parent->coords.y2 - pbottom - ay->y2 - scroll_ofs->y);
    int32_t parent_h = lv_obj_get_height(parent) - ptop - pbottom;
    int32_t y_scroll = 0;
    // An area that sticks out on both sides, or fits exactly, is left where it is, since moving it
    // would only trade one hidden end for the other.
    if (top_diff >= 0 && bottom_diff >= 0)
        y_scroll = 0;
    else if (top_diff > 0) {
        y_scroll = top_diff;
        if (lv_obj_get_scroll_top(parent) - y_scroll < 0)
            y_scroll = 0;  // never scroll the content in
    } else if (bottom_diff > 0) {
        y_scroll = -bottom_diff;
        // y_scroll is negative here, so a sum below 0 means too little content is left below. The
        // step is then dropped completely, not shortened.
        if (lv_obj_get_scroll_bottom(parent) + y_scroll < 0) y_scroll = 0;
    }
    // The y_scroll inside the brackets cancels the one already added, so a snap mode replaces the
    // step found above. For the start mode the result is simply the view's top minus the child's
    // top, and the limits checked above do not apply to it.
    switch (snap_y) {
        case LV_SCROLL_SNAP_START:
            y_scroll += parent->coords.y1 + ptop - (ay->y1 + y_scroll);
            break;
        case LV_SCROLL_SNAP_END:
            y_scroll += parent->coords.y2 - pbottom - (ay->y2 + y_scroll);
            break;
        case LV_SCROLL_SNAP_CENTER:
            // Brings the two centers together: a view starting at 10 with a height of 100 has its
            // center at 60, a child at 200 with a height of 40 has it at 220, so the step is -160.
            y_scroll += parent->coords.y1 + ptop + parent_h / 2 -
                        (lv_area_get_height(ay) / 2 + ay->y1 + y_scroll);
            break;
        default:
            break;
    }

    // The same steps for the horizontal axis, with its own snap mode, so one axis can snap while
    // the other only brings the area into view.
    lv_scroll_snap_t snap_x = lv_obj_get_scroll_snap_x(parent);
    const lv_area_t *ax = snap_x != LV_SCROLL_SNAP_NONE ? &child->coords : area;
    int32_t pleft = lv_obj_get_style_pad_left(parent, 0) + bw(parent);
    int32_t pright = lv_obj_get_style_pad_right(parent, 0) + bw(parent);
    int32_t left_diff = parent->coords.x1 + pleft - ax->x1 - scroll_ofs->x;
    int32_t right_diff = -(parent->coords.x2 - pright - ax->x2 - scroll_ofs->x);
    int32_t parent_w = lv_obj_get_width(parent) - pleft - pright;
    int32_t x_scroll = 0;
    if (left_diff >= 0 && right_diff >= 0)
        x_scroll = 0;
    else if (left_diff > 0) {
        x_scroll = left_diff;
        if (lv_obj_get_scroll_left(parent) - x_scroll < 0) x_scroll = 0;
    } else if (right_diff > 0) {
        x_scroll = -right_diff;
        if (lv_obj_get_scroll_right(parent) + x_scroll < 0) x_scroll = 0;
    }
    switch (snap_x) {
        case LV_SCROLL_SNAP_START:
            x_scroll += parent->coords.x1 + pleft - (ax->x1 + x_scroll);
            break;
        case LV_SCROLL_SNAP_END:
            x_scroll += parent->coords.x2 - pright - (ax->x2 + x_scroll);
            break;
        case LV_SCROLL_SNAP_CENTER:
            x_scroll += parent->coords.x1 + pleft + parent_w / 2 -
                        (lv_area_get_width(ax) / 2 + ax->x1 + x_scroll);
            break;
        default:
            break;
    }
    // The allowed directions are applied last, so they also cancel a step that snapping asked for.
    if (!(dir & LV_DIR_VER)) y_scroll = 0;
    if (!(dir & LV_DIR_HOR)) x_scroll = 0;
    scroll_ofs->x = (lv_coord_t)(scroll_ofs->x + x_scroll);
    scroll_ofs->y = (lv_coord_t)(scroll_ofs->y + y_scroll);
    lv_obj_scroll_by(parent, (lv_coord_t)x_scroll, (lv_coord_t)y_scroll, anim);
}
}  // namespace

extern "C" void lv_obj_set_scrollbar_mode(lv_obj_t *obj, lv_scrollbar_mode_t mode) {
    if (obj->scrollbar_mode == mode) return;
    obj->scrollbar_mode = mode;
    // The mode decides whether the bars are shown at all, so the object has to be redrawn.
    lv_obj_invalidate(obj);
}
extern "C" void lv_obj_set_scroll_dir(lv_obj_t *obj, lv_dir_t dir) {
    obj->scroll_dir = dir;
}
extern "C" void lv_obj_set_scroll_snap_x(lv_obj_t *obj, lv_scroll_snap_t align) {
    obj->scroll_snap_x = align;
}
extern "C" void lv_obj_set_scroll_snap_y(lv_obj_t *obj, lv_scroll_snap_t align) {
    obj->scroll_snap_y = align;
}
extern "C" lv_scrollbar_mode_t lv_obj_get_scrollbar_mode(const lv_obj_t *obj) {
    return obj->scrollbar_mode;
}
extern "C" lv_dir_t lv_obj_get_scroll_dir(const lv_obj_t *obj) {
    return obj->scroll_dir;
}
extern "C" lv_scroll_snap_t lv_obj_get_scroll_snap_x(const lv_obj_t *obj) {
    return obj->scroll_snap_x;
}
extern "C" lv_scroll_snap_t lv_obj_get_scroll_snap_y(const lv_obj_t *obj) {
    return obj->scroll_snap_y;
}
// The stored offset is what was added to the children's coords, so it is negative once scrolled:
// an offset of -30 is a position of 30.
extern "C" lv_coord_t lv_obj_get_scroll_x(const lv_obj_t *obj) {
    return (lv_coord_t)-obj->scroll.x;
}
extern "C" lv_coord_t lv_obj_get_scroll_y(const lv_obj_t *obj) {
    return (lv_coord_t)-obj->scroll.y;
}
// What is hidden above is exactly what has been scrolled past, so no child needs to be checked.
extern "C" lv_coord_t lv_obj_get_scroll_top(lv_obj_t *obj) {
    return lv_obj_get_scroll_y(obj);
}
extern "C" lv_coord_t lv_obj_get_scroll_left(lv_obj_t *obj) {
    return lv_obj_get_scroll_x(obj);
}

// Returns how many pixels remain hidden below the view. A negative result means free space there,
// which lv_obj_readjust_scroll uses to pull the content back.
extern "C" lv_coord_t lv_obj_get_scroll_bottom(lv_obj_t *obj) {
    int32_t child_res = INT32_MIN;
    for (uint32_t i = 0; i < obj->child_cnt; i++) {
        lv_obj_t *c = obj->children[i];
        // Hidden children take no space and floating ones do not scroll, so neither extends the
        // range.
        if (lv_obj_has_flag_any(c, LV_OBJ_FLAG_HIDDEN | LV_OBJ_FLAG_FLOATING)) continue;
        child_res = LV_MAX(child_res, (int32_t)c->coords.y2);
    }
    int32_t pt = lv_obj_get_style_pad_top(obj, 0), pb = lv_obj_get_style_pad_bottom(obj, 0),
            b = bw(obj);
    // Measured from the inner bottom edge: child y2 = 250, obj y2 = 199, padding 10 and border 1
    // give 250 - 188 = 62. Without a counted child the marker is left alone, as subtracting from
    // it could overflow.
    if (child_res != INT32_MIN) child_res -= obj->coords.y2 - pb - b;
    // The widget's own content counts as well: 300 high in a view of 200, scrolled by 40, it still
    // has 60 below. Children's coords already include the scroll, so only this term subtracts it.
    int32_t self_h = lv_obj_get_self_height(obj) - (lv_obj_get_height(obj) - pt - pb - 2 * b) -
                     lv_obj_get_scroll_y(obj);
    return (lv_coord_t)LV_MAX(child_res, self_h);
}

// Follows lv_obj_get_scroll_bottom on the horizontal axis, with the same meaning of negative
// results.
extern "C" lv_coord_t lv_obj_get_scroll_right(lv_obj_t *obj) {
    int32_t child_res = INT32_MIN;
    for (uint32_t i = 0; i < obj->child_cnt; i++) {
        lv_obj_t *c = obj->children[i];
        if (lv_obj_has_flag_any(c, LV_OBJ_FLAG_HIDDEN | LV_OBJ_FLAG_FLOATING)) continue;
        child_res = LV_MAX(child_res, (int32_t)c->coords.x2);
    }
    int32_t pl = lv_obj_get_style_pad_left(obj, 0), pr = lv_obj_get_style_pad_right(obj, 0),
            b = bw(obj);
    if (child_res != INT32_MIN) child_res -= obj->coords.x2 - pr - b;
    int32_t self_w = lv_obj_get_self_width(obj) - (lv_obj_get_width(obj) - pl - pr - 2 * b) -
                     lv_obj_get_scroll_x(obj);
    return (lv_coord_t)LV_MAX(child_res, self_w);
}

// Gives the position where a running animation will stop, or the current one when none runs. The
// end values are content offsets, hence the sign change.
extern "C" void lv_obj_get_scroll_end(lv_obj_t *obj, lv_point_t *end) {
    lv_anim_t *ax = lv_anim_get(obj, scroll_x_anim);
    lv_anim_t *ay = lv_anim_get(obj, scroll_y_anim);
    end->x = ax ? (lv_coord_t)-ax->end_value : lv_obj_get_scroll_x(obj);
    end->y = ay ? (lv_coord_t)-ay->end_value : lv_obj_get_scroll_y(obj);
}

// The step that lv_obj_scroll_by and the animation callbacks share. It checks no limits, so the
// caller decides how far the content may go.
extern "C" lv_res_t _lv_obj_scroll_by_raw(lv_obj_t *obj, lv_coord_t x, lv_coord_t y) {
    if (x == 0 && y == 0) return LV_RES_OK;
    obj->scroll.x = (lv_coord_t)(obj->scroll.x + x);
    obj->scroll.y = (lv_coord_t)(obj->scroll.y + y);
    // Floating children are skipped here, which is what keeps them in place while the rest
    // scrolls.
    lv_obj_move_children_by(obj, x, y, true);
    lv_res_t res = lv_event_send(obj, LV_EVENT_SCROLL, nullptr);
    // A handler may have deleted the object, so it must not be touched after any result other than
    // LV_RES_OK.
    if (res != LV_RES_OK) return res;
    lv_obj_invalidate(obj);
    return LV_RES_OK;
}

// Positive values move the content right and down, which lowers the scroll position. The distance
// is not limited; lv_obj_scroll_by_bounded and the scroll_to functions do that.
extern "C" void lv_obj_scroll_by(lv_obj_t *obj, lv_coord_t dx, lv_coord_t dy,
                                 lv_anim_enable_t anim_en) {
    if (dx == 0 && dy == 0) return;
    if (anim_en == LV_ANIM_ON) {
        lv_disp_t *d = lv_obj_get_disp(obj);
        lv_anim_t a;
        lv_anim_init(&a);
        lv_anim_set_var(&a, obj);
        lv_anim_set_ready_cb(&a, scroll_anim_ready_cb);
        lv_anim_set_path_cb(&a, lv_anim_path_ease_out);
        if (dx) {
            // The speed is half the display's width per second. At 320 pixels that is 160, so a
            // step of 50 takes about 312 ms, while one of 200 would take 1250 ms and is cut to
            // 400.
            uint32_t t = lv_anim_speed_to_time((uint32_t)(lv_disp_get_hor_res(d) * 2) >> 2, 0, dx);
            lv_anim_set_time(&a, LV_CLAMP(kScrollAnimTimeMin, t, kScrollAnimTimeMax));
            int32_t sx = lv_obj_get_scroll_x(obj);
            // Start and end are content offsets: from position 30 with dx = -20 the value runs
            // from -30 to -50.
            lv_anim_set_values(&a, -sx, -sx + dx);
            lv_anim_set_exec_cb(&a, scroll_x_anim);
            // The handler receives the animation before it starts and can still adjust it. If the
            // event does not return LV_RES_OK, nothing more is done with the object.
            if (lv_event_send(obj, LV_EVENT_SCROLL_BEGIN, &a) != LV_RES_OK) return;
            lv_anim_start(&a);
        }
        // Reuses the same descriptor, since only the time, the values and the exec callback differ
        // between the axes.
        if (dy) {
            uint32_t t = lv_anim_speed_to_time((uint32_t)(lv_disp_get_ver_res(d) * 2) >> 2, 0, dy);
            lv_anim_set_time(&a, LV_CLAMP(kScrollAnimTimeMin, t, kScrollAnimTimeMax));
            int32_t sy = lv_obj_get_scroll_y(obj);
            lv_anim_set_values(&a, -sy, -sy + dy);
            lv_anim_set_exec_cb(&a, scroll_y_anim);
            if (lv_event_send(obj, LV_EVENT_SCROLL_BEGIN, &a) != LV_RES_OK) return;
            lv_anim_start(&a);
        }
        return;
    }
    // Both animations are stopped even if only one axis moves; otherwise their next step would
    // overwrite this scroll.
    bool y_del = lv_anim_del(obj, scroll_y_anim);
    bool x_del = lv_anim_del(obj, scroll_x_anim);
    if (_lv_obj_scroll_by_raw(obj, dx, dy) != LV_RES_OK) return;
    // Sent only when an animation was cut short, because its ready callback will not run any more.
    // A plain immediate scroll sends just LV_EVENT_SCROLL.
    if (y_del || x_del) lv_event_send(obj, LV_EVENT_SCROLL_END, nullptr);
}

void _lv_obj_scroll_anim_stop(lv_obj_t *obj) {
    // Both deletions run before the test, so a hit on one axis cannot skip the other. The content
    // stays where the animation had brought it.
    bool y_del = lv_anim_del(obj, scroll_y_anim);
    bool x_del = lv_anim_del(obj, scroll_x_anim);
    if (y_del || x_del) lv_event_send(obj, LV_EVENT_SCROLL_END, nullptr);
}

extern "C" void lv_obj_scroll_by_bounded(lv_obj_t *obj, lv_coord_t dx, lv_coord_t dy,
                                         lv_anim_enable_t anim_en) {
    if (dx == 0 && dy == 0) return;
    // Turns the step into a target position, limits that, and turns it back. At y = 30 with 50
    // left below, dy = -100 aims at 130, is cut to 80 and becomes a step of -50.
    int32_t x = lv_obj_get_scroll_x(obj) - dx, y = lv_obj_get_scroll_y(obj) - dy;
    // What is hidden on the left plus what is hidden on the right is the whole range, whatever the
    // current position is.
    int32_t max_x = lv_obj_get_scroll_left(obj) + lv_obj_get_scroll_right(obj);
    int32_t max_y = lv_obj_get_scroll_top(obj) + lv_obj_get_scroll_bottom(obj);
    // When the content is smaller than the view the sum can be negative, and the upper limit then
    // becomes 0.
    x = LV_CLAMP(0, x, LV_MAX(0, max_x));
    y = LV_CLAMP(0, y, LV_MAX(0, max_y));
    lv_obj_scroll_by(obj, (lv_coord_t)(lv_obj_get_scroll_x(obj) - x),
                     (lv_coord_t)(lv_obj_get_scroll_y(obj) - y), anim_en);
}

extern "C" void lv_obj_scroll_to(lv_obj_t *obj, lv_coord_t x, lv_coord_t y,
                                 lv_anim_enable_t anim_en) {
    lv_obj_scroll_to_x(obj, x, anim_en);
    lv_obj_scroll_to_y(obj, y, anim_en);
}

extern "C" void lv_obj_scroll_to_x(lv_obj_t *obj, lv_coord_t x, lv_anim_enable_t anim_en) {
    // The old animation has to end before the current position is read, or it would keep moving
    // the content away from the new target.
    lv_anim_del(obj, scroll_x_anim);
    if (x < 0) x = 0;
    // The range is computed only for a target above 0, because 0 is always allowed and finding the
    // range means going through all children.
    if (x > 0) {
        int32_t max = lv_obj_get_scroll_left(obj) + lv_obj_get_scroll_right(obj);
        if (x > max) x = (lv_coord_t)LV_MAX(0, max);
    }
    lv_obj_scroll_by(obj, (lv_coord_t)(lv_obj_get_scroll_x(obj) - x), 0, anim_en);
}

extern "C" void lv_obj_scroll_to_y(lv_obj_t *obj, lv_coord_t y, lv_anim_enable_t anim_en) {
    lv_anim_del(obj, scroll_y_anim);
    if (y < 0) y = 0;
    if (y > 0) {
        int32_t max = lv_obj_get_scroll_top(obj) + lv_obj_get_scroll_bottom(obj);
        if (y > max) y = (lv_coord_t)LV_MAX(0, max);
    }
    lv_obj_scroll_by(obj, 0, (lv_coord_t)(lv_obj_get_scroll_y(obj) - y), anim_en);
}

extern "C" void lv_obj_scroll_to_view(lv_obj_t *obj, lv_anim_enable_t anim_en) {
    // The step is computed from coords, so pending style changes have to be applied first.
    lv_obj_update_layout(obj);
    lv_point_t p = {0, 0};
    scroll_area_into_view(&obj->coords, obj, &p, anim_en);
}

extern "C" void lv_obj_scroll_to_view_recursive(lv_obj_t *obj, lv_anim_enable_t anim_en) {
    lv_obj_update_layout(obj);
    lv_point_t p = {0, 0};
    // Goes up from the direct parent to the screen. Each ancestor is asked to show obj's own area,
    // not just the child that contains it.
    for (lv_obj_t *child = obj; child && child->parent; child = child->parent)
        scroll_area_into_view(&obj->coords, child, &p, anim_en);
}

extern "C" bool lv_obj_is_scrolling(const lv_obj_t *obj) {
    // Scrolling counts either while an input device drags this object or while one of its
    // animations runs.
    for (lv_indev_t *i = lv_indev_get_next(nullptr); i; i = lv_indev_get_next(i))
        if (lv_indev_get_scroll_obj(i) == obj) return true;
    return lv_anim_get(const_cast<lv_obj_t *>(obj), scroll_x_anim) ||
           lv_anim_get(const_cast<lv_obj_t *>(obj), scroll_y_anim);
}

extern "C" void lv_obj_readjust_scroll(lv_obj_t *obj, lv_anim_enable_t anim_en) {
    // The bottom and right side must not stay scrolled in after the content shrank.
    if (lv_obj_get_scroll_snap_y(obj) == LV_SCROLL_SNAP_NONE) {
        lv_coord_t st = lv_obj_get_scroll_top(obj), sb = lv_obj_get_scroll_bottom(obj);
        // Closes the gap but never goes beyond the start: with 30 hidden above and a gap of 50
        // below the content moves by 30, with a gap of 10 only by 10.
        if (sb < 0 && st > 0) lv_obj_scroll_by(obj, 0, LV_MIN(st, (lv_coord_t)-sb), anim_en);
    }
    if (lv_obj_get_scroll_snap_x(obj) == LV_SCROLL_SNAP_NONE) {
        lv_coord_t sl = lv_obj_get_scroll_left(obj), sr = lv_obj_get_scroll_right(obj);
        if (sr < 0 && sl > 0) lv_obj_scroll_by(obj, LV_MIN(sl, (lv_coord_t)-sr), 0, anim_en);
    }
}

extern "C" void lv_obj_get_scrollbar_area(lv_obj_t *obj, lv_area_t *hor, lv_area_t *ver) {
    // An end before the start marks an empty area, so each early return below leaves a bar that
    // lv_obj_scrollbar_invalidate ignores.
    lv_area_set(hor, 0, 0, -1, -1);
    lv_area_set(ver, 0, 0, -1, -1);
    if (!lv_obj_has_flag(obj, LV_OBJ_FLAG_SCROLLABLE)) return;
    lv_scrollbar_mode_t sm = lv_obj_get_scrollbar_mode(obj);
    if (sm == LV_SCROLLBAR_MODE_OFF) return;
    if (sm == LV_SCROLLBAR_MODE_ACTIVE && !_lv_obj_is_scrolled_by_indev(obj)) return;
    int32_t st = lv_obj_get_scroll_top(obj), sb = lv_obj_get_scroll_bottom(obj);
    int32_t sl = lv_obj_get_scroll_left(obj), sr = lv_obj_get_scroll_right(obj);
    lv_dir_t dir = lv_obj_get_scroll_dir(obj);
    // The ON mode shows a bar even with nothing to scroll; the other modes reaching this point
    // need hidden content on that axis.
    bool ver_draw = (dir & LV_DIR_VER) && (sm == LV_SCROLLBAR_MODE_ON || st > 0 || sb > 0);
    bool hor_draw = (dir & LV_DIR_HOR) && (sm == LV_SCROLLBAR_MODE_ON || sl > 0 || sr > 0);
    if (!ver_draw && !hor_draw) return;

    int32_t end_space = lv_obj_get_style_pad_top(obj, LV_PART_SCROLLBAR);
    int32_t side_space = lv_obj_get_style_pad_right(obj, LV_PART_SCROLLBAR);
    int32_t tickness = lv_obj_get_style_width(obj, LV_PART_SCROLLBAR);
    int32_t obj_h = lv_obj_get_height(obj), obj_w = lv_obj_get_width(obj);
    // Each track is shortened by the thickness of the other bar, so that the two do not overlap in
    // the corner.
    int32_t ver_req = ver_draw ? tickness : 0, hor_req = hor_draw ? tickness : 0;
    const int32_t min_size = LV_DPX(10);

    if (ver_draw) {
        int32_t content_h = obj_h + st + sb;
        ver->x2 = (lv_coord_t)(obj->coords.x2 - side_space);
        ver->x1 = (lv_coord_t)(ver->x2 - tickness + 1);
        int32_t track = obj_h - end_space * 2 - hor_req;
        // The bar takes the same share of the track as the view has of the content. With obj_h =
        // 100, 50 hidden on each side and a track of 100 it is 50 long. The test also prevents a
        // division by zero.
        int32_t sb_h = content_h > 0 ? track * obj_h / content_h : track;
        // Very long content would otherwise shrink the bar until it could hardly be seen.
        sb_h = LV_MAX(sb_h, min_size);
        int32_t rem = track - sb_h;
        int32_t scroll_h = content_h - obj_h;
        // Nothing to scroll: the bar fills the track, and the division by scroll_h below is
        // avoided.
        if (scroll_h <= 0) {
            ver->y1 = (lv_coord_t)(obj->coords.y1 + end_space);
            ver->y2 = (lv_coord_t)(obj->coords.y2 - end_space - hor_req - 1);
        } else {
            // Places the bar by what is left below: with rem = 50, sb = 50 and scroll_h = 100 it
            // starts at 25, and with sb = 0 it reaches the end of the track.
            int32_t y = rem - rem * sb / scroll_h;
            ver->y1 = (lv_coord_t)(obj->coords.y1 + y + end_space);
            ver->y2 = (lv_coord_t)(ver->y1 + sb_h - 1);
            // Content dragged past an end makes y negative or larger than rem. Cutting the bar at
            // the track's ends makes it shorter instead of letting it leave the track.
            if (ver->y1 < obj->coords.y1 + end_space)
                ver->y1 = (lv_coord_t)(obj->coords.y1 + end_space);
            if (ver->y2 > obj->coords.y2 - hor_req - end_space)
                ver->y2 = (lv_coord_t)(obj->coords.y2 - hor_req - end_space);
        }
    }
    // The horizontal bar uses the same calculation with sr in place of sb, and the same end and
    // side spacing values.
    if (hor_draw) {
        int32_t content_w = obj_w + sl + sr;
        hor->y2 = (lv_coord_t)(obj->coords.y2 - side_space);
        hor->y1 = (lv_coord_t)(hor->y2 - tickness + 1);
        int32_t track = obj_w - end_space * 2 - ver_req;
        int32_t sb_w = content_w > 0 ? track * obj_w / content_w : track;
        sb_w = LV_MAX(sb_w, min_size);
        int32_t rem = track - sb_w;
        int32_t scroll_w = content_w - obj_w;
        if (scroll_w <= 0) {
            hor->x1 = (lv_coord_t)(obj->coords.x1 + end_space);
            hor->x2 = (lv_coord_t)(obj->coords.x2 - end_space - ver_req - 1);
        } else {
            int32_t x = rem - rem * sr / scroll_w;
            hor->x1 = (lv_coord_t)(obj->coords.x1 + x + end_space);
            hor->x2 = (lv_coord_t)(hor->x1 + sb_w - 1);
            if (hor->x1 < obj->coords.x1 + end_space)
                hor->x1 = (lv_coord_t)(obj->coords.x1 + end_space);
            if (hor->x2 > obj->coords.x2 - ver_req - end_space)
                hor->x2 = (lv_coord_t)(obj->coords.x2 - ver_req - end_space);
        }
    }
}

// Computes the areas from the current coords and scroll, so callers that move something call it
// before the change as well as after it when both places need a redraw.
extern "C" void lv_obj_scrollbar_invalidate(lv_obj_t *obj) {
    lv_area_t hor, ver;
    lv_obj_get_scrollbar_area(obj, &hor, &ver);
    if (hor.x2 >= hor.x1 && hor.y2 >= hor.y1) lv_obj_invalidate_area(obj, &hor);
    if (ver.x2 >= ver.x1 && ver.y2 >= ver.y1) lv_obj_invalidate_area(obj, &ver);
}
