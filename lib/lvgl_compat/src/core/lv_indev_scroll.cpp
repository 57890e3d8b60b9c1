// Scrolling by dragging: choosing the object to scroll once the drag passes the scroll limit
// (following the scroll chain to the parents), elastic over-scroll, the throw after release
// slowing by scroll_throw percent a read, snapping to snappable children, and SCROLL_ONE.
#include "lv_core_internal.h"

namespace {
// Divisor for over-scroll: content already past an edge follows the finger at about a quarter of
// its speed.
constexpr int32_t kElasticSlowness = 4;

// Callers add this to the padding, because the content area begins inside the border.
lv_coord_t bw(const lv_obj_t *o) {
    return lv_obj_get_style_border_width(o, LV_PART_MAIN);
}

// Turns a wanted movement into the permitted one. scroll_start and scroll_end are the lengths
// hidden before and after the view: positive means there is more to show, negative means the
// content is pulled past that edge. A positive diff moves the content towards the end and so uses
// up scroll_start.
int32_t elastic_diff(lv_obj_t *obj, int32_t diff, int32_t scroll_start, int32_t scroll_end,
                     lv_dir_t dir) {
    if (lv_obj_has_flag(obj, LV_OBJ_FLAG_SCROLL_ELASTIC)) {
        // Snapping scrolls the first and last items in naturally: no slowing there.
        lv_scroll_snap_t snap =
            dir == LV_DIR_HOR ? lv_obj_get_scroll_snap_x(obj) : lv_obj_get_scroll_snap_y(obj);
        if (snap != LV_SCROLL_SNAP_NONE) return diff;
        // Past an edge both directions are slowed, the way back included.
        if (scroll_end < 0 || scroll_start < 0) {
            // Adding half the divisor first rounds to nearest, as plain division would cut towards
            // zero: 10 becomes 12 / 4 = 3, and 2 becomes 1 instead of 0.
            if (diff < 0) diff -= kElasticSlowness / 2;
            if (diff > 0) diff += kElasticSlowness / 2;
            return diff / kElasticSlowness;
        }
        return diff;
    }
    // Without elasticity the content stops at its edges.
    if (scroll_end + diff < 0) diff = -scroll_end;
    // This check runs second so that the start edge wins when the content is shorter than the
    // view: with start 0 and end -50, a diff of -8 first becomes 50 and then 0.
    if (scroll_start - diff < 0) diff = scroll_start;
    return diff;
}

// Distance to the nearest snap point of obj's snappable children between min and max (after
// moving them by ofs); 0 without snapping or candidates.
int32_t find_snap_point(lv_obj_t *obj, bool hor, int32_t min, int32_t max, int32_t ofs) {
    lv_scroll_snap_t align = hor ? lv_obj_get_scroll_snap_x(obj) : lv_obj_get_scroll_snap_y(obj);
    if (align == LV_SCROLL_SNAP_NONE) return 0;
    // INT32_MAX marks "no candidate yet" and is turned into 0 at the end.
    int32_t dist = INT32_MAX;
    int32_t pad_start =
        (hor ? lv_obj_get_style_pad_left(obj, 0) : lv_obj_get_style_pad_top(obj, 0)) + bw(obj);
    int32_t pad_end =
        (hor ? lv_obj_get_style_pad_right(obj, 0) : lv_obj_get_style_pad_bottom(obj, 0)) + bw(obj);
    int32_t o1 = hor ? obj->coords.x1 : obj->coords.y1, o2 = hor ? obj->coords.x2 : obj->coords.y2;
    for (uint32_t i = 0; i < obj->child_cnt; i++) {
        lv_obj_t *c = obj->children[i];
        // Hidden children give no visible snap target, and floating ones do not move with the
        // content.
        if (lv_obj_has_flag_any(c, LV_OBJ_FLAG_HIDDEN | LV_OBJ_FLAG_FLOATING)) continue;
        if (!lv_obj_has_flag(c, LV_OBJ_FLAG_SNAPPABLE)) continue;
        int32_t c1 = hor ? c->coords.x1 : c->coords.y1, c2 = hor ? c->coords.x2 : c->coords.y2;
        int32_t pc = 0, pp = 0;
        switch (align) {
            case LV_SCROLL_SNAP_START:
                pc = c1;
                pp = o1 + pad_start;
                break;
            case LV_SCROLL_SNAP_END:
                pc = c2;
                pp = o2 - pad_end;
                break;
            case LV_SCROLL_SNAP_CENTER:
                // Coordinates are inclusive, hence the + 1: a child from 10 to 29 is 20 wide and
                // has its centre at 20.
                pc = c1 + (c2 - c1 + 1) / 2;
                pp = o1 + pad_start + (o2 - o1 + 1 - pad_start - pad_end) / 2;
                break;
            default:
                break;
        }
        // Tests the child where it would stand after a movement of ofs. The result is then a
        // correction to add to ofs, not a replacement for it.
        pc += ofs;
        // min and max bound the child's own snap position, not its distance from the snap line.
        if (pc >= min && pc <= max) {
            int32_t d = pc - pp;
            // The strict comparison keeps the earlier child when two are equally near.
            if (LV_ABS(d) < LV_ABS(dist)) dist = d;
        }
    }
    // The sign flips from "where the child is" to "how to move the content": a child 30 beyond the
    // line gives -30. A child exactly on the line also gives 0, so callers needing to tell the
    // cases apart must exclude it by range.
    return dist == INT32_MAX ? 0 : -dist;
}

// Walks from the pressed object up through its parents. An object with room in the dragged
// direction ends the search; one that could merely over-scroll is remembered while the parents are
// tried, and a later match replaces it. Returns null while the drag is below the limit. Needs an
// active input device, whose driver supplies that limit.
lv_obj_t *find_scroll_obj(_lv_indev_proc_t *proc) {
    lv_obj_t *candidate = nullptr;
    lv_dir_t dir_candidate = LV_DIR_NONE;
    lv_indev_t *indev = lv_indev_get_act();
    int32_t limit = indev->driver->scroll_limit;
    int32_t sum_x = proc->pointer.scroll_sum.x, sum_y = proc->pointer.scroll_sum.y;
    // The longer axis decides the direction for the whole walk; a tie counts as vertical.
    bool hor_en = LV_ABS(sum_x) > LV_ABS(sum_y);
    bool ver_en = !hor_en;
    for (lv_obj_t *o = proc->pointer.act_obj; o; o = o->parent) {
        // An object that cannot scroll still decides whether the drag may pass to its parent,
        // through its chain flag for the dragged axis.
        if (!lv_obj_has_flag(o, LV_OBJ_FLAG_SCROLLABLE)) {
            if ((hor_en && !lv_obj_has_flag(o, LV_OBJ_FLAG_SCROLL_CHAIN_HOR)) ||
                (ver_en && !lv_obj_has_flag(o, LV_OBJ_FLAG_SCROLL_CHAIN_VER)))
                break;
            continue;
        }
        lv_dir_t dir = lv_obj_get_scroll_dir(o);
        // Names tell which hidden side is revealed: dragging down gives a positive sum_y and shows
        // content at the top.
        bool up = ver_en && (dir & LV_DIR_TOP), down = ver_en && (dir & LV_DIR_BOTTOM);
        bool left = hor_en && (dir & LV_DIR_LEFT), right = hor_en && (dir & LV_DIR_RIGHT);
        int32_t st = lv_obj_get_scroll_top(o), sb = lv_obj_get_scroll_bottom(o);
        int32_t sl = lv_obj_get_scroll_left(o), sr = lv_obj_get_scroll_right(o);
        // A candidate can scroll on this axis at all (maybe only elastically).
        if ((st > 0 || sb > 0) && ((up && sum_y >= limit) || (down && sum_y <= -limit))) {
            candidate = o;
            dir_candidate = LV_DIR_VER;
        }
        if ((sl > 0 || sr > 0) && ((left && sum_x >= limit) || (right && sum_x <= -limit))) {
            candidate = o;
            dir_candidate = LV_DIR_HOR;
        }
        // Drops the directions with nothing left to show. A list at its top that is dragged down
        // stays a candidate but loses "up", so the walk goes on to a parent that may have room.
        if (st <= 0) up = false;
        if (sb <= 0) down = false;
        if (sl <= 0) left = false;
        if (sr <= 0) right = false;
        // This one really scrolls in the dragged direction.
        if ((left && sum_x >= limit) || (right && sum_x <= -limit) || (up && sum_y >= limit) ||
            (down && sum_y <= -limit))
            break;
        if ((hor_en && !lv_obj_has_flag(o, LV_OBJ_FLAG_SCROLL_CHAIN_HOR)) ||
            (ver_en && !lv_obj_has_flag(o, LV_OBJ_FLAG_SCROLL_CHAIN_VER)))
            break;
    }
    if (candidate) {
        proc->pointer.scroll_dir = dir_candidate;
        proc->pointer.scroll_obj = candidate;
        // From here the sum means the distance really scrolled, which scroll_limit_diff compares
        // with the limits, so the part spent reaching the scroll limit must not count.
        proc->pointer.scroll_sum = {0, 0};
    }
    return candidate;
}

// With SCROLL_ONE the drag may move at most one snappable child past the snap point.
void init_scroll_limits(_lv_indev_proc_t *proc) {
    lv_obj_t *obj = proc->pointer.scroll_obj;
    lv_area_t &a = proc->pointer.scroll_area;
    // Without the flag both axes stay unbounded; LV_COORD_MIN and LV_COORD_MAX stand for "no
    // limit".
    if (!lv_obj_has_flag(obj, LV_OBJ_FLAG_SCROLL_ONE)) {
        lv_area_set(&a, LV_COORD_MIN, LV_COORD_MIN, LV_COORD_MAX, LV_COORD_MAX);
        return;
    }
    lv_area_set(&a, LV_COORD_MIN, LV_COORD_MIN, LV_COORD_MAX, LV_COORD_MAX);
    // Pass 0 fills the vertical limits and pass 1 the horizontal ones. An axis without snapping
    // keeps its unbounded values.
    for (int hor = 0; hor < 2; hor++) {
        lv_scroll_snap_t align =
            hor ? lv_obj_get_scroll_snap_x(obj) : lv_obj_get_scroll_snap_y(obj);
        if (align == LV_SCROLL_SNAP_NONE) continue;
        int32_t s1 = hor ? obj->coords.x1 : obj->coords.y1,
                s2 = hor ? obj->coords.x2 : obj->coords.y2;
        int32_t pad1 =
            (hor ? lv_obj_get_style_pad_left(obj, 0) : lv_obj_get_style_pad_top(obj, 0)) + bw(obj);
        int32_t pad2 =
            (hor ? lv_obj_get_style_pad_right(obj, 0) : lv_obj_get_style_pad_bottom(obj, 0)) +
            bw(obj);
        // The line the children align to, computed as in find_snap_point; the two must stay in
        // step.
        int32_t snap_pos = align == LV_SCROLL_SNAP_START ? s1 + pad1
                           : align == LV_SCROLL_SNAP_END
                               ? s2 - pad2
                               : s1 + pad1 + (s2 - s1 + 1 - pad1 - pad2) / 2;
        // The ranges stop one short of the snap line, leaving out a child already on it. So 0 can
        // only mean that there is no neighbour on that side.
        int32_t before = find_snap_point(obj, hor, LV_COORD_MIN, snap_pos - 1, 0);
        int32_t after = find_snap_point(obj, hor, snap_pos + 1, LV_COORD_MAX, 0);
        // Limits as how far the content may move: positive towards the end.
        if (hor) {
            // With children 100 apart and one on the line, before is 100 and after is -100, which
            // gives x1 = -100 and x2 = 100.
            a.x1 = (lv_coord_t)(before == 0 ? LV_COORD_MIN : -before);
            a.x2 = (lv_coord_t)(after == 0 ? LV_COORD_MAX : -after);
        } else {
            a.y1 = (lv_coord_t)(before == 0 ? LV_COORD_MIN : -before);
            a.y2 = (lv_coord_t)(after == 0 ? LV_COORD_MAX : -after);
        }
    }
}

// Shortens a movement so that the total since the scroll began stays within init_scroll_limits'
// range. A null pointer skips that axis. With a limit of 100, a sum of 90 and *dx of 20, the total
// of 110 is too far and *dx becomes 10.
void scroll_limit_diff(_lv_indev_proc_t *proc, int32_t *dx, int32_t *dy) {
    if (!lv_obj_has_flag(proc->pointer.scroll_obj, LV_OBJ_FLAG_SCROLL_ONE)) return;
    const lv_area_t &a = proc->pointer.scroll_area;
    if (dx) {
        int32_t sum = proc->pointer.scroll_sum.x + *dx;
        // a.x1 < 0: how far the content may move back; a.x2 > 0: forward.
        if (sum > -a.x1 && a.x1 != LV_COORD_MIN) *dx = -a.x1 - proc->pointer.scroll_sum.x;
        if (sum < -a.x2 && a.x2 != LV_COORD_MAX) *dx = -a.x2 - proc->pointer.scroll_sum.x;
    }
    if (dy) {
        int32_t sum = proc->pointer.scroll_sum.y + *dy;
        if (sum > -a.y1 && a.y1 != LV_COORD_MIN) *dy = -a.y1 - proc->pointer.scroll_sum.y;
        if (sum < -a.y2 && a.y2 != LV_COORD_MAX) *dy = -a.y2 - proc->pointer.scroll_sum.y;
    }
}

// Adds up the steps a throw would take until it dies out: a speed of 10 with scroll_throw 50 gives
// 10 + 5 + 2 + 1 = 18. Integer division cuts towards zero, so a percentage from 1 to 100 brings v
// to 0 and ends the loop.
int32_t throw_predict(_lv_indev_proc_t *proc, bool hor, int32_t scroll_throw) {
    int32_t v = hor ? proc->pointer.scroll_throw_vect.x : proc->pointer.scroll_throw_vect.y;
    int32_t move = 0;
    while (v) {
        move += v;
        v = v * (100 - scroll_throw) / 100;
    }
    return move;
}
}  // namespace

// Handles one read of a drag. Until an object is chosen the movement is summed up; the read that
// passes the limit also scrolls, but by its own vector, so the distance dragged before it is not
// caught up.
void _lv_indev_scroll_handler(_lv_indev_proc_t *proc) {
    lv_obj_t *scroll_obj = proc->pointer.scroll_obj;
    if (scroll_obj == nullptr) {
        proc->pointer.scroll_sum.x =
            (lv_coord_t)(proc->pointer.scroll_sum.x + proc->pointer.vect.x);
        proc->pointer.scroll_sum.y =
            (lv_coord_t)(proc->pointer.scroll_sum.y + proc->pointer.vect.y);
        scroll_obj = find_scroll_obj(proc);
        if (!scroll_obj) return;
        // The limits are measured from the children's current positions, so this has to come
        // before the first movement.
        init_scroll_limits(proc);
        // The finger takes the scroll over: an animated scroll still under way (the press's
        // bringing a cut-off child into view) would set its position over the drag each step.
        _lv_obj_scroll_anim_stop(scroll_obj);
        // Handlers run on the way may reset the input; once reset_query is set, neither the object
        // nor the sums may be used further.
        if (proc->reset_query) return;
        lv_event_send(scroll_obj, LV_EVENT_SCROLL_BEGIN, nullptr);
        if (proc->reset_query) return;
    }
    int32_t dx = 0, dy = 0;
    if (proc->pointer.scroll_dir == LV_DIR_HOR) {
        dx = elastic_diff(scroll_obj, proc->pointer.vect.x, lv_obj_get_scroll_left(scroll_obj),
                          lv_obj_get_scroll_right(scroll_obj), LV_DIR_HOR);
    } else {
        dy = elastic_diff(scroll_obj, proc->pointer.vect.y, lv_obj_get_scroll_top(scroll_obj),
                          lv_obj_get_scroll_bottom(scroll_obj), LV_DIR_VER);
    }
    lv_dir_t dir = lv_obj_get_scroll_dir(scroll_obj);
    // A direction missing from the object's scroll_dir is cut here: dx > 0 reveals content on the
    // left and so needs LV_DIR_LEFT.
    if (!(dir & LV_DIR_LEFT) && dx > 0) dx = 0;
    if (!(dir & LV_DIR_RIGHT) && dx < 0) dx = 0;
    if (!(dir & LV_DIR_TOP) && dy > 0) dy = 0;
    if (!(dir & LV_DIR_BOTTOM) && dy < 0) dy = 0;
    // Comes last so that the one-child limit holds for the movement actually made.
    scroll_limit_diff(proc, &dx, &dy);
    _lv_obj_scroll_by_raw(scroll_obj, (lv_coord_t)dx, (lv_coord_t)dy);
    if (proc->reset_query) return;
    // Adds the limited movement rather than the finger's, keeping the sum equal to the content's
    // real offset.
    proc->pointer.scroll_sum.x = (lv_coord_t)(proc->pointer.scroll_sum.x + dx);
    proc->pointer.scroll_sum.y = (lv_coord_t)(proc->pointer.scroll_sum.y + dy);
}

// Does one step of the throw. With snapping the whole rest is handed to one animation; without it
// the speed shrinks per call, and scroll_obj stays set until it reaches 0, which is what lets the
// next call continue.
void _lv_indev_scroll_throw_handler(_lv_indev_proc_t *proc) {
    lv_obj_t *obj = proc->pointer.scroll_obj;
    if (!obj || proc->pointer.scroll_dir == LV_DIR_NONE) return;
    lv_indev_t *indev = lv_indev_get_act();
    int32_t scroll_throw = indev ? indev->driver->scroll_throw : LV_INDEV_DEF_SCROLL_THROW;
    // Without momentum the speed is dropped, but the code below still runs to snap, pull back
    // over-scrolled content and end the scroll.
    if (!lv_obj_has_flag(obj, LV_OBJ_FLAG_SCROLL_MOMENTUM))
        proc->pointer.scroll_throw_vect = {0, 0};
    lv_scroll_snap_t snap_x = lv_obj_get_scroll_snap_x(obj), snap_y = lv_obj_get_scroll_snap_y(obj);
    if (proc->pointer.scroll_dir == LV_DIR_VER) {
        // The other axis is cleared so that leftover speed there cannot hold up the stop test
        // below.
        proc->pointer.scroll_throw_vect.x = 0;
        if (snap_y == LV_SCROLL_SNAP_NONE) {
            int32_t v = proc->pointer.scroll_throw_vect.y * (100 - scroll_throw) / 100;
            v = elastic_diff(obj, v, lv_obj_get_scroll_top(obj), lv_obj_get_scroll_bottom(obj),
                             LV_DIR_VER);
            // Keeping the value after elastic_diff makes over-scroll brake the throw hard: at 10
            // percent, 40 becomes 36, and past an edge 9. At a fixed edge it becomes 0 and the
            // throw ends.
            proc->pointer.scroll_throw_vect.y = (lv_coord_t)v;
            lv_obj_scroll_by(obj, 0, (lv_coord_t)v, LV_ANIM_OFF);
        } else {
            int32_t dy = throw_predict(proc, false, scroll_throw);
            // Cleared after the prediction has used it, so this same call goes on to end the
            // scroll.
            proc->pointer.scroll_throw_vect.y = 0;
            scroll_limit_diff(proc, nullptr, &dy);
            // Finds the child nearest to the line after the predicted movement. With children 100
            // apart and dy = -130, the next child would land at -30, so y is 30 and the content
            // moves -100.
            int32_t y = find_snap_point(obj, false, LV_COORD_MIN, LV_COORD_MAX, dy);
            lv_obj_scroll_by(obj, 0, (lv_coord_t)(dy + y), LV_ANIM_ON);
        }
    } else if (proc->pointer.scroll_dir == LV_DIR_HOR) {
        proc->pointer.scroll_throw_vect.y = 0;
        if (snap_x == LV_SCROLL_SNAP_NONE) {
            int32_t v = proc->pointer.scroll_throw_vect.x * (100 - scroll_throw) / 100;
            v = elastic_diff(obj, v, lv_obj_get_scroll_left(obj), lv_obj_get_scroll_right(obj),
                             LV_DIR_HOR);
            proc->pointer.scroll_throw_vect.x = (lv_coord_t)v;
            lv_obj_scroll_by(obj, (lv_coord_t)v, 0, LV_ANIM_OFF);
        } else {
            int32_t dx = throw_predict(proc, true, scroll_throw);
            proc->pointer.scroll_throw_vect.x = 0;
            scroll_limit_diff(proc, &dx, nullptr);
            int32_t x = find_snap_point(obj, true, LV_COORD_MIN, LV_COORD_MAX, dx);
            lv_obj_scroll_by(obj, (lv_coord_t)(dx + x), 0, LV_ANIM_ON);
        }
    }
    // Still moving: scroll_obj and scroll_dir are kept for the next call.
    if (proc->pointer.scroll_throw_vect.x != 0 || proc->pointer.scroll_throw_vect.y != 0) return;
    // Stopped: bring elastically over-scrolled content back.
    if (snap_y == LV_SCROLL_SNAP_NONE) {
        int32_t st = lv_obj_get_scroll_top(obj), sb = lv_obj_get_scroll_bottom(obj);
        if (st > 0 || sb > 0) {  // only where the content can scroll at all
            // The negative amount is the overshoot. A top of -20 moves the content by -20, while a
            // bottom of -15 needs +15, hence the changed sign.
            if (st < 0)
                lv_obj_scroll_by(obj, 0, (lv_coord_t)st, LV_ANIM_ON);
            else if (sb < 0)
                lv_obj_scroll_by(obj, 0, (lv_coord_t)-sb, LV_ANIM_ON);
        }
    }
    if (snap_x == LV_SCROLL_SNAP_NONE) {
        int32_t sl = lv_obj_get_scroll_left(obj), sr = lv_obj_get_scroll_right(obj);
        if (sl > 0 || sr > 0) {
            if (sl < 0)
                lv_obj_scroll_by(obj, (lv_coord_t)sl, 0, LV_ANIM_ON);
            else if (sr < 0)
                lv_obj_scroll_by(obj, (lv_coord_t)-sr, 0, LV_ANIM_ON);
        }
    }
    // Sent while scroll_obj is still set, so handlers can ask the device which object was
    // scrolled.
    lv_event_send(obj, LV_EVENT_SCROLL_END, indev);
    if (proc->reset_query) return;
    // Ends the throw: the check at the top of this function turns away later calls.
    proc->pointer.scroll_dir = LV_DIR_NONE;
    proc->pointer.scroll_obj = nullptr;
}

// Aligns the nearest snappable child without a drag. The layout is updated first because the
// search reads the children's coordinates.
extern "C" void lv_obj_update_snap(lv_obj_t *obj, lv_anim_enable_t anim_en) {
    lv_obj_update_layout(obj);
    lv_point_t p;
    lv_obj_get_scroll_end(obj, &p);
    if (lv_obj_get_scroll_snap_x(obj) != LV_SCROLL_SNAP_NONE) {
        int32_t dx = find_snap_point(obj, true, LV_COORD_MIN, LV_COORD_MAX, 0);
        // Scroll positions count against content movement, hence the minus: at 130 with the child
        // 30 before the line, dx is 30 and the target is 100.
        lv_obj_scroll_to_x(obj, (lv_coord_t)(p.x - dx), anim_en);
    }
    if (lv_obj_get_scroll_snap_y(obj) != LV_SCROLL_SNAP_NONE) {
        int32_t dy = find_snap_point(obj, false, LV_COORD_MIN, LV_COORD_MAX, 0);
        lv_obj_scroll_to_y(obj, (lv_coord_t)(p.y - dy), anim_en);
    }
}

// Tells where a throw would end without changing the speed. A direction other than LV_DIR_HOR is
// read as vertical, and no device gives 0.
lv_coord_t _lv_indev_scroll_throw_predict(lv_indev_t *indev, lv_dir_t dir) {
    if (!indev) return 0;
    return (lv_coord_t)throw_predict(&indev->proc, dir == LV_DIR_HOR, indev->driver->scroll_throw);
}
