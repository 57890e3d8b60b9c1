// Groups and focus: the member list of each group, the focused member and the default group.
// Focus changes send LV_EVENT_DEFOCUSED to the old member, then LV_EVENT_FOCUSED to the new one
// (the base class turns those into the focused state). UI thread only.
#include "lv_group.h"

#include <cstring>

#include "lv_mem.h"
#include "lv_assert.h"

namespace {
// Keeps an ordered array of members for each group and moves an index, focus_idx, through it. The
// index is -1 while nothing is focused, and each member points back to its group through group_p.
// Focus moves either by a step to the next focusable member (focus_step) or straight to an object
// (lv_group_focus_obj). Both send events whose handlers may add, remove or delete members, so they
// look up the index again afterwards and stop when an object is gone. Adding the first member and
// removing the focused one go through refocus, which uses the same stepping.
lv_group_t *g_default_group = nullptr;

// The device events of a group name: its keypad or encoder, else the first device.
lv_indev_t *group_indev(const lv_group_t *g) {
    // A keypad is returned at once. Otherwise a later encoder replaces an earlier candidate, so
    // the last encoder in the list wins. The result is null when no device is registered.
    lv_indev_t *any_of_group = nullptr;
    for (lv_indev_t *i = lv_indev_get_next(nullptr); i; i = lv_indev_get_next(i)) {
        if (i->group != g) continue;
        if (lv_indev_get_type(i) == LV_INDEV_TYPE_KEYPAD) return i;
        if (!any_of_group || lv_indev_get_type(i) == LV_INDEV_TYPE_ENCODER) any_of_group = i;
    }
    return any_of_group ? any_of_group : lv_indev_get_next(nullptr);
}

lv_obj_t *focused(const lv_group_t *g) {
    return g->focus_idx < 0 ? nullptr : g->objs[g->focus_idx];
}

int32_t index_of(const lv_group_t *g, const lv_obj_t *obj) {
    for (uint32_t i = 0; i < g->obj_cnt; i++)
        if (g->objs[i] == obj) return (int32_t)i;
    return -1;
}

// A member can take the focus unless it is disabled or it or a parent is hidden.
bool focusable(lv_obj_t *obj) {
    if (lv_obj_has_state(obj, LV_STATE_DISABLED)) return false;
    // The walk includes the object itself and goes up to the screen, as a hidden parent hides all
    // that is in it.
    for (lv_obj_t *p = obj; p; p = lv_obj_get_parent(p))
        if (lv_obj_has_flag(p, LV_OBJ_FLAG_HIDDEN)) return false;
    return true;
}

// Walks from the focused member in `step` direction (+1/-1) to the next focusable one,
// around the end only with wrap; true when the focus moved.
bool focus_step(lv_group_t *g, int step) {
    if (g->frozen || g->obj_cnt == 0) return false;
    int32_t n = (int32_t)g->obj_cnt;
    int32_t start = g->focus_idx;
    int32_t idx = start;
    int32_t target = -1;
    // The count limits the walk when nothing is focused: start is then -1, and the test for being
    // back at the start can never match. In that case the first step lands on the first member
    // going forward, or on the last going back.
    for (int32_t walked = 0; walked < n; walked++) {
        if (idx < 0) {
            idx = step > 0 ? 0 : n - 1;
        } else {
            idx += step;
            if (idx < 0 || idx >= n) {
                // Stopping at the end returns false, which the callers pass on to edge_cb.
                if (!g->wrap) return false;
                idx = step > 0 ? 0 : n - 1;
            }
        }
        // Back at the start, so no other member can take the focus. With 3 members and the focus
        // on 2, a forward walk tries 0 and 1 and ends here.
        if (idx == start) break;
        if (focusable(g->objs[idx])) {
            target = idx;
            break;
        }
    }
    if (target < 0) return false;
    // The object is remembered, not just its slot, because a handler can shift the slots.
    lv_obj_t *now = g->objs[target];
    if (lv_obj_t *old = focused(g)) {
        // A result other than LV_RES_OK means that the object was deleted by a handler, so it must
        // not be touched again.
        if (lv_event_send(old, LV_EVENT_DEFOCUSED, group_indev(g)) != LV_RES_OK) return false;
        lv_obj_invalidate(old);
        // The handler may have changed the members.
        target = index_of(g, now);
        if (target < 0) return false;
    }
    g->focus_idx = target;
    if (lv_event_send(now, LV_EVENT_FOCUSED, group_indev(g)) != LV_RES_OK) return false;
    lv_obj_invalidate(now);
    // Here the callback runs after the FOCUSED event; lv_group_focus_obj calls it before.
    if (g->focus_cb) g->focus_cb(g);
    return true;
}

// After the focused member leaves: the next (or previous) one, wrapping even without wrap.
void refocus(lv_group_t *g) {
    // Wrap is switched on for this one step and then restored, so that a member leaving at the end
    // of the list can still hand the focus to one at the other end. The step goes through the
    // public functions, so edge_cb fires if nobody can take the focus.
    uint8_t wrap = g->wrap;
    g->wrap = 1;
    if (g->refocus_policy == LV_GROUP_REFOCUS_POLICY_NEXT)
        lv_group_focus_next(g);
    else
        lv_group_focus_prev(g);
    g->wrap = wrap;
}

// Empties the group but keeps its settings and callbacks. The members live on without a group. No
// event is sent here, so callers send DEFOCUSED first, while the list is still whole.
void release_members(lv_group_t *g) {
    for (uint32_t i = 0; i < g->obj_cnt; i++) g->objs[i]->group_p = nullptr;
    lv_mem_free(g->objs);
    g->objs = nullptr;
    g->obj_cnt = 0;
    g->focus_idx = -1;
}
}  // namespace

extern "C" lv_group_t *lv_group_create(void) {
    auto *g = static_cast<lv_group_t *>(lv_mem_alloc(sizeof(lv_group_t)));
    LV_ASSERT_MALLOC(g);
    if (!g) return nullptr;
    std::memset(g, 0, sizeof *g);
    // The zero fill is not enough here: index 0 would name a slot in an array that does not exist
    // yet.
    g->focus_idx = -1;
    g->refocus_policy = LV_GROUP_REFOCUS_POLICY_PREV;
    g->wrap = 1;
    return g;
}

extern "C" void lv_group_del(lv_group_t *group) {
    if (!group) return;
    if (lv_obj_t *f = focused(group)) {
        lv_event_send(f, LV_EVENT_DEFOCUSED, group_indev(group));
        lv_obj_invalidate(f);
    }
    // The members, the devices and the default pointer all let go of the group before its memory
    // is freed.
    release_members(group);
    for (lv_indev_t *i = lv_indev_get_next(nullptr); i; i = lv_indev_get_next(i))
        if (i->group == group) i->group = nullptr;
    if (g_default_group == group) g_default_group = nullptr;
    lv_mem_free(group);
}

extern "C" void lv_group_set_default(lv_group_t *group) {
    g_default_group = group;
}
extern "C" lv_group_t *lv_group_get_default(void) {
    return g_default_group;
}

// An object belongs to one group at a time, so it leaves its old group first. If the array cannot
// grow, the new group is unchanged and the object ends up in none.
extern "C" void lv_group_add_obj(lv_group_t *group, lv_obj_t *obj) {
    if (!group || !obj) return;
    if (obj->group_p == group) return;
    if (obj->group_p) lv_group_remove_obj(obj);
    auto **list = static_cast<lv_obj_t **>(
        lv_mem_realloc(group->objs, (group->obj_cnt + 1) * sizeof(lv_obj_t *)));
    if (!list) return;
    group->objs = list;
    group->objs[group->obj_cnt++] = obj;
    obj->group_p = group;
    // Only the first member is offered the focus on joining, and it gets it only if it is
    // focusable.
    if (group->obj_cnt == 1) refocus(group);
}

extern "C" void lv_group_swap_obj(lv_obj_t *obj1, lv_obj_t *obj2) {
    lv_group_t *g = lv_obj_get_group(obj1);
    // Both objects must be in the same group, which also ensures that both index lookups below
    // succeed.
    if (!g || g != lv_obj_get_group(obj2)) return;
    int32_t i1 = index_of(g, obj1), i2 = index_of(g, obj2);
    g->objs[i1] = obj2;
    g->objs[i2] = obj1;
    // The focus stays on the slot, which now holds the other object: focus that one properly.
    if (g->focus_idx == i1)
        lv_group_focus_obj(obj2);
    else if (g->focus_idx == i2)
        lv_group_focus_obj(obj1);
}

extern "C" void lv_group_remove_obj(lv_obj_t *obj) {
    lv_group_t *g = lv_obj_get_group(obj);
    if (!g) return;
    // The focus moves on while the object is still in the array, because the step starts from its
    // slot.
    if (focused(g) == obj) {
        // A frozen group would refuse the step and leave the focus on the leaving object.
        g->frozen = 0;
        if (g->obj_cnt == 1)
            lv_event_send(obj, LV_EVENT_DEFOCUSED, group_indev(g));
        else
            refocus(g);
        // Still on obj: it was the only member that could take the focus.
        if (focused(g) == obj) g->focus_idx = -1;
    }
    // Looked up only now, since the handlers above may have changed the list.
    int32_t idx = index_of(g, obj);
    if (idx >= 0) {
        std::memmove(&g->objs[idx], &g->objs[idx + 1],
                     (g->obj_cnt - (uint32_t)idx - 1) * sizeof(lv_obj_t *));
        g->obj_cnt--;
        // Keeps the index on the same member after the shift. Removing the middle of three with
        // the NEXT policy first focuses index 2, which becomes index 1 once the gap is closed.
        if (g->focus_idx > idx) g->focus_idx--;
        if (g->obj_cnt == 0) {
            lv_mem_free(g->objs);
            g->objs = nullptr;
        }
    }
    obj->group_p = nullptr;
}

extern "C" void lv_group_remove_all_objs(lv_group_t *group) {
    if (!group) return;
    if (lv_obj_t *f = focused(group)) {
        lv_event_send(f, LV_EVENT_DEFOCUSED, group_indev(group));
        lv_obj_invalidate(f);
    }
    release_members(group);
}

// Goes straight to the object without asking focusable(), so a hidden or disabled member can be
// focused this way. Editing mode ends first, and that change by itself sends FOCUSED to the member
// focused until now.
extern "C" void lv_group_focus_obj(lv_obj_t *obj) {
    if (!obj) return;
    lv_group_t *g = lv_obj_get_group(obj);
    if (!g || g->frozen) return;
    lv_group_set_editing(g, false);
    int32_t idx = index_of(g, obj);
    if (idx < 0) return;
    lv_obj_t *old = focused(g);
    // Focusing the focused member again sends FOCUSED again but no DEFOCUSED.
    if (old && old != obj) {
        if (lv_event_send(old, LV_EVENT_DEFOCUSED, group_indev(g)) != LV_RES_OK) return;
        lv_obj_invalidate(old);
        idx = index_of(g, obj);
        if (idx < 0) return;
    }
    g->focus_idx = idx;
    // Called before the event, because a handler may delete the object and end the function there.
    if (g->focus_cb) g->focus_cb(g);
    if (lv_event_send(obj, LV_EVENT_FOCUSED, group_indev(g)) != LV_RES_OK) return;
    lv_obj_invalidate(obj);
}

extern "C" void lv_group_focus_next(lv_group_t *group) {
    if (!group) return;
    // edge_cb is called whenever the step fails, which includes a frozen or empty group and not
    // just the end of the list. The flag is true for forward and false for back.
    if (!focus_step(group, +1) && group->edge_cb) group->edge_cb(group, true);
}

extern "C" void lv_group_focus_prev(lv_group_t *group) {
    if (!group) return;
    if (!focus_step(group, -1) && group->edge_cb) group->edge_cb(group, false);
}

extern "C" void lv_group_focus_freeze(lv_group_t *group, bool en) {
    if (group) group->frozen = en ? 1 : 0;
}

extern "C" lv_res_t lv_group_send_data(lv_group_t *group, uint32_t c) {
    lv_obj_t *act = lv_group_get_focused(group);
    if (!act || lv_obj_has_state(act, LV_STATE_DISABLED)) return LV_RES_OK;
    // The event carries the address of this function's own argument, so a handler must copy the
    // key rather than keep the pointer. lv_event_get_key reads it from there.
    return lv_event_send(act, LV_EVENT_KEY, &c);
}

extern "C" void lv_group_set_focus_cb(lv_group_t *group, lv_group_focus_cb_t cb) {
    group->focus_cb = cb;
}
extern "C" void lv_group_set_edge_cb(lv_group_t *group, lv_group_edge_cb_t cb) {
    group->edge_cb = cb;
}
extern "C" void lv_group_set_refocus_policy(lv_group_t *group, lv_group_refocus_policy_t policy) {
    group->refocus_policy = policy & 1;
}

// Sends FOCUSED again to the focused member so that it notices the new mode. Setting the mode it
// already has sends nothing.
extern "C" void lv_group_set_editing(lv_group_t *group, bool edit) {
    if (!group || group->editing == (edit ? 1 : 0)) return;
    group->editing = edit ? 1 : 0;
    if (lv_obj_t *f = focused(group)) {
        if (lv_event_send(f, LV_EVENT_FOCUSED, group_indev(group)) != LV_RES_OK) return;
        lv_obj_invalidate(f);
    }
}

extern "C" void lv_group_set_wrap(lv_group_t *group, bool en) {
    group->wrap = en ? 1 : 0;
}
extern "C" lv_obj_t *lv_group_get_focused(const lv_group_t *group) {
    return group ? focused(group) : nullptr;
}
extern "C" lv_group_focus_cb_t lv_group_get_focus_cb(const lv_group_t *group) {
    return group ? group->focus_cb : nullptr;
}
extern "C" lv_group_edge_cb_t lv_group_get_edge_cb(const lv_group_t *group) {
    return group ? group->edge_cb : nullptr;
}
extern "C" bool lv_group_get_editing(const lv_group_t *group) {
    return group && group->editing;
}
extern "C" bool lv_group_get_wrap(lv_group_t *group) {
    return group && group->wrap;
}
extern "C" uint32_t lv_group_get_obj_count(lv_group_t *group) {
    return group ? group->obj_cnt : 0;
}

extern "C" void lv_indev_set_group(lv_indev_t *indev, lv_group_t *group) {
    lv_indev_type_t t = lv_indev_get_type(indev);
    // Other device types keep the group they had, without any message.
    if (t == LV_INDEV_TYPE_KEYPAD || t == LV_INDEV_TYPE_ENCODER) indev->group = group;
}

// Returns 0 for any other event and for a key event without data.
extern "C" uint32_t lv_event_get_key(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_KEY || !lv_event_get_param(e)) return 0;
    return *static_cast<const uint32_t *>(lv_event_get_param(e));
}
