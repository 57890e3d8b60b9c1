// The factory items that run on their own timers: static pressure, the Full-mode motor homing,
// the air heaters, the Full-mode pressure press test, screen and touch with its colour layer,
// the LCD, the status-light chase and the camera view.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "base/log.h"
#include "base/utils.h"  // G_ThreadExitFlag
#include "cloud/camera/camera.h"
#include "machine/board/board_commands.h"
#include "machine/board/board_replies.h"
#include "machine/fpga/fpga_link.h"
#include "machine/fpga/fpga_worker.h"
#include "machine/print/print_timelapse.h"
#include "settings/factory_items_internal.h"
#include "settings/factory_test.h"
#include "ui/msgbox.h"

using namespace factory_items;

namespace {

constexpr uint32_t COLOR_FAIL = 0xEA5959;
constexpr uint32_t COLOR_PASS = 0x4AB88A;
constexpr uint32_t COLOR_WRONG = 0xFFE14B;
// Readings beyond this on either side count as implausible: the static test fails on them, and the
// press test does not take them as a press.
constexpr float STRAIN_LIMIT = 5000.0f;

// Set back to null by forget_on_delete, so a non-null pointer here means that the layer still
// exists.
lv_obj_t *s_color_layer;
lv_obj_t *s_camera_img;
// Orders a switch-off's UV-off against the worker's UV-on; held only around those commands.
std::mutex s_uv_mutex;
// Counts the switch-offs: a white image asked for before the last one brings no UV.
std::atomic<unsigned> s_lcd_offs{0};
// A black image is queued and has not begun: a second switch-off adds none.
std::atomic<bool> s_black_queued{false};

float strain(int i) {
    return devState.mcu_pressure[i].load();
}

// Nulls the pointer in the user data when its object goes.
void forget_on_delete(lv_event_t *e) {
    // The user data is the address of the pointer, not the object. It is cleared only if it still
    // names the deleted object, so a newer object stored there is kept.
    auto **slot = static_cast<lv_obj_t **>(lv_event_get_user_data(e));
    if (slot && *slot == lv_event_get_target(e)) *slot = nullptr;
}

// Works over two ticks of 500 ms: the first asks the board for the readings, the second judges
// what has arrived by then. If the byte loses its testing bit in between, the timer ends without a
// verdict.
void static_pressure_test_timer(lv_timer_t *t) {
    if (!status_has(check_status.static_pressure, STATUS_TESTING)) {
        g_static_pressure_test_step = 0;
        lv_timer_del(t);
        return;
    }
    if (g_static_pressure_test_step == 0) {
        Read_pressure();
        g_static_pressure_test_step = 1;
        return;
    }
    float v[4];
    bool ok = true;
    for (int i = 0; i < 4; ++i) {
        v[i] = strain(i);
        // The limits themselves still pass, and one sensor outside them fails the item. A NaN
        // fails both comparisons and so counts as NG.
        ok = ok && v[i] >= -STRAIN_LIMIT && v[i] <= STRAIN_LIMIT;
    }
    log_printf_lvl(LOG_LEVEL_DEBUG, "[ factory test ] static pressure: %f %f %f %f\n", double(v[0]),
                   double(v[1]), double(v[2]), double(v[3]));
    if (ok)
        status_set_ok(check_status.static_pressure);
    else
        status_set_ng(check_status.static_pressure);
    g_static_pressure_test_step = 0;
    lv_timer_del(t);
    factory_test_advance(__func__);
}

// Holds back the follow-up movement until the homing has been reported as done. The closing flag
// is checked first, so no movement is started once the panel is on its way out.
void wait_for_Z_Axis_reset_done_timer(lv_timer_t *t) {
    if (factory_test_flag.load() & FACTORY_CLOSING) {
        lv_timer_del(t);
        return;
    }
    if (!leveling_reset_done.load()) return;
    motor_Movement_NonBlocking(50, 0, 0);
    lv_timer_del(t);
}

// Heating of an air-heater item whose box is still open: switched off when the operator stops
// the run, since the box may then stay unanswered.
struct heater_guard_t {
    status_byte_t *byte;
    // Remembers a stop that was already in force when the item began. Without it, an item started
    // by hand after a stopped run would have its heating switched off at the first tick.
    bool stopped_at_start;
};

// Ends in two ways: when the byte is no longer marked as testing, because the item was answered,
// or when the run is stopped after the start. The timer owns its guard data and frees it in both
// cases.
void air_heater_guard_timer(lv_timer_t *t) {
    auto *g = static_cast<heater_guard_t *>(t->user_data);
    bool stopped = (factory_test_flag.load() & FACTORY_STOPPED) && !g->stopped_at_start;
    if (status_has(*g->byte, STATUS_TESTING) && !stopped) return;
    if (stopped && s_heating_on) {
        log_printf_lvl(LOG_LEVEL_INFO, "[ factory test ] run stopped: heating off\n");
        set_heat_sw(0, 0);
        s_heating_on = false;
    }
    delete g;
    lv_timer_del(t);
}

// The LVGL states serve as the square's result: plain is red for not yet pressed, hovered is green
// for passed, and disabled is yellow for a press out of turn.
void pressure_square_style(lv_obj_t *sq) {
    lv_obj_set_size(sq, 80, 80);
    lv_obj_set_style_border_width(sq, 0, LV_PART_MAIN);
    lv_obj_set_style_bg_opa(sq, LV_OPA_COVER, LV_PART_MAIN);
    lv_obj_set_style_bg_color(sq, lv_color_hex(COLOR_FAIL), LV_PART_MAIN);
    lv_obj_set_style_bg_color(sq, lv_color_hex(COLOR_PASS), LV_PART_MAIN | LV_STATE_HOVERED);
    lv_obj_set_style_bg_color(sq, lv_color_hex(COLOR_WRONG), LV_PART_MAIN | LV_STATE_DISABLED);
    lv_obj_clear_flag(sq, LV_OBJ_FLAG_SCROLLABLE);
    // Only the readings change its states, never a touch.
    lv_obj_clear_flag(sq, LV_OBJ_FLAG_CLICKABLE);
}

// Walks the operator through the four sensors in a fixed order. Each tick shows the readings,
// turns the due square green when its sensor is pressed and marks later squares that react too
// early. The item passes when all four are green.
void pressure_update_timer(lv_timer_t *t) {
    int slot = int(intptr_t(t->user_data));
    lv_obj_t **sq = guider_ui.factorytest.pressure_msgbox_show;
    // The box may have been answered and deleted since the last tick, so each part used below is
    // checked first.
    bool gone = slot < 0 || slot >= UI_MSGBOX_SLOTS || !guider_ui.msgbox[slot].box ||
                !guider_ui.msgbox[slot].info;
    for (int i = 0; i < 4; ++i) gone = gone || !sq[i];
    if (gone) {
        lv_timer_del(t);
        return;
    }
    if (!full_mode()) return;
    Read_pressure();
    float v[4];
    for (int i = 0; i < 4; ++i) v[i] = strain(i);
    char text[200];
    // The numbers are placed like the corners: sensors 0 and 3 in the upper line, 1 and 2 in the
    // lower.
    snprintf(text, sizeof text,
             "左上、左下、右下、右上顺序测试\n错误位置会出现黄色\n%.02f  %.02f\n%.02f  %.02f",
             double(v[0]), double(v[3]), double(v[1]), double(v[2]));
    lv_label_set_text(guider_ui.msgbox[slot].info, text);

    int &step = g_pressure_test_step;
    float threshold = float(check_status.pressure_threshold);
    // With a threshold of 700, a reading of 900 passes the due square, while 700 or 5200 does not.
    if (v[step] > threshold && v[step] < STRAIN_LIMIT) {
        lv_obj_clear_state(sq[step], LV_STATE_DISABLED);
        lv_obj_add_state(sq[step], LV_STATE_HOVERED);
        // Held at 3 so that v[step] and sq[step] stay inside their arrays until the timer ends.
        if (step < 3) ++step;
    }
    // Starts after the due square, which step may just have moved on to. With step at 1 and sensor
    // 2 above the threshold, square 2 turns yellow and stays so until its own turn turns it green.
    for (int i = step + 1; i < 4; ++i)
        if (v[i] > threshold || v[i] < -STRAIN_LIMIT || v[i] > STRAIN_LIMIT)
            lv_obj_add_state(sq[i], LV_STATE_DISABLED);
    for (int i = 0; i < 4; ++i)
        if (!lv_obj_has_state(sq[i], LV_STATE_HOVERED)) return;
    lv_timer_del(t);
    // Deletes the whole box; the squares go with it and clear their pointers through
    // forget_on_delete.
    lv_obj_del(guider_ui.msgbox[slot].box_shade);
    test_result_update(TEST_TYPE_PRESSURE_SENSOR, true);
    factory_test_advance(__func__);
}

void screen_test_btn_event_handler(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_CLICKED) return;
    int slot = int(intptr_t(lv_event_get_user_data(e)));
    // Deleted asynchronously because the button is still the target of the event being handled.
    // Once gone it cannot be counted twice.
    lv_obj_del_async(lv_event_get_target(e));
    if (++screen_btn_click_count < 4) return;
    // The shade is the parent of the buttons and the box, so this takes down the rest of the item.
    if (slot >= 0 && slot < UI_MSGBOX_SLOTS && guider_ui.msgbox[slot].box_shade)
        lv_obj_del_async(guider_ui.msgbox[slot].box_shade);
    status_set_ok(check_status.screen_touch_status);
    factory_test_advance(__func__);
}

// The layer starts red; after one second it turns green, after two blue, and after three it is
// deleted. If something else deleted it earlier, its pointer is null and the timer just ends.
void screen_test_color_change_timer(lv_timer_t *t) {
    ++screen_test_color_count;
    if (!s_color_layer || screen_test_color_count >= 3) {
        if (s_color_layer) lv_obj_del(s_color_layer);
        lv_timer_del(t);
        return;
    }
    uint32_t color = screen_test_color_count == 1 ? 0x00FF00 : 0x0000FF;
    lv_obj_set_style_bg_color(s_color_layer, lv_color_hex(color), LV_PART_MAIN);
}

// Lights the twelve lights one after another: those before the current position get FF FF FF and
// the current one 00 FF 00. At step 2, lights 1 and 2 are full and light 3 is the moving one. One
// round is 23 ticks of 150 ms, about 3.5 seconds.
void status_light_test_timer(lv_timer_t *t) {
    if (!status_has(check_status.status_light_status, STATUS_TESTING)) {
        status_light_set(1);
        lv_timer_del(t);
        return;
    }
    uint8_t rgb[36] = {};
    int step = g_status_light_test_step;
    // Lights count from 1 and take three bytes each, so light 12 fills bytes 33 to 35, the last of
    // the array.
    auto put = [&rgb](int light, uint8_t a, uint8_t b, uint8_t c) {
        rgb[3 * (light - 1)] = a;
        rgb[3 * (light - 1) + 1] = b;
        rgb[3 * (light - 1) + 2] = c;
    };
    // From step 12 on all lights stay fully on, for 11 ticks or about 1.7 seconds, before the
    // round starts again.
    if (step >= 12) {
        memset(rgb, 0xFF, sizeof rgb);
    } else {
        for (int k = 1; k <= step; ++k) put(k, 0xFF, 0xFF, 0xFF);
        put(step + 1, 0x00, 0xFF, 0x00);
    }
    led_set(rgb);
    g_status_light_test_step = (step + 1) % 23;
}

void camera_show_test_update_timer(lv_timer_t *t) {
    // The user data is the image this timer was made for. A null or different pointer means that
    // image is gone, and the timer must not touch it.
    if (!s_camera_img || s_camera_img != t->user_data) {
        lv_timer_del(t);
        return;
    }
    // The picture's descriptor stays the same while its content changes, so LVGL has to be told to
    // draw it again.
    lv_obj_invalidate(s_camera_img);
}

void camera_preview_off() {
    camera_thread_set_type(TYPE_MJPEG);
    capture_flags.fetch_and(~uint32_t(CAPTURE_HW_PREVIEW));
    s_camera_preview_on = false;
}

}  // namespace

namespace factory_items {

void static_pressure_start() {
    status_mark_testing(check_status.static_pressure);
    // A timer left from an earlier start would share the step counter and give a second verdict.
    timers_del(static_pressure_test_timer);
    g_static_pressure_test_step = 0;
    lv_timer_create(static_pressure_test_timer, 500, nullptr);
}

void motor_full_start() {
    status_mark_testing(check_status.full_motor_status);
    AxisReset(1, 0, 0);
    leveling_reset_done = false;
    timers_del(wait_for_Z_Axis_reset_done_timer);
    lv_timer_create(wait_for_Z_Axis_reset_done_timer, 1000, nullptr);
    // An automatic run goes on while the axis is still moving; beeper_item asks for the motor's
    // answer later. A manual start asks at once.
    if (!manual_mode()) {
        factory_test_advance("motor");
        return;
    }
    if (item_box(TEST_TYPE_MOTOR, nullptr, false) < 0) box_refused(TEST_TYPE_MOTOR);
}

void air_heater_start(test_type_t type) {
    bool left = type == TEST_TYPE_HEATER_AIR_LEFT;
    status_byte_t &b = *item_byte(type);
    // Needs the heater item's result: heating starts only for a heater that was reported as
    // working. Index 2 is the left one and 1 the right, as in the heater label.
    if (!check_status.heater_ok[left ? 2 : 1]) {
        status_set_shown(b, false);
        return;
    }
    status_mark_testing(b);
    if (item_box(type, left ? "检查左侧加热器是否出风！" : "检查右侧加热器是否出风！", false) < 0) {
        box_refused(type);
        return;
    }
    // Comes after the box check, so a refused box leaves no heater on.
    set_heat_sw(1, 1);
    s_heating_on = true;
    bool stopped = (factory_test_flag.load() & FACTORY_STOPPED) != 0;
    lv_timer_create(air_heater_guard_timer, 400, new heater_guard_t{&b, stopped});
}

void pressure_full_start() {
    status_mark_testing(check_status.full_pressure_sensor_status);
    timers_del(pressure_update_timer);
    int slot = item_box(TEST_TYPE_PRESSURE_SENSOR, "压力", true);
    if (slot < 0) {
        box_refused(TEST_TYPE_PRESSURE_SENSOR);
        return;
    }
    ui_msgbox_t &m = guider_ui.msgbox[slot];
    lv_obj_add_state(m.btn_right, LV_STATE_DISABLED);  // only the sensors can pass the item
    // The positions follow the sensor order: upper left, lower left, lower right, upper right.
    static const lv_coord_t kAt[4][2] = {{-300, -140}, {-300, 60}, {300, 60}, {300, -140}};
    for (int i = 0; i < 4; ++i) {
        lv_obj_t *&sq = guider_ui.factorytest.pressure_msgbox_show[i];
        sq = lv_obj_create(m.box);
        pressure_square_style(sq);
        lv_obj_align(sq, LV_ALIGN_CENTER, kAt[i][0], kAt[i][1]);
        // sq refers to the entry in the global guider_ui, so its address remains valid for the
        // delete event after this function has returned.
        lv_obj_add_event_cb(sq, forget_on_delete, LV_EVENT_DELETE, &sq);
    }
    g_pressure_test_step = 0;
    lv_timer_create(pressure_update_timer, 500, reinterpret_cast<void *>(intptr_t(slot)));
}

void screen_touch_start() {
    screen_btn_click_count = 0;
    screen_test_color_count = 0;
    status_mark_testing(check_status.screen_touch_status);
    int slot = item_box(TEST_TYPE_SCREEN_AND_TOUCH, "点击四角方格", false);
    if (slot < 0) {
        box_refused(TEST_TYPE_SCREEN_AND_TOUCH);
        return;
    }
    ui_msgbox_t &m = guider_ui.msgbox[slot];
    // OK is disabled so that the item passes through the four corner squares alone; NG can still
    // be pressed.
    lv_obj_add_state(m.btn_right, LV_STATE_DISABLED);
    static const lv_align_t kCorner[4] = {LV_ALIGN_TOP_LEFT, LV_ALIGN_TOP_RIGHT,
                                          LV_ALIGN_BOTTOM_LEFT, LV_ALIGN_BOTTOM_RIGHT};
    for (lv_align_t corner : kCorner) {
        lv_obj_t *btn = lv_btn_create(m.box_shade);
        lv_obj_set_size(btn, 100, 100);
        lv_obj_set_style_bg_color(btn, lv_color_hex(UI_COLOR_ORANGE), LV_PART_MAIN);
        lv_obj_set_style_radius(btn, 0, LV_PART_MAIN);
        lv_obj_align(btn, corner, 0, 0);
        lv_obj_add_event_cb(btn, screen_test_btn_event_handler, LV_EVENT_ALL,
                            reinterpret_cast<void *>(intptr_t(slot)));
    }
    timers_del(screen_test_color_change_timer);
    // A layer left from an earlier start is removed first; its delete event clears the pointer
    // before the new one is stored.
    if (s_color_layer) lv_obj_del(s_color_layer);
    s_color_layer = lv_obj_create(lv_layer_top());
    lv_obj_set_size(s_color_layer, UI_SCREEN_W, UI_SCREEN_H);
    lv_obj_set_pos(s_color_layer, 0, 0);
    lv_obj_set_style_radius(s_color_layer, 0, LV_PART_MAIN);
    lv_obj_set_style_border_width(s_color_layer, 0, LV_PART_MAIN);
    lv_obj_set_style_pad_all(s_color_layer, 0, LV_PART_MAIN);
    lv_obj_set_style_bg_opa(s_color_layer, LV_OPA_COVER, LV_PART_MAIN);
    lv_obj_set_style_bg_color(s_color_layer, lv_color_hex(0xFF0000), LV_PART_MAIN);
    lv_obj_clear_flag(s_color_layer, LV_OBJ_FLAG_SCROLLABLE);
    lv_obj_add_event_cb(s_color_layer, forget_on_delete, LV_EVENT_DELETE, &s_color_layer);
    lv_timer_create(screen_test_color_change_timer, 1000, s_color_layer);
}

// Asks the FPGA worker to show the white image and then to switch the UV light on. The job keeps
// the switch-off count from the time of the request. If the count was 3 and the item is answered
// while the job waits, it becomes 4, and the job leaves the light off.
void factory_lcd_white() {
    const unsigned offs = s_lcd_offs.load();
    bool posted = fpga_worker_post("factory LCD white", [offs] {
        // The image must be up before the light; if it cannot be shown, the light is not switched
        // on.
        if (!exposure_lcd_control(1)) {
            log_printf_lvl(LOG_LEVEL_WARN,
                           "[ factory test ] LCD pattern not shown, light stays off\n");
            return;
        }
        // Comparing the count and switching on must be one step against factory_lcd_uv_off. Either
        // the switch-off comes first and its count is seen here, or it comes afterwards and turns
        // the light off again.
        std::lock_guard lock(s_uv_mutex);
        if (s_lcd_offs.load() != offs) {
            log_printf_lvl(LOG_LEVEL_INFO,
                           "[ factory test ] LCD switched off before its image showed, light "
                           "stays off\n");
            return;
        }
        SetExposureSwitch(1);
    });
    if (!posted)
        log_printf_lvl(LOG_LEVEL_WARN, "[ factory test ] LCD pattern not shown, light stays off\n");
}

void lcd_start() {
    status_mark_testing(check_status.lcd_status);
    if (item_box(TEST_TYPE_LCD, "查看 面板 透光是否正常", true) < 0) {
        box_refused(TEST_TYPE_LCD);
        return;
    }
    // The exposure time from the limits is set before the job that switches the light on is
    // posted.
    SetExposureTime(0.0f, float(check_status.exposure_time));
    s_lcd_on = true;
    factory_lcd_white();
}

void status_light_start() {
    status_mark_testing(check_status.status_light_status);
    if (item_box(TEST_TYPE_STATUS_LIGHT, "请检查屏幕下方状态灯是否正常\n请确保最后一个灯正常",
                 true) < 0) {
        box_refused(TEST_TYPE_STATUS_LIGHT);
        return;
    }
    led_mode(0, 0, 0);
    timers_del(status_light_test_timer);
    g_status_light_test_step = 0;
    lv_timer_create(status_light_test_timer, 150, nullptr);
}

void camera_show_start() {
    status_mark_testing(check_status.camera_show_status);
    // Without a camera there is nothing for the operator to judge, so the item fails without a
    // box.
    if (!camera_is_valid()) {
        status_set_ng(check_status.camera_show_status);
        factory_test_advance("camera view");
        return;
    }
    int slot = item_box(TEST_TYPE_CAMERA_SHOW, nullptr, false);
    if (slot < 0) {
        box_refused(TEST_TYPE_CAMERA_SHOW);
        return;
    }
    ui_msgbox_t &m = guider_ui.msgbox[slot];
    // The box becomes a 200-pixel column at the left edge, leaving the rest of the screen to the
    // picture behind it.
    lv_obj_set_size(m.box, 200, UI_SCREEN_H);
    lv_obj_align(m.box, LV_ALIGN_LEFT_MID, 0, 0);
    lv_obj_set_width(m.btn_left, 200);
    lv_obj_set_width(m.btn_right, 200);
    lv_obj_align(m.btn_left, LV_ALIGN_TOP_MID, 0, 150);
    lv_obj_align(m.btn_right, LV_ALIGN_TOP_MID, 0, 300);
    if (m.title) {
        // The row's text over the narrow column: wrapped inside it.
        lv_obj_set_width(m.title, 190);
        lv_label_set_long_mode(m.title, LV_LABEL_LONG_WRAP);
        lv_obj_set_style_text_align(m.title, LV_TEXT_ALIGN_CENTER, LV_PART_MAIN);
        lv_obj_align(m.title, LV_ALIGN_TOP_MID, 0, 30);
    }
    timers_del(camera_show_test_update_timer);
    s_camera_img = lv_img_create(m.box_shade);
    lv_obj_set_size(s_camera_img, UI_SCREEN_W, UI_SCREEN_H);
    lv_obj_set_pos(s_camera_img, 0, 0);
    lv_img_set_src(s_camera_img, &big_img_dsc);
    // The image was created last and would cover the box; moved to the back, it leaves the buttons
    // visible.
    lv_obj_move_background(s_camera_img);
    lv_obj_add_event_cb(s_camera_img, forget_on_delete, LV_EVENT_DELETE, &s_camera_img);
    camera_thread_set_type(TYPE_YUYV_BIG);
    capture_flags.fetch_or(CAPTURE_HW_PREVIEW);
    s_camera_preview_on = true;
    lv_timer_create(camera_show_test_update_timer, 200, s_camera_img);
}

// Ends what the items of this file still have running. The guard timers are handled first and
// separately because they own heap data, which timers_del does not free.
void box_items_close() {
    for (lv_timer_t *t = lv_timer_get_next(nullptr); t;) {
        lv_timer_t *next = lv_timer_get_next(t);
        if (t->timer_cb == air_heater_guard_timer) {
            delete static_cast<heater_guard_t *>(t->user_data);
            lv_timer_del(t);
        }
        t = next;
    }
    for (lv_timer_cb_t cb :
         {static_pressure_test_timer, wait_for_Z_Axis_reset_done_timer, pressure_update_timer,
          screen_test_color_change_timer, status_light_test_timer, camera_show_test_update_timer})
        timers_del(cb);
    if (s_color_layer) lv_obj_del(s_color_layer);
    // The panel's closing sets the status light and its let-go the heaters as the user has them.
    s_heating_on = false;
    // Skipped when an answer has already switched the LCD off.
    if (s_lcd_on) {
        factory_lcd_off("LCD item closed");
        s_lcd_on = false;
    }
    if (s_camera_preview_on) camera_preview_off();
    // The squares belong to their box and are deleted with it. Here just the pointers are dropped,
    // together with the delete events that would write to them.
    for (lv_obj_t *&sq : guider_ui.factorytest.pressure_msgbox_show) {
        if (sq) lv_obj_remove_event_cb(sq, forget_on_delete);
        sq = nullptr;
    }
}

}  // namespace factory_items

// The count goes up and the light goes off under one lock, so a white job still waiting or showing
// its image finds a changed count and does not switch on.
void factory_lcd_uv_off() {
    std::lock_guard lock(s_uv_mutex);
    s_lcd_offs.fetch_add(1);
    SetExposureSwitch(0);
}

// Queues a black image for the worker. The text passed as who is kept as a pointer until the job
// runs, so it must outlive the call, as the string literals used here do.
void factory_lcd_blank(const char *who) {
    if (s_black_queued.exchange(true)) return;
    bool posted = fpga_worker_post("factory LCD black", [who] {
        // Cleared when the job begins, not when it ends, so a switch-off that arrives while the
        // image is being sent queues a black one of its own.
        s_black_queued = false;
        if (!exposure_lcd_control(0))
            log_printf_lvl(LOG_LEVEL_WARN, "[ factory ] masking LCD not blanked (%s)\n", who);
    });
    if (!posted) {
        // No job will clear the flag in this case; left set, it would block each later request.
        s_black_queued = false;
        if (G_ThreadExitFlag.load())
            // No FPGA worker starts any more: the exit's put-back of the panel's hold shows it.
            log_printf_lvl(LOG_LEVEL_INFO,
                           "[ factory ] program exiting: the exit's put-back blanks the masking "
                           "LCD (%s)\n",
                           who);
        else
            log_printf_lvl(LOG_LEVEL_WARN, "[ factory ] masking LCD not blanked (%s)\n", who);
    }
}

// The light goes off directly in the calling thread, so it does not depend on how long the worker
// needs for the black image.
void factory_lcd_off(const char *who) {
    factory_lcd_uv_off();
    factory_lcd_blank(who);
}
