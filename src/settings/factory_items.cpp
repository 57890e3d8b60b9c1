// The factory panel's items: the rows, starting an item when its row gets the focus, the item
// box and its answers, recording results, the items decided from values already held and the
// waits for a board's self-test answer.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "base/log.h"
#include "calibration/chamber_light.h"  // ui_light_set
#include "cloud/camera/camera.h"
#include "core/firmware_version.h"
#include "machine/board/board_commands.h"
#include "machine/board/board_replies.h"
#include "machine/fpga/fpga_link.h"
#include "machine/print/print_timelapse.h"
#include "platform/net_iface.h"
#include "platform/usb_stick.h"
#include "settings/factory_items_internal.h"
#include "settings/factory_test.h"
#include "ui/beeper.h"
#include "ui/font_manager.h"
#include "ui/lv_i18n.h"
#include "ui/msgbox.h"

namespace factory_items {

// Index 0 to 3 of the pressure square whose press is due. It stays at 3 after the last press, so
// it can be used as an array index at every tick.
int g_pressure_test_step;
// 0 while the readings are still to be asked for, 1 when the next tick is to judge them.
int g_static_pressure_test_step;
// Runs from 0 to 22 and wraps: steps 0 to 11 move the lit position along, steps 12 to 22 keep all
// twelve lights on.
int g_status_light_test_step;
// Corner squares pressed so far; the fourth one passes the screen item.
int screen_btn_click_count;
// Ticks of the colour layer: 1 turns it green, 2 blue, and 3 removes it.
int screen_test_color_count;
// Set once air_heater_start has switched the heaters on. The answer, the guard timer and the
// closing clear it, so the guard sends no second switch-off after an answer.
bool s_heating_on;
// Tells box_items_close whether the LCD item still has to be switched off; an answer to the item
// clears it first.
bool s_lcd_on;
bool s_camera_preview_on;

bool full_mode() {
    return (factory_test_flag.load() & FACTORY_MODE_MASK) == FACTORY_MODE_FULL;
}
// In manual mode factory_test_advance does nothing and a row is started by tapping it.
bool manual_mode() {
    return (factory_test_flag.load() & FACTORY_MANUAL) != 0;
}

status_byte_t *item_byte(test_type_t type) {
    return factory_item_byte(type, full_mode());
}

// Falls back to an empty string for a bad type or a row not yet built, so the box title is never
// null. The text belongs to the label and is not to be freed.
const char *row_text(test_type_t type) {
    if (type < 0 || type >= TEST_TYPE_END) return "";
    lv_obj_t *row = guider_ui.factorytest.test_obj[type].label;
    return row ? lv_label_get_text(row) : "";
}

// The next timer is fetched before the current one may be deleted, since deleting frees its list
// entry. User data is not freed here, so timers that own heap data, such as the answer waits, need
// their own loop.
void timers_del(lv_timer_cb_t cb) {
    for (lv_timer_t *t = lv_timer_get_next(nullptr); t;) {
        lv_timer_t *next = lv_timer_get_next(t);
        if (t->timer_cb == cb) lv_timer_del(t);
        t = next;
    }
}

}  // namespace factory_items

using namespace factory_items;

// Maps an item to the byte that holds its result; fan, motor, light and pressure sensor have a
// second byte for Full mode. Types without a byte give null, which callers must expect.
status_byte_t *factory_item_byte(int type, bool full) {
    connection_check_t &c = check_status;
    switch (type) {
        case TEST_TYPE_VERSION:
            return &c.version_status;
        case TEST_TYPE_STATIC_PRESSURE:
            return &c.static_pressure;
        case TEST_TYPE_FAN:
            return full ? &c.full_fan_status : &c.fan_status;
        case TEST_TYPE_MOTOR:
            return full ? &c.full_motor_status : &c.motor_status;
        case TEST_TYPE_LIGHT:
            return full ? &c.full_light_status : &c.light_status;
        case TEST_TYPE_HEATER:
            return &c.heater_status;
        case TEST_TYPE_HEATER_AIR_LEFT:
            return &c.heater_air_left_status;
        case TEST_TYPE_HEATER_AIR_RIGHT:
            return &c.heater_air_right_status;
        case TEST_TYPE_VAT_SENSOR:
            return &c.vat_temperature_sensor_status;
        case TEST_TYPE_TEMPERATURE_SENSOR:
            return &c.temperature_sensor_status;
        case TEST_TYPE_PRESSURE_SENSOR:
            // Outside Full mode this is just the first of four sensor bytes, so code that needs
            // the whole result must look at all four.
            return full ? &c.full_pressure_sensor_status : &c.pressure_sensor_status[0];
        case TEST_TYPE_USB:
            return &c.usb_status;
        case TEST_TYPE_WIFI:
            return &c.wifi_status;
        case TEST_TYPE_LAN:
            return &c.LAN_status;
        case TEST_TYPE_AIR_FILTER:
            return &c.air_filter;
        case TEST_TYPE_SCREEN_AND_TOUCH:
            return &c.screen_touch_status;
        case TEST_TYPE_BEEPER:
            return &c.beeper_status;
        case TEST_TYPE_LCD:
            return &c.lcd_status;
        case TEST_TYPE_STATUS_LIGHT:
            return &c.status_light_status;
        case TEST_TYPE_CAMERA:
            return &c.camera_status;
        case TEST_TYPE_CAMERA_SHOW:
            return &c.camera_show_status;
        case TEST_TYPE_Z_LIMIT:
            return &c.z_limit_status;
        case TEST_TYPE_CURRENT:
            return &c.current;
        default:
            return nullptr;
    }
}

namespace {

// One board-answer wait: its own tick counter, so that two waits never shorten each other.
struct answer_wait_t {
    // Points into the global check_status, so it stays valid for as long as the timer runs.
    status_byte_t *byte;  // null: the four pressure-sensor bytes
    int mode;             // the self-test mode to switch off at the end
    int ticks;
};
// At the 500 ms period of answer_wait_start this gives a board 5.5 seconds.
constexpr int ANSWER_WAIT_TICKS = 11;

// Ends a wait and frees its data. The self-test is switched off while w still holds the mode, and
// advancing comes last: focusing the next row starts that item within the same call, and it may
// switch on a self-test of its own.
void answer_wait_end(lv_timer_t *t, bool advance, const char *place) {
    auto *w = static_cast<answer_wait_t *>(t->user_data);
    if (w) Self_Test(w->mode, 0);
    delete w;
    lv_timer_del(t);
    if (advance) factory_test_advance(place);
}

// Both conditions are needed: a stopped run whose panel is still shown goes on waiting for the
// board's answer.
bool panel_gone_after_stop() {
    return !guider_ui.factorytest.main_shade &&
           (factory_test_flag.load() & (FACTORY_CLOSING | FACTORY_STOPPED));
}

// Polls one status byte until the board's reply has put OK or NG into it. The byte is looked at
// before the tick limit, so an answer seen at tick 11 still counts. On a timeout the byte is left
// as it is and the run moves on.
void check_result_timer(lv_timer_t *t) {
    auto *w = static_cast<answer_wait_t *>(t->user_data);
    if (!w || !w->byte || panel_gone_after_stop()) {
        answer_wait_end(t, false, __func__);
        return;
    }
    ++w->ticks;
    if (status_has(*w->byte, STATUS_OK | STATUS_NG)) {
        answer_wait_end(t, true, __func__);
        return;
    }
    if (w->ticks >= ANSWER_WAIT_TICKS) {
        log_printf_lvl(LOG_LEVEL_WARN, "[ factory test ] self-test mode %d: no answer\n", w->mode);
        answer_wait_end(t, true, __func__);
    }
}

// The four-sensor form of the wait. One NG settles the item at once, while a pass needs OK from
// all four; three OK and one silent sensor therefore wait until the limit.
void check_pressure_sensor_result_timer(lv_timer_t *t) {
    auto *w = static_cast<answer_wait_t *>(t->user_data);
    if (!w || panel_gone_after_stop()) {
        answer_wait_end(t, false, __func__);
        return;
    }
    ++w->ticks;
    status_byte_t *s = check_status.pressure_sensor_status;
    bool all_ok = true, any_ng = false;
    for (int i = 0; i < 4; ++i) {
        all_ok = all_ok && status_has(s[i], STATUS_OK);
        any_ng = any_ng || status_has(s[i], STATUS_NG);
    }
    if (all_ok || any_ng) {
        answer_wait_end(t, true, __func__);
        return;
    }
    if (w->ticks < ANSWER_WAIT_TICKS) return;
    // Only the sensors still marked as testing are turned into failures; one that has answered OK
    // keeps its result.
    for (int i = 0; i < 4; ++i)
        if (status_has(s[i], STATUS_TESTING)) status_set_shown(s[i], false);
    answer_wait_end(t, true, __func__);
}

// Switches the self-test on and hands the wait data to the timer, which owns it until
// answer_wait_end. A null byte selects the four-sensor timer. Callers mark their bytes as testing
// beforehand.
void answer_wait_start(status_byte_t *byte, int mode) {
    Self_Test(mode, 1);
    auto *w = new answer_wait_t{byte, mode, 0};
    lv_timer_create(byte ? check_result_timer : check_pressure_sensor_result_timer, 500, w);
}

// Copies the board's three heater flags into heater_ok while the heater item runs. The air-heater
// items depend on this copy: index 2 is the left heater, 1 the right and 0 the vat. The timer
// removes itself once the shown bit is set, after one last copy.
void heater_test_result_update_timer(lv_timer_t *t) {
    int8_t v = check_status.heater_status.load();
    if (!(v & (STATUS_TESTING | STATUS_SHOWN))) return;
    for (int i = 0; i < 3; ++i) check_status.heater_ok[i] = status[i] != 0;
    if (lv_obj_t *info = guider_ui.factorytest.heatertest_info) {
        auto s = [](bool ok) { return ok ? "OK" : "NG"; };
        lv_label_set_text_fmt(info, "左加热:%s 右加热:%s 料槽:%s", s(check_status.heater_ok[2]),
                              s(check_status.heater_ok[1]), s(check_status.heater_ok[0]));
    }
    if (v & STATUS_SHOWN) lv_timer_del(t);
}

void test_result_handler(lv_event_t *e, bool ok) {
    if (lv_event_get_code(e) != LV_EVENT_CLICKED) return;
    // The item number travels as the pointer value itself, so there is nothing to free and no
    // object that could go away before the click.
    auto type = test_type_t(intptr_t(lv_event_get_user_data(e)));
    factory_test_advance(ok ? "test_result_OK_event_handler" : "test_result_NG_event_handler");
    test_result_update(type, ok);
}

void test_result_OK_event_handler(lv_event_t *e) {
    test_result_handler(e, true);
}
void test_result_NG_event_handler(lv_event_t *e) {
    test_result_handler(e, false);
}

// Results that keep the testing bit beside them (the supervision's flags decide at once).
void set_held_result(status_byte_t &b, bool ok) {
    // Replaces the whole byte, so an opposite result from an earlier run does not remain beside
    // the new one.
    b.store(int8_t(STATUS_TESTING | (ok ? STATUS_OK : STATUS_NG)));
}

// The result is stored before advancing, because advancing starts the next item before it returns.
void decide(status_byte_t &b, bool ok, const char *place) {
    if (ok)
        status_set_ok(b);
    else
        status_set_ng(b);
    factory_test_advance(place);
}

// All four versions must equal the ini's text exactly, so "1.2" against "1.2.0" is NG. The label
// is refreshed first, so the operator sees the same pairs that are compared.
void version_item() {
    status_mark_testing(check_status.version_status);
    factory_version_info_update();
    bool same = strcmp(lvgl_version, check_status.lvgl_version) == 0 &&
                mcu_version.get() == check_status.mcu_version &&
                fpga_version.get() == check_status.fpga_version &&
                heater_version.get() == check_status.heater_version;
    decide(check_status.version_status, same, "version");
}

// For items that the operator judges. A refused box could not be answered, so the item is failed
// at once and the run does not hang on it.
void box_item(test_type_t type, const char *info, bool bold) {
    status_mark_testing(*item_byte(type));
    if (item_box(type, info, bold) < 0) box_refused(type);
}

// Outside Full mode the board tests the fans itself and the wait picks up its answer; in Full mode
// the fans are switched on and the operator answers the box.
void fan_item() {
    if (!full_mode()) {
        status_mark_testing(check_status.fan_status);
        answer_wait_start(&check_status.fan_status, 0);
        return;
    }
    status_mark_testing(check_status.full_fan_status);
    if (item_box(TEST_TYPE_FAN, nullptr, false) < 0) {
        box_refused(TEST_TYPE_FAN);
        return;
    }
    // Sent after the box is known to be usable, so that a refused item leaves no fan running. The
    // middle argument is the light, as the calls with light_state show.
    fan_en(1, 0, 1);
}

void light_item() {
    if (!full_mode()) {
        status_mark_testing(check_status.light_status);
        // The same self-test mode as the fan item, but the wait looks at the light's byte.
        answer_wait_start(&check_status.light_status, 0);
        return;
    }
    status_mark_testing(check_status.full_light_status);
    if (item_box(TEST_TYPE_LIGHT, "检查左右灯条是否正常亮起", true) < 0) {
        box_refused(TEST_TYPE_LIGHT);
        return;
    }
    fan_en(0, 1, 0);
}

void heater_item() {
    status_mark_testing(check_status.heater_status);
    // Cleared so that the air-heater items cannot start on results of an earlier run; they refuse
    // a heater whose flag is false.
    for (bool &ok : check_status.heater_ok) ok = false;
    // Removes the refresh timer of an earlier start, which would otherwise run beside the new one.
    timers_del(heater_test_result_update_timer);
    answer_wait_start(&check_status.heater_status, 6);
    lv_timer_create(heater_test_result_update_timer, 400, nullptr);
}

// Full mode hands over to the press test with its box. Otherwise the four dots are set back to the
// failure colour and the board tests its sensors itself.
void pressure_item() {
    if (full_mode()) {
        pressure_full_start();
        return;
    }
    for (int i = 0; i < 4; ++i) {
        status_mark_testing(check_status.pressure_sensor_status[i]);
        if (lv_obj_t *dot = guider_ui.factorytest.pressure_sensor_status[i])
            lv_obj_set_style_bg_color(dot, lv_color_hex(0xEA5959), LV_PART_MAIN);
    }
    answer_wait_start(nullptr, 12);
}

void beeper_item() {
    if (!manual_mode()) {
        // The motor's answer of the Full run is asked for here, after the board had time.
        int slot = message_box_create("马达状态", nullptr, nullptr, lv_i18n_get_text("NG"),
                                      lv_i18n_get_text("OK"), test_result_NG_event_handler,
                                      test_result_OK_event_handler,
                                      reinterpret_cast<void *>(intptr_t(TEST_TYPE_MOTOR)),
                                      reinterpret_cast<void *>(intptr_t(TEST_TYPE_MOTOR)));
        message_box_set_holder(slot, HW_FACTORY_TEST);  // the panel's: it goes with the panel
        if (!box_usable(slot, false)) {
            log_printf_lvl(LOG_LEVEL_WARN, "[ factory test ] motor box refused\n");
            // Only the motor's result is recorded here, without advancing: the beeper item is
            // still to run below.
            test_result_update(TEST_TYPE_MOTOR, false);
        }
    }
    // Raised before the beeper's box opens, so it is already set when that box is answered or
    // refused.
    factory_test_flag.fetch_or(FACTORY_LAST_ITEM);
    status_mark_testing(check_status.beeper_status);
    beep_event(1, 200000, 0);
    if (item_box(TEST_TYPE_BEEPER, nullptr, false) < 0) box_refused(TEST_TYPE_BEEPER);
}

// Outside Full mode the operator simply answers a box. In Full mode an OK already held is kept, an
// automatic run marks the byte as testing and moves on without a question, and a manual start
// opens the box.
void current_item() {
    if (!full_mode()) {
        box_item(TEST_TYPE_CURRENT, nullptr, false);
        return;
    }
    if (status_has(check_status.current, STATUS_OK)) {
        factory_test_advance("current");
        return;
    }
    status_mark_testing(check_status.current);
    if (!manual_mode()) {
        factory_test_advance("current");
        return;
    }
    if (item_box(TEST_TYPE_CURRENT, nullptr, false) < 0) box_refused(TEST_TYPE_CURRENT);
}

// Runs when a row gets the focus. An item either decides at once and advances, or leaves a timer
// or a box behind that records the result and advances later. Since advancing focuses the next
// row, several immediate items can run nested within one call.
void item_start(test_type_t type) {
    connection_check_t &c = check_status;
    switch (type) {
        case TEST_TYPE_VERSION:
            version_item();
            break;
        case TEST_TYPE_STATIC_PRESSURE:
            static_pressure_start();
            break;
        case TEST_TYPE_FAN:
            fan_item();
            break;
        case TEST_TYPE_MOTOR:
            if (full_mode()) {
                motor_full_start();
            } else {
                status_mark_testing(c.motor_status);
                answer_wait_start(&c.motor_status, 2);
            }
            break;
        case TEST_TYPE_LIGHT:
            light_item();
            break;
        case TEST_TYPE_HEATER:
            heater_item();
            break;
        case TEST_TYPE_HEATER_AIR_LEFT:
        case TEST_TYPE_HEATER_AIR_RIGHT:
            air_heater_start(type);
            break;
        case TEST_TYPE_VAT_SENSOR: {
            float vat = vat_is_valid.load();  // one reading for both bounds
            // The sensor must be online and the reading strictly between the bounds: with 25 and
            // 28, 26.5 passes and 25.0 fails.
            bool ok = vat_online.load() && vat > float(c.vat_threshold_down) &&
                      vat < float(c.vat_threshold_up);
            status_set_shown(c.vat_temperature_sensor_status, ok);
            factory_test_advance("vat sensor");
            break;
        }
        case TEST_TYPE_TEMPERATURE_SENSOR: {
            // Read once for both bounds, like the vat, so that a new value arriving in between
            // cannot mix two readings.
            float chamber = temper_val.load();
            bool ok = heater_alive.load() && chamber > float(c.temperature_down_threshold) &&
                      chamber < float(c.temperature_up_threshold);
            status_set_shown(c.temperature_sensor_status, ok);
            factory_test_advance("temperature sensor");
            break;
        }
        case TEST_TYPE_PRESSURE_SENSOR:
            pressure_item();
            break;
        case TEST_TYPE_USB:
            set_held_result(c.usb_status, usb_status.load() == eUSB_ON);
            factory_test_advance("usb");
            break;
        case TEST_TYPE_WIFI:
            // The signal must be above the limit, not equal to it: with -60, a value of -59 passes
            // and -60 fails.
            set_held_result(c.wifi_status,
                            wifi_status.load() == 1 && signal_val.load() > c.signal_threshold);
            factory_test_advance("wifi");
            break;
        case TEST_TYPE_LAN:
            status_mark_testing(c.LAN_status);
            // Exactly 1 counts as connected; any other return value is NG.
            decide(c.LAN_status, is_interface_connected(net_eth_if()) == 1, "lan");
            break;
        case TEST_TYPE_AIR_FILTER:
            box_item(TEST_TYPE_AIR_FILTER, nullptr, false);
            break;
        case TEST_TYPE_SCREEN_AND_TOUCH:
            screen_touch_start();
            break;
        case TEST_TYPE_BEEPER:
            beeper_item();
            break;
        case TEST_TYPE_LCD:
            lcd_start();
            break;
        case TEST_TYPE_STATUS_LIGHT:
            status_light_start();
            break;
        case TEST_TYPE_CAMERA:
            status_mark_testing(c.camera_status);
            decide(c.camera_status, camera_is_valid() != 0, "camera");
            break;
        case TEST_TYPE_CAMERA_SHOW:
            camera_show_start();
            break;
        case TEST_TYPE_Z_LIMIT:
            status_mark_testing(c.z_limit_status);
            answer_wait_start(&c.z_limit_status, 10);
            break;
        case TEST_TYPE_CURRENT:
            current_item();
            break;
        default:
            break;
    }
}

}  // namespace

namespace factory_items {

// Opens the NG/OK box of an item and returns its slot, or -1 when the box cannot be used. Callers
// must handle -1, usually through box_refused, before they switch on any hardware.
int item_box(test_type_t type, const char *info, bool bold_info) {
    void *data = reinterpret_cast<void *>(intptr_t(type));
    int slot = message_box_create(row_text(type), info, nullptr, lv_i18n_get_text("NG"),
                                  lv_i18n_get_text("OK"), test_result_NG_event_handler,
                                  test_result_OK_event_handler, data, data);
    // The panel's: it goes with the panel, and no other box does.
    message_box_set_holder(slot, HW_FACTORY_TEST);
    if (!box_usable(slot, info != nullptr)) return -1;
    // The box keeps its own font when the bold one is not loaded.
    if (bold_info && Bold_TestSiez_32)
        lv_obj_set_style_text_font(guider_ui.msgbox[slot].info, Bold_TestSiez_32, LV_PART_MAIN);
    return slot;
}

// Checks the parts that the items use without further tests: they disable the OK button, add
// squares to the box and attach objects to the shade. The info label counts only when the caller
// passed a text for it.
bool box_usable(int slot, bool need_info) {
    if (slot < 0 || slot >= UI_MSGBOX_SLOTS) return false;
    const ui_msgbox_t &m = guider_ui.msgbox[slot];
    return m.box_shade && m.box && m.btn_left && m.btn_right && (!need_info || m.info);
}

// Takes the same route as an operator's NG, so test_result_update also switches off what belongs
// to the item, and then moves on.
void box_refused(test_type_t type) {
    log_printf_lvl(LOG_LEVEL_WARN, "[ factory test ] item %d: box refused, NG\n", int(type));
    // The chase timer normally makes this call when it ends, but with a refused box it was not
    // started.
    if (type == TEST_TYPE_STATUS_LIGHT) status_light_set(1);
    test_result_update(type, false);
    factory_test_advance("box refused");
}

}  // namespace factory_items

// Builds one row and ties it to its type. The style is kept by pointer in LVGL, so it must live as
// long as the row.
void test_obj_create(lv_obj_t *parent, int type, const char *text, lv_style_t *style) {
    if (type < 0 || type >= TEST_TYPE_END || !parent) return;
    factorytest_obj_t &row = guider_ui.factorytest.test_obj[type];
    row.label = lv_label_create(parent);
    lv_label_set_text(row.label, text ? text : "");
    if (style) lv_obj_add_style(row.label, style, LV_PART_MAIN);
    // A touch must not move the focus by itself, because the focus starts the item;
    // label_event_handler decides whether a tap may do so.
    lv_obj_clear_flag(row.label, LV_OBJ_FLAG_CLICK_FOCUSABLE);
    lv_obj_clear_flag(row.label, LV_OBJ_FLAG_SCROLLABLE);
    // LVGL labels take no clicks by default, and manual mode needs them.
    lv_obj_add_flag(row.label, LV_OBJ_FLAG_CLICKABLE);
    // Keeps the running row in view while an automatic run walks down the list.
    lv_obj_add_flag(row.label, LV_OBJ_FLAG_SCROLL_ON_FOCUS);
    // The order of adding is the order of an automatic run. LVGL focuses the first object put into
    // a group, and as the handler is attached afterwards, building the rows does not start the
    // first item.
    if (factory_test_group) lv_group_add_obj(factory_test_group, row.label);
    lv_obj_add_event_cb(row.label, label_event_handler, LV_EVENT_ALL,
                        reinterpret_cast<void *>(intptr_t(type)));
    row.status_img = lv_img_create(row.label);
    lv_obj_align(row.status_img, LV_ALIGN_TOP_RIGHT, 0, -2);
}

void label_event_handler(lv_event_t *e) {
    lv_event_code_t code = lv_event_get_code(e);
    auto type = test_type_t(intptr_t(lv_event_get_user_data(e)));
    if (code == LV_EVENT_FOCUSED) {
        // LVGL passes the focus on when a focused row is deleted; without this check, taking the
        // panel down would start further items.
        if (factory_test_flag.load() & FACTORY_CLOSING) return;
        log_printf_lvl(LOG_LEVEL_DEBUG, "[ %s-%d ] type: %d\n", __func__, __LINE__, int(type));
        item_start(type);
    } else if (code == LV_EVENT_SHORT_CLICKED && manual_mode()) {
        lv_group_focus_obj(lv_event_get_target(e));
    }
}

// Switches off what the item had running and then stores the answer in the byte for the current
// mode. It does not advance; the callers do that.
void test_result_update(test_type_t type, bool ok) {
    bool full = full_mode();
    switch (type) {
        // The heater's result comes from the board's answer, so an answer given here must not
        // overwrite it.
        case TEST_TYPE_HEATER:
        case TEST_TYPE_HEATER_VAT:
            return;
        case TEST_TYPE_FAN:
            // Puts the fans and the light back to their held states, which the test command had
            // overridden.
            if (full && manual_mode()) fan_en(fan_state, light_state, fan_state);
            break;
        case TEST_TYPE_LIGHT:
            if (full) fan_en(fan_state, light_state, fan_state);
            break;
        case TEST_TYPE_HEATER_AIR_LEFT:
        case TEST_TYPE_HEATER_AIR_RIGHT:
            // Whatever the answer, the heaters must not keep running after their item.
            set_heat_sw(0, 0);
            s_heating_on = false;
            break;
        case TEST_TYPE_PRESSURE_SENSOR:
            // Outside Full mode the board fills the four sensor bytes, and item_byte would reach
            // just the first of them.
            if (!full) return;
            break;
        case TEST_TYPE_LCD:
            // The UV light goes off first and without waiting for the worker, while the black
            // image has to pass through its queue.
            factory_lcd_uv_off();
            fan_state = 0;
            ui_light_set(false);  // the fans go with it, in one command
            factory_lcd_blank("LCD answered");
            s_lcd_on = false;
            break;
        case TEST_TYPE_CAMERA_SHOW:
            // Brings the camera thread back from the preview format and ends the hardware preview.
            // Clearing the flag below tells box_items_close that this is done.
            camera_thread_set_type(TYPE_MJPEG);
            capture_flags.fetch_and(~uint32_t(CAPTURE_HW_PREVIEW));
            s_camera_preview_on = false;
            break;
        default:
            break;
    }
    status_byte_t *b = item_byte(type);
    if (!b) return;
    if (ok)
        status_set_ok(*b);
    else
        status_set_ng(*b);
}

// Focuses the next row, whose handler starts that item before this returns; code after a call must
// therefore expect the next item to be running. It does nothing in manual mode or without a group.
// The place is used for the log only.
void factory_test_advance(const char *place) {
    if (manual_mode() || !factory_test_group) return;
    log_printf_lvl(LOG_LEVEL_DEBUG, "[ factory test ] advance: %s\n", place ? place : "");
    lv_group_focus_next(factory_test_group);
}

// The upper line shows the machine's own versions and the lower one those from the ini. LVGL
// copies the formatted text, so the temporary strings need to last just for this call.
void factory_version_info_update() {
    lv_obj_t *label = guider_ui.factorytest.label_version_info;
    if (!label) return;
    const connection_check_t &c = check_status;
    lv_label_set_text_fmt(label,
                          "本机：lvgl[%s] mcu[%s] fpga [%s] 加热器 [%s]\n"
                          "配置：lvgl[%s] mcu[%s] fpga [%s] 加热器 [%s]",
                          lvgl_version, mcu_version.get().c_str(), fpga_version.get().c_str(),
                          heater_version.get().c_str(), c.lvgl_version, c.mcu_version,
                          c.fpga_version, c.heater_version);
}

// Ends all timers of the items without advancing, so closing starts nothing new. The answer waits
// go through answer_wait_end, which also switches the board's self-test off and frees their data.
// The counters are reset so that the next opening starts from the beginning.
void factory_items_close() {
    for (lv_timer_t *t = lv_timer_get_next(nullptr); t;) {
        lv_timer_t *next = lv_timer_get_next(t);
        if (t->timer_cb == check_result_timer || t->timer_cb == check_pressure_sensor_result_timer)
            answer_wait_end(t, false, __func__);
        else if (t->timer_cb == heater_test_result_update_timer)
            lv_timer_del(t);
        t = next;
    }
    box_items_close();
    g_pressure_test_step = 0;
    g_static_pressure_test_step = 0;
    g_status_light_test_step = 0;
    screen_btn_click_count = 0;
    screen_test_color_count = 0;
}
