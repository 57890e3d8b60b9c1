// The base object: creation through classes, deletion, the tree, flags and states, and the base
// class event handler (press state, checkable toggle, focus state, layout triggers, drawing).
// Object memory comes from the toolkit heap and goes back through its quarantine.
#include "lv_obj.h"

#include <cstring>

#include "lv_core_internal.h"
#include "lv_group.h"
#include "../misc/lv_log_internal.h"
#include "lv_mem.h"
#include "../misc/lv_mem_internal.h"
#include "lv_assert.h"

namespace {
// Declared ahead because the class table below needs their addresses before their bodies appear.
void lv_obj_constructor(const lv_obj_class_t *, lv_obj_t *obj);
void lv_obj_destructor(const lv_obj_class_t *, lv_obj_t *obj);
void lv_obj_event(const lv_obj_class_t *, lv_event_t *e);
}  // namespace

// The draw handlers of the base class (lv_obj_draw.cpp).
void _lv_obj_draw_event(lv_event_t *e);

// The root of the class chain. Its null base ends the walks over base_class, and its explicit
// "false" values for editable and group_def settle the question for descendants that inherit them.
extern "C" const lv_obj_class_t lv_obj_class = {
    nullptr,
    lv_obj_constructor,
    lv_obj_destructor,
    nullptr,
    lv_obj_event,
    LV_DPI_DEF,
    LV_DPI_DEF,
    LV_OBJ_CLASS_EDITABLE_FALSE,
    LV_OBJ_CLASS_GROUP_DEF_FALSE,
    sizeof(lv_obj_t),
};

namespace {
// The nearest class with a size decides, so a class that adds no fields can leave instance_size at
// 0 and use its ancestor's.
uint32_t instance_size(const lv_obj_class_t *c) {
    for (; c; c = c->base_class)
        if (c->instance_size) return c->instance_size;
    return sizeof(lv_obj_t);
}

// Appends to the child list, growing it by one slot. On failure the old list stays in place and
// the count is unchanged. child->parent is left to the caller.
bool children_add(lv_obj_t *parent, lv_obj_t *child) {
    auto **list = static_cast<lv_obj_t **>(
        lv_mem_realloc(parent->children, (parent->child_cnt + 1) * sizeof(lv_obj_t *)));
    if (!list) return false;
    parent->children = list;
    parent->children[parent->child_cnt++] = child;
    return true;
}

void children_remove(lv_obj_t *parent, lv_obj_t *child) {
    for (uint32_t i = 0; i < parent->child_cnt; i++) {
        if (parent->children[i] != child) continue;
        // Closes the gap and keeps the order of the rest, since a child's index is its place in
        // this array.
        std::memmove(&parent->children[i], &parent->children[i + 1],
                     (parent->child_cnt - i - 1) * sizeof(lv_obj_t *));
        parent->child_cnt--;
        // The array is freed with its last entry and the pointer cleared, so that a later
        // children_add starts from null.
        if (parent->child_cnt == 0) {
            lv_mem_free(parent->children);
            parent->children = nullptr;
        }
        return;
    }
}

// Works as children_add does, for the display's list of screens; a screen has no parent to hold
// it.
bool disp_add_screen(lv_disp_t *d, lv_obj_t *scr) {
    auto **list = static_cast<lv_obj_t **>(
        lv_mem_realloc(d->screens, (d->screen_cnt + 1) * sizeof(lv_obj_t *)));
    if (!list) return false;
    d->screens = list;
    d->screens[d->screen_cnt++] = scr;
    return true;
}

void disp_remove_screen(lv_disp_t *d, lv_obj_t *scr) {
    for (uint32_t i = 0; i < d->screen_cnt; i++) {
        if (d->screens[i] != scr) continue;
        std::memmove(&d->screens[i], &d->screens[i + 1],
                     (d->screen_cnt - i - 1) * sizeof(lv_obj_t *));
        // Unlike a child list, an emptied screen list keeps its memory for the next
        // disp_add_screen to resize.
        d->screen_cnt--;
        return;
    }
}

// Runs the constructors from the root class down: for C derived from B derived from lv_obj_class
// the order is lv_obj_class, B, C. Each one can thus rely on the fields of its ancestors.
void construct(lv_obj_t *obj) {
    const lv_obj_class_t *original = obj->class_p;
    if (obj->class_p->base_class) {
        // The ancestors are built first and must not see the descendant's handlers.
        obj->class_p = obj->class_p->base_class;
        construct(obj);
    }
    // The recursion left class_p at an ancestor; the real class must be back before its own
    // constructor runs.
    obj->class_p = original;
    if (obj->class_p->constructor_cb) obj->class_p->constructor_cb(obj->class_p, obj);
}

// The reverse of construct: the most derived destructor runs first and lv_obj_destructor last.
// class_p moves up along the way and stays at the root class, so the object's original type is
// lost afterwards.
void destruct(lv_obj_t *obj) {
    if (obj->class_p->destructor_cb) obj->class_p->destructor_cb(obj->class_p, obj);
    if (obj->class_p->base_class) {
        obj->class_p = obj->class_p->base_class;
        destruct(obj);
    }
}

// The object may have been deleted between the request and this call, so its address is looked up
// in the trees before use.
void del_async_cb(void *obj) {
    if (lv_obj_is_valid(static_cast<lv_obj_t *>(obj))) lv_obj_del(static_cast<lv_obj_t *>(obj));
}

// Deletes an object and its subtree without telling the parent; lv_obj_del adds the redraw and the
// parent's events. The order is: delete event, children, input devices, pending calls,
// destructors, unlinking, memory.
void del_core(lv_obj_t *obj) {
    // Set before the event below, this mark turns a repeated delete from within a handler into a
    // no-op.
    if (obj->being_deleted) return;
    obj->being_deleted = 1;
    // The user frees what belongs to the object in LV_EVENT_DELETE.
    lv_event_send(obj, LV_EVENT_DELETE, nullptr);
    while (obj->child_cnt) del_core(obj->children[0]);
    _lv_indev_obj_deleted(obj);
    // A deletion still queued by lv_obj_del_async must not fire for memory that is gone.
    lv_async_call_cancel(del_async_cb, obj);
    destruct(obj);
    if (obj->parent == nullptr) {
        // The display is found by searching the screen lists, so this has to happen while the
        // screen is still listed.
        if (lv_disp_t *d = lv_obj_get_disp(obj)) disp_remove_screen(d, obj);
        _lv_disp_screen_deleted(obj);
    } else {
        children_remove(obj->parent, obj);
    }
    // Comes last, as the steps above still read obj->parent and compare the object's address.
    lv_mem_free_quarantined(obj);
}

// Searches depth first and compares addresses without reading through obj, which lets
// lv_obj_is_valid be asked about a pointer to a deleted object.
bool is_in_tree(const lv_obj_t *root, const lv_obj_t *obj) {
    if (root == obj) return true;
    for (uint32_t i = 0; i < root->child_cnt; i++)
        if (is_in_tree(root->children[i], obj)) return true;
    return false;
}

// The common path for state changes. It compares the styles of the old and new state and does the
// least work that covers the difference, from nothing up to a full style refresh with layout.
void set_state(lv_obj_t *obj, lv_state_t new_state) {
    if (obj->state == new_state) return;
    lv_state_t prev = obj->state;
    obj->state = new_state;
    switch (_lv_obj_style_state_compare(obj, prev, new_state)) {
        case StyleStateDiff::Same:
            break;
        case StyleStateDiff::Layout:
            lv_obj_refresh_style(obj, LV_PART_ANY, LV_STYLE_PROP_ANY);
            break;
        // The old area is marked before the extra draw size changes, so that a shrinking shadow or
        // outline does not leave its outer part on screen.
        case StyleStateDiff::DrawPad:
            lv_obj_invalidate(obj);
            lv_obj_refresh_ext_draw_size(obj);
            break;
        case StyleStateDiff::Redraw:
            lv_obj_invalidate(obj);
            break;
    }
}

// Visits an object before its children. A null obj stands for the whole forest: the screens of
// every display are walked in turn.
lv_obj_tree_walk_res_t walk_core(lv_obj_t *obj, lv_obj_tree_walk_cb_t cb, void *user_data) {
    lv_obj_tree_walk_res_t res = LV_OBJ_TREE_WALK_NEXT;
    if (obj) {
        res = cb(obj, user_data);
        // END travels up through the recursion and stops the entire walk, screens included.
        if (res == LV_OBJ_TREE_WALK_END) return res;
    }
    // Reported upwards as NEXT, so skipping one object's children does not affect its siblings.
    // After NEXT the child list is read, so a callback returning NEXT must leave its object alive.
    if (res == LV_OBJ_TREE_WALK_SKIP_CHILDREN) return LV_OBJ_TREE_WALK_NEXT;
    if (obj) {
        for (uint32_t i = 0; i < obj->child_cnt; i++) {
            if (walk_core(obj->children[i], cb, user_data) == LV_OBJ_TREE_WALK_END)
                return LV_OBJ_TREE_WALK_END;
        }
    } else {
        for (lv_disp_t *d = lv_disp_get_next(nullptr); d; d = lv_disp_get_next(d))
            for (uint32_t i = 0; i < d->screen_cnt; i++)
                if (walk_core(d->screens[i], cb, user_data) == LV_OBJ_TREE_WALK_END)
                    return LV_OBJ_TREE_WALK_END;
    }
    return LV_OBJ_TREE_WALK_NEXT;
}
}  // namespace

// First half of creation: allocates, links into the tree and sets a starting position, but runs no
// constructor. lv_obj_class_init_obj must follow before the object is used. Returns null when
// there is no display for a screen or memory runs out.
extern "C" lv_obj_t *lv_obj_class_create_obj(const lv_obj_class_t *class_p, lv_obj_t *parent) {
    lv_disp_t *disp = nullptr;
    if (parent == nullptr) {
        // Checked before allocating, so that this failure leaves nothing to undo.
        disp = lv_disp_get_default();
        if (!disp) {
            lvc::log_warn("obj: no display to create a screen on\n");
            return nullptr;
        }
    }
    uint32_t size = instance_size(class_p);
    auto *obj = static_cast<lv_obj_t *>(lv_mem_alloc(size));
    LV_ASSERT_MALLOC(obj);
    if (!obj) return nullptr;
    // The constructors depend on zeroed memory: flags are added with |=, and a null children
    // pointer with a count of 0 is a valid empty list.
    std::memset(obj, 0, size);
    obj->class_p = class_p;
    obj->parent = parent;
    if (parent == nullptr) {
        // A failed add has stored no pointer to the object, so freeing it is all the undoing
        // needed.
        if (!disp_add_screen(disp, obj)) {
            lv_mem_free(obj);
            return nullptr;
        }
        // Coordinates are inclusive: a display 320 wide gives x2 = 319.
        lv_area_set(&obj->coords, 0, 0, (lv_coord_t)(lv_disp_get_hor_res(disp) - 1),
                    (lv_coord_t)(lv_disp_get_ver_res(disp) - 1));
    } else {
        if (!children_add(parent, obj)) {
            lv_mem_free(obj);
            return nullptr;
        }
        // An empty box at the start of the parent's content until the layout sizes it.
        lv_coord_t bw = lv_obj_get_style_border_width(parent, LV_PART_MAIN);
        // Subtracting the scroll offset puts the child at the start of the content rather than of
        // the visible part: parent x1 10, padding 5, border 2 and a scroll of 30 give -13.
        obj->coords.x1 =
            (lv_coord_t)(parent->coords.x1 + lv_obj_get_style_pad_left(parent, LV_PART_MAIN) + bw -
                         lv_obj_get_scroll_left(parent));
        obj->coords.y1 =
            (lv_coord_t)(parent->coords.y1 + lv_obj_get_style_pad_top(parent, LV_PART_MAIN) + bw -
                         lv_obj_get_scroll_top(parent));
        // With inclusive ends, x2 = x1 - 1 means a width of 0.
        obj->coords.x2 = (lv_coord_t)(obj->coords.x1 - 1);
        obj->coords.y2 = (lv_coord_t)(obj->coords.y1 - 1);
    }
    return obj;
}

// Second half of creation: theme, constructors, styles, group, then the parent's events. The
// parent hears of the child once it is fully built, so its handlers can use it.
extern "C" void lv_obj_class_init_obj(lv_obj_t *obj) {
    lv_obj_mark_layout_as_dirty(obj);
    // Theme and constructors may add many styles; refreshing is held back and done once below. It
    // must be switched on again before that refresh.
    lv_obj_enable_style_refresh(false);
    // Runs before construct, while class_p already names the final class, so the theme can choose
    // styles by widget type.
    lv_theme_apply(obj);
    construct(obj);
    lv_obj_enable_style_refresh(true);
    lv_obj_refresh_style(obj, LV_PART_ANY, LV_STYLE_PROP_ANY);
    lv_obj_refresh_self_size(obj);
    // Joins the default group when the class, or the nearest ancestor that does not inherit the
    // setting, asks for it.
    if (lv_group_t *def_group = lv_group_get_default(); def_group && lv_obj_is_group_def(obj))
        lv_group_add_obj(def_group, obj);
    if (lv_obj_t *parent = obj->parent) {
        lv_event_send(parent, LV_EVENT_CHILD_CHANGED, obj);
        lv_event_send(parent, LV_EVENT_CHILD_CREATED, obj);
        lv_obj_invalidate(obj);
    }
}

// Both creation halves for a plain object; a null parent makes a screen. Returns null if the first
// half fails.
extern "C" lv_obj_t *lv_obj_create(lv_obj_t *parent) {
    lv_obj_t *obj = lv_obj_class_create_obj(&lv_obj_class, parent);
    if (obj) lv_obj_class_init_obj(obj);
    return obj;
}

// Null and objects already being deleted are ignored, so a delete handler may call this on its own
// object.
extern "C" void lv_obj_del(lv_obj_t *obj) {
    if (obj == nullptr || obj->being_deleted) return;
    // The area has to be marked for redraw while the object still has its coordinates, and the
    // parent is saved because obj cannot be read after del_core.
    lv_obj_invalidate(obj);
    lv_obj_t *parent = obj->parent;
    del_core(obj);
    if (parent) {
        lv_obj_scrollbar_invalidate(parent);
        // The parameter is null because the child no longer exists. Descendants deleted along with
        // it send no such events to their own parents.
        lv_event_send(parent, LV_EVENT_CHILD_CHANGED, nullptr);
        lv_event_send(parent, LV_EVENT_CHILD_DELETED, nullptr);
    }
}

// Empties an object but keeps it. The children go through del_core, so no CHILD_DELETED event is
// sent here; layout and scroll position are put right directly instead.
extern "C" void lv_obj_clean(lv_obj_t *obj) {
    lv_obj_invalidate(obj);
    while (obj->child_cnt) del_core(obj->children[0]);
    lv_obj_scroll_to(obj, 0, 0, LV_ANIM_OFF);
    // Sets the stored offset to zero outright, so a new child starts from an unscrolled position.
    obj->scroll.x = 0;
    obj->scroll.y = 0;
    lv_obj_mark_layout_as_dirty(obj);
    lv_obj_invalidate(obj);
}

extern "C" void lv_obj_del_anim_ready_cb(lv_anim_t *a) {
    lv_obj_del(static_cast<lv_obj_t *>(a->var));
}

// Uses an animation as a timer: it has no exec callback, waits delay_ms, runs for 1 ms and deletes
// the object when ready. As obj is the animation's variable, lv_obj_destructor removes it if the
// object is deleted earlier.
extern "C" void lv_obj_del_delayed(lv_obj_t *obj, uint32_t delay_ms) {
    lv_anim_t a;
    lv_anim_init(&a);
    lv_anim_set_var(&a, obj);
    lv_anim_set_exec_cb(&a, nullptr);
    lv_anim_set_time(&a, 1);
    lv_anim_set_delay(&a, delay_ms);
    lv_anim_set_ready_cb(&a, lv_obj_del_anim_ready_cb);
    lv_anim_start(&a);
}

// Puts the deletion off to a later async call, so that code still working with the object, such as
// its own event handler, can finish first.
extern "C" void lv_obj_del_async(lv_obj_t *obj) {
    // One pending deletion per object; the callback checks the object still lives.
    lv_async_call_cancel(del_async_cb, obj);
    lv_async_call(del_async_cb, obj);
}

// Moves an object with its subtree to the end of another parent's child list. Screens are refused,
// as they belong to a display's list.
extern "C" void lv_obj_set_parent(lv_obj_t *obj, lv_obj_t *parent) {
    if (obj->parent == nullptr || parent == nullptr) {
        lvc::log_warn("obj: a screen cannot get a parent nor an object lose it\n");
        return;
    }
    if (parent == obj->parent) return;
    // Marks the old place for redraw; the call at the end covers the new one.
    lv_obj_invalidate(obj);
    // Adding first means that a failed allocation leaves the object untouched under its old
    // parent.
    if (!children_add(parent, obj)) return;
    lv_obj_t *old = obj->parent;
    children_remove(old, obj);
    obj->parent = parent;
    // The old parent's content may now be shorter than its scroll position allows.
    lv_obj_readjust_scroll(old, LV_ANIM_OFF);
    lv_obj_scrollbar_invalidate(old);
    lv_event_send(old, LV_EVENT_CHILD_CHANGED, obj);
    lv_event_send(old, LV_EVENT_CHILD_DELETED, nullptr);
    lv_event_send(parent, LV_EVENT_CHILD_CHANGED, obj);
    lv_event_send(parent, LV_EVENT_CHILD_CREATED, nullptr);
    lv_obj_mark_layout_as_dirty(obj);
    lv_obj_invalidate(obj);
}

extern "C" void lv_obj_move_to_index(lv_obj_t *obj, int32_t index) {
    lv_obj_t *parent = obj->parent;
    if (!parent) return;
    // Negative indexes count from the end: with 4 children, -1 means 3. What is still out of range
    // is ignored.
    if (index < 0) index += (int32_t)parent->child_cnt;
    if (index < 0 || index >= (int32_t)parent->child_cnt) return;
    int32_t old = (int32_t)lv_obj_get_index(obj);
    if (old == index) return;
    // Shifts just the entries between the two places. Moving A to index 2 in A B C D shifts B and
    // C down and gives B C A D.
    if (old < index) {
        std::memmove(&parent->children[old], &parent->children[old + 1],
                     (size_t)(index - old) * sizeof(lv_obj_t *));
    } else {
        // The other way round: moving D to index 1 in A B C D shifts B and C up and gives A D B C.
        std::memmove(&parent->children[index + 1], &parent->children[index],
                     (size_t)(old - index) * sizeof(lv_obj_t *));
    }
    parent->children[index] = obj;
    lv_event_send(parent, LV_EVENT_CHILD_CHANGED, nullptr);
    lv_obj_invalidate(parent);
}

// Exchanges two objects in their parents' lists, under one parent or two. Nothing happens if
// either is a screen.
extern "C" void lv_obj_swap(lv_obj_t *a, lv_obj_t *b) {
    lv_obj_t *pa = a->parent, *pb = b->parent;
    if (!pa || !pb) return;
    // Both indexes are taken before the first write; with a shared parent, a search after it would
    // find the wrong entry.
    uint32_t ia = lv_obj_get_index(a), ib = lv_obj_get_index(b);
    pa->children[ia] = b;
    pb->children[ib] = a;
    a->parent = pb;
    b->parent = pa;
    lv_event_send(pa, LV_EVENT_CHILD_CHANGED, b);
    // A shared parent is told and redrawn once, not twice.
    if (pa != pb) lv_event_send(pb, LV_EVENT_CHILD_CHANGED, a);
    lv_obj_mark_layout_as_dirty(a);
    lv_obj_mark_layout_as_dirty(b);
    lv_obj_invalidate(pa);
    if (pa != pb) lv_obj_invalidate(pb);
}

// The topmost object, the one without a parent, is the screen; a screen returns itself and null
// returns null.
extern "C" lv_obj_t *lv_obj_get_screen(const lv_obj_t *obj) {
    while (obj && obj->parent) obj = obj->parent;
    return const_cast<lv_obj_t *>(obj);
}

// Objects hold no pointer to their display, so the screen is looked up in the displays' lists.
// Null means that its screen is in none of them.
extern "C" lv_disp_t *lv_obj_get_disp(const lv_obj_t *obj) {
    const lv_obj_t *scr = lv_obj_get_screen(obj);
    for (lv_disp_t *d = lv_disp_get_next(nullptr); d; d = lv_disp_get_next(d))
        for (uint32_t i = 0; i < d->screen_cnt; i++)
            if (d->screens[i] == scr) return d;
    return nullptr;
}

extern "C" lv_obj_t *lv_obj_get_parent(const lv_obj_t *obj) {
    return obj ? obj->parent : nullptr;
}

// Negative ids count from the end, -1 being the last child; an id outside the list gives null.
extern "C" lv_obj_t *lv_obj_get_child(const lv_obj_t *obj, int32_t id) {
    int32_t cnt = (int32_t)obj->child_cnt;
    if (id < 0) id += cnt;
    if (id < 0 || id >= cnt) return nullptr;
    return obj->children[id];
}

extern "C" uint32_t lv_obj_get_child_cnt(const lv_obj_t *obj) {
    return obj->child_cnt;
}

// 0xFFFFFFFF stands for "no index", either because the object is a screen or because its parent
// does not list it.
extern "C" uint32_t lv_obj_get_index(const lv_obj_t *obj) {
    const lv_obj_t *parent = obj->parent;
    if (!parent) return 0xFFFFFFFF;
    for (uint32_t i = 0; i < parent->child_cnt; i++)
        if (parent->children[i] == obj) return i;
    return 0xFFFFFFFF;
}

// Searches the trees of all displays, so the cost grows with the number of objects. The pointer
// itself is not read, just compared.
extern "C" bool lv_obj_is_valid(const lv_obj_t *obj) {
    if (!obj) return false;
    for (lv_disp_t *d = lv_disp_get_next(nullptr); d; d = lv_disp_get_next(d))
        for (uint32_t i = 0; i < d->screen_cnt; i++)
            if (is_in_tree(d->screens[i], obj)) return true;
    return false;
}

// A null start walks the screens of all displays.
extern "C" void lv_obj_tree_walk(lv_obj_t *start, lv_obj_tree_walk_cb_t cb, void *user_data) {
    walk_core(start, cb, user_data);
}

// Matches the exact class; lv_obj_has_class also accepts classes derived from it.
extern "C" bool lv_obj_check_type(const lv_obj_t *obj, const lv_obj_class_t *class_p) {
    return obj && obj->class_p == class_p;
}

extern "C" bool lv_obj_has_class(const lv_obj_t *obj, const lv_obj_class_t *class_p) {
    for (const lv_obj_class_t *c = obj ? obj->class_p : nullptr; c; c = c->base_class)
        if (c == class_p) return true;
    return false;
}

extern "C" const lv_obj_class_t *lv_obj_get_class(const lv_obj_t *obj) {
    return obj->class_p;
}

// The nearest class that does not say "inherit" decides; if the chain ends without an answer the
// result is false.
extern "C" bool lv_obj_is_editable(lv_obj_t *obj) {
    const lv_obj_class_t *c = obj->class_p;
    while (c && c->editable == LV_OBJ_CLASS_EDITABLE_INHERIT) c = c->base_class;
    return c && c->editable == LV_OBJ_CLASS_EDITABLE_TRUE;
}

extern "C" bool lv_obj_is_group_def(lv_obj_t *obj) {
    const lv_obj_class_t *c = obj->class_p;
    while (c && c->group_def == LV_OBJ_CLASS_GROUP_DEF_INHERIT) c = c->base_class;
    return c && c->group_def == LV_OBJ_CLASS_GROUP_DEF_TRUE;
}

extern "C" struct _lv_group_t *lv_obj_get_group(const lv_obj_t *obj) {
    return obj->group_p;
}

// Sets flags and does the follow-up work. The layout question is asked before and after the
// change, because a flag can take the object out of its parent's layout or bring it in.
extern "C" void lv_obj_add_flag(lv_obj_t *obj, lv_obj_flag_t f) {
    bool was_on_layout = lv_obj_is_layout_positioned(obj);
    // Has to precede the flag change, since a hidden object is not visible and could no longer
    // mark its area for redraw.
    if (f & LV_OBJ_FLAG_HIDDEN) lv_obj_invalidate(obj);
    lv_obj_flag_t before = obj->flags;
    obj->flags |= f;
    // The parent is laid out again when the child joined or left the layout, when a layout flag is
    // named, or when the child was visible until now; hiding a hidden object does not trigger it.
    if (was_on_layout != lv_obj_is_layout_positioned(obj) ||
        (f & (LV_OBJ_FLAG_LAYOUT_1 | LV_OBJ_FLAG_LAYOUT_2)) ||
        ((f & LV_OBJ_FLAG_HIDDEN) && !(before & LV_OBJ_FLAG_HIDDEN))) {
        if (obj->parent) lv_obj_mark_layout_as_dirty(obj->parent);
    }
    if (f & LV_OBJ_FLAG_SCROLLABLE) lv_obj_scrollbar_invalidate(obj);
}

// Mirrors lv_obj_add_flag with the redraw order turned round: the scrollbar is marked while the
// object is still scrollable, and the object itself once it is no longer hidden.
extern "C" void lv_obj_clear_flag(lv_obj_t *obj, lv_obj_flag_t f) {
    bool was_on_layout = lv_obj_is_layout_positioned(obj);
    if (f & LV_OBJ_FLAG_SCROLLABLE) lv_obj_scrollbar_invalidate(obj);
    lv_obj_flag_t before = obj->flags;
    obj->flags &= ~f;
    if (f & LV_OBJ_FLAG_HIDDEN) {
        lv_obj_invalidate(obj);
        // The size may be stale while it was hidden.
        if (before & LV_OBJ_FLAG_HIDDEN) lv_obj_mark_layout_as_dirty(obj);
    }
    if (was_on_layout != lv_obj_is_layout_positioned(obj) ||
        (f & (LV_OBJ_FLAG_LAYOUT_1 | LV_OBJ_FLAG_LAYOUT_2)) ||
        ((f & LV_OBJ_FLAG_HIDDEN) && (before & LV_OBJ_FLAG_HIDDEN))) {
        if (obj->parent) lv_obj_mark_layout_as_dirty(obj->parent);
    }
}

// True when all bits of f are set, whereas lv_obj_has_flag_any accepts a single one: with one of
// two asked flags set, this gives false and the other true.
extern "C" bool lv_obj_has_flag(const lv_obj_t *obj, lv_obj_flag_t f) {
    return (obj->flags & f) == f;
}
extern "C" bool lv_obj_has_flag_any(const lv_obj_t *obj, lv_obj_flag_t f) {
    return (obj->flags & f) != 0;
}

// State changes go through set_state so that redraw and layout follow; writing obj->state directly
// would skip them.
extern "C" void lv_obj_add_state(lv_obj_t *obj, lv_state_t state) {
    set_state(obj, obj->state | state);
}
extern "C" void lv_obj_clear_state(lv_obj_t *obj, lv_state_t state) {
    set_state(obj, (lv_state_t)(obj->state & ~state));
}
extern "C" lv_state_t lv_obj_get_state(const lv_obj_t *obj) {
    return obj->state;
}
extern "C" bool lv_obj_has_state(const lv_obj_t *obj, lv_state_t state) {
    return (obj->state & state) == state;
}

namespace {
// Sets the defaults every object starts with. As this root constructor runs first, derived
// constructors can still remove flags or change the scroll settings.
void lv_obj_constructor(const lv_obj_class_t *, lv_obj_t *obj) {
    lv_obj_t *parent = obj->parent;
    obj->flags |= LV_OBJ_FLAG_CLICKABLE | LV_OBJ_FLAG_SNAPPABLE | LV_OBJ_FLAG_CLICK_FOCUSABLE |
                  LV_OBJ_FLAG_SCROLLABLE | LV_OBJ_FLAG_SCROLL_ELASTIC |
                  LV_OBJ_FLAG_SCROLL_MOMENTUM | LV_OBJ_FLAG_SCROLL_WITH_ARROW;
    // These flags concern an object inside a parent, such as passing scrolls and gestures upwards,
    // so screens do not get them.
    if (parent)
        obj->flags |=
            LV_OBJ_FLAG_PRESS_LOCK | LV_OBJ_FLAG_SCROLL_CHAIN | LV_OBJ_FLAG_GESTURE_BUBBLE;
    obj->scrollbar_mode = LV_SCROLLBAR_MODE_AUTO;
    obj->scroll_dir = LV_DIR_ALL;
}

// Runs last in destruct and releases what the base object holds. The children are already gone
// when del_core gets here.
void lv_obj_destructor(const lv_obj_class_t *, lv_obj_t *obj) {
    // Comes first so that events still being sent for this object can notice the deletion.
    _lv_event_mark_deleted(obj);
    _lv_obj_style_free_all(obj);
    // A null exec callback matches every animation on the object, the timer of lv_obj_del_delayed
    // included.
    lv_anim_del(obj, nullptr);
    lv_group_remove_obj(obj);
    _lv_obj_event_free_all(obj);
    if (obj->children) lv_mem_free(obj->children);
    obj->children = nullptr;
}

// The base class reaction to events: it turns input into states, and changes in size, style or
// children into layout work.
void lv_obj_event(const lv_obj_class_t *, lv_event_t *e) {
    lv_event_code_t code = lv_event_get_code(e);
    lv_obj_t *obj = lv_event_get_current_target(e);
    switch (code) {
        case LV_EVENT_PRESSED:
            lv_obj_add_state(obj, LV_STATE_PRESSED);
            break;
        case LV_EVENT_RELEASED:
            lv_obj_clear_state(obj, LV_STATE_PRESSED);
            // A release that ended a scroll does not toggle.
            if (lv_indev_get_scroll_obj(static_cast<lv_indev_t *>(lv_event_get_param(e))) ==
                    nullptr &&
                lv_obj_has_flag(obj, LV_OBJ_FLAG_CHECKABLE)) {
                // The state is changed before VALUE_CHANGED is sent, so handlers read the new
                // value.
                if (obj->state & LV_STATE_CHECKED)
                    lv_obj_clear_state(obj, LV_STATE_CHECKED);
                else
                    lv_obj_add_state(obj, LV_STATE_CHECKED);
                lv_event_send(obj, LV_EVENT_VALUE_CHANGED, nullptr);
            }
            break;
        case LV_EVENT_PRESS_LOST:
            lv_obj_clear_state(obj, LV_STATE_PRESSED);
            break;
        case LV_EVENT_STYLE_CHANGED:
            // The children's places depend on this object's style, for example its padding, so
            // they need a new layout.
            for (uint32_t i = 0; i < obj->child_cnt; i++)
                lv_obj_mark_layout_as_dirty(obj->children[i]);
            break;
        case LV_EVENT_FOCUSED:
            if (lv_obj_has_flag(obj, LV_OBJ_FLAG_SCROLL_ON_FOCUS))
                lv_obj_scroll_to_view_recursive(obj, LV_ANIM_ON);
            // When the group is in editing mode, EDITED is set together with FOCUSED; otherwise an
            // EDITED state left from before is cleared.
            if (lv_group_get_editing(lv_obj_get_group(obj)))
                lv_obj_add_state(obj, LV_STATE_FOCUSED | LV_STATE_EDITED);
            else {
                lv_obj_add_state(obj, LV_STATE_FOCUSED);
                lv_obj_clear_state(obj, LV_STATE_EDITED);
            }
            break;
        case LV_EVENT_DEFOCUSED:
            lv_obj_clear_state(obj, LV_STATE_FOCUSED | LV_STATE_EDITED | LV_STATE_FOCUS_KEY);
            break;
        case LV_EVENT_SCROLL_BEGIN:
            lv_obj_add_state(obj, LV_STATE_SCROLLED);
            break;
        case LV_EVENT_SCROLL_END:
            lv_obj_clear_state(obj, LV_STATE_SCROLLED);
            // In this mode the bar shows only while scrolling, so its area must be redrawn for it
            // to disappear.
            if (lv_obj_get_scrollbar_mode(obj) == LV_SCROLLBAR_MODE_ACTIVE)
                lv_obj_scrollbar_invalidate(obj);
            break;
        case LV_EVENT_SIZE_CHANGED: {
            // A new size matters to the object's own layout or alignment, and to children placed
            // or sized relative to it.
            if (lv_obj_get_style_layout(obj, LV_PART_MAIN) ||
                lv_obj_get_style_align(obj, LV_PART_MAIN))
                lv_obj_mark_layout_as_dirty(obj);
            for (uint32_t i = 0; i < obj->child_cnt; i++)
                lv_obj_mark_layout_as_dirty(obj->children[i]);
            break;
        }
        case LV_EVENT_CHILD_CHANGED: {
            lv_coord_t w = lv_obj_get_style_width(obj, LV_PART_MAIN);
            lv_coord_t h = lv_obj_get_style_height(obj, LV_PART_MAIN);
            // A changed child concerns this object if it arranges its children, is aligned itself
            // or takes its size from its content; otherwise no layout is needed.
            if (lv_obj_get_style_layout(obj, LV_PART_MAIN) ||
                lv_obj_get_style_align(obj, LV_PART_MAIN) || w == LV_SIZE_CONTENT ||
                h == LV_SIZE_CONTENT)
                lv_obj_mark_layout_as_dirty(obj);
            break;
        }
        case LV_EVENT_CHILD_DELETED:
            lv_obj_mark_layout_as_dirty(obj);
            // With a child gone the content may end before the current scroll position, which is
            // then pulled back.
            lv_obj_readjust_scroll(obj, LV_ANIM_OFF);
            break;
        case LV_EVENT_REFR_EXT_DRAW_SIZE:
            // The result travels back to the sender inside the event.
            lv_event_set_ext_draw_size(e, lv_obj_calculate_ext_draw_size(obj, LV_PART_MAIN));
            break;
        // The three drawing events share one handler, which gets the whole event and can tell them
        // apart by its code.
        case LV_EVENT_DRAW_MAIN:
        case LV_EVENT_DRAW_POST:
        case LV_EVENT_COVER_CHECK:
            _lv_obj_draw_event(e);
            break;
        default:
            break;
    }
}
}  // namespace
