// Homing overlay and Z-offset dialog of the Z-axis screen (see the header). UI thread, `mutex`
// held; the answers come as flags from the serial receive thread.
#include "calibration/zaxis_offset.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/log.h"
#include "calibration/leveling_art.h"
#include "calibration/leveling_waits.h"
#include "calibration/manual_leveling.h"
#include "calibration/ui_z_axis.h"
#include "core/config.h"
#include "machine/board/board_commands.h"
#include "machine/board/board_replies.h"
#include "pictures.h"
#include "ui/beeper.h"
#include "ui/font_manager.h"
#include "ui/lv_i18n.h"
#include "ui/obj_util.h"
#include "ui/qr_help.h"
#include "ui/screen_registry.h"
#include "ui/shared_styles.h"
#include "ui/topbar.h"
#include "ui/ui_record.h"
#include "ui/value_text.h"

// Button handlers send commands to the motor board and LVGL timers poll for the answers.
// Control_btn_18_event_handler homes the axis and starts homing_timer_cb, which swaps the overlay
// for the offset dialog once `leveling_reset_done` is set. In the dialog a change of the spinbox
// moves the plate by its difference from `s_tracker`. Set sends the new zero, and set_timer_cb
// waits for `g_set_zero_result`, then parks the plate and closes; Cancel parks and closes at once.
// A running wait is deleted before its successor is created.
lv_timer_t *Z_axis_homing_timer;
lv_timer_t *after_offset_set_timer;

namespace {
constexpr lv_style_selector_t MAIN = LV_PART_MAIN | LV_STATE_DEFAULT;
constexpr uint32_t HOMING_POLL_MS = 400;
constexpr uint32_t SET_POLL_MS = 50;
// The spinbox counts hundredths of a millimetre.
constexpr int OFFSET_MIN = -30;
constexpr int OFFSET_MAX = 50;
// Where the Z-offset dialog leaves the plate, slider units.
constexpr int PARK_UNITS = 1000;

// The spinbox value the plate was last moved to, counted from home.
int s_tracker;
// Polls counted for the time-out by leveling_wait_tick. The handler that starts a wait sets its
// count to 0, or the new wait would inherit the time already spent by the last one.
int s_homing_ticks;
int s_set_ticks;

using ui_obj::valid;

// Looks at the object's own hidden flag; a hidden parent does not make the answer false.
bool shown(lv_obj_t *o) {
    return valid(o) && !lv_obj_has_flag(o, LV_OBJ_FLAG_HIDDEN);
}
void hide(lv_obj_t *o) {
    if (valid(o)) lv_obj_add_flag(o, LV_OBJ_FLAG_HIDDEN);
}
void show(lv_obj_t *o) {
    if (valid(o)) lv_obj_clear_flag(o, LV_OBJ_FLAG_HIDDEN);
}
// Takes the pointer by reference and clears it, so a second call does nothing. LVGL lets a timer
// be deleted inside its own callback, which both callbacks below rely on.
void del_timer(lv_timer_t *&t) {
    if (t) lv_timer_del(t);
    t = nullptr;
}

// Cancel and Set share one size of text, also once Set shows its text again after its spinner.
void fit_buttons() {
    ui_z_axis_t &ui = g_ui_z_axis;
    lv_obj_t *const row[] = {ui.offset_btn_skip, ui.offset_btn_set};
    cal_buttons_fit(row, 2);
}
void restore_set() {
    zoffset_button_restore(g_ui_z_axis.offset_btn_set, lv_i18n_get_text("Set"));
    fit_buttons();
}

// The dialog closes with the plate parked at 100 mm and to-bottom allowed again.
void park_and_close() {
    ui_z_axis_t &ui = g_ui_z_axis;
    // Only the screen changes here: both callers send the park command and set `parked` before
    // they call. The slider counts tenths of a millimetre, so 1000 units are the 100 mm of the
    // command.
    if (valid(ui.Control_slider_1))
        lv_slider_set_value(ui.Control_slider_1, PARK_UNITS, LV_ANIM_ON);
    if (valid(ui.Control_label_location))
        lv_label_set_text(ui.Control_label_location, zaxis_height_text(PARK_UNITS).c_str());
    if (valid(ui.z_axis_btn_to_bottom))
        lv_obj_clear_state(ui.z_axis_btn_to_bottom, LV_STATE_DISABLED);
    hide(ui.offset_shade);
}

// Homing left the plate at home. The dialog reads the offset in use (as the screen's button
// does), and the plate goes where that offset puts the zero, so Set without a change keeps it.
void open_at_offset() {
    ui_z_axis_t &ui = g_ui_z_axis;
    if (!valid(ui.offset_spinbox)) return;
    // Config.Z_offset is in millimetres: 0.15 gives 15, and -0.5 gives -50, which is clamped to
    // -30. Rounding keeps a float product just below a whole number from losing a hundredth. A
    // value that is not finite becomes 0, as lround has no defined result for it.
    float scaled = Config.Z_offset * 100.0f;
    int v = std::isfinite(scaled) ? int(std::lround(scaled)) : 0;
    v = std::clamp(v, OFFSET_MIN, OFFSET_MAX);
    // The plate stands at home, so the tracker has to count from 0 before the spinbox changes. A
    // handler that runs during the change then sends the full move.
    s_tracker = 0;
    // The value-changed handler moves the plate when the toolkit reports the change.
    lv_spinbox_set_value(ui.offset_spinbox, v);
    zoffset_arrows_update(ui.offset_spinbox, ui.offset_spinbox_btn_up, ui.offset_spinbox_btn_down);
    // Sends the move if the handler has not: with v = 15 and the tracker still 0, that is 0.15 mm.
    // After a reported change the two are equal, and a second move would double the offset.
    if (s_tracker != v) {
        ui.parked = false;
        motor_Movement_NonBlocking_1mm(float(v - s_tracker) / 100.0f, 0, 0);
    }
    s_tracker = v;
}

// Serves two users of the homing answer: this screen's overlay and the Next button of manual
// levelling. The wait ends when neither is on show, on the time-out, or once the answer has come.
void homing_timer_cb(lv_timer_t *t) {
    ui_z_axis_t &ui = g_ui_z_axis;
    bool overlay = shown(ui.homing_shade);
    bool next = shown(manual_leveling.btn_next);
    if (!overlay && !next) {
        del_timer(Z_axis_homing_timer);
        return;
    }
    // While there is no answer, each poll counts towards the time-out. A true result means the
    // wait has ended there, so the pointer is cleared without deleting the timer again.
    if (!leveling_reset_done.load()) {
        if (leveling_wait_tick(t, s_homing_ticks)) Z_axis_homing_timer = nullptr;
        return;
    }
    beep_event(2, 500000, 2500);
    if (overlay) {
        hide(ui.homing_shade);
        if (valid(ui.offset_shade)) {
            // The dialog is made ready while still hidden: Set gets its text back, then the
            // spinbox and the plate take the offset in use.
            restore_set();
            open_at_offset();
            show(ui.offset_shade);
            log_printf_lvl(LOG_LEVEL_INFO, "[ zaxis ] Z-offset dialog open\n");
        }
    }
    if (valid(manual_leveling.btn_next))
        lv_obj_clear_state(manual_leveling.btn_next, LV_STATE_DISABLED);
    // The answer is used up, so that a later wait does not take it for its own.
    leveling_reset_done = false;
    del_timer(Z_axis_homing_timer);
}

void set_timer_cb(lv_timer_t *t) {
    ui_z_axis_t &ui = g_ui_z_axis;
    // Any result other than 1 counts as not answered yet, so a refused zero also ends in the
    // time-out.
    if (g_set_zero_result.load() != 1) {
        if (leveling_wait_tick(t, s_set_ticks)) {
            after_offset_set_timer = nullptr;
            // The warning says what happened; the dialog stays usable (Set again or Cancel).
            restore_set();
        }
        return;
    }
    // The plate is sent to 1000 / 10 = 100 mm before the dialog closes, so the height that
    // park_and_close shows belongs to a move already sent.
    motor_auto_park("[ zaxis ] the park after the offset", float(PARK_UNITS) / 10.0f);
    ui.parked = true;
    motor_offset_query();
    park_and_close();
    char text[96];
    zaxis_offset_button_text(Config.Z_offset, text, sizeof text);
    if (valid(ui.Control_label_set_offset)) lv_label_set_text(ui.Control_label_set_offset, text);
    log_printf_lvl(LOG_LEVEL_INFO, "Z_Offset: %s\n", text);
    status_bar_opa(255);
    del_timer(after_offset_set_timer);
}

lv_obj_t *dialog_title(lv_obj_t *box, const char *text) {
    lv_obj_t *t = cal_label(box, text, Roboto_Bold_54, 0xFFFFFF, 760);
    lv_obj_align(t, LV_ALIGN_TOP_MID, 0, ZAXIS_BOX_TITLE_Y);
    return t;
}

// Between a box's title and its buttons.
lv_coord_t below_title(lv_obj_t *title) {
    // LVGL applies positions and sizes at its next layout pass. Without this update the y and
    // height read below could still be zero or old.
    lv_obj_update_layout(title);
    return lv_coord_t(lv_obj_get_y(title) + lv_obj_get_height(title));
}
// Top edge of the button row within the box: the buttons are 106 px high and aligned to the box's
// bottom with the offset ZAXIS_BOX_BUTTONS_Y.
constexpr lv_coord_t kButtonsTop = ZAXIS_BOX_H + ZAXIS_BOX_BUTTONS_Y - 106;

void build_homing(lv_obj_t *scr) {
    ui_z_axis_t &ui = g_ui_z_axis;
    ui.homing_shade = cal_shade(scr);
    ui.homing_block = zaxis_dialog_box(ui.homing_shade);
    ui.homing_title = dialog_title(ui.homing_block, lv_i18n_get_text("Z-axis_homing"));
    ui.homing_rotation = cal_spinner(ui.homing_block, &Icon_rotation);
    ui.homing_info = cal_label(ui.homing_block, lv_i18n_get_text("sentence_75"), Roboto_Medium_36,
                               0xFFFFFF, 900);
    lv_obj_t *const stack[] = {ui.homing_rotation, ui.homing_info};
    // The free band begins where the title really ends, which depends on the language's text, so
    // the title has to be in place before the spinner and the text are spread.
    cal_dialog_spread(stack, 2, below_title(ui.homing_title), kButtonsTop);
    ui.homing_btn_cancel = cal_button(ui.homing_block, lv_i18n_get_text("Cancel"), true, 386, 106);
    lv_obj_align(ui.homing_btn_cancel, LV_ALIGN_BOTTOM_MID, 0, ZAXIS_BOX_BUTTONS_Y);
}

void build_dialog(lv_obj_t *scr) {
    ui_z_axis_t &ui = g_ui_z_axis;
    ui.offset_shade = cal_shade(scr);
    ui.offset_block = zaxis_dialog_box(ui.offset_shade);
    ui.offset_title = dialog_title(ui.offset_block, lv_i18n_get_text("Z-Offset"));
    create_question_btn(ui.offset_block, 1026 - 80 - 28, 28, 4);
    // The steps, the value and the arrows: one row 240 px high, midway between title and buttons.
    constexpr lv_coord_t kRowH = 240;
    // With a title ending at 120 and buttons starting at 500, the row starts at (120 + 500 - 240)
    // / 2 = 190, which leaves 70 px above and below it.
    lv_coord_t row = lv_coord_t((below_title(ui.offset_title) + kButtonsTop - kRowH) / 2);
    ui.offset_btn_step_1 = zoffset_step_button_create(ui.offset_block, 10);
    lv_obj_set_pos(ui.offset_btn_step_1, 90, row);
    // Checked from the start because the spinbox is created with step 10. The two have to agree,
    // as the step handler ignores a press on the button already checked.
    lv_obj_add_state(ui.offset_btn_step_1, LV_STATE_CHECKED);
    ui.offset_btn_step_2 = zoffset_step_button_create(ui.offset_block, 1);
    lv_obj_set_pos(ui.offset_btn_step_2, 90, lv_coord_t(row + 130));
    ui.offset_spinbox_block = cal_block(ui.offset_block, 350, row, 330, kRowH, 0x3A424B, 16);
    ui.offset_spinbox = zoffset_spinbox_create(ui.offset_spinbox_block);
    ui.offset_spinbox_btn_up = zoffset_arrow_button_create(ui.offset_block, 1);
    lv_obj_set_pos(ui.offset_spinbox_btn_up, 740, lv_coord_t(row + 10));
    ui.offset_spinbox_btn_down = zoffset_arrow_button_create(ui.offset_block, -1);
    lv_obj_set_pos(ui.offset_spinbox_btn_down, 740, lv_coord_t(row + 134));
    ui.offset_btn_skip = cal_button(ui.offset_block, lv_i18n_get_text("Cancel"), false, 386, 106);
    lv_obj_align(ui.offset_btn_skip, LV_ALIGN_BOTTOM_LEFT, 100, ZAXIS_BOX_BUTTONS_Y);
    ui.offset_btn_set = cal_button(ui.offset_block, lv_i18n_get_text("Set"), true, 386, 106);
    lv_obj_align(ui.offset_btn_set, LV_ALIGN_BOTTOM_RIGHT, -100, ZAXIS_BOX_BUTTONS_Y);
    fit_buttons();
    // The handler that moves the plate is bound later, in zaxis_offset_events_init, so setting up
    // the spinbox sends no move.
    s_tracker = lv_spinbox_get_value(ui.offset_spinbox);
}
}  // namespace

// ---- shared by both Z-offset dialogs -------------------------------------------------------

namespace {
// The spinbox writes its value with a point; shown with the language's decimal mark, as every
// other value on the screen, from the moment the box is built.
void zoffset_show_value(lv_obj_t *sb) {
    // The sign is written apart from the amount: -5 gives "-" and 0.05, and 0 is shown with a
    // plus.
    int v = lv_spinbox_get_value(sb);
    std::string text = (v < 0 ? "-" : "+") + ui_decimal_text(std::abs(v) / 100.0, 2);
    lv_obj_t *label = lv_textarea_get_label(sb);
    // Writes straight to the inner label, since lv_textarea_set_text would send another
    // value-changed event and lead back here. An unchanged text is left alone.
    if (valid(label) && text != lv_label_get_text(label)) lv_label_set_text(label, text.c_str());
}

void zoffset_value_shown(lv_event_t *e) {
    zoffset_show_value(lv_event_get_target(e));
}
}  // namespace

lv_obj_t *zoffset_spinbox_create(lv_obj_t *parent) {
    lv_obj_t *sb = lv_spinbox_create(parent);
    lv_obj_remove_style_all(sb);
    lv_spinbox_set_range(sb, OFFSET_MIN, OFFSET_MAX);
    // Three digits with the point after the first, so the value 50 stands for 0.50 mm.
    lv_spinbox_set_digit_format(sb, 3, 1);
    lv_spinbox_set_step(sb, 10);
    lv_spinbox_set_value(sb, 0);
    lv_obj_set_width(sb, 300);
    lv_obj_set_height(sb, LV_SIZE_CONTENT);
    lv_obj_set_style_text_font(sb, ui_font(Roboto_Bold_70), MAIN);
    lv_obj_set_style_text_color(sb, lv_color_white(), MAIN);
    lv_obj_set_style_text_align(sb, LV_TEXT_ALIGN_CENTER, MAIN);
    // The value is edited with the arrows alone, so the cursor is made invisible: no background,
    // no border, and its digit as white as the others. Clicks on the box are switched off below.
    lv_obj_set_style_bg_opa(sb, LV_OPA_TRANSP, LV_PART_CURSOR);
    lv_obj_set_style_border_width(sb, 0, LV_PART_CURSOR);
    lv_obj_set_style_text_color(sb, lv_color_white(), LV_PART_CURSOR);
    lv_obj_clear_flag(sb, LV_OBJ_FLAG_SCROLLABLE);
    lv_obj_clear_flag(sb, LV_OBJ_FLAG_CLICKABLE);
    lv_obj_align(sb, LV_ALIGN_CENTER, 0, -24);
    // The spinbox writes its text anew when the value changes, so the language's form has to be
    // put back after each change.
    lv_obj_add_event_cb(sb, zoffset_value_shown, LV_EVENT_VALUE_CHANGED, nullptr);
    // The handler was bound after the first value was set, so that value is written by hand.
    zoffset_show_value(sb);
    lv_obj_t *mm = cal_label(parent, "mm", Roboto_Medium_32, CAL_COLOR_GREY_TEXT);
    lv_obj_align(mm, LV_ALIGN_CENTER, 0, 62);
    return sb;
}

lv_obj_t *zoffset_step_button_create(lv_obj_t *parent, int hundredths) {
    lv_obj_t *b = lv_btn_create(parent);
    lv_obj_remove_style_all(b);
    lv_obj_set_size(b, 220, 110);
    lv_obj_set_style_radius(b, 16, MAIN);
    lv_obj_set_style_bg_opa(b, LV_OPA_COVER, MAIN);
    lv_obj_set_style_bg_color(b, lv_color_hex(0x3A424B), MAIN);
    lv_obj_set_style_bg_color(b, lv_color_hex(UI_COLOR_ORANGE), LV_PART_MAIN | LV_STATE_CHECKED);
    lv_obj_set_style_text_color(b, lv_color_hex(CAL_COLOR_GREY_TEXT), MAIN);
    lv_obj_set_style_text_color(b, lv_color_white(), LV_PART_MAIN | LV_STATE_CHECKED);
    lv_obj_clear_flag(b, LV_OBJ_FLAG_SCROLLABLE);
    lv_obj_t *v = lv_label_create(b);
    lv_obj_set_style_text_font(v, ui_font(Roboto_Bold_48), MAIN);
    // 10 is a whole tenth and needs one decimal, 0.1; 1 needs two, 0.01, as with one decimal it
    // would read as zero.
    lv_label_set_text(v, ui_decimal_text(hundredths / 100.0, hundredths % 10 ? 2 : 1).c_str());
    lv_obj_align(v, LV_ALIGN_CENTER, -24, 0);
    lv_obj_t *mm = lv_label_create(b);
    lv_obj_set_style_text_font(mm, ui_font(Roboto_Medium_28), MAIN);
    lv_label_set_text(mm, "mm");
    lv_obj_align_to(mm, v, LV_ALIGN_OUT_RIGHT_BOTTOM, 8, -4);
    return b;
}

lv_obj_t *zoffset_arrow_button_create(lv_obj_t *parent, int dir) {
    lv_obj_t *b = cal_picture_button(parent, dir > 0 ? &zaxis_arrow_up : &zaxis_arrow_down, 96, 96);
    // LVGL's full size is 256, so 192 draws the arrow at three quarters of its size.
    lv_img_set_zoom(lv_obj_get_child(b, 0), 192);
    return b;
}

void zoffset_button_restore(lv_obj_t *btn, const char *text) {
    if (!valid(btn)) return;
    cal_button_set_text(btn, text);
    lv_obj_clear_state(btn, LV_STATE_DISABLED);
}

void zoffset_button_busy(lv_obj_t *btn) {
    if (!valid(btn)) return;
    // Deletes the label along with any other child, so pointers to them must not be kept.
    // zoffset_button_restore brings the text back.
    lv_obj_clean(btn);
    lv_obj_add_state(btn, LV_STATE_DISABLED);
    lv_obj_t *spin = cal_spinner(btn, &_wifi_loader_alpha_66x66);
    lv_obj_center(spin);
}

void zoffset_arrows_update(lv_obj_t *spinbox, lv_obj_t *up, lv_obj_t *down) {
    if (!valid(spinbox)) return;
    int v = lv_spinbox_get_value(spinbox);
    for (lv_obj_t *b : {up, down}) {
        if (!valid(b)) continue;
        // Equality is enough because the spinbox holds its value within the range. At 50 only Up
        // is off, at -30 only Down, and between them both are enabled again.
        bool off = b == up ? v == OFFSET_MAX : v == OFFSET_MIN;
        if (off)
            lv_obj_add_state(b, LV_STATE_DISABLED);
        else
            lv_obj_clear_state(b, LV_STATE_DISABLED);
        // The picture shows the state too.
        if (lv_obj_t *img = lv_obj_get_child(b, 0)) {
            if (off)
                lv_obj_add_state(img, LV_STATE_DISABLED);
            else
                lv_obj_clear_state(img, LV_STATE_DISABLED);
        }
    }
}

// ---- the screen's overlay and dialog -------------------------------------------------------

void zaxis_offset_build(lv_obj_t *scr) {
    build_homing(scr);
    build_dialog(scr);
}

// Must run after zaxis_offset_build: the handlers go on the objects made there, and the arrows
// carry the spinbox pointer as their user data.
void zaxis_offset_events_init() {
    ui_z_axis_t &ui = g_ui_z_axis;
    lv_obj_add_event_cb(ui.homing_btn_cancel, Z_offset_homing_cancel_event_handler,
                        LV_EVENT_CLICKED, nullptr);
    lv_obj_add_event_cb(ui.offset_btn_step_1, Z_axis_offset_step_event_handler, LV_EVENT_PRESSED,
                        nullptr);
    lv_obj_add_event_cb(ui.offset_btn_step_2, Z_axis_offset_step_event_handler, LV_EVENT_PRESSED,
                        nullptr);
    lv_obj_add_event_cb(ui.offset_spinbox_btn_up, Z_axis_offset_spinbox_increase_event_handler,
                        LV_EVENT_CLICKED, ui.offset_spinbox);
    lv_obj_add_event_cb(ui.offset_spinbox_btn_down, Z_axis_offset_spinbox_decrease_event_handler,
                        LV_EVENT_CLICKED, ui.offset_spinbox);
    lv_obj_add_event_cb(ui.offset_spinbox, Z_axis_offset_spinbox_event_handler, LV_EVENT_ALL,
                        nullptr);
    lv_obj_add_event_cb(ui.offset_btn_set, Z_offset_set_event_handler, LV_EVENT_CLICKED, nullptr);
    lv_obj_add_event_cb(ui.offset_btn_skip, skip_set_offset_event, LV_EVENT_CLICKED, nullptr);
    lv_obj_add_event_cb(ui.offset_btn_skip, status_bar_opa_cover_event_handler, LV_EVENT_CLICKED,
                        nullptr);
}

void zaxis_offset_screen_deleted() {
    del_timer(Z_axis_homing_timer);
    del_timer(after_offset_set_timer);
}

void Control_btn_18_event_handler(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_CLICKED) return;
    ui_z_axis_t &ui = g_ui_z_axis;
    status_bar_opa(TOPBAR_DIMMED_OPA);
    show(ui.homing_shade);
    motor_Location_flag = 0;
    // Cleared before AxisReset is sent. The answer comes from another thread, and clearing
    // afterwards could wipe out a quick one and leave the wait to time out.
    leveling_reset_done = false;
    ui.parked = false;
    AxisReset(1, 0, 0);
    if (valid(ui.Control_label_location))
        lv_label_set_text(ui.Control_label_location, zaxis_height_text(0).c_str());
    if (valid(ui.Control_slider_1)) {
        lv_slider_set_value(ui.Control_slider_1, 0, LV_ANIM_ON);
        lv_obj_add_state(ui.Control_slider_1, LV_STATE_CHECKED);
    }
    // A second press replaces the running wait, so two timers never compete for one answer.
    del_timer(Z_axis_homing_timer);
    s_homing_ticks = 0;
    Z_axis_homing_timer = lv_timer_create(homing_timer_cb, HOMING_POLL_MS, nullptr);
}

void Z_offset_homing_cancel_event_handler(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_CLICKED) return;
    g_ui_z_axis.parked = false;
    MovementStops(1, 1, 1);
    status_bar_opa(255);
    hide(g_ui_z_axis.homing_shade);
    // With the timer gone, a homing answer that still arrives no longer opens the dialog.
    del_timer(Z_axis_homing_timer);
}

void Z_axis_offset_step_event_handler(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_PRESSED) return;
    ui_z_axis_t &ui = g_ui_z_axis;
    lv_obj_t *pressed = lv_event_get_target(e);
    // The two buttons work as a pair of which one stays checked, so a press on the checked one
    // changes nothing.
    if (lv_obj_has_state(pressed, LV_STATE_CHECKED)) return;
    lv_obj_t *other = pressed == ui.offset_btn_step_1 ? ui.offset_btn_step_2 : ui.offset_btn_step_1;
    lv_obj_add_state(pressed, LV_STATE_CHECKED);
    if (valid(other)) lv_obj_clear_state(other, LV_STATE_CHECKED);
    if (valid(ui.offset_spinbox))
        lv_spinbox_set_step(ui.offset_spinbox, pressed == ui.offset_btn_step_1 ? 10 : 1);
}

// One step of the arrows, by plain arithmetic within the range: the spinbox's own step mirrors
// a value across zero first (-0.05 up by 0.1 gave +0.15, a 0.2 mm move of the plate).
void zoffset_step(lv_obj_t *sb, int sign) {
    if (!valid(sb)) return;
    int v = lv_spinbox_get_value(sb);
    // 45 with step 10 gives 55, which is held to 50, so the plate then moves by 0.05 mm instead of
    // a full step.
    int next = v + sign * int(lv_spinbox_get_step(sb));
    if (next < OFFSET_MIN) next = OFFSET_MIN;
    if (next > OFFSET_MAX) next = OFFSET_MAX;
    // At the end of the range nothing is set, so no change is reported and no move is sent.
    if (next != v) lv_spinbox_set_value(sb, next);
}

void Z_axis_offset_spinbox_increase_event_handler(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_CLICKED) return;
    zoffset_step(static_cast<lv_obj_t *>(lv_event_get_user_data(e)), 1);
}

void Z_axis_offset_spinbox_decrease_event_handler(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_CLICKED) return;
    zoffset_step(static_cast<lv_obj_t *>(lv_event_get_user_data(e)), -1);
}

// Moves the plate by the difference from the value it last went to: from 10 to 20 sends (20 - 10)
// / 100 = 0.1 mm. The tracker then takes the new value, so a repeated report of the same value
// sends nothing.
void Z_axis_offset_spinbox_event_handler(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_VALUE_CHANGED) return;
    ui_z_axis_t &ui = g_ui_z_axis;
    lv_obj_t *sb = lv_event_get_target(e);
    zoffset_arrows_update(sb, ui.offset_spinbox_btn_up, ui.offset_spinbox_btn_down);
    int v = lv_spinbox_get_value(sb);
    if (v == s_tracker) return;
    ui.parked = false;
    motor_Movement_NonBlocking_1mm(float(v - s_tracker) / 100.0f, 0, 0);
    s_tracker = v;
}

void Z_offset_set_event_handler(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_CLICKED) return;
    ui_z_axis_t &ui = g_ui_z_axis;
    // The spinner comes first and disables Set, so a second press cannot send another SetZero
    // while the wait runs.
    zoffset_button_busy(ui.offset_btn_set);
    SetZero(1, 0, 0);
    // Back to millimetres: 25 is stored as 0.25. set_timer_cb reads this value for the text of the
    // screen's offset button.
    if (valid(ui.offset_spinbox))
        Config.Z_offset = float(lv_spinbox_get_value(ui.offset_spinbox)) / 100.0f;
    del_timer(after_offset_set_timer);
    s_set_ticks = 0;
    after_offset_set_timer = lv_timer_create(set_timer_cb, SET_POLL_MS, nullptr);
}

void skip_set_offset_event(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_CLICKED) return;
    // A Set still waiting is dropped: the plate is parked and nothing else follows.
    del_timer(after_offset_set_timer);
    // Set may still show its spinner from the dropped wait; the hidden dialog must not keep it.
    restore_set();
    motor_auto_park("[ zaxis ] the park after the offset", float(PARK_UNITS) / 10.0f);
    g_ui_z_axis.parked = true;
    park_and_close();
    status_bar_opa(255);
}
