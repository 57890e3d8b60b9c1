// Pointer input: a read timer per device calls the driver's read callback every 10 ms and turns
// presses into events on the object under the point (pressed, pressing, long press and repeat,
// released, short click, click, press lost), focus on click, and scrolling by dragging.
#include <cstring>

#include "lv_core_internal.h"
#include "lv_group.h"
#include "../misc/lv_log_internal.h"
#include "lv_mem.h"

namespace {
// Feeds each driver sample through the press or release steps and keeps the state of the touch in
// the device's proc. lv_indev_read_timer_cb reads the driver, pointer_proc clamps the point and
// calls proc_press or proc_release, and these send the events. While this runs, g_indev_act and
// g_indev_obj_act name the device and object being handled, for handlers to query. A handler may
// delete objects or reset the device; reset_one then drops the pointers and raises reset_query.
// The steps check that flag through reset_check and return, and reset_query_handler clears the
// rest.
lv_indev_t *g_indevs[8];
uint32_t g_indev_cnt = 0;
lv_indev_t *g_indev_act = nullptr;
lv_obj_t *g_indev_obj_act = nullptr;

// True means that the stored objects may be gone, so the caller has to return at once without
// using them. The flag stays set, so that the callers further up see it too.
bool reset_check(_lv_indev_proc_t *proc) {
    if (proc->reset_query) g_indev_obj_act = nullptr;
    return proc->reset_query;
}

// Finishes a reset that was asked for during events or between two reads. last_pressed and
// wait_until_release are left alone, so a requested wait outlives the reset.
void reset_query_handler(lv_indev_t *indev) {
    _lv_indev_proc_t &p = indev->proc;
    if (!p.reset_query) return;
    p.pointer.act_obj = nullptr;
    p.pointer.last_obj = nullptr;
    p.pointer.scroll_obj = nullptr;
    p.long_pr_sent = 0;
    p.pr_timestamp = 0;
    p.longpr_rep_timestamp = 0;
    p.pointer.scroll_sum = {0, 0};
    p.pointer.scroll_dir = LV_DIR_NONE;
    p.pointer.scroll_throw_vect = {0, 0};
    p.pointer.gesture_sum = {0, 0};
    p.reset_query = 0;
    g_indev_obj_act = nullptr;
}

// Searches from the top down, so an object on the system or top layer takes the press before the
// screen beneath it.
lv_obj_t *search_layers(lv_disp_t *disp, lv_point_t *p) {
    lv_obj_t *o = nullptr;
    if (disp->sys_layer) o = lv_indev_search_obj(disp->sys_layer, p);
    if (!o && disp->top_layer) o = lv_indev_search_obj(disp->top_layer, p);
    if (!o && disp->act_scr) o = lv_indev_search_obj(disp->act_scr, p);
    return o;
}

// Focus follows the click: a group member is focused through its group; an object outside any
// group gets FOCUSED itself, and the last pressed one DEFOCUSED (or LEAVE when in a group).
void click_focus(_lv_indev_proc_t *proc) {
    lv_obj_t *obj = g_indev_obj_act;
    // Pressing the same object again sends no new focus events from here.
    if (!lv_obj_has_flag(obj, LV_OBJ_FLAG_CLICK_FOCUSABLE) || proc->pointer.last_pressed == obj)
        return;
    lv_obj_t *last = proc->pointer.last_pressed;
    lv_group_t *g_act = lv_obj_get_group(obj);
    lv_group_t *g_prev = last ? lv_obj_get_group(last) : nullptr;
    // When both objects are in the same group nothing is sent here, because lv_group_focus_obj
    // sends the DEFOCUSED itself.
    if (last && g_act != g_prev) {
        lv_event_send(last, g_prev ? LV_EVENT_LEAVE : LV_EVENT_DEFOCUSED, g_indev_act);
        if (reset_check(proc)) return;
    } else if (last && !g_act) {
        lv_event_send(last, LV_EVENT_DEFOCUSED, g_indev_act);
        if (reset_check(proc)) return;
    }
    if (g_act)
        lv_group_focus_obj(obj);
    else
        lv_event_send(obj, LV_EVENT_FOCUSED, g_indev_act);
    if (reset_check(proc)) return;
    // Stored only after all handlers have run without a reset, so it does not keep an object that
    // one of them deleted.
    proc->pointer.last_pressed = obj;
}

// Runs on each read while the device is pressed, not only on the first. act_obj is the object of
// the previous read, which is how a new press or a slide to another object is noticed.
void proc_press(_lv_indev_proc_t *proc) {
    g_indev_obj_act = proc->pointer.act_obj;
    if (proc->wait_until_release) return;
    lv_disp_t *disp = g_indev_act->driver->disp;
    bool searched = false;
    // The object is searched for when there is none yet, and again on later reads unless it has
    // PRESS_LOCK or a scroll is going on. A locked object thus keeps the press even when the point
    // slides off it.
    if (g_indev_obj_act == nullptr) {
        g_indev_obj_act = search_layers(disp, &proc->pointer.act_point);
        searched = true;
    } else if (proc->pointer.scroll_obj == nullptr &&
               !lv_obj_has_flag(g_indev_obj_act, LV_OBJ_FLAG_PRESS_LOCK)) {
        g_indev_obj_act = search_layers(disp, &proc->pointer.act_point);
        searched = true;
    }
    // A new press stops the throw of the last scroll.
    if (searched && proc->pointer.last_obj) {
        proc->pointer.scroll_throw_vect = {0, 0};
        _lv_indev_scroll_throw_handler(proc);
        if (reset_check(proc)) return;
    }
    if (g_indev_obj_act != proc->pointer.act_obj) {
        // Makes the first drag vector on the new object zero, so that the jump to it does not
        // count as a drag.
        proc->pointer.last_point = proc->pointer.act_point;
        if (lv_obj_t *last = proc->pointer.act_obj) {
            lv_event_send(last, LV_EVENT_PRESS_LOST, g_indev_act);
            if (reset_check(proc)) return;
        }
        // Stored before PRESSED is sent, so that deleting the object in its handler is recognised
        // by reset_one.
        proc->pointer.act_obj = g_indev_obj_act;
        proc->pointer.last_obj = g_indev_obj_act;
        if (g_indev_obj_act) {
            // A new object starts with fresh long press, scroll and gesture state, so nothing
            // carries over from the one before.
            proc->pr_timestamp = lv_tick_get();
            proc->long_pr_sent = 0;
            proc->pointer.scroll_sum = {0, 0};
            proc->pointer.scroll_dir = LV_DIR_NONE;
            proc->pointer.gesture_dir = LV_DIR_NONE;
            proc->pointer.gesture_sent = 0;
            proc->pointer.gesture_sum = {0, 0};
            proc->pointer.vect = {0, 0};
            lv_event_send(g_indev_obj_act, LV_EVENT_PRESSED, g_indev_act);
            if (reset_check(proc)) return;
            // The handler may have called lv_indev_wait_release; the press then neither moves the
            // focus nor sends PRESSING.
            if (proc->wait_until_release) return;
            click_focus(proc);
            if (reset_check(proc)) return;
        }
    }
    // The drag vector, and a throw speed smoothed over the reads.
    proc->pointer.vect.x = (lv_coord_t)(proc->pointer.act_point.x - proc->pointer.last_point.x);
    proc->pointer.vect.y = (lv_coord_t)(proc->pointer.act_point.y - proc->pointer.last_point.y);
    // Averages the old speed with the latest move. From 0, a steady 10 pixels a read gives 5, 7, 8
    // and then 9, so one jerky sample just before release does not decide the throw.
    proc->pointer.scroll_throw_vect.x =
        (lv_coord_t)((proc->pointer.scroll_throw_vect.x + proc->pointer.vect.x) / 2);
    proc->pointer.scroll_throw_vect.y =
        (lv_coord_t)((proc->pointer.scroll_throw_vect.y + proc->pointer.vect.y) / 2);
    proc->pointer.scroll_throw_vect_ori = proc->pointer.scroll_throw_vect;
    if (!g_indev_obj_act) return;
    lv_event_send(g_indev_obj_act, LV_EVENT_PRESSING, g_indev_act);
    if (reset_check(proc)) return;
    if (proc->wait_until_release) return;
    // Comes before the long press tests, which look at scroll_obj, so a drag that has become a
    // scroll sends no long press.
    _lv_indev_scroll_handler(proc);
    if (reset_check(proc)) return;
    const lv_indev_drv_t *drv = g_indev_act->driver;
    // The time has to be exceeded, not just reached. If long_press_time is 400, the event comes on
    // the first read later than 400 ms after the press, and the repeats are then timed from the
    // last one sent.
    if (proc->pointer.scroll_obj == nullptr && !proc->long_pr_sent &&
        lv_tick_elaps(proc->pr_timestamp) > drv->long_press_time) {
        lv_event_send(g_indev_obj_act, LV_EVENT_LONG_PRESSED, g_indev_act);
        if (reset_check(proc)) return;
        proc->long_pr_sent = 1;
        proc->longpr_rep_timestamp = lv_tick_get();
    } else if (proc->pointer.scroll_obj == nullptr && proc->long_pr_sent &&
               lv_tick_elaps(proc->longpr_rep_timestamp) > drv->long_press_repeat_time) {
        lv_event_send(g_indev_obj_act, LV_EVENT_LONG_PRESSED_REPEAT, g_indev_act);
        if (reset_check(proc)) return;
        proc->longpr_rep_timestamp = lv_tick_get();
    }
}

// Runs on each read while released, not just when the finger lifts. With no act_obj left it does
// nothing but carry on a scroll throw.
void proc_release(_lv_indev_proc_t *proc) {
    if (proc->wait_until_release) {
        // After lv_indev_wait_release the object gets PRESS_LOST in place of RELEASED and the
        // clicks. Clearing act_obj makes the block below skip it.
        if (lv_obj_t *obj = proc->pointer.act_obj) {
            lv_event_send(obj, LV_EVENT_PRESS_LOST, g_indev_act);
            if (reset_check(proc)) return;
        }
        proc->pointer.act_obj = nullptr;
        proc->pointer.last_obj = nullptr;
        proc->pr_timestamp = 0;
        proc->longpr_rep_timestamp = 0;
        proc->wait_until_release = 0;
    }
    g_indev_obj_act = proc->pointer.act_obj;
    lv_obj_t *scroll_obj = proc->pointer.scroll_obj;
    if (g_indev_obj_act) {
        lv_event_send(g_indev_obj_act, LV_EVENT_RELEASED, g_indev_act);
        if (reset_check(proc)) return;
        // A release that ends a scroll is not a click.
        if (scroll_obj == nullptr) {
            // A long press drops only SHORT_CLICKED; CLICKED is sent either way.
            if (!proc->long_pr_sent) {
                lv_event_send(g_indev_obj_act, LV_EVENT_SHORT_CLICKED, g_indev_act);
                if (reset_check(proc)) return;
            }
            lv_event_send(g_indev_obj_act, LV_EVENT_CLICKED, g_indev_act);
            if (reset_check(proc)) return;
        }
        // last_obj is kept on purpose: proc_press uses it on the next press to stop a throw that
        // is still running.
        proc->pointer.act_obj = nullptr;
        proc->pr_timestamp = 0;
        proc->longpr_rep_timestamp = 0;
    }
    if (scroll_obj) {
        _lv_indev_scroll_throw_handler(proc);
        if (reset_check(proc)) return;
    }
}

void pointer_proc(lv_indev_t *i, lv_indev_data_t *data) {
    lv_disp_t *disp = i->driver->disp;
    // Saved before clamping, because the next read offers this value to the driver as its starting
    // point.
    i->proc.pointer.last_raw_point = data->point;
    // Points outside the screen are pulled onto its edge.
    data->point.x =
        LV_CLAMP((lv_coord_t)0, data->point.x, (lv_coord_t)(lv_disp_get_hor_res(disp) - 1));
    data->point.y =
        LV_CLAMP((lv_coord_t)0, data->point.y, (lv_coord_t)(lv_disp_get_ver_res(disp) - 1));
    // On a screen 320 wide, an x of 325 has become 319 and -4 has become 0, so the search and the
    // events see a point on the screen.
    i->proc.pointer.act_point = data->point;
    if (i->proc.state == LV_INDEV_STATE_PRESSED)
        proc_press(&i->proc);
    else
        proc_release(&i->proc);
    // Updated last, as proc_press needs the previous point to work out the drag vector.
    i->proc.pointer.last_point = i->proc.pointer.act_point;
}
}  // namespace

// Call this before filling in the driver, as it wipes every field. The type stays NONE, which
// lv_indev_drv_register refuses, so the caller must set it.
extern "C" void lv_indev_drv_init(lv_indev_drv_t *drv) {
    std::memset(drv, 0, sizeof *drv);
    drv->type = LV_INDEV_TYPE_NONE;
    drv->scroll_limit = LV_INDEV_DEF_SCROLL_LIMIT;
    drv->scroll_throw = LV_INDEV_DEF_SCROLL_THROW;
    drv->long_press_time = LV_INDEV_DEF_LONG_PRESS_TIME;
    drv->long_press_repeat_time = LV_INDEV_DEF_LONG_PRESS_REP_TIME;
    drv->gesture_limit = LV_INDEV_DEF_GESTURE_LIMIT;
    drv->gesture_min_velocity = LV_INDEV_DEF_GESTURE_MIN_VELOCITY;
}

// Returns null for a type other than pointer, a full table, no display or no memory. The driver is
// kept by pointer and not copied, so it must live as long as the device.
extern "C" lv_indev_t *lv_indev_drv_register(lv_indev_drv_t *drv) {
    if (drv->type != LV_INDEV_TYPE_POINTER) {
        lvc::log_warn("indev: type %d not handled, only pointers\n", (int)drv->type);
        return nullptr;
    }
    if (g_indev_cnt == sizeof g_indevs / sizeof g_indevs[0]) {
        lvc::log_warn("indev: too many input devices (%u)\n", (unsigned)g_indev_cnt);
        return nullptr;
    }
    // The default display is written into the caller's struct, since later reads take it from
    // there.
    if (!drv->disp) drv->disp = lv_disp_get_default();
    if (!drv->disp) {
        lvc::log_warn("indev: no display to attach to\n");
        return nullptr;
    }
    auto *indev = static_cast<lv_indev_t *>(lv_mem_alloc(sizeof(lv_indev_t)));
    if (!indev) return nullptr;
    std::memset(indev, 0, sizeof *indev);
    indev->driver = drv;
    // The device is the timer's user_data, which is how the read callback knows which one to read.
    drv->read_timer = lv_timer_create(lv_indev_read_timer_cb, LV_INDEV_DEF_READ_PERIOD, indev);
    g_indevs[g_indev_cnt++] = indev;
    return indev;
}

// Swaps the driver but keeps the device and its press state. The running timer passes to the new
// driver, so no second one is created. A driver of another type is ignored.
extern "C" void lv_indev_drv_update(lv_indev_t *indev, lv_indev_drv_t *new_drv) {
    if (new_drv->type != LV_INDEV_TYPE_POINTER) return;
    lv_timer_t *t = indev->driver->read_timer;
    indev->driver = new_drv;
    new_drv->read_timer = t;
    if (t) t->user_data = indev;
    if (!new_drv->disp) new_drv->disp = lv_disp_get_default();
}

extern "C" void lv_indev_delete(lv_indev_t *indev) {
    uint32_t idx = 0;
    while (idx < g_indev_cnt && g_indevs[idx] != indev) idx++;
    // A device that is not in the table is ignored, so its memory is not touched.
    if (idx == g_indev_cnt) return;
    // Closing the gap keeps the order of registration, which lv_indev_get_next follows.
    std::memmove(&g_indevs[idx], &g_indevs[idx + 1],
                 (g_indev_cnt - idx - 1) * sizeof(lv_indev_t *));
    g_indev_cnt--;
    if (indev->driver->read_timer) lv_timer_del(indev->driver->read_timer);
    // The driver belongs to the caller and outlives the device, so it must not keep a pointer to
    // the deleted timer.
    indev->driver->read_timer = nullptr;
    // Otherwise lv_indev_get_act would still hand out the freed device.
    if (g_indev_act == indev) g_indev_act = nullptr;
    lv_mem_free(indev);
}

void _lv_indev_delete_all() {
    while (g_indev_cnt) lv_indev_delete(g_indevs[g_indev_cnt - 1]);
}

// Null starts the walk; the last device and an unknown one both end it. Writing i + 1 <
// g_indev_cnt avoids the wrap to a huge number that g_indev_cnt - 1 would give with an empty
// table.
extern "C" lv_indev_t *lv_indev_get_next(lv_indev_t *indev) {
    if (!indev) return g_indev_cnt ? g_indevs[0] : nullptr;
    for (uint32_t i = 0; i + 1 < g_indev_cnt; i++)
        if (g_indevs[i] == indev) return g_indevs[i + 1];
    return nullptr;
}

extern "C" void lv_indev_read_timer_cb(lv_timer_t *timer) {
    g_indev_act = static_cast<lv_indev_t *>(timer->user_data);
    lv_indev_t *i = g_indev_act;
    lv_disp_t *disp = i->driver->disp;
    if (!disp) {
        g_indev_act = nullptr;
        return;
    }
    // Applies a reset requested since the last read, so that the new sample does not start from
    // old objects.
    reset_query_handler(i);
    // Input waits while disabled or while a screen load animates.
    if (i->proc.disabled || disp->prev_scr != nullptr) {
        g_indev_act = nullptr;
        return;
    }
    bool more;
    do {
        lv_indev_data_t data;
        std::memset(&data, 0, sizeof data);
        // The sample starts out with the previous state and raw point, so a driver that fills in
        // nothing repeats its last report.
        data.state = i->proc.state;
        data.point = i->proc.pointer.last_raw_point;
        if (i->driver->read_cb) i->driver->read_cb(i->driver, &data);
        // A driver with buffered samples can ask for another round, and each sample then goes
        // through the full processing in the same timer run.
        more = data.continue_reading;
        i->proc.state = data.state;
        // Only a press counts as activity; reads in the released state leave the time alone.
        if (i->proc.state == LV_INDEV_STATE_PRESSED) disp->last_activity_time = lv_tick_get();
        pointer_proc(i, &data);
        reset_query_handler(i);
        if (g_indev_act == nullptr) break;  // deleted from a callback
    } while (more);
    // Outside a read both are null, so handlers of other events can tell that no device is acting.
    g_indev_act = nullptr;
    g_indev_obj_act = nullptr;
}

// A null device switches them all. The flag is looked at in the timer callback, so a press in
// progress is neither ended nor reported here.
extern "C" void lv_indev_enable(lv_indev_t *indev, bool en) {
    for (uint32_t k = 0; k < g_indev_cnt; k++)
        if (indev == nullptr || g_indevs[k] == indev) g_indevs[k]->proc.disabled = en ? 0 : 1;
}

extern "C" lv_indev_t *lv_indev_get_act(void) {
    return g_indev_act;
}
extern "C" lv_indev_type_t lv_indev_get_type(const lv_indev_t *indev) {
    return indev ? indev->driver->type : LV_INDEV_TYPE_NONE;
}

namespace {
// A null obj matches any object. last_pressed is cleared without raising reset_query, because it
// only serves the focus and has no part in the current press.
void reset_one(lv_indev_t *indev, lv_obj_t *obj) {
    _lv_indev_proc_t &p = indev->proc;
    if (obj == nullptr || p.pointer.last_pressed == obj) p.pointer.last_pressed = nullptr;
    if (obj == nullptr || p.pointer.act_obj == obj || p.pointer.last_obj == obj ||
        p.pointer.scroll_obj == obj) {
        p.reset_query = 1;
        if (g_indev_act == indev) g_indev_obj_act = nullptr;
        // The pointers are dropped at once, as the object may be freed before reset_query_handler
        // runs; the counters and timestamps can wait for it.
        if (obj == nullptr || p.pointer.act_obj == obj) p.pointer.act_obj = nullptr;
        if (obj == nullptr || p.pointer.last_obj == obj) p.pointer.last_obj = nullptr;
        if (obj == nullptr || p.pointer.scroll_obj == obj) p.pointer.scroll_obj = nullptr;
    }
}
}  // namespace

// A null device means all devices, so two nulls reset everything.
extern "C" void lv_indev_reset(lv_indev_t *indev, lv_obj_t *obj) {
    if (indev) {
        reset_one(indev, obj);
        return;
    }
    for (uint32_t k = 0; k < g_indev_cnt; k++) reset_one(g_indevs[k], obj);
}

void _lv_indev_obj_deleted(lv_obj_t *obj) {
    for (uint32_t k = 0; k < g_indev_cnt; k++) {
        _lv_indev_proc_t &p = g_indevs[k]->proc;
        if (p.pointer.act_obj == obj || p.pointer.last_obj == obj || p.pointer.scroll_obj == obj ||
            p.pointer.last_pressed == obj)
            reset_one(g_indevs[k], obj);
    }
    // An object just found by the search is not in act_obj yet. If the PRESS_LOST handler of the
    // previous object deletes it, this makes proc_press carry on with no object.
    if (g_indev_obj_act == obj) g_indev_obj_act = nullptr;
}

// Counts the press as starting now, so the full long_press_time has to pass before the next
// LONG_PRESSED.
extern "C" void lv_indev_reset_long_press(lv_indev_t *indev) {
    indev->proc.long_pr_sent = 0;
    indev->proc.longpr_rep_timestamp = lv_tick_get();
    indev->proc.pr_timestamp = lv_tick_get();
}

// The point is the one clamped to the screen; -1, -1 stands for no device.
extern "C" void lv_indev_get_point(const lv_indev_t *indev, lv_point_t *point) {
    if (!indev) {
        point->x = point->y = -1;
        return;
    }
    *point = indev->proc.pointer.act_point;
}

extern "C" lv_dir_t lv_indev_get_scroll_dir(const lv_indev_t *indev) {
    return indev ? (lv_dir_t)indev->proc.pointer.scroll_dir : (lv_dir_t)LV_DIR_NONE;
}
extern "C" lv_obj_t *lv_indev_get_scroll_obj(const lv_indev_t *indev) {
    return indev ? indev->proc.pointer.scroll_obj : nullptr;
}
extern "C" void lv_indev_get_vect(const lv_indev_t *indev, lv_point_t *point) {
    if (!indev) {
        point->x = point->y = 0;
        return;
    }
    *point = indev->proc.pointer.vect;
}
// Ignores the rest of this press: proc_press returns early on each read until proc_release clears
// the flag.
extern "C" void lv_indev_wait_release(lv_indev_t *indev) {
    if (indev) indev->proc.wait_until_release = 1;
}
extern "C" lv_obj_t *lv_indev_get_obj_act(void) {
    return g_indev_obj_act;
}
extern "C" lv_timer_t *lv_indev_get_read_timer(lv_indev_t *indev) {
    return indev ? indev->driver->read_timer : nullptr;
}

// Returns the deepest object under the point, or null. A hidden object takes its whole subtree out
// of the search.
extern "C" lv_obj_t *lv_indev_search_obj(lv_obj_t *obj, lv_point_t *point) {
    if (lv_obj_has_flag(obj, LV_OBJ_FLAG_HIDDEN)) return nullptr;
    bool hit = lv_obj_hit_test(obj, point);
    // Children are searched even if the object itself is not hit, so a container that takes no
    // clicks still lets its buttons be found. When the point is outside the object they are
    // searched only with OVERFLOW_VISIBLE.
    if (_lv_area_is_point_on(&obj->coords, point, 0) ||
        lv_obj_has_flag(obj, LV_OBJ_FLAG_OVERFLOW_VISIBLE)) {
        // From last to first, because later children are drawn on top of earlier ones.
        for (int32_t i = (int32_t)obj->child_cnt - 1; i >= 0; i--) {
            if (lv_obj_t *found = lv_indev_search_obj(obj->children[i], point)) return found;
        }
    }
    return hit ? obj : nullptr;
}

// Depends on scroll_obj alone, so it stays true after the release for as long as a throw keeps
// that pointer set.
bool _lv_obj_is_scrolled_by_indev(const lv_obj_t *obj) {
    for (uint32_t k = 0; k < g_indev_cnt; k++)
        if (g_indevs[k]->proc.pointer.scroll_obj == obj) return true;
    return false;
}
