// Events: sending (pre-process callbacks, the class handler, the object's callbacks, bubbling)
// and the per-object callback lists. Events in progress form a stack so that a deletion inside
// a callback is seen by every sender up the stack.
#include <cstring>

#include "lv_core_internal.h"
#include "lv_mem.h"
#include "lv_assert.h"

namespace {
// Newest event in progress. The nodes are local variables of lv_event_send, linked through prev,
// so each one is valid only until its send returns.
lv_event_t *g_event_head = nullptr;

// Decides whether the parent gets the event next. The listed codes concern one object only and
// stay there whatever its flags are. For the rest the flag is read from current_target, so each
// level decides for itself whether the event climbs further.
bool is_bubbled(const lv_event_t *e) {
    if (e->stop_bubbling) return false;
    switch (e->code) {
        case LV_EVENT_HIT_TEST:
        case LV_EVENT_COVER_CHECK:
        case LV_EVENT_REFR_EXT_DRAW_SIZE:
        case LV_EVENT_DRAW_MAIN_BEGIN:
        case LV_EVENT_DRAW_MAIN:
        case LV_EVENT_DRAW_MAIN_END:
        case LV_EVENT_DRAW_POST_BEGIN:
        case LV_EVENT_DRAW_POST:
        case LV_EVENT_DRAW_POST_END:
        case LV_EVENT_DRAW_PART_BEGIN:
        case LV_EVENT_DRAW_PART_END:
        case LV_EVENT_REFRESH:
        case LV_EVENT_DELETE:
        case LV_EVENT_CHILD_CREATED:
        case LV_EVENT_CHILD_DELETED:
        case LV_EVENT_CHILD_CHANGED:
        case LV_EVENT_SIZE_CHANGED:
        case LV_EVENT_STYLE_CHANGED:
        case LV_EVENT_GET_SELF_SIZE:
            return false;
        case LV_EVENT_GESTURE:
            return lv_obj_has_flag(e->current_target, LV_OBJ_FLAG_GESTURE_BUBBLE);
        default:
            return lv_obj_has_flag(e->current_target, LV_OBJ_FLAG_EVENT_BUBBLE);
    }
}

// Runs the callbacks of the current target that match the phase; false to stop.
bool run_callbacks(lv_event_t *e, bool preprocess, lv_res_t *res) {
    for (uint32_t i = 0; i < e->current_target->event_dsc_cnt; i++) {
        lv_event_dsc_t *d = e->current_target->event_dsc[i];
        // A filter holds an event code plus an optional PREPROCESS bit. The bit selects the phase
        // and is stripped before the code is compared, so LV_EVENT_ALL works in both phases.
        bool pre = (d->filter & LV_EVENT_PREPROCESS) != 0;
        if (!d->cb || pre != preprocess) continue;
        uint32_t code = d->filter & ~LV_EVENT_PREPROCESS;
        if (code != LV_EVENT_ALL && code != (uint32_t)e->code) continue;
        e->user_data = d->user_data;
        d->cb(e);
        if (e->stop_processing) return false;
        // A callback may have deleted the object. This check has to come before the next loop
        // test, which would read the count from current_target.
        if (e->deleted) {
            *res = LV_RES_INV;
            return false;
        }
    }
    return true;
}

// Delivers the event to one object and then, if it bubbles, to its parent. The order is input
// device feedback, preprocess callbacks, the class handler, then ordinary callbacks. LV_RES_INV
// means that an object involved was deleted and must not be touched any more; a stop through
// stop_processing in a callback still returns LV_RES_OK.
lv_res_t send_core(lv_event_t *e) {
    lv_indev_t *indev = lv_indev_get_act();
    if (indev && indev->driver->feedback_cb) {
        indev->driver->feedback_cb(indev->driver, (uint8_t)e->code);
        if (e->stop_processing) return LV_RES_OK;
        if (e->deleted) return LV_RES_INV;
    }
    lv_res_t res = LV_RES_OK;
    if (!run_callbacks(e, true, &res)) return res;
    // A null class makes the lookup start at the object's own class rather than at a base class.
    res = lv_obj_event_base(nullptr, e);
    if (res != LV_RES_OK) return res;
    if (!run_callbacks(e, false, &res)) return res;
    if (e->current_target->parent && is_bubbled(e)) {
        // Only current_target moves up; target stays the object the event was sent to. The same
        // event is reused, so param and the flags carry over, and the device feedback runs again
        // for each level.
        e->current_target = e->current_target->parent;
        return send_core(e);
    }
    return LV_RES_OK;
}
}  // namespace

// Sends synchronously: all handlers have run when this returns. A null object is accepted and
// counts as success.
extern "C" lv_res_t lv_event_send(lv_obj_t *obj, lv_event_code_t code, void *param) {
    if (obj == nullptr) return LV_RES_OK;
    lv_event_t e;
    std::memset(&e, 0, sizeof e);
    e.target = obj;
    e.current_target = obj;
    e.code = code;
    e.param = param;
    // Pushed before any handler runs and popped after the last one. Handlers may send further
    // events; those finish first, so the list unwinds in reverse order.
    e.prev = g_event_head;
    g_event_head = &e;
    lv_res_t res = send_core(&e);
    g_event_head = e.prev;
    return res;
}

// Calls the nearest class handler, skipping classes that have none. With class_p given, the search
// starts at its base class, which lets a handler pass its own class to run the inherited behaviour
// first. Passing null there would start at the object's own class again.
extern "C" lv_res_t lv_obj_event_base(const lv_obj_class_t *class_p, lv_event_t *e) {
    const lv_obj_class_t *base = class_p ? class_p->base_class : e->current_target->class_p;
    while (base && base->event_cb == nullptr) base = base->base_class;
    if (!base) return LV_RES_OK;
    // Class handlers have no registered data, so the pointer left by an earlier callback is
    // cleared.
    e->user_data = nullptr;
    base->event_cb(base, e);
    return e->deleted ? LV_RES_INV : LV_RES_OK;
}

// Walks the whole stack, not just the newest event, because an outer send may be working on the
// same object. Matching target as well stops an event that has already bubbled to a parent when
// its original object is deleted.
void _lv_event_mark_deleted(lv_obj_t *obj) {
    for (lv_event_t *e = g_event_head; e; e = e->prev)
        if (e->current_target == obj || e->target == obj) e->deleted = 1;
}

extern "C" lv_obj_t *lv_event_get_target(lv_event_t *e) {
    return e->target;
}
extern "C" lv_obj_t *lv_event_get_current_target(lv_event_t *e) {
    return e->current_target;
}
extern "C" lv_event_code_t lv_event_get_code(lv_event_t *e) {
    return (lv_event_code_t)(e->code & ~LV_EVENT_PREPROCESS);
}
extern "C" void *lv_event_get_param(lv_event_t *e) {
    return e->param;
}
extern "C" void *lv_event_get_user_data(lv_event_t *e) {
    return e->user_data;
}
extern "C" void lv_event_stop_bubbling(lv_event_t *e) {
    e->stop_bubbling = 1;
}
extern "C" void lv_event_stop_processing(lv_event_t *e) {
    e->stop_processing = 1;
}

namespace {
// Tells whether param is an input device. The range test relies on the order of the event enum;
// the three codes excluded lie within it but carry something else.
bool is_input_code(lv_event_code_t c) {
    return c >= LV_EVENT_PRESSED && c <= LV_EVENT_HIT_TEST && c != LV_EVENT_SCROLL_BEGIN &&
           c != LV_EVENT_SCROLL && c != LV_EVENT_HIT_TEST;
}
}  // namespace

extern "C" lv_indev_t *lv_event_get_indev(lv_event_t *e) {
    return is_input_code(e->code) ? static_cast<lv_indev_t *>(e->param) : nullptr;
}
extern "C" lv_obj_draw_part_dsc_t *lv_event_get_draw_part_dsc(lv_event_t *e) {
    if (e->code != LV_EVENT_DRAW_PART_BEGIN && e->code != LV_EVENT_DRAW_PART_END) return nullptr;
    return static_cast<lv_obj_draw_part_dsc_t *>(e->param);
}
// Covers the codes from DRAW_MAIN_BEGIN to DRAW_POST_END, again by enum order. Part events carry a
// part descriptor instead, which holds the context in its draw_ctx field.
extern "C" lv_draw_ctx_t *lv_event_get_draw_ctx(lv_event_t *e) {
    if (e->code < LV_EVENT_DRAW_MAIN_BEGIN || e->code > LV_EVENT_DRAW_POST_END) return nullptr;
    return static_cast<lv_draw_ctx_t *>(e->param);
}
extern "C" const lv_area_t *lv_event_get_old_size(lv_event_t *e) {
    return e->code == LV_EVENT_SIZE_CHANGED ? static_cast<const lv_area_t *>(e->param) : nullptr;
}
extern "C" lv_point_t *lv_event_get_self_size_info(lv_event_t *e) {
    return e->code == LV_EVENT_GET_SELF_SIZE ? static_cast<lv_point_t *>(e->param) : nullptr;
}
extern "C" lv_hit_test_info_t *lv_event_get_hit_test_info(lv_event_t *e) {
    return e->code == LV_EVENT_HIT_TEST ? static_cast<lv_hit_test_info_t *>(e->param) : nullptr;
}
extern "C" const lv_area_t *lv_event_get_cover_area(lv_event_t *e) {
    if (e->code != LV_EVENT_COVER_CHECK) return nullptr;
    return static_cast<lv_cover_check_info_t *>(e->param)->area;
}
// Other event codes are ignored, and passing COVER changes nothing, so a handler cannot undo an
// earlier, worse answer.
extern "C" void lv_event_set_cover_res(lv_event_t *e, lv_cover_res_t res) {
    if (e->code != LV_EVENT_COVER_CHECK) return;
    auto *info = static_cast<lv_cover_check_info_t *>(e->param);
    // A worse answer wins: masked over not covering over covering.
    if (res == LV_COVER_RES_MASKED)
        info->res = LV_COVER_RES_MASKED;
    else if (res == LV_COVER_RES_NOT_COVER && info->res == LV_COVER_RES_COVER)
        info->res = LV_COVER_RES_NOT_COVER;
}
// Can only raise the value: requests of 5, 12 and 8 leave 12.
extern "C" void lv_event_set_ext_draw_size(lv_event_t *e, lv_coord_t size) {
    if (e->code != LV_EVENT_REFR_EXT_DRAW_SIZE) return;
    auto *cur = static_cast<lv_coord_t *>(e->param);
    if (size > *cur) *cur = size;
}
extern "C" lv_anim_t *lv_event_get_scroll_anim(lv_event_t *e) {
    return e->code == LV_EVENT_SCROLL_BEGIN ? static_cast<lv_anim_t *>(e->param) : nullptr;
}

// Appends a callback, so callbacks of one phase run in the order they were added. The object owns
// the returned descriptor, which is valid until it is removed or the list is freed.
extern "C" lv_event_dsc_t *lv_obj_add_event_cb(lv_obj_t *obj, lv_event_cb_t cb,
                                               lv_event_code_t filter, void *user_data) {
    auto *d = static_cast<lv_event_dsc_t *>(lv_mem_alloc(sizeof(lv_event_dsc_t)));
    LV_ASSERT_MALLOC(d);
    if (!d) return nullptr;
    // The result goes to a local first. If growing fails, the old array is still valid and still
    // in the object, so only the new descriptor has to be freed.
    auto **list = static_cast<lv_event_dsc_t **>(
        lv_mem_realloc(obj->event_dsc, (obj->event_dsc_cnt + 1) * sizeof(lv_event_dsc_t *)));
    if (!list) {
        lv_mem_free(d);
        return nullptr;
    }
    d->cb = cb;
    d->filter = filter;
    d->user_data = user_data;
    obj->event_dsc = list;
    obj->event_dsc[obj->event_dsc_cnt++] = d;
    return d;
}

namespace {
// Frees one descriptor and closes the gap, keeping the order of the rest. With 4 entries and i =
// 1, two pointers move down. The array keeps its size; the next add reallocates it from the count.
void remove_at(lv_obj_t *obj, uint32_t i) {
    lv_mem_free(obj->event_dsc[i]);
    std::memmove(&obj->event_dsc[i], &obj->event_dsc[i + 1],
                 (obj->event_dsc_cnt - i - 1) * sizeof(lv_event_dsc_t *));
    obj->event_dsc_cnt--;
}
}  // namespace

// Removes the first match only, so a callback registered twice needs two calls. A null cb matches
// anything and takes the first entry.
extern "C" bool lv_obj_remove_event_cb(lv_obj_t *obj, lv_event_cb_t cb) {
    for (uint32_t i = 0; i < obj->event_dsc_cnt; i++) {
        if (cb == nullptr || obj->event_dsc[i]->cb == cb) {
            remove_at(obj, i);
            return true;
        }
    }
    return false;
}

extern "C" bool lv_obj_remove_event_cb_with_user_data(lv_obj_t *obj, lv_event_cb_t cb,
                                                      const void *user_data) {
    for (uint32_t i = 0; i < obj->event_dsc_cnt; i++) {
        lv_event_dsc_t *d = obj->event_dsc[i];
        if ((cb == nullptr || d->cb == cb) && d->user_data == user_data) {
            remove_at(obj, i);
            return true;
        }
    }
    return false;
}

// Compares addresses without reading event_dsc, so a pointer not in the list just gives false.
extern "C" bool lv_obj_remove_event_dsc(lv_obj_t *obj, lv_event_dsc_t *event_dsc) {
    for (uint32_t i = 0; i < obj->event_dsc_cnt; i++) {
        if (obj->event_dsc[i] == event_dsc) {
            remove_at(obj, i);
            return true;
        }
    }
    return false;
}

// Null means either no such callback or one registered with null data. For duplicates the first
// entry answers.
extern "C" void *lv_obj_get_event_user_data(lv_obj_t *obj, lv_event_cb_t cb) {
    for (uint32_t i = 0; i < obj->event_dsc_cnt; i++)
        if (obj->event_dsc[i]->cb == cb) return obj->event_dsc[i]->user_data;
    return nullptr;
}

// Frees the descriptors before the array that points to them. Clearing both fields leaves an empty
// list that can be freed again or added to.
void _lv_obj_event_free_all(lv_obj_t *obj) {
    for (uint32_t i = 0; i < obj->event_dsc_cnt; i++) lv_mem_free(obj->event_dsc[i]);
    if (obj->event_dsc) lv_mem_free(obj->event_dsc);
    obj->event_dsc = nullptr;
    obj->event_dsc_cnt = 0;
}
