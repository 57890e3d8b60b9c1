// Builders of the printing screen's parts (see the header).
#include "printing/printing_widgets.h"

#include "core/config.h"
#include "pictures.h"  // Icon_rotation
#include "ui/beeper.h"
#include "ui/font_manager.h"
#include "ui/shared_handlers.h"  // anim_loading_cb, obj_delete_event_handler
#include "ui/shared_styles.h"
#include "ui/ui_record.h"

// Builds the LVGL objects that a screen is put together from and returns them to the caller,
// keeping no pointers itself. The box is the base of the shade and the dialog, and the plain label
// is the base of the wrapped label and the button text, so a change to either reaches those too.
// The spinner is made in one call and set turning in another. Visibility goes through the hidden
// flag, with a validity test first, so null and deleted objects are tolerated there.
lv_obj_t *pr_box(lv_obj_t *parent, lv_coord_t x, lv_coord_t y, lv_coord_t w, lv_coord_t h,
                 uint32_t color, lv_opa_t opa, lv_coord_t radius) {
    lv_obj_t *o = lv_obj_create(parent);
    // Has to come before the setters below: it drops local styles too, and position, size, colour
    // and radius are all kept as local styles.
    lv_obj_remove_style_all(o);
    lv_obj_set_pos(o, x, y);
    lv_obj_set_size(o, w, h);
    lv_obj_set_style_bg_color(o, lv_color_hex(color), LV_PART_MAIN);
    lv_obj_set_style_bg_opa(o, opa, LV_PART_MAIN);
    lv_obj_set_style_radius(o, radius, LV_PART_MAIN);
    lv_obj_clear_flag(o, LV_OBJ_FLAG_SCROLLABLE);
    lv_obj_set_scrollbar_mode(o, LV_SCROLLBAR_MODE_OFF);
    return o;
}

lv_obj_t *pr_label(lv_obj_t *parent, const char *text, const lv_font_t *font, uint32_t color) {
    lv_obj_t *l = lv_label_create(parent);
    lv_label_set_text(l, text);
    lv_obj_set_style_text_font(l, ui_font(font), LV_PART_MAIN);
    lv_obj_set_style_text_color(l, lv_color_hex(color), LV_PART_MAIN);
    return l;
}

lv_obj_t *pr_label_wrap(lv_obj_t *parent, const char *text, const lv_font_t *font, lv_coord_t w,
                        uint32_t color) {
    lv_obj_t *l = pr_label(parent, text, font, color);
    lv_label_set_long_mode(l, LV_LABEL_LONG_WRAP);
    lv_obj_set_width(l, w);
    lv_obj_set_style_text_align(l, LV_TEXT_ALIGN_CENTER, LV_PART_MAIN);
    return l;
}

lv_obj_t *pr_text_btn(lv_obj_t *parent, const char *text, lv_coord_t w, lv_coord_t h,
                      uint32_t color, lv_opa_t opa) {
    lv_obj_t *b = lv_btn_create(parent);
    lv_obj_set_size(b, w, h);
    lv_obj_set_style_bg_color(b, lv_color_hex(color), LV_PART_MAIN);
    lv_obj_set_style_bg_opa(b, opa, LV_PART_MAIN);
    lv_obj_set_style_radius(b, 13, LV_PART_MAIN);
    lv_obj_set_style_border_width(b, 0, LV_PART_MAIN);
    lv_obj_set_style_shadow_width(b, 0, LV_PART_MAIN);
    lv_obj_t *l = pr_label(b, text, Roboto_Bold_36);
    lv_label_set_long_mode(l, LV_LABEL_LONG_DOT);
    // Leaves 8 px on each side: a 200 px button gets a 184 px label.
    lv_obj_set_width(l, w - 16);
    lv_obj_set_style_text_align(l, LV_TEXT_ALIGN_CENTER, LV_PART_MAIN);
    lv_obj_center(l);
    return b;
}

// Relies on the label being child 0, so nothing may be inserted before it in the button. A null or
// childless button gives null.
lv_obj_t *pr_btn_label(lv_obj_t *btn) {
    return btn && lv_obj_get_child_cnt(btn) > 0 ? lv_obj_get_child(btn, 0) : nullptr;
}

lv_obj_t *pr_shade(lv_obj_t *parent, lv_opa_t opa) {
    lv_obj_t *s = pr_box(parent, 0, 0, 1280, 720, PR_SHADE, opa);
    lv_obj_add_flag(s, LV_OBJ_FLAG_CLICKABLE);
    lv_obj_add_flag(s, LV_OBJ_FLAG_HIDDEN);
    return s;
}

lv_obj_t *pr_dialog(lv_obj_t *parent, lv_coord_t w, lv_coord_t h) {
    lv_obj_t *d = pr_box(parent, 0, 0, w, h, PR_BLOCK, LV_OPA_COVER, 27);
    lv_obj_center(d);
    return d;
}

lv_obj_t *pr_spinner(lv_obj_t *parent) {
    lv_obj_t *img = lv_img_create(parent);
    lv_img_set_src(img, &Icon_rotation);
    // Puts the turning point in the middle of the picture.
    lv_img_set_pivot(img, Icon_rotation.header.w / 2, Icon_rotation.header.h / 2);
    lv_obj_add_event_cb(img, obj_delete_event_handler, LV_EVENT_ALL, nullptr);
    return img;
}

// LVGL copies the record when the animation starts, and a second start on the same picture
// replaces the first. One step lasts about 83 ms (1000 / 12).
void pr_spinner_start(lv_anim_t *a, lv_obj_t *img) {
    lv_anim_init(a);
    lv_anim_set_var(a, img);
    lv_anim_set_exec_cb(a, anim_loading_cb);
    lv_anim_set_values(a, 0, 12);
    lv_anim_set_time(a, 1000);
    lv_anim_set_repeat_count(a, LV_ANIM_REPEAT_INFINITE);
    lv_anim_start(a);
}

// LVGL looks the pointer up among the live objects instead of reading through it, so a deleted
// widget gives false unless a new one has taken its address.
bool pr_valid(lv_obj_t *obj) {
    return obj && lv_obj_is_valid(obj);
}

bool pr_shown(lv_obj_t *obj) {
    return pr_valid(obj) && !lv_obj_has_flag(obj, LV_OBJ_FLAG_HIDDEN);
}

void pr_show(lv_obj_t *obj, bool show) {
    if (!pr_valid(obj)) return;
    if (show)
        lv_obj_clear_flag(obj, LV_OBJ_FLAG_HIDDEN);
    else
        lv_obj_add_flag(obj, LV_OBJ_FLAG_HIDDEN);
}

void pr_touch_beep() {
    if (Config.touch_beep) beep();
}
