// The wear counters (see the header). The serial receive thread fills `Device_Record_s_info`
// and sets its flag last; a poll copies the two counters once it has seen the flag.
#include "settings/maintenance_counters.h"

#include <cstdint>

#include "base/clock.h"
#include "base/log.h"
#include "machine/board/board_commands.h"
#include "machine/board/board_replies.h"
#include "machine/board/record_reset.h"
#include "pictures.h"
#include "settings/system_rows.h"
#include "settings/ui_system.h"
#include "ui/lv_i18n.h"
#include "ui/msgbox.h"
#include "ui/obj_util.h"

namespace {
using ui_obj::valid;

lv_obj_t *dot(lv_obj_t *row, lv_coord_t x, lv_coord_t y) {
    lv_obj_t *d = lv_obj_create(row);
    lv_obj_remove_style_all(d);
    lv_obj_set_pos(d, x, y);
    lv_obj_set_size(d, 22, 22);
    lv_obj_set_style_radius(d, LV_RADIUS_CIRCLE, LV_PART_MAIN);
    lv_obj_set_style_bg_color(d, lv_color_hex(SYSTEM_COLOR_GREEN), LV_PART_MAIN);
    lv_obj_set_style_bg_opa(d, LV_OPA_COVER, LV_PART_MAIN);
    // A plain LVGL object takes clicks by default. Without this a tap on the dot would stop there
    // and the row would not open its question.
    lv_obj_clear_flag(d, LV_OBJ_FLAG_CLICKABLE);
    return d;
}

// Skips a dot that was not built or is already gone, so callers need not check.
void colour(lv_obj_t *d, bool due) {
    if (valid(d))
        lv_obj_set_style_bg_color(d, lv_color_hex(due ? SYSTEM_COLOR_RED : SYSTEM_COLOR_GREEN),
                                  LV_PART_MAIN);
}

// The rows pass on every event they get, so this filters for the click. Nothing is reset here:
// `yes` runs only from the box's confirming button, and No has no handler.
void ask(lv_event_t *e, const char *info, lv_event_cb_t yes) {
    if (lv_event_get_code(e) != LV_EVENT_CLICKED) return;
    message_box_create(lv_i18n_get_text("Notice"), lv_i18n_get_text(info), nullptr,
                       lv_i18n_get_text("No"), lv_i18n_get_text("Yes"), nullptr, yes, nullptr,
                       nullptr);
}

// `which` is 0 for the release film and 1 for the LCD, the same number that goes to
// device_record_reset_request. The screen is not zeroed directly; the new counts appear when the
// record read at the end arrives. The wait in between holds the UI thread for 100 ms.
void reset(lv_event_t *e, int which) {
    if (lv_event_get_code(e) != LV_EVENT_CLICKED) return;
    log_printf_lvl(LOG_LEVEL_INFO, "[ ui_system ] %s replaced, counter reset\n",
                   which == 1 ? "LCD" : "release film");
    // Kept until the board's record shows it; the cloud is told then.
    device_record_reset_request(which);
    sleep_ms(100);  // the board handles the reset before it is asked for the record
    maintenance_record_read_start();
}

// Shows one record in both rows, skipping widgets that do not exist. The limits themselves still
// count as good: 50000 releases leave the dot green, 50001 turn it red.
void show_record(uint32_t releases, uint32_t exposure_s) {
    ui_system_t &ui = g_ui_system;
    // Without a vat online the caption keeps the text it had; it is not set back here.
    if (vat_online && valid(ui.label_release_film_usage))
        lv_label_set_text(ui.label_release_film_usage,
                          lv_i18n_get_text("Heated_Release_Film_Usage"));
    if (valid(ui.label_release_film_usage_val))
        lv_label_set_text_fmt(ui.label_release_film_usage_val, "%u", unsigned(releases));
    colour(ui.obj_release_film_usage_state, releases > RELEASE_FILM_LIMIT);
    // Dot and text both follow this one flag, so they cannot disagree: 7776000 s is green and
    // normal, 7776001 s is red and recommends replacement.
    bool lcd_due = exposure_s > LCD_EXPOSURE_LIMIT_S;
    colour(ui.obj_lcd_state_dot, lcd_due);
    if (valid(ui.label_lcd_state_val))
        lv_label_set_text(ui.label_lcd_state_val,
                          lv_i18n_get_text(lcd_due ? "Replace_recommended" : "Normal_"));
}
}  // namespace

// The count shows "--" until a record arrives. The dot sits at a fixed 36, 85 and ends at x = 58,
// while the count follows `lx` and `ly`, so a caller that moves the text must keep it clear of the
// dot.
void ui_release_film_create(lv_obj_t *parent, lv_style_t *style, int tx, int ty, int lx, int ly) {
    ui_system_t &ui = g_ui_system;
    lv_obj_t *row = system_row_create(parent, style);
    ui.btn_release_film_usage = row;
    ui.label_release_film_usage =
        system_row_title(row, lv_i18n_get_text("sentence_11"), lv_coord_t(tx), lv_coord_t(ty));
    ui.obj_release_film_usage_state = dot(row, 36, 85);
    ui.label_release_film_usage_val =
        system_row_line2(row, "--", lv_coord_t(lx + 35), lv_coord_t(ly));
    system_row_divider(row);
    ui.img_release_film_usage_refresh = system_row_picture(row, &sys_refresh);
}

// Before the first record this row already reads as normal with a green dot, unlike the film row
// with its "--".
void ui_lcd_panel_create(lv_obj_t *parent, lv_style_t *style) {
    ui_system_t &ui = g_ui_system;
    lv_obj_t *row = system_row_create(parent, style);
    ui.btn_lcd_state = row;
    ui.label_lcd_state = system_row_title(row, lv_i18n_get_text("LCD_Status"), 37, 29);
    ui.obj_lcd_state_dot = dot(row, 37, 88);
    ui.label_lcd_state_val = system_row_line2(row, lv_i18n_get_text("Normal_"), 72, 78);
    system_row_divider(row);
    ui.img_lcd_state_refresh = system_row_picture(row, &sys_refresh);
}

// Needs the row to have been created first; without it nothing is bound.
void ui_release_film_register() {
    if (valid(g_ui_system.btn_release_film_usage))
        lv_obj_add_event_cb(g_ui_system.btn_release_film_usage, btn_replace_release_film_event,
                            LV_EVENT_ALL, nullptr);
}

void ui_lcd_panel_register() {
    if (valid(g_ui_system.btn_lcd_state))
        lv_obj_add_event_cb(g_ui_system.btn_lcd_state, btn_replace_lcd_panel_event, LV_EVENT_ALL,
                            nullptr);
}

lv_timer_t *maintenance_record_read_start() {
    // The answer arrives later on the serial thread, so the result is collected by the timer
    // instead of being waited for here.
    Read_Device_Record();
    // The timer's user data is its own count of polls without a record.
    return lv_timer_create(system_btn_130_wait_for_device_record_read, 50, nullptr);
}

// Each run ends in one of three ways: the screen is gone and the timer deletes itself, no record
// is there and the count goes up, or the record is shown and the timer deletes itself. The screen
// is checked first because the labels go with it.
void system_btn_130_wait_for_device_record_read(lv_timer_t *timer) {
    if (!valid(g_ui_system.screen_System)) {
        lv_timer_del(timer);
        return;
    }
    if (Device_Record_s_info.Device_Record_flag.load() == 0) {
        // The count is kept in the pointer value itself, starting from null as 0, so there is
        // nothing to free. The 100th empty poll, after 100 x 50 ms = 5 s, asks again and restarts
        // at 0; this repeats as long as the screen exists.
        intptr_t polls = reinterpret_cast<intptr_t>(timer->user_data) + 1;
        if (polls >= RECORD_POLLS_BEFORE_RETRY) {
            polls = 0;
            log_printf_lvl(LOG_LEVEL_WARN, "[ ui_system ] no device record yet, asking again\n");
            Read_Device_Record();
        }
        timer->user_data = reinterpret_cast<void *>(polls);
        return;
    }
    // The counts are copied while the flag still marks them as complete. Clearing it afterwards
    // marks the record as used, so the next read waits for a new one.
    DeviceRecordCounts counts = device_record_counts();
    uint32_t releases = counts.releaseCnt;
    uint32_t exposure_s = counts.totalExposureTime;
    Device_Record_s_info.Device_Record_flag.store(0);
    log_printf_lvl(LOG_LEVEL_INFO, "[ ui_system ] device record: releases %u, exposure %u s\n",
                   unsigned(releases), unsigned(exposure_s));
    show_record(releases, exposure_s);
    lv_timer_del(timer);
}

void btn_replace_release_film_event(lv_event_t *e) {
    ask(e, "sentence_98", release_film_reset_confirm_event);
}
void btn_replace_lcd_panel_event(lv_event_t *e) {
    ask(e, "sentence_99", lcd_panel_reset_confirm_event);
}
void release_film_reset_confirm_event(lv_event_t *e) {
    reset(e, 0);
}
void lcd_panel_reset_confirm_event(lv_event_t *e) {
    reset(e, 1);
}
