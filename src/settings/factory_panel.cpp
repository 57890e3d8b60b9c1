// The factory test panel over the hardware-testing screen: its widgets, the focus-driven run
// (start, advance, end, stop, manual rows), the mode switch, the 500 ms result display, the save
// button and closing. The mask flash and the Z cycle are in factory_panel_tools.cpp. The panel
// holds the printer's hardware from its opening to its closing. UI thread, except the signal
// worker (a recorded worker thread).
#include <cstring>

#include "base/log.h"
#include "calibration/chamber_light.h"  // ui_light_set
#include "base/thread_name.h"
#include "base/worker_threads.h"
#include "cloud/camera/camera.h"
#include "core/config.h"  // Config.Status_Light
#include "machine/board/board_commands.h"
#include "machine/board/board_replies.h"  // temper_val, vat_is_valid, heater_alive, vat_online
#include "machine/print/hardware_owner.h"
#include "machine/print/print_timelapse.h"  // capture_flags
#include "platform/net_iface.h"             // signal_val
#include "settings/factory_panel.h"
#include "settings/factory_panel_internal.h"
#include "settings/factory_test.h"
#include "ui/font_manager.h"
#include "ui/hardware_busy.h"
#include "ui/lv_i18n.h"
#include "ui/msgbox.h"  // message_box_close_holder
#include "ui/obj_util.h"
#include "ui/shared_handlers.h"
#include "ui/shared_styles.h"
#include "ui/ui_pictures.h"

// Focus movement drives a test run here, and status bytes carry the results back to the screen.
// Pressing the start button sets the run flags and moves the focus onto the first row; when the
// focus wraps round to that button with FACTORY_LAST_ITEM set, the run is over. A periodic timer
// reads the bytes in check_status and turns them into icons, live readings and the overall
// verdict. Widgets are kept in guider_ui.factorytest and mode and progress in factory_test_flag.
// Opening must obtain the hardware before building anything, and both ways of closing go through
// close_panel, which sets FACTORY_CLOSING first.
lv_group_t *factory_test_group;
lv_timer_t *factorytest_timer;

namespace {

using ui_obj::valid;

constexpr uint32_t kGreen = 0x4AB88A;
constexpr uint32_t kRed = 0xEA5959;
constexpr uint32_t kRow = 0x525962;

// LVGL keeps a pointer to a style rather than a copy, so this must outlive the rows, and a change
// to it affects every row that uses it.
lv_style_t status_style;
// Atomic because the UI side stores it while the signal worker loads it on its own thread.
std::atomic<int (*)()> s_signal_reader{nullptr};
// Non-null only while the save button shows a result; save_btn_resume and close_panel both reset
// it, so it never points at a deleted timer.
lv_timer_t *s_save_timer;
int s_light_at_open;  // the chamber light before the panel, put back at its closing

// One row of the list: `type` is the index into u.test_obj where build_rows finds the row again,
// and `phrase` decides whether `text` goes through lv_i18n_get_text or is shown as written.
struct RowDef {
    test_type_t type;
    const char *text;
    bool phrase;  // the text is a phrase id
};
// Their order here is the focus order after the start button.
const RowDef kRows[] = {
    {TEST_TYPE_VERSION, "固件版本", false},
    {TEST_TYPE_TEMPERATURE_SENSOR, "温度传感器", false},
    {TEST_TYPE_VAT_SENSOR, "料槽-温度传感器", false},
    {TEST_TYPE_USB, "USB", true},
    {TEST_TYPE_LAN, "有线网口", false},
    {TEST_TYPE_FAN, "风扇", false},
    {TEST_TYPE_LIGHT, "灯光", false},
    {TEST_TYPE_HEATER, "加热片", false},
    {TEST_TYPE_STATIC_PRESSURE, "静态压力", false},
    {TEST_TYPE_CAMERA, "镜头状态", false},
    {TEST_TYPE_CAMERA_SHOW, "镜头测试", false},
    {TEST_TYPE_MOTOR, "马达状态", false},
    {TEST_TYPE_LCD, "LCD 状态", false},
    {TEST_TYPE_SCREEN_AND_TOUCH, "屏幕与触控", false},
    {TEST_TYPE_HEATER_AIR_LEFT, "左侧加热风扇", false},
    {TEST_TYPE_HEATER_AIR_RIGHT, "右侧加热风扇", false},
    {TEST_TYPE_Z_LIMIT, "Z轴限位感应", false},
    {TEST_TYPE_PRESSURE_SENSOR, "压力传感器", false},
    {TEST_TYPE_STATUS_LIGHT, "状态灯", false},
    {TEST_TYPE_WIFI, "Wi-Fi", true},
    {TEST_TYPE_CURRENT, "电流", false},
    {TEST_TYPE_AIR_FILTER, "空气过滤器", false},
    {TEST_TYPE_BEEPER, "蜂鸣器", false},
};
static_assert(sizeof kRows / sizeof kRows[0] == 23, "23 rows");

// The mode shares factory_test_flag with the run and closing bits, so those are masked off before
// the comparison.
bool full_mode() {
    return (factory_test_flag.load() & FACTORY_MODE_MASK) == FACTORY_MODE_FULL;
}

void status_style_init() {
    ui_init_style(&status_style);
    lv_style_set_width(&status_style, 1000);
    lv_style_set_height(&status_style, 75);
    lv_style_set_pad_left(&status_style, 58);
    lv_style_set_pad_right(&status_style, 48);
    lv_style_set_pad_top(&status_style, 15);
    lv_style_set_radius(&status_style, 13);
    lv_style_set_bg_opa(&status_style, LV_OPA_COVER);
    lv_style_set_bg_color(&status_style, lv_color_hex(kRow));
    lv_style_set_text_color(&status_style, lv_color_hex(0xFFFFFF));
    lv_style_set_text_font(&status_style, ui_font(Bold_TestSiez_32));
    // The border always takes its 2 px but is transparent by default. build_rows only raises its
    // opacity for the focused state, so moving the focus does not shift a row's content.
    lv_style_set_border_width(&status_style, 2);
    lv_style_set_border_color(&status_style, lv_color_hex(UI_COLOR_ORANGE));
    lv_style_set_border_opa(&status_style, LV_OPA_TRANSP);
}

// Buttons hang from the panel's right edge, so `x` is negative and grows leftwards. With a width
// of 160, offsets of -50, -230, -410 and -590 leave 20 px between neighbours: the first spans -210
// to -50 and the next one ends at -230. `label` may be null when the caller never changes the
// text.
lv_obj_t *action_btn(lv_obj_t *parent, int w, lv_coord_t x, const char *text, lv_obj_t **label,
                     bool checkable) {
    lv_obj_t *b = lv_btn_create(parent);
    lv_obj_set_size(b, w, 64);
    lv_obj_align(b, LV_ALIGN_TOP_RIGHT, x, 80);
    lv_obj_set_style_radius(b, 13, LV_PART_MAIN);
    lv_obj_set_style_shadow_width(b, 0, LV_PART_MAIN);
    lv_obj_set_style_bg_color(b, lv_color_hex(UI_COLOR_ORANGE), LV_PART_MAIN);
    if (checkable) {
        lv_obj_add_flag(b, LV_OBJ_FLAG_CHECKABLE);
        // Checked is a state of these buttons, not a result: they stay orange.
        lv_obj_set_style_bg_color(b, lv_color_hex(UI_COLOR_ORANGE), LV_STATE_CHECKED);
    }
    lv_obj_t *l = lv_label_create(b);
    lv_label_set_text(l, text);
    lv_obj_set_style_text_font(l, ui_font(Roboto_Bold_28), LV_PART_MAIN);
    lv_obj_set_style_text_color(l, lv_color_hex(0xFFFFFF), LV_PART_MAIN);
    lv_obj_center(l);
    if (label) *label = l;
    return b;
}

// Returns null when the row does not exist. The pointer is stored as it is, so later users check
// it with valid() before writing to the label.
lv_obj_t *row_label(lv_obj_t *row, lv_align_t align, lv_coord_t x, const char *text) {
    if (!valid(row)) return nullptr;
    lv_obj_t *l = lv_label_create(row);
    lv_label_set_text(l, text);
    lv_obj_set_style_text_font(l, ui_font(Roboto_Bold_28), LV_PART_MAIN);
    lv_obj_set_style_text_color(l, lv_color_hex(0xFFFFFF), LV_PART_MAIN);
    lv_obj_align(l, align, x, 0);
    // A touch on the text must reach the row beneath it, not stop at the label.
    lv_obj_clear_flag(l, LV_OBJ_FLAG_CLICKABLE);
    return l;
}

// Where a text on a row's right side ends: left of the row's result icon (top right), which
// would otherwise cover its end once it shows.
lv_coord_t beside_result_icon() {
    // The 16 is the gap between text and icon. An icon 40 px wide, for example, would give -56 as
    // the offset from the row's right edge.
    return lv_coord_t(-(int(icon_status_ok.header.w) + 16));
}

// A row with a two-line text inside grows to hold it.
void grow_to_content(lv_obj_t *row) {
    // The minimum of 75 equals the height in status_style, so a row whose text turns out short is
    // never lower than its neighbours.
    lv_obj_set_height(row, LV_SIZE_CONTENT);
    lv_obj_set_style_pad_bottom(row, 12, LV_PART_MAIN);
    lv_obj_set_style_min_height(row, 75, LV_PART_MAIN);
}

void build_row_extras(ui_factorytest_t &u) {
    lv_obj_t *version = u.test_obj[TEST_TYPE_VERSION].label;
    // The two lines of versions are longer than the room beside the row's title: they stand
    // under it, from its left edge to the result icon.
    u.label_version_info = row_label(version, LV_ALIGN_TOP_LEFT, 0, "");
    if (u.label_version_info) {
        lv_obj_t *l = u.label_version_info;
        lv_obj_set_style_text_font(l, ui_font(Medium_TestSiez_26), LV_PART_MAIN);
        lv_obj_set_style_text_align(l, LV_TEXT_ALIGN_LEFT, LV_PART_MAIN);
        // The width is worked out from the row's style values, which are readable before any
        // layout has run. With 1000 wide and paddings of 58 and 48, 894 remain; a 40 px icon and
        // its 16 px gap would leave 838. A fixed width is also what makes the wrap mode below
        // break long lines.
        lv_obj_set_width(l, lv_coord_t(lv_obj_get_style_width(version, LV_PART_MAIN) -
                                       lv_obj_get_style_pad_left(version, LV_PART_MAIN) -
                                       lv_obj_get_style_pad_right(version, LV_PART_MAIN) +
                                       beside_result_icon()));
        lv_label_set_long_mode(l, LV_LABEL_LONG_WRAP);
        const lv_font_t *title = lv_obj_get_style_text_font(version, LV_PART_MAIN);
        // The title's line height plus 6 px puts the versions just below the title, whatever font
        // the row uses.
        lv_obj_align(l, LV_ALIGN_TOP_LEFT, 0, lv_coord_t(lv_font_get_line_height(title) + 6));
        grow_to_content(version);
    }
    u.wifi_info = row_label(u.test_obj[TEST_TYPE_WIFI].label, LV_ALIGN_TOP_MID, 0,
                            lv_i18n_get_text("Strength"));
    u.heatertest_info = row_label(u.test_obj[TEST_TYPE_HEATER].label, LV_ALIGN_TOP_MID, 0, "");
    u.temper_val =
        row_label(u.test_obj[TEST_TYPE_TEMPERATURE_SENSOR].label, LV_ALIGN_TOP_MID, 0, "-- °C");
    lv_obj_t *vat = u.test_obj[TEST_TYPE_VAT_SENSOR].label;
    u.vat_temper_val_sensor = row_label(vat, LV_ALIGN_TOP_RIGHT, -60, "-- °C");
    // Alignment counts from inside the row's left padding of 58, so the offset of 242 puts the
    // text about 300 px from the row's edge.
    u.vat_temper_val = row_label(vat, LV_ALIGN_TOP_LEFT, 300 - 58, "-- °C");
    lv_obj_t *pressure = u.test_obj[TEST_TYPE_PRESSURE_SENSOR].label;
    if (valid(pressure)) {
        // Offsets of the four dots around a common centre: index 0 is upper left, 1 upper right, 2
        // lower left, 3 lower right. Centres 20 px apart with 15 px dots leave 5 px between them.
        // Dot i follows pressure_sensor_status[i], so the order here ties each sensor to its place
        // on the screen.
        static const lv_coord_t off[4][2] = {{-10, -10}, {10, -10}, {-10, 10}, {10, 10}};
        for (int i = 0; i < 4; ++i) {
            lv_obj_t *d = lv_obj_create(pressure);
            lv_obj_remove_style_all(d);
            lv_obj_set_size(d, 15, 15);
            lv_obj_set_style_radius(d, LV_RADIUS_CIRCLE, LV_PART_MAIN);
            lv_obj_set_style_bg_opa(d, LV_OPA_COVER, LV_PART_MAIN);
            lv_obj_set_style_bg_color(d, lv_color_hex(kRed), LV_PART_MAIN);
            lv_obj_align(d, LV_ALIGN_LEFT_MID, 330 + off[i][0], off[i][1]);
            lv_obj_clear_flag(d, LV_OBJ_FLAG_CLICKABLE);
            u.pressure_sensor_status[i] = d;
        }
        u.pressure_tips = row_label(pressure, LV_ALIGN_TOP_RIGHT, beside_result_icon(),
                                    "左上、左下、右下、右上顺序\n小力按应变规位置进行测试");
        lv_obj_set_style_text_font(u.pressure_tips, ui_font(Medium_TestSiez_26), LV_PART_MAIN);
        lv_obj_set_style_text_align(u.pressure_tips, LV_TEXT_ALIGN_RIGHT, LV_PART_MAIN);
        grow_to_content(pressure);
    }
}

// The rows must exist before build_row_extras runs, because it hangs its labels on the rows found
// in u.test_obj.
void build_rows(ui_factorytest_t &u) {
    status_style_init();
    for (const RowDef &r : kRows) {
        test_obj_create(u.pcba_flex_block, r.type, r.phrase ? lv_i18n_get_text(r.text) : r.text,
                        &status_style);
        lv_obj_t *row = u.test_obj[r.type].label;
        // The orange border marks the row that has the focus.
        if (valid(row)) lv_obj_set_style_border_opa(row, LV_OPA_COVER, LV_STATE_FOCUSED);
    }
    build_row_extras(u);
}

// The order of the tests is the priority: a final result wins over a TESTING bit that is still
// set, so OK together with TESTING shows the OK picture. Null means that none of the three bits is
// set, which is also the case for a byte holding only STATUS_SHOWN.
const lv_img_dsc_t *result_icon(int8_t v) {
    if (v & STATUS_OK) return &icon_status_ok;
    if (v & STATUS_NG) return &icon_status_error;
    if (v & STATUS_TESTING) return &icon_status_checking;
    return nullptr;
}

// Leaves the OK or NG bit in place, since all_passed and the pressure row keep reading it after
// the icon is up. Each step is an atomic bit operation, so a bit set by another thread in between
// is not lost.
void mark_shown(status_byte_t &b) {
    b.fetch_and(int8_t(~STATUS_TESTING));
    b.fetch_or(STATUS_SHOWN);
}

// An icon shows what it shows through one of three pictures; the spinner turns only while it
// shows the checking picture.
void show_icon(lv_obj_t *img, const lv_img_dsc_t *icon, bool &changed) {
    // Comparing picture pointers keeps repeated timer ticks from restarting the spinner. `changed`
    // also tells the caller that the result has just appeared and can be marked as shown.
    changed = lv_img_get_src(img) != icon;
    if (!changed) return;
    lv_anim_del(img, anim_loading_cb);
    // The spinner may have been stopped at any angle; without the reset the next picture would be
    // drawn tilted.
    lv_img_set_angle(img, 0);
    lv_img_set_src(img, icon);
    if (icon == &icon_status_checking) spinner_start(img, 1000);
}

void show_if_sourced(lv_obj_t *img) {
    // An image that has never been given a picture stays hidden.
    if (lv_img_get_src(img) && lv_obj_has_flag(img, LV_OBJ_FLAG_HIDDEN))
        lv_obj_clear_flag(img, LV_OBJ_FLAG_HIDDEN);
}

// The pressure row in PCBA mode follows the four sensor bytes together.
void pressure_row_update(ui_factorytest_t &u) {
    status_byte_t *s = check_status.pressure_sensor_status;
    // The dots are built red and each turns green by itself once its own sensor is OK, while the
    // row's single icon below waits for the combined result.
    for (int i = 0; i < 4; ++i) {
        ui_obj::show(u.pressure_sensor_status[i], true);
        if (valid(u.pressure_sensor_status[i]) && status_has(s[i], STATUS_OK))
            lv_obj_set_style_bg_color(u.pressure_sensor_status[i], lv_color_hex(kGreen),
                                      LV_PART_MAIN);
    }
    ui_obj::show(u.pressure_tips, true);
    lv_obj_t *img = u.test_obj[TEST_TYPE_PRESSURE_SENSOR].status_img;
    if (!valid(img)) {
        log_printf_lvl(LOG_LEVEL_WARN, "status_img %p, val: %d\n", static_cast<void *>(img),
                       int(s[0].load()));
        return;
    }
    bool all_ok = true, any_ng = false, any_testing = false, any_shown = false;
    for (int i = 0; i < 4; ++i) {
        // Each byte is loaded once per pass, so all four conditions judge the same value even if
        // it changes meanwhile.
        int8_t v = s[i].load();
        all_ok = all_ok && (v & STATUS_OK);
        any_ng = any_ng || (v & STATUS_NG);
        any_testing = any_testing || (v & STATUS_TESTING);
        any_shown = any_shown || (v & STATUS_SHOWN);
    }
    bool changed = false;
    // One failed sensor decides the row at once, while success needs all four. OK, OK, NG, TESTING
    // shows the error picture; OK, OK, OK, TESTING still shows the checking picture.
    if (all_ok || any_ng) {
        show_icon(img, all_ok ? &icon_status_ok : &icon_status_error, changed);
        if (changed)
            for (int i = 0; i < 4; ++i) mark_shown(s[i]);
    } else if (any_testing) {
        show_icon(img, &icon_status_checking, changed);
    } else if (!any_shown) {
        lv_obj_add_flag(img, LV_OBJ_FLAG_HIDDEN);
    }
    show_if_sourced(img);
}

// The byte a row shows in the current mode (null: the PCBA pressure row, shown apart).
status_byte_t *row_byte(int type, bool full) {
    if (type == TEST_TYPE_PRESSURE_SENSOR && !full) return nullptr;
    return factory_item_byte(type, full);
}

// These lists define what "passed" means: 15 bytes common to both modes, plus 4 for full mode, or
// plus 4 and the four pressure sensors for PCBA. A new item affects the verdict only once its byte
// is listed here. A byte still testing or not yet run counts as not passed.
bool all_passed(bool full) {
    connection_check_t &c = check_status;
    const status_byte_t *common[] = {
        &c.version_status,
        &c.usb_status,
        &c.wifi_status,
        &c.LAN_status,
        &c.camera_status,
        &c.camera_show_status,
        &c.lcd_status,
        &c.screen_touch_status,
        &c.heater_air_left_status,
        &c.heater_air_right_status,
        &c.beeper_status,
        &c.z_limit_status,
        &c.status_light_status,
        &c.current,
        &c.air_filter,
    };
    for (const status_byte_t *b : common)
        if (!status_has(*b, STATUS_OK)) return false;
    if (full) {
        for (const status_byte_t *b : {&c.full_light_status, &c.full_fan_status,
                                       &c.full_pressure_sensor_status, &c.full_motor_status})
            if (!status_has(*b, STATUS_OK)) return false;
        return true;
    }
    for (const status_byte_t *b :
         {&c.light_status, &c.fan_status, &c.temperature_sensor_status, &c.motor_status})
        if (!status_has(*b, STATUS_OK)) return false;
    for (const status_byte_t &b : c.pressure_sensor_status)
        if (!status_has(b, STATUS_OK)) return false;
    return true;
}

void fatorytest_timer_cb(lv_timer_t *) {
    ui_factorytest_t &u = guider_ui.factorytest;
    // Without a live panel none of the widget pointers below may be used, so the tick does
    // nothing.
    if (!valid(u.main_shade)) return;
    const connection_check_t &c = check_status;
    if (valid(u.temper_val))
        lv_label_set_text_fmt(u.temper_val, "[%d ~ %d] %.02f °C", c.temperature_down_threshold,
                              c.temperature_up_threshold,
                              heater_alive.load() ? double(temper_val) : 0.0);
    // Despite its name, vat_is_valid is shown as a temperature here. It and the heater reading
    // show as 0.00 when their source is offline, so an old value is not taken for a live one.
    double vat = vat_online ? double(vat_is_valid) : 0.0;
    if (valid(u.vat_temper_val)) {
        lv_label_set_text_fmt(u.vat_temper_val, "%.02f °C", vat);
        if (valid(u.vat_temper_val_sensor))
            lv_label_set_text_fmt(u.vat_temper_val_sensor, "[%d ~ %d] %.02f °C",
                                  c.vat_threshold_down, c.vat_threshold_up, vat);
    }
    if (valid(u.wifi_info))
        lv_label_set_text_fmt(u.wifi_info, "%s: %d", lv_i18n_get_text("Strength"),
                              signal_val.load());
    const bool full = full_mode();
    if (full) {
        // A mode change takes effect on the next tick: full mode hides the dots and the hint, and
        // pressure_row_update shows them again in PCBA mode.
        for (lv_obj_t *d : u.pressure_sensor_status) ui_obj::show(d, false);
        ui_obj::show(u.pressure_tips, false);
    } else {
        pressure_row_update(u);
    }
    for (int t = 0; t < TEST_TYPE_END; ++t) {
        // Types without a byte of their own return null and are skipped, so the loop may run over
        // the whole range of types and not just those in kRows.
        status_byte_t *b = row_byte(t, full);
        if (b) check_update_img(*b, u.test_obj[t].status_img);
    }
    if (valid(u.all_result))
        lv_img_set_src(u.all_result, all_passed(full) ? &icon_status_ok : &icon_status_error);
}

void btn_label_set(lv_obj_t *label, const char *id) {
    if (valid(label)) lv_label_set_text(label, lv_i18n_get_text(id));
}

void interaction_btn_event_handler(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_VALUE_CHANGED) return;
    ui_factorytest_t &u = guider_ui.factorytest;
    // LVGL toggles a checkable button before it sends VALUE_CHANGED, so the state read here is the
    // new one: checked means start, unchecked means stop.
    if (lv_obj_has_state(u.btn, LV_STATE_CHECKED)) {
        log_printf_lvl(LOG_LEVEL_INFO, "[ factory ] run started, mode %u\n",
                       unsigned(factory_test_flag.load() & FACTORY_MODE_MASK));
        factory_test_flag.fetch_and(~FACTORY_MANUAL);
        // The run flags must be in place before the focus moves, because gaining the focus is what
        // sets a row going and it has to see a run rather than manual use.
        factory_test_flag.fetch_or(FACTORY_RUNNING);
        btn_label_set(u.btn_label, "Stop");
        // The mode stays locked during a run, since it decides which bytes the items write and the
        // verdict reads.
        ui_obj::set_state(u.btn_type, LV_STATE_DISABLED, true);
        if (!factory_test_group) return;
        // Focusing the start button first makes the step to the next member land on the first row,
        // wherever the operator had left the focus.
        lv_group_focus_obj(u.btn);
        // The focus on the start button may have ended a run whose last item was reached.
        lv_group_focus_next(factory_test_group);
    } else {
        log_printf_lvl(LOG_LEVEL_INFO, "[ factory ] run stopped by the operator\n");
        btn_label_set(u.btn_label, "Start");
        ui_obj::set_state(u.btn_type, LV_STATE_DISABLED, false);
        factory_test_flag.fetch_and(~FACTORY_RUNNING);
        // Only flags change here; the item in progress is not interrupted by this handler.
        // FACTORY_STOPPED records that the operator ended the run, which start_btn_focused does
        // not set at a normal end.
        factory_test_flag.fetch_or(FACTORY_STOPPED | FACTORY_MANUAL);
    }
}

void start_btn_focused(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_FOCUSED) return;
    // The button also gains the focus at the start of a run or by a touch; only the last-item flag
    // makes that the end of a run.
    if (!(factory_test_flag.load() & FACTORY_LAST_ITEM)) return;
    ui_factorytest_t &u = guider_ui.factorytest;
    log_printf_lvl(LOG_LEVEL_INFO, "[ factory ] run ended after the last item\n");
    factory_test_flag.fetch_and(~(FACTORY_LAST_ITEM | FACTORY_RUNNING));
    factory_test_flag.fetch_or(FACTORY_MANUAL);
    ui_obj::set_state(u.btn_type, LV_STATE_DISABLED, false);
    // The button is still checked from the start of the run. Clearing it lets the next press
    // toggle it to checked again and so start a new run.
    ui_obj::set_state(u.btn, LV_STATE_CHECKED, false);
    btn_label_set(u.btn_label, "Start");
}

void type_btn_event_handler(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_VALUE_CHANGED) return;
    ui_factorytest_t &u = guider_ui.factorytest;
    bool full = lv_obj_has_state(u.btn_type, LV_STATE_CHECKED);
    uint32_t mode = full ? FACTORY_MODE_FULL : FACTORY_MODE_PCBA;
    uint32_t f = factory_test_flag.load();
    // The mode bits are swapped in a single atomic step. A failed exchange reloads `f`, so flags
    // changed meanwhile by others survive, and no reader sees a moment with the old mode cleared
    // and the new one missing.
    while (!factory_test_flag.compare_exchange_weak(f, (f & ~FACTORY_MODE_MASK) | mode)) {
    }
    if (valid(u.btn_type_label)) lv_label_set_text(u.btn_type_label, full ? "成品(Full)" : "PCBA");
    log_printf_lvl(LOG_LEVEL_INFO, "[ factory ] mode %s\n", full ? "Full" : "PCBA");
    // The verdict of the previous mode no longer applies; the next tick works it out again from
    // the new mode's bytes.
    if (valid(u.all_result)) lv_img_set_src(u.all_result, &icon_status_error);
}

void save_btn_resume(lv_timer_t *) {
    // The timer has a repeat count of one, so LVGL deletes it after this call. The pointer is
    // dropped first, or a later save or the closing would delete it a second time.
    s_save_timer = nullptr;
    lv_obj_t *b = guider_ui.factorytest.btn_save;
    ui_obj::set_state(b, LV_STATE_CHECKED, false);
    ui_obj::set_state(b, LV_STATE_HOVERED, false);
}

// Runs once per opening of the panel. The reader's return code only affects the log; the displayed
// strength comes from signal_val.
void *wifi_signal_thread(void *) {
    thread_name_set("wifi-signal");
    // Loaded once into a local, so the null check and the call use the same pointer even if
    // another reader is stored in between.
    int (*reader)() = s_signal_reader.load();
    if (!reader) {
        log_printf_lvl(LOG_LEVEL_DEBUG, "[ factory ] no signal reader\n");
        return nullptr;
    }
    if (reader() != 0) log_printf_lvl(LOG_LEVEL_DEBUG, "[ factory ] signal not measured\n");
    return nullptr;
}

void close_panel(bool delete_shade);

// The panel deleted with its screen, without the back button: closed all the same, so no timer,
// light or heater outlives it.
void main_shade_deleted(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_DELETE) return;
    // Handles only the deletion of the current panel object, not an event that reaches this
    // handler for some other object.
    if (lv_event_get_target(e) != guider_ui.factorytest.main_shade) return;
    // close_panel deletes the shade itself on the normal path and sets this flag beforehand;
    // without the test that deletion would start a second closing from inside the first.
    if (factory_test_flag.load() & FACTORY_CLOSING) return;
    log_printf_lvl(LOG_LEVEL_WARN, "[ factory ] panel deleted with its screen: closing it\n");
    // LVGL is already deleting the shade, so close_panel is told not to delete it again.
    close_panel(false);
}

}  // namespace

// The reader is picked up when the worker starts at the opening of the panel, so it has to be set
// before that. Null means that no measurement is made.
void factory_panel_set_signal_reader(int (*reader)()) {
    s_signal_reader.store(reader);
}

// Brings one image in line with its byte. OK and NG are marked as shown once, when the picture
// changes. A byte holding only STATUS_SHOWN leaves the image as it is, so the last picture stays.
void check_update_img(status_byte_t &byte, lv_obj_t *img) {
    if (!valid(img)) {
        log_printf_lvl(LOG_LEVEL_WARN, "status_img %p, val: %d\n", static_cast<void *>(img),
                       int(byte.load()));
        return;
    }
    int8_t v = byte.load();
    const lv_img_dsc_t *icon = result_icon(v);
    bool changed = false;
    if (icon == &icon_status_ok || icon == &icon_status_error) {
        show_icon(img, icon, changed);
        if (changed) mark_shown(byte);
    } else if (icon) {
        show_icon(img, icon, changed);
    } else if (!(v & STATUS_SHOWN)) {
        lv_obj_add_flag(img, LV_OBJ_FLAG_HIDDEN);
    }
    show_if_sourced(img);
}

void factorytest_record(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_CLICKED) return;
    lv_obj_t *b = guider_ui.factorytest.btn_save;
    bool ok = factorytest_record_write(FACTORY_RECORD_PATH);
    log_printf_lvl(ok ? LOG_LEVEL_INFO : LOG_LEVEL_ERROR, "[ factory ] results %s\n",
                   ok ? "saved" : "not saved");
    // The checked and hovered states serve as result colours on this button: checked for saved,
    // hovered for failed. Setting both each time removes the colour of an earlier attempt.
    ui_obj::set_state(b, LV_STATE_CHECKED, ok);
    ui_obj::set_state(b, LV_STATE_HOVERED, !ok);
    // A second save restarts the display time. With saves at 0 s and 2 s, the colour goes at 5 s;
    // without the deletion the first timer would clear it at 3 s.
    if (s_save_timer) lv_timer_del(s_save_timer);
    s_save_timer = lv_timer_create(save_btn_resume, 3000, nullptr);
    lv_timer_set_repeat_count(s_save_timer, 1);
}

void create_factorytest_ui(lv_obj_t *parent) {
    ui_factorytest_t &u = guider_ui.factorytest;
    // A second call while the panel is open must stop here, before s_light_at_open is overwritten
    // with a light that an item may have switched.
    if (valid(u.main_shade) || !valid(parent)) return;
    // Every item may drive the light, the plate, the heaters or the fans.
    if (!ui_hw_take(HW_FACTORY_TEST, HW_DRIVES_ALL)) return;
    s_light_at_open = light_state;
    u.main_shade = lv_obj_create(parent);
    lv_obj_t *s = u.main_shade;
    lv_obj_remove_style_all(s);
    lv_obj_set_size(s, 1127, 720);
    lv_obj_align(s, LV_ALIGN_RIGHT_MID, 0, 0);
    lv_obj_set_style_bg_img_src(s, &_backgroundImage_1280x720, LV_PART_MAIN);
    lv_obj_set_style_bg_opa(s, LV_OPA_COVER, LV_PART_MAIN);
    lv_obj_set_style_bg_color(s, lv_color_hex(UI_COLOR_BG_BOTTOM), LV_PART_MAIN);
    lv_obj_set_style_pad_all(s, 0, LV_PART_MAIN);
    lv_obj_clear_flag(s, LV_OBJ_FLAG_SCROLLABLE);
    lv_obj_add_event_cb(s, main_shade_deleted, LV_EVENT_DELETE, nullptr);

    lv_obj_t *title = ui_text_label(s, "测试", Roboto_Bold_48, 0xFFFFFF);
    lv_obj_set_pos(title, 33, 86);
    u.all_result = lv_img_create(s);
    lv_img_set_src(u.all_result, &icon_status_error);
    lv_obj_align_to(u.all_result, title, LV_ALIGN_OUT_RIGHT_MID, 16, 0);

    u.btn = action_btn(s, 160, -50, lv_i18n_get_text("Start"), &u.btn_label, true);
    u.btn_type = action_btn(s, 160, -410, "PCBA", &u.btn_type_label, true);
    u.btn_save = action_btn(s, 160, -230, "保存", nullptr, false);
    u.fpga_btn = action_btn(s, 160, -590, "刷蒙版", nullptr, false);
    u.z_test_btn = action_btn(s, 50, -770, "Z", nullptr, true);
    for (lv_obj_t *b : {u.btn_save, u.fpga_btn}) factory_btn_result_colours(b);

    u.pcba_flex_block = lv_obj_create(s);
    lv_obj_t *list = u.pcba_flex_block;
    lv_obj_remove_style_all(list);
    // With 15 px of padding on each side, 1012 px remain inside for the 1000 px rows. The rows
    // together are higher than the 520 px block, so it scrolls.
    lv_obj_set_size(list, 1042, 520);
    lv_obj_set_pos(list, 33, 168);
    lv_obj_set_flex_flow(list, LV_FLEX_FLOW_COLUMN);
    lv_obj_set_style_pad_row(list, 14, LV_PART_MAIN);
    lv_obj_set_style_pad_all(list, 15, LV_PART_MAIN);
    lv_obj_add_flag(list, LV_OBJ_FLAG_SCROLLABLE);
    lv_obj_set_scrollbar_mode(list, LV_SCROLLBAR_MODE_OFF);

    factory_test_group = lv_group_create();
    // Wrapping is what ends a run: stepping past the last member returns to the start button,
    // whose focus handler then finds the last-item flag. The button has to join the group before
    // the rows to be its first member.
    lv_group_set_wrap(factory_test_group, true);
    lv_group_add_obj(factory_test_group, u.btn);
    build_rows(u);
    factory_version_info_update();
    factory_z_block_create(u);
    factory_test_event_register();
}

void factory_test_event_register() {
    ui_factorytest_t &u = guider_ui.factorytest;
    if (factory_test_flag.load() & FACTORY_INI_LOADED) {
        // Stores the whole word rather than single bits, which clears closing, running and stopped
        // flags left by the previous panel. Only the loaded mark is kept, so limits that were
        // already loaded are not replaced by the defaults. The mode starts as PCBA to match the
        // unchecked type button.
        factory_test_flag.store(FACTORY_MANUAL | FACTORY_INI_LOADED | FACTORY_MODE_PCBA);
    } else {
        factory_limits_default();
        factory_test_flag.store(FACTORY_MANUAL | FACTORY_MODE_PCBA);
    }
    log_printf_lvl(LOG_LEVEL_INFO,
                   "[ factory ] panel open: flag %u, signal %d, vat %d~%d, temperature %d~%d, "
                   "pressure %d, exposure %d\n",
                   unsigned(factory_test_flag.load()), check_status.signal_threshold,
                   check_status.vat_threshold_down, check_status.vat_threshold_up,
                   check_status.temperature_down_threshold, check_status.temperature_up_threshold,
                   check_status.pressure_threshold, check_status.exposure_time);
    // Clearing comes before factorytest_record_parse, so that nothing the parse puts into the
    // bytes is wiped.
    check_status_clear_results();
    if (factorytest_timer) lv_timer_del(factorytest_timer);
    factorytest_timer = lv_timer_create(fatorytest_timer_cb, 500, nullptr);
    if (!(factory_test_flag.load() & FACTORY_CLOSING)) {
        // A worker that cannot start is only logged; the panel stays usable without a new signal
        // measurement.
        if (int rc = worker_thread_start("wifi signal", wifi_signal_thread); rc != 0)
            log_printf_lvl(LOG_LEVEL_ERROR, "[ factory ] signal worker not started: %s\n",
                           strerror(rc));
    }
    factorytest_record_parse();
    if (valid(u.btn)) {
        lv_obj_add_event_cb(u.btn, interaction_btn_event_handler, LV_EVENT_VALUE_CHANGED, nullptr);
        lv_obj_add_event_cb(u.btn, start_btn_focused, LV_EVENT_FOCUSED, nullptr);
    }
    if (valid(u.btn_type))
        lv_obj_add_event_cb(u.btn_type, type_btn_event_handler, LV_EVENT_VALUE_CHANGED, nullptr);
    if (valid(u.btn_save))
        lv_obj_add_event_cb(u.btn_save, factorytest_record, LV_EVENT_CLICKED, nullptr);
    factory_tools_register(u);
}

namespace {
// Shared end of both closing paths; `delete_shade` is false when LVGL is already deleting the
// panel. Timers go first because their callbacks use the widgets, then the tools and items are
// closed while u still points at them. The hardware is given back last, after the commands that
// restore the lights.
void close_panel(bool delete_shade) {
    ui_factorytest_t &u = guider_ui.factorytest;
    factory_test_flag.fetch_or(FACTORY_CLOSING);
    log_printf_lvl(LOG_LEVEL_INFO, "[ factory ] panel closing\n");
    if (factorytest_timer) lv_timer_del(factorytest_timer);
    factorytest_timer = nullptr;
    if (s_save_timer) lv_timer_del(s_save_timer);
    s_save_timer = nullptr;
    factory_tools_close();
    factory_items_close();

    // Clears only the preview bit; the other capture flags keep their values.
    capture_flags.fetch_and(~uint32_t(CAPTURE_HW_PREVIEW));
    camera_thread_set_type(TYPE_MJPEG);
    // Besides switching the LCD off, this keeps a white image still pending on the FPGA worker
    // from turning on the UV light after the panel has gone.
    factory_lcd_off("panel closing");
    // The plate, the heaters and the fans are the let-go's to put back; the chamber light and
    // the status light are the panel's.
    ui_light_set(s_light_at_open != 0);
    status_light_set(Config.Status_Light);

    // Only the panel's own boxes: a board's box that ended it tells the user why.
    message_box_close_holder(HW_FACTORY_TEST);
    if (factory_test_group) lv_group_del(factory_test_group);
    factory_test_group = nullptr;
    if (delete_shade && valid(u.main_shade)) lv_obj_del(u.main_shade);
    // Null pointers let the next create_factorytest_ui pass its check for an open panel, and make
    // valid() reject any late use of the old widgets.
    u = ui_factorytest_t{};
    // A mask flash started here may still write the FPGA's flash.
    hw_owner_end(HW_FACTORY_TEST, {"fpga mask"});
}
}  // namespace

void destroy_factorytest_ui() {
    close_panel(true);
}
