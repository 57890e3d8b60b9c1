// The wizard's Z-offset dialog: opened from the done page, it moves the plate in 0.1 or
// 0.01 mm steps and always ends by setting the zero there (no cancel). UI thread.
#include <cstdio>

#include "base/log.h"
#include "calibration/leveling_art.h"
#include "calibration/leveling_waits.h"
#include "calibration/manual_leveling.h"
#include "calibration/zaxis_offset.h"
#include "core/config.h"
#include "machine/board/board_commands.h"
#include "ui/font_manager.h"
#include "ui/lv_i18n.h"
#include "ui/obj_util.h"
#include "ui/qr_help.h"
#include "ui/ui_record.h"

// The spinbox value, in hundredths of a millimetre, that the plate has already been told to move
// to. zoffset_val_change_event sends only the difference from it, so it has to be updated together
// with each move command.
int g_spinbox_offset_val;

namespace {
using ui_obj::valid;

// Keeps one step button checked at a time and gives the spinbox the matching step in its own
// units: 10 is 0.1 mm, 1 is 0.01 mm.
void choose_step(lv_obj_t *chosen, lv_obj_t *other, int step) {
    if (valid(chosen)) lv_obj_add_state(chosen, LV_STATE_CHECKED);
    if (valid(other)) lv_obj_clear_state(other, LV_STATE_CHECKED);
    if (valid(manual_leveling.z_offset_spinbox))
        lv_spinbox_set_step(manual_leveling.z_offset_spinbox, uint32_t(step));
}
}  // namespace

void manual_leveling_zoffset_build(lv_obj_t *cont) {
    ui_manual_leveling_t &ml = manual_leveling;
    ml.z_offset_shade = cal_shade(cont);
    lv_obj_t *box = cal_dialog_box(ml.z_offset_shade);
    lv_obj_t *title = cal_label(box, lv_i18n_get_text("Z-Offset"), Roboto_Bold_54, 0xFFFFFF, 760);
    lv_obj_align(title, LV_ALIGN_TOP_MID, 0, 26);
    create_question_btn(box, 1026 - 80 - 28, 28, 4);
    ml.btn_0_1_mm = zoffset_step_button_create(box, 10);
    lv_obj_set_pos(ml.btn_0_1_mm, 90, 124);
    // Marks the button only; choose_step sets the step itself, and only on a click. The spinbox
    // therefore has to start with a step of 10 for the marked button to be true.
    lv_obj_add_state(ml.btn_0_1_mm, LV_STATE_CHECKED);
    ml.btn_0_01_mm = zoffset_step_button_create(box, 1);
    lv_obj_set_pos(ml.btn_0_01_mm, 90, 254);
    lv_obj_t *block = cal_block(box, 350, 124, 330, 240, 0x3A424B, 16);
    ml.z_offset_spinbox = zoffset_spinbox_create(block);
    ml.z_offset_spinbox_btn_up = zoffset_arrow_button_create(box, 1);
    lv_obj_set_pos(ml.z_offset_spinbox_btn_up, 740, 134);
    ml.z_offset_spinbox_btn_down = zoffset_arrow_button_create(box, -1);
    lv_obj_set_pos(ml.z_offset_spinbox_btn_down, 740, 258);
    ml.z_offset_btn_set = cal_button(box, lv_i18n_get_text("Confirm"), true, 386, 106);
    lv_obj_align(ml.z_offset_btn_set, LV_ALIGN_BOTTOM_MID, 0, -30);
    // The baseline comes from the new spinbox, so the first change moves the plate by what the
    // user changed and not by a value left from an earlier dialog.
    g_spinbox_offset_val = lv_spinbox_get_value(ml.z_offset_spinbox);
}

void zoffset_0_1mm_event(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_CLICKED) return;
    choose_step(manual_leveling.btn_0_1_mm, manual_leveling.btn_0_01_mm, 10);
}

void zoffset_0_01mm_event(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_CLICKED) return;
    choose_step(manual_leveling.btn_0_01_mm, manual_leveling.btn_0_1_mm, 1);
}

void zoffset_btn_up_event(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_CLICKED) return;
    // The arrows change only the spinbox. The plate moves when the resulting value-changed event
    // reaches zoffset_val_change_event.
    if (valid(manual_leveling.z_offset_spinbox))
        lv_spinbox_increment(manual_leveling.z_offset_spinbox);
}

void zoffset_btn_down_event(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_CLICKED) return;
    if (valid(manual_leveling.z_offset_spinbox))
        lv_spinbox_decrement(manual_leveling.z_offset_spinbox);
}

void zoffset_val_change_event(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_VALUE_CHANGED) return;
    ui_manual_leveling_t &ml = manual_leveling;
    lv_obj_t *sb = lv_event_get_target(e);
    // Comes before the equal-value return below, so the arrows follow the spinbox even when no
    // move is sent.
    zoffset_arrows_update(sb, ml.z_offset_spinbox_btn_up, ml.z_offset_spinbox_btn_down);
    int v = lv_spinbox_get_value(sb);
    if (v == g_spinbox_offset_val) return;
    // Sends a relative move worked out from the two values, not from the chosen step. From 0 to 10
    // gives 0.1, then from 10 to 9 gives -0.01. The cast to float matters: whole-number division
    // would turn these into 0.
    motor_Movement_NonBlocking_1mm(float(v - g_spinbox_offset_val) / 100.0f, 0, 0);
    g_spinbox_offset_val = v;
}

void zoffset_set_event(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_CLICKED) return;
    zoffset_button_busy(manual_leveling.z_offset_btn_set);
    SetZero(1, 0, 0);
    // The file does not hold the offset (the board keeps it); the rest of Config is saved.
    if (Configuration_write() != 0)
        log_printf_lvl(LOG_LEVEL_WARN, "[ manual_leveling ] 保存设定失败\n");
    // Starts whether or not the file was written: the zero has already been sent to the board, so
    // a failed save is only logged.
    leveling_zoffset_wait_start();
}
