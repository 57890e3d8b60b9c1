// Shared event handlers and animation steps (see the header).
#include "ui/shared_handlers.h"

#include "core/config.h"
#include "ui/beeper.h"

namespace {
// Callbacks that screens attach to widgets or animations. The hide, show and delete handlers take
// the object to act on from the event's user data and check it with `lv_obj_is_valid`, as it may
// be gone by then. `spinner_start` launches a complete animation, while `breath_anim_create` only
// prepares one.
void label_beep(lv_event_t *e) {
    if (Config.touch_beep && lv_obj_check_type(lv_event_get_target(e), &lv_label_class)) beep();
}
}  // namespace

void keyboard_beep_event_handler(lv_event_t *e) {
    lv_event_code_t c = lv_event_get_code(e);
    // A held key beeps again at each repeat; `Config.touch_beep` is not consulted here.
    if (c == LV_EVENT_LONG_PRESSED || c == LV_EVENT_LONG_PRESSED_REPEAT || c == LV_EVENT_CLICKED)
        beep();
}

void obj_hidden_event(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_CLICKED) return;
    label_beep(e);
    auto *obj = static_cast<lv_obj_t *>(lv_event_get_user_data(e));
    if (obj && lv_obj_is_valid(obj)) lv_obj_add_flag(obj, LV_OBJ_FLAG_HIDDEN);
}

void obj_show_event(lv_event_t *e) {
    // Unlike the hide handler's plain click, a short click is not sent after a long press.
    if (lv_event_get_code(e) != LV_EVENT_SHORT_CLICKED) return;
    auto *obj = static_cast<lv_obj_t *>(lv_event_get_user_data(e));
    if (!obj || !lv_obj_is_valid(obj)) return;
    label_beep(e);
    lv_obj_clear_flag(obj, LV_OBJ_FLAG_HIDDEN);
}

void del_event(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_RELEASED) return;
    if (Config.touch_beep) beep();
    auto *obj = static_cast<lv_obj_t *>(lv_event_get_user_data(e));
    // Deletion comes last because `obj` may be the pressed widget or its parent.
    if (obj && lv_obj_is_valid(obj)) lv_obj_del(obj);
}

void obj_delete_event_handler(lv_event_t *e) {
    if (lv_event_get_code(e) == LV_EVENT_DELETE) lv_anim_del(lv_event_get_target(e), nullptr);
}

void anim_opa_cb(void *obj, int32_t v) {
    lv_obj_set_style_opa(static_cast<lv_obj_t *>(obj), lv_opa_t(v & 0xFF), LV_PART_MAIN);
}

void anim_loading_cb(void *img, int32_t v) {
    // LVGL counts angles in tenths of a degree, so one step is 30 degrees: 5 gives 1500, or 150
    // degrees.
    lv_img_set_angle(static_cast<lv_obj_t *>(img), int16_t(v * 300));
}

void spinner_start(lv_obj_t *img, uint32_t turn_ms, bool endless, lv_anim_ready_cb_t ready_cb) {
    lv_obj_add_event_cb(img, obj_delete_event_handler, LV_EVENT_DELETE, nullptr);
    lv_anim_t a;
    lv_anim_init(&a);
    lv_anim_set_var(&a, img);
    lv_anim_set_exec_cb(&a, anim_loading_cb);
    // 0 and 12 are the same angle, so repeats join without a jump.
    lv_anim_set_values(&a, 0, 12);
    lv_anim_set_time(&a, turn_ms);
    if (endless) lv_anim_set_repeat_count(&a, LV_ANIM_REPEAT_INFINITE);
    // An endless animation never becomes ready, so this matters only for a single turn.
    if (ready_cb) lv_anim_set_ready_cb(&a, ready_cb);
    lv_anim_start(&a);
}

void anim_y_cb(void *obj, int32_t v) {
    lv_obj_set_y(static_cast<lv_obj_t *>(obj), lv_coord_t(v));
}

// The caller sets the variable and starts it, after this call, since the init clears the
// descriptor. With `ms` 2000 a cycle is 1000 out, 100 waiting and 1000 back.
void breath_anim_create(lv_anim_t *a, int ms) {
    lv_anim_init(a);
    lv_anim_set_values(a, 255, 0);
    lv_anim_set_time(a, uint32_t(ms / 2));
    lv_anim_set_playback_delay(a, 100);
    lv_anim_set_playback_time(a, uint32_t(ms / 2));
    lv_anim_set_repeat_count(a, LV_ANIM_REPEAT_INFINITE);
    lv_anim_set_path_cb(a, lv_anim_path_ease_in_out);
    lv_anim_set_exec_cb(a, anim_opa_cb);
}

void front_marker_draw_event(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_DRAW_MAIN_BEGIN) return;
    lv_draw_ctx_t *ctx = lv_event_get_draw_ctx(e);
    if (!ctx) return;
    lv_area_t a;
    lv_obj_get_coords(lv_event_get_target(e), &a);
    lv_draw_rect_dsc_t d;
    lv_draw_rect_dsc_init(&d);
    d.bg_color = lv_color_hex(uint32_t(reinterpret_cast<uintptr_t>(lv_event_get_user_data(e))));
    d.bg_opa = LV_OPA_COVER;
    // The bottom edge is 30 shorter at each end: x 100 to 299 on top gives 130 to 269 below. The
    // object must be wider than 60, or the sides cross.
    const lv_point_t pts[4] = {
        {a.x1, a.y1}, {a.x2, a.y1}, {lv_coord_t(a.x2 - 30), a.y2}, {lv_coord_t(a.x1 + 30), a.y2}};
    lv_draw_polygon(ctx, &d, pts, 4);
}
