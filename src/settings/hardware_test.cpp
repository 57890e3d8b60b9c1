// The hardware-testing screen: the fan switch, the Z-limit indicator with its poll timer, the
// 10 mm jog, the LCD test, camera test and connection-check rows, and behind the side bar's
// hidden gesture the strain and FPGA-reset rows and the factory panel. A jog holds the printer
// (HW_Z_AXIS) until its move has ended, the LCD test row (HW_LCD_TEST) until its FPGA reset has.
// Owns `g_ui_hardware_test`, the gesture counter and the limit timers. UI thread (handlers and
// timers run with `mutex` held); `devState` and `motor_Location` are only read here.
#include "settings/hardware_test.h"

#include <cstring>

#include "base/log.h"
#include "calibration/smart_leveling.h"  // the levelling check's shade
#include "calibration/ui_z_axis.h"       // the Z-axis screen's travel and home-first notice
#include "core/config.h"
#include "machine/board/board_commands.h"
#include "machine/board/board_replies.h"
#include "machine/fpga/fpga_link.h"
#include "machine/print/hardware_owner.h"
#include "pictures.h"
#include "printing/ui_mainpage.h"  // g_ui_mainpage, events_init_screen_Hardware_Testing
#include "settings/connection_check.h"
#include "settings/factory_test.h"
#include "settings/hardware_camera_test.h"
#include "settings/hardware_fpga_reset_test.h"
#include "settings/hardware_strain_test.h"
#include "settings/system_rows.h"
#include "ui/font_manager.h"
#include "ui/hardware_busy.h"
#include "ui/lv_i18n.h"
#include "ui/obj_util.h"
#include "ui/screen_registry.h"
#include "ui/shared_styles.h"
#include "ui/sidebar.h"
#include "ui/titled_screen.h"
#include "ui/topbar.h"
#include "ui/ui_record.h"

ui_hardware_test_t g_ui_hardware_test;
int goto_camera_test;
int Z_Axis_Calibration_flag;

namespace {
constexpr uint32_t Z_LIMIT_POLL_MS = 1500;
// The state answer comes within a few tens of milliseconds: the indicator is set again this
// long after each query, so a pressed switch shows within one poll period.
constexpr uint32_t Z_LIMIT_ANSWER_MS = 100;
constexpr float JOG_MM = 10.0f;
constexpr lv_coord_t JOG_SIZE = 89;
constexpr lv_coord_t LAMP_SIZE = 44;
constexpr uint32_t JOG_BG = 0x313840;
constexpr uint32_t LAMP_OFF = 0x6A727B;

using ui_obj::set_hidden;
using ui_obj::set_state;
using ui_obj::valid;

uint8_t into_factory;
lv_timer_t *s_z_limit_timer;
lv_timer_t *s_z_limit_answer_timer;

// Where the last jog sends the plate while the board has not yet reported it there.
struct JogTarget {
    bool pending;
    float target;       // board frame, mm
    uint32_t done_seq;  // move-done count when it was sent
};
JogTarget s_jog;
// A jog of this screen took the Z axis; its hold lasts until the move's end.
bool s_jog_held;

bool factory_panel_open() {
    return valid(guider_ui.factorytest.main_shade);
}

bool connection_check_open() {
    return valid(self_ui.cont_main);
}

void show_fan_state() {
    ui_hardware_test_t &u = g_ui_hardware_test;
    set_state(u.screen_Hardware_Testing_sw_1, LV_STATE_CHECKED, fan_state == 1);
    if (valid(u.screen_Hardware_Testing_label_4))
        lv_label_set_text(u.screen_Hardware_Testing_label_4, system_on_off(fan_state == 1));
}

// ---- the Z-limit indicator ------------------------------------------------------------------

void show_limit() {
    lv_obj_t *lamp = g_ui_hardware_test.screen_Hardware_Testing_btn_7;
    if (!valid(lamp)) return;
    bool pressed = devState.limitZ0 != 0;
    if (lv_obj_has_state(lamp, LV_STATE_CHECKED) != pressed)
        set_state(lamp, LV_STATE_CHECKED, pressed);
}

void z_limit_answer_cb(lv_timer_t *) {
    s_z_limit_answer_timer = nullptr;  // one shot: the toolkit deletes it after this run
    show_limit();
}

void check_z_limit_timer(lv_timer_t *t) {
    if (!valid(g_ui_hardware_test.screen_Hardware_Testing_btn_7)) {
        lv_timer_del(t);
        if (t == s_z_limit_timer) s_z_limit_timer = nullptr;
        return;
    }
    show_limit();
    // The levelling check and the factory panel ask the board themselves while they run.
    lv_obj_t *shade = smart_leveling.main_shade;
    if (valid(shade) && (!lv_obj_has_flag(shade, LV_OBJ_FLAG_HIDDEN) || factory_panel_open()))
        return;
    Set_Status_Sync();
    if (!s_z_limit_answer_timer) {
        s_z_limit_answer_timer = lv_timer_create(z_limit_answer_cb, Z_LIMIT_ANSWER_MS, nullptr);
        lv_timer_set_repeat_count(s_z_limit_answer_timer, 1);
    }
}

void delete_limit_timers() {
    if (s_z_limit_timer) lv_timer_del(s_z_limit_timer);
    if (s_z_limit_answer_timer) lv_timer_del(s_z_limit_answer_timer);
    s_z_limit_timer = s_z_limit_answer_timer = nullptr;
}

// ---- the jog ---------------------------------------------------------------------------------

// The plate's position in the board's frame: where our last jog sends it until the board has
// reported that move done and answered the position query that follows it.
float jog_base() {
    if (s_jog.pending &&
        (motor_move_done_seq() == s_jog.done_seq || motor_Location_flag.load() == 2))
        return s_jog.target;
    s_jog.pending = false;
    return motor_Location;
}

// One move a take: the hold ends with the move (let finish, bounded), so a print or another
// action waits for the plate to stand still.
void jog(float mm) {
    // Taken before the home-first notice too: its Yes homes the plate.
    if (!ui_hw_take(HW_Z_AXIS, HW_DRIVES_PLATE)) return;
    if (devState.homingCpt[0] == 0) {
        hw_owner_release(HW_Z_AXIS);
        log_printf_lvl(LOG_LEVEL_WARN, "[ hardware test ] jog %+.0f mm refused: Z not homed\n",
                       double(mm));
        zaxis_home_notice_show(g_ui_hardware_test.home_notice.shade);
        return;
    }
    // The Z-axis screen's travel: heights 0 to the slider's top above the plate's zero.
    const float lo = 0.0f - Config.Z_offset;
    const float hi = float(ZAXIS_SLIDER_TOP) / 10.0f - Config.Z_offset;
    const float from = jog_base();
    const float to = from + mm;
    if (!(to >= lo && to <= hi)) {
        hw_owner_release(HW_Z_AXIS);
        log_printf_lvl(LOG_LEVEL_WARN,
                       "[ hardware test ] jog %+.0f mm refused: %.2f -> %.2f leaves %.2f..%.2f\n",
                       double(mm), double(from), double(to), double(lo), double(hi));
        return;
    }
    s_jog = {true, to, motor_move_done_seq()};
    motor_Movement_NonBlocking(mm, 0, 0);
    s_jog_held = true;
    hw_owner_end(HW_Z_AXIS, {nullptr, true});
}

// The screen goes while its jog's move runs: the hold is already letting go and waits for the
// move's end, so the stop is sent here (the stop's answer ends the move and the hold).
void jog_stop_if_moving() {
    if (!s_jog_held) return;
    s_jog_held = false;
    if (!hw_owner_holds(HW_Z_AXIS) || board_motion_settled()) return;
    log_printf_lvl(LOG_LEVEL_INFO, "[ hardware test ] screen deleted during a jog: stop\n");
    if (!MovementStops(1, 1, 1))
        log_printf_lvl(LOG_LEVEL_ERROR, "[ hardware test ] the jog's stop not sent\n");
}

// ---- handlers --------------------------------------------------------------------------------

void screen_loaded() {
    ui_hardware_test_t &u = g_ui_hardware_test;
    status_bar_show(1);
    lv_obj_invalidate(u.screen);
    for (lv_obj_t *c : {u.screen_Hardware_Testing_cont_1, u.screen_Hardware_Testing_cont_2})
        if (valid(c)) lv_obj_clear_flag(c, LV_OBJ_FLAG_SCROLLABLE);
    show_fan_state();
    // The jog starts from a fresh position; the Z-axis screen may have moved the plate.
    s_jog.pending = false;
    if (devState.homingCpt[0] != 0) motor_LocationQuery();
    if (goto_camera_test) {
        goto_camera_test = 0;
        ui_hardware_camera_test_start();
    }
}

void screen_Hardware_Testing_event_handler(lv_event_t *e) {
    ui_hardware_test_t &u = g_ui_hardware_test;
    if (lv_event_get_target(e) != u.screen) return;
    switch (lv_event_get_code(e)) {
        case LV_EVENT_SCREEN_LOADED:
            screen_loaded();
            return;
        case LV_EVENT_DELETE:
            ui_hardware_camera_test_stop();
            ui_hardware_strain_test_stop();
            ui_hardware_fpga_reset_test_stop();
            jog_stop_if_moving();
            delete_limit_timers();
            log_printf_lvl(LOG_LEVEL_INFO, "[ %s : %d ]%s", __func__, __LINE__,
                           " hardware testing screen deleted\n");
            into_factory = 0;
            s_jog.pending = false;
            u = ui_hardware_test_t{};
            return;
        default:
            return;
    }
}

void screen_Hardware_Testing_sw_1_event_handler(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_VALUE_CHANGED) return;
    bool on = lv_obj_has_state(lv_event_get_target(e), LV_STATE_CHECKED);
    fan_state = on ? 1 : 0;
    fan_en(fan_state, light_state, fan_state);
    show_fan_state();
}

void screen_Hardware_Testing_btn_8_event_handler(lv_event_t *e) {
    if (lv_event_get_code(e) == LV_EVENT_CLICKED) jog(JOG_MM);
}

void screen_Hardware_Testing_btn_9_event_handler(lv_event_t *e) {
    if (lv_event_get_code(e) == LV_EVENT_CLICKED) jog(-JOG_MM);
}

void screen_Hardware_Testing_btn_btn_LCD_Test_event_handler(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_CLICKED) return;
    // The reset changes the LCD's image: held until its worker has ended and the LCD is black.
    if (!ui_hw_take(HW_LCD_TEST, HW_DRIVES_LIGHT)) return;
    if (!fpga_reset_async())
        log_printf_lvl(LOG_LEVEL_ERROR,
                       "[ LCD test ] FPGA async reset could not start before entering LCD test\n");
    hw_owner_end(HW_LCD_TEST, {"fpga reset"});
    ui_LoadScreen(SCREEN_LCDTEST, false, LV_SCR_LOAD_ANIM_FADE_IN, 0, 0);
}

void screen_Hardware_Testing_btn_Connection_Check_event_handler(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_SHORT_CLICKED) return;
    if (connection_check_open()) return;
    self_test_ui_creat(g_ui_hardware_test.screen);
    log_printf_lvl(LOG_LEVEL_INFO, "[ hardware test ] connection check open\n");
}

void screen_Hardware_Testing_imgbtn_2_event_handler(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_CLICKED) return;
    if (factory_panel_open()) {
        destroy_factorytest_ui();
        return;
    }
    if (connection_check_open()) {
        self_test_ui_del();
        return;
    }
    Z_Axis_Calibration_flag = 0;
    Configuration_write();  // a failure is logged there
    ui_LoadScreen(SCREEN_MAINPAGE, true, LV_SCR_LOAD_ANIM_FADE_IN, 0, 0);
}

void open_factory_panel() {
    if (!factory_panel_open()) create_factorytest_ui(g_ui_hardware_test.screen);
}

void screen_Hardware_Testing_imgbtn_1_event_handler(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_CLICKED) return;
    ++into_factory;
    if (into_factory != HW_TEST_REVEAL_TAPS) return;
    log_printf_lvl(LOG_LEVEL_INFO, "[ hardware test ] service rows shown\n");
    ui_hardware_strain_test_reveal();
    ui_hardware_fpga_reset_test_reveal();
    set_hidden(g_ui_hardware_test.factory_test_entry, false);
}

void screen_Hardware_Testing_btn_7_event_handler(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_CLICKED) return;
    bool open = into_factory != 0 && into_factory % HW_TEST_FACTORY_TAPS == 0;
    into_factory = 0;
    if (open) open_factory_panel();
}

void factory_test_entry_event_handler(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_CLICKED) return;
    open_factory_panel();
    into_factory = 0;
}

void hardware_test_entry_event_handler(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_CLICKED) return;
    ui_LoadScreen(SCREEN_HARDWARE_TESTING, false, LV_SCR_LOAD_ANIM_FADE_IN, 0, 0);
}

void bind(lv_obj_t *obj, lv_event_cb_t cb) {
    if (valid(obj)) lv_obj_add_event_cb(obj, cb, LV_EVENT_ALL, nullptr);
}

// ---- building --------------------------------------------------------------------------------

lv_obj_t *text_row(lv_obj_t *list, const char *title_id, const char *hint_id) {
    lv_obj_t *row = system_row_create(list, system_row_style());
    if (!hint_id) {
        lv_obj_t *t = system_row_title(row, lv_i18n_get_text(title_id), 37, 0);
        lv_obj_align(t, LV_ALIGN_LEFT_MID, 37, 0);
        return row;
    }
    system_row_title(row, lv_i18n_get_text(title_id), 37, 22);
    system_row_line2(row, lv_i18n_get_text(hint_id), 37, 72);
    return row;
}

// A row that opens something: its title and hint, and the arrow on the right.
lv_obj_t *open_row(lv_obj_t *list, const char *title_id, const char *hint_id) {
    lv_obj_t *row = text_row(list, title_id, hint_id);
    system_row_picture(row, &row_arrow);
    return row;
}

lv_obj_t *jog_button(lv_obj_t *row, const void *arrow, lv_coord_t from_right) {
    lv_obj_t *b = lv_btn_create(row);
    lv_obj_set_size(b, JOG_SIZE, JOG_SIZE);
    lv_obj_align(b, LV_ALIGN_RIGHT_MID, -from_right, 0);
    lv_obj_set_style_radius(b, 15, LV_PART_MAIN);
    lv_obj_set_style_border_width(b, 0, LV_PART_MAIN);
    lv_obj_set_style_shadow_width(b, 0, LV_PART_MAIN);
    lv_obj_set_style_bg_opa(b, LV_OPA_COVER, LV_PART_MAIN);
    lv_obj_set_style_bg_color(b, lv_color_hex(JOG_BG), LV_PART_MAIN);
    lv_obj_set_style_bg_color(b, lv_color_hex(UI_COLOR_ORANGE), LV_PART_MAIN | LV_STATE_PRESSED);
    lv_obj_t *img = lv_img_create(b);
    lv_img_set_src(img, arrow);
    lv_obj_center(img);
    return b;
}

lv_obj_t *limit_lamp(lv_obj_t *row) {
    lv_obj_t *b = lv_btn_create(row);
    lv_obj_set_size(b, LAMP_SIZE, LAMP_SIZE);
    lv_obj_align(b, LV_ALIGN_RIGHT_MID, -67, 0);
    lv_obj_set_ext_click_area(b, 20);
    lv_obj_set_style_radius(b, LV_RADIUS_CIRCLE, LV_PART_MAIN);
    lv_obj_set_style_border_width(b, 0, LV_PART_MAIN);
    lv_obj_set_style_shadow_width(b, 0, LV_PART_MAIN);
    lv_obj_set_style_bg_opa(b, LV_OPA_COVER, LV_PART_MAIN);
    lv_obj_set_style_bg_color(b, lv_color_hex(LAMP_OFF), LV_PART_MAIN);
    lv_obj_set_style_bg_color(b, lv_color_hex(SYSTEM_COLOR_GREEN), LV_PART_MAIN | LV_STATE_CHECKED);
    return b;
}

void build_list(lv_obj_t *list, lv_obj_t *overlay_parent) {
    ui_hardware_test_t &u = g_ui_hardware_test;

    lv_obj_t *fan = system_row_create(list, system_row_style());
    u.screen_Hardware_Testing_btn_Cooling_Fan = fan;
    system_row_title(fan, lv_i18n_get_text("Cooling_Fan"), 37, 22);
    u.screen_Hardware_Testing_label_4 = system_row_line2(fan, system_on_off(false), 37, 72);
    u.screen_Hardware_Testing_sw_1 = system_row_switch(fan);

    lv_obj_t *sensor = text_row(list, "Z-Axis_Sensor", nullptr);
    u.screen_Hardware_Testing_btn_Z_Axis_Sensor = sensor;
    u.screen_Hardware_Testing_btn_7 = limit_lamp(sensor);

    lv_obj_t *zt = text_row(list, "Z-Axis_Test", "z_limit_test_tips");
    u.screen_Hardware_Testing_btn_Z_axis_Test = zt;
    u.screen_Hardware_Testing_btn_8 = jog_button(zt, &hw_jog_up, 34 + JOG_SIZE + 24);
    u.screen_Hardware_Testing_btn_9 = jog_button(zt, &hw_jog_down, 34);

    u.screen_Hardware_Testing_btn_LCD_Test = open_row(list, "LCD_Test", "sentence_112");
    u.screen_Hardware_Testing_btn_Camera_Test = open_row(list, "Camera_Test", "sentence_113");
    u.screen_Hardware_Testing_btn_Connection_Check = open_row(list, "Connect_check", nullptr);

    ui_hardware_strain_test_setup(list, overlay_parent);
    ui_hardware_fpga_reset_test_setup(list, overlay_parent);

    // A factory text: the same in every language.
    lv_obj_t *entry = system_row_create(list, system_row_style());
    u.factory_test_entry = entry;
    lv_obj_t *t = system_row_title(entry, "产测 Factory Test", 37, 0);
    lv_obj_align(t, LV_ALIGN_LEFT_MID, 37, 0);
    system_row_picture(entry, &row_arrow);
    lv_obj_add_flag(entry, LV_OBJ_FLAG_HIDDEN);

    // A hint stays on one line, short of the buttons on the right: the longer languages get
    // the smaller font, and what still does not fit ends in dots.
    for (lv_obj_t *row :
         {zt, u.screen_Hardware_Testing_btn_LCD_Test, u.screen_Hardware_Testing_btn_Camera_Test}) {
        lv_obj_t *hint = lv_obj_get_child(row, 1);
        const lv_coord_t room =
            row == zt ? SYSTEM_ROW_W - 37 - 2 * JOG_SIZE - 24 - 34 - 24 : SYSTEM_ROW_W - 37 - 100;
        const char *text = lv_label_get_text(hint);
        const lv_font_t *font = ui_font(Roboto_Medium_32);
        if (lv_txt_get_width(text, uint32_t(strlen(text)), font, 0, LV_TEXT_FLAG_NONE) > room) {
            font = ui_font(Roboto_Medium_28);
            lv_obj_set_style_text_font(hint, font, LV_PART_MAIN);
            lv_obj_set_y(hint, 76);
        }
        lv_obj_set_size(hint, room, lv_font_get_line_height(font));
        lv_label_set_long_mode(hint, LV_LABEL_LONG_DOT);
    }
}
}  // namespace

void setup_scr_screen_Hardware_Testing() {
    ui_hardware_test_t &u = g_ui_hardware_test;
    u = ui_hardware_test_t{};
    into_factory = 0;
    s_jog.pending = false;
    s_jog_held = false;
    status_bar_show(1);

    lv_obj_t *scr = lv_obj_create(nullptr);
    u.screen = scr;
    lv_obj_set_size(scr, UI_SCREEN_W, UI_SCREEN_H);
    lv_obj_set_style_bg_opa(scr, LV_OPA_TRANSP, LV_PART_MAIN);
    lv_obj_set_scrollbar_mode(scr, LV_SCROLLBAR_MODE_OFF);

    lv_obj_t *page = ui_plain_obj(scr);
    u.screen_Hardware_Testing_cont_1 = page;
    lv_obj_set_pos(page, 0, 0);
    lv_obj_set_size(page, UI_SCREEN_W, UI_SCREEN_H);
    ui_screen_style(page);

    ui_sidebar_parts_t side = ui_sidebar_sub_screen(page, &Icon_HardwareTest_Default);
    u.screen_Hardware_Testing_cont_2 = side.bar;
    u.screen_Hardware_Testing_imgbtn_2 = side.back;
    u.screen_Hardware_Testing_imgbtn_1 = side.icon;
    // The icon counts the hidden gesture's taps; it stays shown as chosen.
    lv_obj_clear_flag(side.icon, LV_OBJ_FLAG_CHECKABLE);

    u.screen_Hardware_Testing_label_title =
        ui_screen_title(page, lv_i18n_get_text("Hardware_Testing"), ui_font(Roboto_Bold_48));

    lv_obj_t *tv = lv_tileview_create(page);
    u.screen_Hardware_Testing_tileview_1 = tv;
    lv_obj_set_pos(tv, 207, 166);
    lv_obj_set_size(tv, 1025, 520);
    lv_obj_set_style_bg_opa(tv, LV_OPA_TRANSP, LV_PART_MAIN);
    lv_obj_set_scrollbar_mode(tv, LV_SCROLLBAR_MODE_OFF);
    lv_obj_t *tile = lv_tileview_add_tile(tv, 0, 0, LV_DIR_NONE);
    u.screen_Hardware_Testing_tileview_1_tile = tile;
    u.screen_Hardware_Testing_list = tile;
    lv_obj_set_flex_flow(tile, LV_FLEX_FLOW_COLUMN);
    lv_obj_set_style_pad_row(tile, 13, LV_PART_MAIN);
    lv_obj_set_style_pad_all(tile, 0, LV_PART_MAIN);
    lv_obj_set_scroll_dir(tile, LV_DIR_VER);
    lv_obj_set_scrollbar_mode(tile, LV_SCROLLBAR_MODE_OFF);
    build_list(tile, page);

    ui_hardware_camera_test_setup(page);
    u.home_notice = zaxis_home_notice_create(page);
    lv_obj_update_layout(scr);
    events_init_screen_Hardware_Testing();
}

void ui_hardware_test_register() {
    ui_hardware_test_t &u = g_ui_hardware_test;
    bind(u.screen, screen_Hardware_Testing_event_handler);
    bind(u.screen_Hardware_Testing_sw_1, screen_Hardware_Testing_sw_1_event_handler);
    bind(u.screen_Hardware_Testing_btn_8, screen_Hardware_Testing_btn_8_event_handler);
    bind(u.screen_Hardware_Testing_btn_9, screen_Hardware_Testing_btn_9_event_handler);
    bind(u.screen_Hardware_Testing_btn_LCD_Test,
         screen_Hardware_Testing_btn_btn_LCD_Test_event_handler);
    bind(u.screen_Hardware_Testing_btn_Connection_Check,
         screen_Hardware_Testing_btn_Connection_Check_event_handler);
    bind(u.screen_Hardware_Testing_imgbtn_2, screen_Hardware_Testing_imgbtn_2_event_handler);
    bind(u.screen_Hardware_Testing_imgbtn_1, screen_Hardware_Testing_imgbtn_1_event_handler);
    bind(u.screen_Hardware_Testing_btn_7, screen_Hardware_Testing_btn_7_event_handler);
    bind(u.factory_test_entry, factory_test_entry_event_handler);
    ui_hardware_camera_test_register();
    ui_hardware_strain_test_register();
    ui_hardware_fpga_reset_test_register();
    delete_limit_timers();
    s_z_limit_timer = lv_timer_create(check_z_limit_timer, Z_LIMIT_POLL_MS, nullptr);
}

void ui_hardware_test_show_fans() {
    show_fan_state();
}

void ui_hardware_test_entry_register() {
    bind(g_ui_mainpage.screen_btn_Hardware_Testing, hardware_test_entry_event_handler);
}
