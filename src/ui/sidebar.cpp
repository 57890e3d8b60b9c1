// Side bar builders (see the header). The styles are built on the first builder call and live
// for the process; bars, buttons, rails and lamps belong to their screen.
#include "ui/sidebar.h"

#include "core/config.h"
#include "machine/board/board_commands.h"  // status_light_set
#include "pictures.h"
#include "ui/shared_styles.h"
#include "ui/ui_record.h"  // UI_SCREEN_W, UI_SCREEN_H

namespace {

// These six styles need static storage: ui_init_style records their addresses, and each object
// keeps a pointer to its style, not a copy.
lv_style_t s_style_bar;
lv_style_t s_style_imgbtn;
lv_style_t s_style_imgbtn_img;
lv_style_t s_style_imgbtn_disabled;
lv_style_t s_style_rail;
lv_style_t s_style_lamp;

// Only sets properties, so the style must already have gone through ui_init_style; initialising it
// afterwards would wipe them.
void flat_block(lv_style_t *s, uint32_t colour) {
    lv_style_set_bg_color(s, lv_color_hex(colour));
    lv_style_set_bg_opa(s, LV_OPA_COVER);
    lv_style_set_bg_grad_dir(s, LV_GRAD_DIR_NONE);
    lv_style_set_border_width(s, 0);
    lv_style_set_radius(s, 0);
    lv_style_set_pad_all(s, 0);
    lv_style_set_shadow_width(s, 0);
}

void styles_init() {
    // The bar style stands for the whole set, since all six are built together here and
    // ui_styles_release forgets them together. Without this return, each later builder call would
    // reset styles that live objects are using; after a release the next call builds them again.
    if (ui_style_built(&s_style_bar)) return;
    ui_init_style(&s_style_bar);
    flat_block(&s_style_bar, 0x151A20);

    ui_init_style(&s_style_imgbtn);
    lv_style_set_pad_all(&s_style_imgbtn, 0);
    lv_style_set_radius(&s_style_imgbtn, 0);
    lv_style_set_clip_corner(&s_style_imgbtn, true);
    lv_style_set_shadow_width(&s_style_imgbtn, 0);
    lv_style_set_text_color(&s_style_imgbtn, lv_color_black());
    lv_style_set_text_align(&s_style_imgbtn, LV_TEXT_ALIGN_CENTER);
    lv_style_set_text_opa(&s_style_imgbtn, LV_OPA_COVER);

    ui_init_style(&s_style_imgbtn_img);
    lv_style_set_img_opa(&s_style_imgbtn_img, LV_OPA_COVER);
    lv_style_set_img_recolor_opa(&s_style_imgbtn_img, LV_OPA_TRANSP);
    lv_style_set_shadow_width(&s_style_imgbtn_img, 0);
    lv_style_set_text_opa(&s_style_imgbtn_img, LV_OPA_COVER);

    ui_init_style(&s_style_imgbtn_disabled);
    // Recolouring at full cover replaces the picture's colours with this one grey, so a disabled
    // icon keeps only its shape.
    lv_style_set_img_recolor(&s_style_imgbtn_disabled, lv_color_hex(0x313840));
    lv_style_set_img_recolor_opa(&s_style_imgbtn_disabled, LV_OPA_COVER);

    ui_init_style(&s_style_rail);
    flat_block(&s_style_rail, 0x30363E);

    ui_init_style(&s_style_lamp);
    flat_block(&s_style_lamp, 0xFFFFFF);
    lv_style_set_bg_img_src(&s_style_lamp, &sidebar_lamp);
    lv_style_set_bg_img_opa(&s_style_lamp, LV_OPA_COVER);
    lv_style_set_bg_img_recolor_opa(&s_style_lamp, LV_OPA_TRANSP);
}

lv_obj_t *flat_obj(lv_obj_t *parent, lv_style_t *style) {
    lv_obj_t *o = lv_obj_create(parent);
    // Drops what the theme gave the new object; it has to come before the add below, which it
    // would otherwise undo.
    lv_obj_remove_style_all(o);
    lv_obj_add_style(o, style, LV_PART_MAIN | LV_STATE_DEFAULT);
    lv_obj_set_scrollbar_mode(o, LV_SCROLLBAR_MODE_OFF);
    lv_obj_clear_flag(o, LV_OBJ_FLAG_SCROLLABLE);
    return o;
}

// Squares as wide as the bar: the icon covers y 24 to 167 and the back button 558 to 701, which
// leaves 18 px of the 720 below it.
lv_obj_t *side_imgbtn(lv_obj_t *bar, lv_coord_t y) {
    styles_init();
    lv_obj_t *btn = lv_imgbtn_create(bar);
    lv_obj_add_style(btn, &s_style_imgbtn, LV_PART_MAIN | LV_STATE_DEFAULT);
    lv_obj_add_style(btn, &s_style_imgbtn_img, LV_PART_MAIN | LV_STATE_DEFAULT);
    lv_obj_add_style(btn, &s_style_imgbtn_img, LV_PART_MAIN | LV_STATE_PRESSED);
    lv_obj_add_style(btn, &s_style_imgbtn_img, LV_PART_MAIN | LV_STATE_CHECKED);
    // Disabled outranks checked and pressed in the toolkit's state order, so a checked icon turns
    // grey too.
    lv_obj_add_style(btn, &s_style_imgbtn_disabled, LV_PART_MAIN | LV_STATE_DISABLED);
    lv_obj_set_pos(btn, 0, y);
    lv_obj_set_size(btn, SIDEBAR_WIDTH, SIDEBAR_WIDTH);
    return btn;
}

}  // namespace

lv_obj_t *ui_sidebar_create(lv_obj_t *parent) {
    styles_init();
    lv_obj_t *bar = flat_obj(parent, &s_style_bar);
    lv_obj_set_pos(bar, 0, 0);
    lv_obj_set_size(bar, SIDEBAR_WIDTH, 720);
    return bar;
}

lv_obj_t *ui_sidebar_add_icon(lv_obj_t *bar, const void *picture) {
    lv_obj_t *btn = side_imgbtn(bar, SIDEBAR_ICON_Y);
    // Only the released picture is set; the toolkit falls back to it for states without their own.
    // The button keeps the pointer, so the picture must outlive it.
    lv_imgbtn_set_src(btn, LV_IMGBTN_STATE_RELEASED, nullptr, picture, nullptr);
    return btn;
}

lv_obj_t *ui_sidebar_add_back(lv_obj_t *bar) {
    lv_obj_t *btn = side_imgbtn(bar, SIDEBAR_BACK_Y);
    lv_imgbtn_set_src(btn, LV_IMGBTN_STATE_RELEASED, nullptr, &Icon_Back_Default, nullptr);
    lv_imgbtn_set_src(btn, LV_IMGBTN_STATE_PRESSED, nullptr, &Icon_Back_Pressed, nullptr);
    return btn;
}

lv_obj_t *ui_sidebar_add_rail(lv_obj_t *parent) {
    styles_init();
    lv_obj_t *rail = flat_obj(parent, &s_style_rail);
    // The rail is a child of the parent, not of the bar, whose 144 px would clip it: it covers x
    // 144 to 148.
    lv_obj_set_pos(rail, SIDEBAR_WIDTH, 0);
    lv_obj_set_size(rail, SIDEBAR_RAIL_WIDTH, 720);
    return rail;
}

lv_obj_t *ui_sidebar_add_indicator(lv_obj_t *parent) {
    lv_obj_t *rail = ui_sidebar_add_rail(parent);
    lv_obj_t *lamp = flat_obj(rail, &s_style_lamp);
    lv_obj_set_pos(lamp, 0, SIDEBAR_ICON_Y);
    lv_obj_set_size(lamp, SIDEBAR_RAIL_WIDTH, SIDEBAR_WIDTH);
    // This takes the rail's user data, so a caller must not store anything else there or the lamp
    // lookup returns the wrong object.
    lv_obj_set_user_data(rail, lamp);
    return rail;
}

lv_obj_t *ui_sidebar_indicator_lamp(lv_obj_t *rail) {
    if (rail == nullptr) return nullptr;
    return static_cast<lv_obj_t *>(lv_obj_get_user_data(rail));
}

ui_sidebar_parts_t ui_sidebar_sub_screen(lv_obj_t *parent, const void *picture) {
    ui_sidebar_parts_t p{};
    p.bar = ui_sidebar_create(parent);
    p.back = ui_sidebar_add_back(p.bar);
    p.icon = ui_sidebar_add_icon(p.bar, picture);
    // Checkable lets a click toggle the checked state; the default and checked states share one
    // image style, so that style does not change the look.
    lv_obj_add_flag(p.icon, LV_OBJ_FLAG_CHECKABLE);
    lv_obj_add_state(p.icon, LV_STATE_CHECKED);
    p.rail = ui_sidebar_add_indicator(parent);
    return p;
}

// Everything hangs under the screen, so deleting it deletes the page and side bar, and the
// returned pointers are then dead. The new screen is not loaded here.
ui_sub_screen_t ui_sub_screen_create(const void *picture) {
    ui_sub_screen_t s{};
    s.screen = lv_obj_create(nullptr);
    lv_obj_set_size(s.screen, UI_SCREEN_W, UI_SCREEN_H);
    lv_obj_set_style_bg_opa(s.screen, LV_OPA_TRANSP, LV_PART_MAIN);
    lv_obj_set_scrollbar_mode(s.screen, LV_SCROLLBAR_MODE_OFF);
    s.page = lv_obj_create(s.screen);
    lv_obj_remove_style_all(s.page);
    lv_obj_set_size(s.page, UI_SCREEN_W, UI_SCREEN_H);
    ui_screen_style(s.page);
    s.side = ui_sidebar_sub_screen(s.page, picture);
    return s;
}

void light_set_event(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_CLICKED) return;
    // The setting is read at the click, so a change made while the warning was open counts.
    status_light_set(Config.Status_Light);
}
