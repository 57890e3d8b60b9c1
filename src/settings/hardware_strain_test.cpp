// The strain-gauge test (see the header). Everything runs on the UI thread: the 250 ms poll
// asks the board for the four readings, which the serial receive thread stores; the Up and Down
// buttons drive the Z axis, homing first when it has not been homed since the board started.
// The overlay holds the printer (HW_STRAIN_TEST) from its opening until it is closed and the
// plate stands still: Back's move to the top may finish, any other close stops the plate.
#include "settings/hardware_strain_test.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/log.h"
#include "core/config.h"
#include "machine/board/board_commands.h"
#include "machine/board/board_replies.h"
#include "machine/print/hardware_owner.h"
#include "pictures.h"
#include "settings/hardware_test_overlay.h"
#include "settings/system_rows.h"
#include "ui/font_manager.h"
#include "ui/hardware_busy.h"
#include "ui/obj_util.h"
#include "ui/shared_styles.h"
#include "ui/sidebar.h"
#include "ui/titled_screen.h"
#include "ui/ui_pictures.h"
#include "ui/ui_record.h"

ui_hardware_strain_test_t g_ui_hardware_strain_test;

namespace {

using ui_obj::valid;

constexpr uint32_t POLL_MS = 250;
constexpr uint32_t HOME_WAIT_MS = 200;
constexpr float TOP_MM = 150.0f;
constexpr float BOTTOM_MM = 0.0f;
constexpr const char *NO_READING = "--\n-- N";
constexpr uint32_t COLOR_ZONE = 0x4AB88A, COLOR_TAG = 0x151A20;
// The plate on the page and one zone's size.
constexpr lv_coord_t PLATE_X = 330, PLATE_Y = 170, PLATE_W = 800, PLATE_H = 500;
constexpr lv_coord_t ZONE_W = PLATE_W / 2, ZONE_H = PLATE_H / 2;
constexpr lv_coord_t TAG_W = 230, TAG_H = 120;

ui_hardware_strain_test_t &s_ui = g_ui_hardware_strain_test;
lv_timer_t *s_poll_timer;
lv_timer_t *s_home_then_top_timer;
uint32_t s_reply_base;
uint32_t s_poll_cnt;
bool s_moving;
bool s_moving_is_home;
uint32_t s_moving_seq0;
// Back left a homing whose move to the top follows: the hold ends with that move.
bool s_closing;

bool z_homed() {
    return devState.homingCpt[0] != 0;
}

// Two lines: the reading (whole above a thousand) and the force in newtons.
void reading_text(float v, char *out, size_t n) {
    if (std::fabs(v) >= 1000.0f)
        snprintf(out, n, "%.0f\n%.1f N", double(std::trunc(v)), double(v / 100.0f));
    else
        snprintf(out, n, "%.1f\n%.1f N", double(v), double(v / 100.0f));
}

void set_text(lv_obj_t *label, const char *text) {
    if (valid(label) && strcmp(lv_label_get_text(label), text) != 0) lv_label_set_text(label, text);
}

void strain_test_refresh() {
    const uint32_t replies = g_pressure_reply_cnt.load() - s_reply_base;
    float v[4];
    for (int i = 0; i < 4; ++i) v[i] = devState.mcu_pressure[i].load();
    for (int i = 0; i < 4; ++i) {
        char text[64];
        if (replies == 0)
            snprintf(text, sizeof text, "%s", NO_READING);
        else
            reading_text(v[i], text, sizeof text);
        set_text(s_ui.val[i], text);
    }
    if (s_poll_cnt++ % 4 == 0)
        log_printf_lvl(LOG_LEVEL_INFO, "[ strain ] reply=%u  %.2f %.2f %.2f %.2f\n", replies,
                       double(v[0]), double(v[1]), double(v[2]), double(v[3]));
}

void delete_timer(lv_timer_t *&t) {
    if (t) lv_timer_del(t);
    t = nullptr;
}

void poll_cb(lv_timer_t *t) {
    if (!valid(s_ui.cont)) {
        lv_timer_del(t);
        if (s_poll_timer == t) s_poll_timer = nullptr;
        return;
    }
    strain_test_refresh();
    Read_pressure();
}

// Waits for the move (or homing) sent next: its completion counter as it is now.
void await(bool home) {
    s_moving_is_home = home;
    s_moving_seq0 = home ? axis_home_done_seq() : motor_move_done_seq();
    s_moving = true;
}

void move_to(float mm) {
    float target = mm - Config.Z_offset;
    log_printf_lvl(LOG_LEVEL_INFO, "[ strain ] move to %.2f mm\n", double(target));
    await(false);
    motor_Movement_abs_NonBlocking(target, 0.0f, 0.0f);
}

void home_then_top_cb(lv_timer_t *) {
    if (s_moving) {
        uint32_t seq = s_moving_is_home ? axis_home_done_seq() : motor_move_done_seq();
        if (seq == s_moving_seq0) return;
    }
    delete_timer(s_home_then_top_timer);
    move_to(TOP_MM);
    if (s_closing) {
        s_closing = false;
        hw_owner_end(HW_STRAIN_TEST, {nullptr, true});
    }
}

// Stops what moves, then drives to `mm`; an unhomed axis is homed first, and with `then_move`
// the move follows once the board reports the homing done.
void goto_position(float mm, bool then_move) {
    delete_timer(s_home_then_top_timer);
    MovementStops(1, 1, 1);
    if (z_homed()) {
        move_to(mm);
        return;
    }
    log_printf_lvl(LOG_LEVEL_INFO, "[ strain ] Z not homed: homing first\n");
    await(true);
    AxisReset(1, 0, 0);
    if (then_move) s_home_then_top_timer = lv_timer_create(home_then_top_cb, HOME_WAIT_MS, nullptr);
}

void strain_test_goto_top() {
    goto_position(TOP_MM, true);
}

// Closed other than by Back: the plate stops where it is.
void let_go() {
    s_closing = false;
    hw_owner_end(HW_STRAIN_TEST);
}

void entry_clicked(lv_event_t *) {
    if (!valid(s_ui.cont)) return;
    if (!ui_hw_take(HW_STRAIN_TEST, HW_DRIVES_PLATE)) return;
    s_closing = false;
    s_poll_cnt = 0;
    s_reply_base = g_pressure_reply_cnt.load();
    strain_test_refresh();
    lv_obj_clear_flag(s_ui.cont, LV_OBJ_FLAG_HIDDEN);
    log_printf_lvl(LOG_LEVEL_INFO, "[ strain ] test open\n");
    lv_obj_move_foreground(s_ui.cont);
    delete_timer(s_poll_timer);
    s_poll_timer = lv_timer_create(poll_cb, POLL_MS, nullptr);
    Read_pressure();
}

void back_clicked(lv_event_t *) {
    delete_timer(s_poll_timer);
    delete_timer(s_home_then_top_timer);
    ui_obj::set_hidden(s_ui.cont, true);
    strain_test_goto_top();
    // The move to the top is the park: held until it ended (bounded), or until it was sent after
    // the homing.
    if (s_home_then_top_timer)
        s_closing = true;
    else
        hw_owner_end(HW_STRAIN_TEST, {nullptr, true});
}

void top_clicked(lv_event_t *) {
    strain_test_goto_top();
}

void bottom_clicked(lv_event_t *) {
    goto_position(BOTTOM_MM, false);
}

// The screen goes with its overlay: nothing may point into it afterwards.
void overlay_deleted(lv_event_t *) {
    delete_timer(s_poll_timer);
    delete_timer(s_home_then_top_timer);
    s_ui = ui_hardware_strain_test_t{};
    let_go();
}

void entry_deleted(lv_event_t *) {
    s_ui.btn_entry = nullptr;
}

lv_obj_t *block(lv_obj_t *parent, lv_coord_t x, lv_coord_t y, lv_coord_t w, lv_coord_t h,
                uint32_t colour, lv_opa_t opa, lv_coord_t radius) {
    lv_obj_t *o = ui_plain_obj(parent);
    lv_obj_set_pos(o, x, y);
    lv_obj_set_size(o, w, h);
    lv_obj_set_style_bg_color(o, lv_color_hex(colour), LV_PART_MAIN);
    lv_obj_set_style_bg_opa(o, opa, LV_PART_MAIN);
    lv_obj_set_style_radius(o, radius, LV_PART_MAIN);
    return o;
}

// A 110 x 110 accent button on the side bar, centred `centre_y` below its top.
lv_obj_t *side_button(lv_obj_t *bar, const void *picture, lv_coord_t centre_y) {
    lv_obj_t *b = lv_btn_create(bar);
    lv_obj_set_size(b, 110, 110);
    lv_obj_set_pos(b, (SIDEBAR_WIDTH - 110) / 2, centre_y - 55);
    lv_obj_set_style_bg_color(b, lv_color_hex(UI_COLOR_ORANGE), LV_PART_MAIN);
    lv_obj_set_style_radius(b, 16, LV_PART_MAIN);
    lv_obj_set_style_pad_all(b, 0, LV_PART_MAIN);
    lv_obj_t *img = lv_img_create(b);
    lv_img_set_src(img, picture);
    lv_obj_center(img);
    return b;
}

}  // namespace

void ui_hardware_strain_test_setup(lv_obj_t *list_parent, lv_obj_t *overlay_parent) {
    s_ui = ui_hardware_strain_test_t{};
    s_poll_timer = nullptr;
    s_home_then_top_timer = nullptr;
    s_reply_base = 0;
    s_poll_cnt = 0;
    s_moving = false;
    s_moving_is_home = false;
    s_moving_seq0 = 0;
    s_closing = false;
    ui_hardware_strain_test_t &u = s_ui;

    hw_test_overlay_t frame = hw_test_overlay_create(
        list_parent, overlay_parent, "Strain Gauge Test", entry_deleted, overlay_deleted);
    u.btn_entry = frame.entry;
    u.cont = frame.cont;
    u.imgbtn_back = frame.side.back;
    u.btn_to_top = side_button(frame.side.bar, &zaxis_arrow_up, 300);
    u.btn_to_bottom = side_button(frame.side.bar, &zaxis_arrow_down, 430);

    lv_obj_t *plate = block(u.cont, PLATE_X, PLATE_Y, PLATE_W, PLATE_H, 0x30363E, LV_OPA_COVER, 24);
    lv_obj_set_style_clip_corner(plate, true, LV_PART_MAIN);
    // Zones in the sensor order: left-top, left-bottom, right-bottom, right-top.
    static const lv_coord_t zone_x[4] = {0, 0, ZONE_W, ZONE_W};
    static const lv_coord_t zone_y[4] = {0, ZONE_H, ZONE_H, 0};
    for (int i = 0; i < 4; ++i)
        block(plate, zone_x[i] + 6, zone_y[i] + 6, ZONE_W - 12, ZONE_H - 12, COLOR_ZONE, LV_OPA_30,
              18);
    lv_obj_t *grid = lv_img_create(plate);
    lv_img_set_src(grid, &strain_plate_grid);
    lv_obj_set_pos(grid, 0, 0);
    lv_obj_set_style_img_opa(grid, LV_OPA_40, LV_PART_MAIN);
    for (int i = 0; i < 4; ++i) {
        lv_obj_t *tag =
            block(plate, zone_x[i] + (ZONE_W - TAG_W) / 2, zone_y[i] + (ZONE_H - TAG_H) / 2, TAG_W,
                  TAG_H, COLOR_TAG, LV_OPA_90, 14);
        lv_obj_set_style_border_color(tag, lv_color_hex(COLOR_ZONE), LV_PART_MAIN);
        lv_obj_set_style_border_width(tag, 2, LV_PART_MAIN);
        u.val[i] = ui_text_label(tag, NO_READING, Roboto_Bold_40, 0xFFFFFF);
        lv_obj_set_style_text_align(u.val[i], LV_TEXT_ALIGN_CENTER, LV_PART_MAIN);
        lv_obj_center(u.val[i]);
    }
}

void ui_hardware_strain_test_register() {
    ui_hardware_strain_test_t &u = s_ui;
    if (valid(u.btn_entry))
        lv_obj_add_event_cb(u.btn_entry, entry_clicked, LV_EVENT_CLICKED, nullptr);
    if (valid(u.imgbtn_back))
        lv_obj_add_event_cb(u.imgbtn_back, back_clicked, LV_EVENT_CLICKED, nullptr);
    if (valid(u.btn_to_top))
        lv_obj_add_event_cb(u.btn_to_top, top_clicked, LV_EVENT_CLICKED, nullptr);
    if (valid(u.btn_to_bottom))
        lv_obj_add_event_cb(u.btn_to_bottom, bottom_clicked, LV_EVENT_CLICKED, nullptr);
}

void ui_hardware_strain_test_reveal() {
    ui_obj::set_hidden(s_ui.btn_entry, false);
}

void ui_hardware_strain_test_stop() {
    delete_timer(s_poll_timer);
    delete_timer(s_home_then_top_timer);
    ui_obj::set_hidden(s_ui.cont, true);
    let_go();
}
