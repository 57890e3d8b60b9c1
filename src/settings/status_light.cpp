// The status-light choice (see the header).
#include "settings/status_light.h"

#include <pthread.h>

#include "cloud/cloud_app.h"
#include "core/config.h"
#include "core/ui_thread.h"
#include "machine/board/board_commands.h"
#include "pictures.h"
#include "settings/system_rows.h"
#include "settings/ui_system.h"
#include "ui/beeper.h"
#include "ui/lv_i18n.h"
#include "ui/ui_record.h"

namespace {
// Turns a click on one of three circles into a stored mode and carries it to the board, the cloud
// and the row. The three handlers differ only in the number they give `choose`, which stores it
// and calls `apply`; `ui_status_light_update` enters the same path with the value already stored.
// The row update takes no mode along but reads `Config` again, so it shows what is stored when it
// runs. The circles must exist before their handlers are registered, as null ones are skipped.
int stored_mode() {
    pthread_mutex_lock(&Configuration_mutex);
    int mode = Config.Status_Light;
    pthread_mutex_unlock(&Configuration_mutex);
    return mode;
}

// Board, cloud, then the row, in that order.
void apply(int mode) {
    status_light_set(mode);
    drel_ota_set_status_light(mode);
    ui_dispatch([] { ui_status_light_set_impl(nullptr); });
}

void choose(lv_event_t *e, int mode) {
    // The handlers are bound to LV_EVENT_ALL, so presses, focus changes and the like arrive here
    // too and must not store a mode.
    if (lv_event_get_code(e) != LV_EVENT_CLICKED) return;
    beep();  // the circles are no buttons, so the theme does not beep for them
    pthread_mutex_lock(&Configuration_mutex);
    Config.Status_Light = uint8_t(mode);
    // Released before `apply`, because the row update takes the same mutex in `stored_mode`.
    pthread_mutex_unlock(&Configuration_mutex);
    apply(mode);
}

lv_obj_t *circle(lv_obj_t *row, lv_coord_t from_right) {
    lv_obj_t *c = lv_obj_create(row);
    // Without the theme's styles only what is set below is drawn, so the orange ring appears on
    // the focused circle alone.
    lv_obj_remove_style_all(c);
    lv_obj_set_size(c, 60, 60);
    // The offsets 223, 128 and 33 lie 95 px apart; with 60 px circles that leaves 35 px between
    // two, enough for the ring's 6 px gap plus 6 px width.
    lv_obj_align(c, LV_ALIGN_RIGHT_MID, -from_right, 0);
    lv_obj_set_style_radius(c, LV_RADIUS_CIRCLE, LV_PART_MAIN);
    lv_obj_set_style_outline_width(c, 6, LV_PART_MAIN | LV_STATE_FOCUSED);
    lv_obj_set_style_outline_pad(c, 6, LV_PART_MAIN | LV_STATE_FOCUSED);
    lv_obj_set_style_outline_color(c, lv_color_hex(UI_COLOR_ORANGE),
                                   LV_PART_MAIN | LV_STATE_FOCUSED);
    lv_obj_set_style_outline_opa(c, LV_OPA_COVER, LV_PART_MAIN | LV_STATE_FOCUSED);
    lv_obj_add_flag(c, LV_OBJ_FLAG_CLICKABLE);
    lv_obj_clear_flag(c, LV_OBJ_FLAG_SCROLLABLE);
    // A group has one focused object at a time, which is what makes the ring mark a single mode.
    lv_group_add_obj(g_ui_system.led_group, c);
    return c;
}

lv_obj_t *picture_circle(lv_obj_t *row, lv_coord_t from_right, const void *src) {
    lv_obj_t *c = circle(row, from_right);
    lv_obj_set_style_bg_img_src(c, src, LV_PART_MAIN);
    lv_obj_set_style_bg_img_opa(c, LV_OPA_COVER, LV_PART_MAIN);
    return c;
}
}  // namespace

void ui_status_light_create(lv_obj_t *parent, lv_style_t *style) {
    ui_system_t &ui = g_ui_system;
    // The group is made once and used again when the screen is rebuilt; LVGL takes deleted circles
    // out of it.
    if (!ui.led_group) ui.led_group = lv_group_create();
    ui.btn_status_light = system_row_create(parent, style);
    ui.label_status_light =
        system_row_title(ui.btn_status_light, lv_i18n_get_text("Status_Light"), 37, 29);
    ui.label_status_light_state = system_row_line2(ui.btn_status_light, "", 37, 78);
    // RGB: a disc running from red through to blue.
    ui.obj_status_light_rgb = circle(ui.btn_status_light, 223);
    lv_obj_set_style_bg_color(ui.obj_status_light_rgb, lv_color_hex(0xFF4D4D), LV_PART_MAIN);
    lv_obj_set_style_bg_grad_color(ui.obj_status_light_rgb, lv_color_hex(0x4D7CFF), LV_PART_MAIN);
    lv_obj_set_style_bg_grad_dir(ui.obj_status_light_rgb, LV_GRAD_DIR_HOR, LV_PART_MAIN);
    lv_obj_set_style_bg_opa(ui.obj_status_light_rgb, LV_OPA_COVER, LV_PART_MAIN);
    ui.obj_status_light_white = circle(ui.btn_status_light, 128);
    lv_obj_set_style_bg_color(ui.obj_status_light_white, lv_color_white(), LV_PART_MAIN);
    lv_obj_set_style_bg_opa(ui.obj_status_light_white, LV_OPA_COVER, LV_PART_MAIN);
    ui.obj_status_light_off = picture_circle(ui.btn_status_light, 33, &sys_light_off);
}

void ui_status_light_event_register() {
    ui_system_t &ui = g_ui_system;
    if (ui.obj_status_light_rgb)
        lv_obj_add_event_cb(ui.obj_status_light_rgb, led_rgb_event_handler, LV_EVENT_ALL, nullptr);
    if (ui.obj_status_light_white)
        lv_obj_add_event_cb(ui.obj_status_light_white, led_white_event_handler, LV_EVENT_ALL,
                            nullptr);
    if (ui.obj_status_light_off)
        lv_obj_add_event_cb(ui.obj_status_light_off, led_off_event_handler, LV_EVENT_ALL, nullptr);
}

// A click here stores 2, sends 2 to the board and the cloud, and the row update then takes case 2:
// this circle gets the focus and the state reads "RGB".
void led_rgb_event_handler(lv_event_t *e) {
    choose(e, 2);
}
void led_white_event_handler(lv_event_t *e) {
    choose(e, 1);
}
void led_off_event_handler(lv_event_t *e) {
    choose(e, 0);
}

void ui_status_light_update() {
    apply(stored_mode());
}

void ui_status_light_set_impl(void *) {
    ui_system_t &ui = g_ui_system;
    // The mode can be applied while the System screen is not built; then there is no row to
    // change.
    if (!ui.screen_System || !lv_obj_is_valid(ui.screen_System)) return;
    lv_obj_t *focus = nullptr;
    const char *name = nullptr;
    switch (stored_mode()) {
        case 0:
            focus = ui.obj_status_light_off;
            name = lv_i18n_get_text("OFF");
            break;
        case 1:
            focus = ui.obj_status_light_white;
            name = lv_i18n_get_text("White");
            break;
        case 2:
            focus = ui.obj_status_light_rgb;
            name = "RGB";
            break;
        default:
            return;  // an edited file: no circle, the text stays
    }
    if (focus && lv_obj_is_valid(focus)) lv_group_focus_obj(focus);
    if (ui.label_status_light_state && lv_obj_is_valid(ui.label_status_light_state))
        lv_label_set_text(ui.label_status_light_state, name);
}
