// Small guards for widgets that may already be gone: each call does nothing on a null or
// deleted object, so a setter reached after its screen was deleted is harmless. UI thread or
// `mutex` held.
#pragma once
#include "lvgl.h"

namespace ui_obj {

inline bool valid(lv_obj_t *o) {
    return o && lv_obj_is_valid(o);
}

inline void set_flag(lv_obj_t *o, lv_obj_flag_t f, bool on) {
    if (!valid(o)) return;
    if (on)
        lv_obj_add_flag(o, f);
    else
        lv_obj_clear_flag(o, f);
}

inline void set_hidden(lv_obj_t *o, bool hidden) {
    set_flag(o, LV_OBJ_FLAG_HIDDEN, hidden);
}

inline void show(lv_obj_t *o, bool on) {
    set_flag(o, LV_OBJ_FLAG_HIDDEN, !on);
}

inline void clickable(lv_obj_t *o, bool on) {
    set_flag(o, LV_OBJ_FLAG_CLICKABLE, on);
}

inline void set_state(lv_obj_t *o, lv_state_t s, bool on) {
    if (!valid(o)) return;
    if (on)
        lv_obj_add_state(o, s);
    else
        lv_obj_clear_state(o, s);
}

}  // namespace ui_obj
