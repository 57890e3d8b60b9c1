// The storage gauge and maintenance reminders (see the header).
#include "printing/home_reminders.h"

#include <pthread.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "base/clock.h"
#include "base/log.h"
#include "core/config.h"
#include "machine/board/board_commands.h"
#include "machine/board/board_replies.h"
#include "machine/board/record_reset.h"
#include "platform/storage.h"
#include "printing/ui_mainpage.h"
#include "ui/beeper.h"
#include "ui/font_manager.h"
#include "ui/lv_i18n.h"
#include "ui/msgbox.h"
#include "ui/obj_util.h"
#include "ui/qr_help.h"
#include "ui/shared_styles.h"
#include "ui/ui_record.h"
#include "ui/value_text.h"

// Shows how full the storage is on the home page and reminds the user to replace the release film
// and LCD and to maintain the Z axis. A one-second timer runs storage_update() for the gauge.
// Out_Of_Use_popup() passes each wear counter through check(), which shows or hides a warning icon
// and opens a dialog when the counter has grown enough since its mark, one of the three atomics
// here. Confirming a dialog resets the counter: the film's and LCD's through the board, the Z
// axis's in `Config`. Tapping an icon opens the same dialog at once.
std::atomic<int64_t> release_film_cnt{0};
std::atomic<int64_t> lcd_cnt{0};
std::atomic<int64_t> z_axis_cnt{0};
// storage_update() reads through this pointer, so another function of the same signature can
// supply the figures. A nonzero result counts as a failed read.
int (*home_storage_read)(const char *, uint64_t *, uint64_t *, uint64_t *) = storage_read;

namespace {
using ui_obj::valid;

constexpr const char kMnt[] = "/mnt";  // logical path: the space reader applies the root
constexpr uint32_t kGreen = 0x48B88A, kYellow = 0xFAFF45, kRed = 0xEA5959;
constexpr int kReleaseFilmGuide = 1, kLcdGuide = 0, kZAxisGuide = 2;

// The run-long refresh timer, null until the first home-page load (held, so it is not taken
// for a leak at exit).
lv_timer_t *s_storage_timer = nullptr;

// Run time in seconds, as the dialog's division by 3600 shows. A negative stored value counts as
// 0, so it neither raises a reminder nor appears in the text.
int64_t z_axis_runtime() {
    pthread_mutex_lock(&Configuration_mutex);
    int64_t rt = Config.Total_Runtime;
    pthread_mutex_unlock(&Configuration_mutex);
    return rt < 0 ? 0 : rt;
}

void hide(lv_obj_t *o) {
    if (valid(o)) lv_obj_add_flag(o, LV_OBJ_FLAG_HIDDEN);
}

// `title`, `tips` and `second` hold translated texts, while `confirm` is a translation key that
// open_dialog() looks up. The dialogs fill this by position, so reordering the members means
// changing each initialiser.
struct DialogText {
    const char *title;
    char info[128];
    const char *tips;  // nullptr: none
    const char *confirm;
    const char *second;
    bool second_below_info;  // else at the box's top-centre, y 217
    int help_type;
    lv_event_cb_t on_confirm;
};

// Long translations: the centred title keeps as much room as the help button's width from it
// on either side, taking Bold 48 and then a second line (the texts under it move down with it),
// so a longer one never runs into the button. The tips stand under the second text, and the box
// is as high as its texts take.
void fit_dialog(int slot, lv_obj_t *second, lv_obj_t *help) {
    constexpr lv_coord_t kHelpClear = 40;
    const ui_msgbox_t &m = guider_ui.msgbox[slot];
    // LVGL computes sizes and positions lazily; without this the widths and heights read below
    // could be stale.
    lv_obj_update_layout(m.box);
    if (help && m.title) {
        // Twice the distance from the box's centre to 40 px before the help button, as the title
        // is centred. With the button at x 922 in a box 1000 px wide: 2 * (922 - 40 - 500) = 764.
        lv_coord_t room =
            lv_coord_t(2 * (lv_obj_get_x(help) - kHelpClear - lv_obj_get_width(m.box) / 2));
        // Measured before the font and width change, as the base for how far the title grows.
        lv_coord_t one_line = lv_obj_get_height(m.title);
        if (lv_obj_get_width(m.title) > room) {
            lv_obj_set_style_text_font(m.title, ui_font(Roboto_Bold_48), LV_PART_MAIN);
            lv_obj_set_width(m.title, room);
            lv_obj_update_layout(m.box);
            // Zero or less when the smaller font alone makes the title fit; then nothing moves. A
            // title that grows from 60 to 110 px moves the texts under it down by 50. The shift is
            // added to the style's y, which for an aligned object is its offset from the
            // alignment, so the alignment is kept.
            lv_coord_t lower = lv_coord_t(lv_obj_get_height(m.title) - one_line);
            if (lower > 0)
                for (lv_obj_t *o : {m.info, second})
                    if (o) lv_obj_set_y(o, lv_coord_t(lv_obj_get_style_y(o, LV_PART_MAIN) + lower));
        }
    }
    if (m.tips) {
        // The second text may just have been moved, so its position is computed afresh before the
        // tips are set 24 px under it. This must follow the title's shift.
        lv_obj_update_layout(m.box);
        lv_obj_align(m.tips, LV_ALIGN_TOP_MID, 0,
                     lv_coord_t(lv_obj_get_y(second) + lv_obj_get_height(second) + 24));
    }
    // Last, because the box's height depends on where all the texts have ended up.
    message_box_fit(slot);
}

bool open_dialog(const DialogText &d) {
    // Replaced or maintained is what the box asks for: the action on the right, as in every box;
    // "Not now" only puts it off.
    int slot =
        message_box_create(d.title, d.info, d.tips, lv_i18n_get_text("Not_now"),
                           lv_i18n_get_text(d.confirm), nullptr, d.on_confirm, nullptr, nullptr);
    // No box could be opened. The false result keeps check() from moving its mark, so the reminder
    // stays due.
    if (slot < 0) return false;
    ui_msgbox_t &m = guider_ui.msgbox[slot];
    lv_obj_set_style_text_color(m.info, lv_color_hex(UI_COLOR_ORANGE), LV_PART_MAIN);
    lv_obj_t *second = lv_label_create(m.box);
    lv_obj_set_width(second, 827);
    lv_label_set_long_mode(second, LV_LABEL_LONG_WRAP);
    lv_obj_set_style_text_color(second, lv_color_white(), LV_PART_MAIN);
    lv_obj_set_style_text_font(second, lv_obj_get_style_text_font(m.info, LV_PART_MAIN),
                               LV_PART_MAIN);
    lv_label_set_text(second, d.second);
    if (d.second_below_info) {
        lv_obj_set_style_text_align(second, LV_TEXT_ALIGN_CENTER, LV_PART_MAIN);
        // The alignment is calculated once and does not follow the info text afterwards, which is
        // why fit_dialog() moves both texts when the title grows.
        lv_obj_align_to(second, m.info, LV_ALIGN_OUT_BOTTOM_MID, 0, 24);
    } else {
        lv_obj_set_style_text_align(second, lv_obj_get_style_text_align(m.info, LV_PART_MAIN),
                                    LV_PART_MAIN);
        lv_obj_update_layout(m.box);
        lv_coord_t below_info = lv_coord_t(lv_obj_get_y(m.info) + lv_obj_get_height(m.info) + 24);
        // Normally y 217, but lower when the info text wraps: info at y 150 and 60 px high gives
        // 150 + 60 + 24 = 234, while a height of 30 gives 204 and 217 stands.
        lv_obj_align(second, LV_ALIGN_TOP_MID, 0, LV_MAX(217, below_info));
    }
    lv_obj_t *help = create_question_btn(m.box, 922, 24, d.help_type);
    fit_dialog(slot, second, help);
    return true;
}

// One counter's check: its icon, and its dialog when it grew past the step since the mark.
void check(const char *name, int64_t value, int64_t limit, int64_t step, lv_obj_t *icon,
           std::atomic<int64_t> &mark, bool (*dialog)()) {
    // A counter exactly at its limit is still in order; the warning starts one above it.
    if (value <= limit) {
        hide(icon);
        return;
    }
    if (valid(icon)) lv_obj_clear_flag(icon, LV_OBJ_FLAG_HIDDEN);
    int64_t snapshot = mark.load();
    // The counter is now below its mark, as after a reset. The mark follows it down without a
    // dialog: with a mark of 500 and a value of 120 it becomes 120, and growth is measured from
    // there.
    if (snapshot < 0 || snapshot > value) {
        log_printf_lvl(LOG_LEVEL_WARN,
                       "[ maintenance ] 计数回退 (快照 %lld > 当前 %llu), 快照跟着回落\n",
                       static_cast<long long>(snapshot), static_cast<unsigned long long>(value));
        mark = value;
        return;
    }
    // The growth must exceed the step: with a step of 100 and a mark of 1000, 1100 stays quiet and
    // 1101 opens the dialog.
    if (value - snapshot > step) {
        log_printf_lvl(LOG_LEVEL_INFO, "[ maintenance ] %s reminder at %lld\n", name,
                       static_cast<long long>(value));
        // The mark moves when the box opens, not when it is answered. After "Not now" the reminder
        // thus returns only once the counter has grown by more than another step.
        if (dialog()) mark = value;
    }
}

// `which` is 0 for the release film and 1 for the LCD, as the two confirm handlers pass it.
void reset_board_counter(int which, std::atomic<int64_t> &mark, lv_obj_t *icon) {
    log_printf_lvl(LOG_LEVEL_INFO, "[ maintenance ] %s replaced, counter reset\n",
                   which == 1 ? "LCD" : "release film");
    // Kept until the board's record shows it; the cloud is told then.
    device_record_reset_request(which);
    mark = 0;
    sleep_ms(30);  // the board handles the reset before it is asked for the record
    Read_Device_Record();
    // The icon goes at once, without waiting for the new record; the next Out_Of_Use_popup()
    // decides again from the counters.
    hide(icon);
}
}  // namespace

void storage_update_timer_start() {
    // Called again on a later home-page load, this keeps the running timer instead of adding a
    // second one.
    if (s_storage_timer) return;
    s_storage_timer = lv_timer_create(storage_update, 1000, nullptr);
    lv_timer_ready(s_storage_timer);  // the figures show at once, not a second later
    log_printf_lvl(LOG_LEVEL_DEBUG, "[ storage ] 建立储存空间刷新 timer (1s)\n");
}

void storage_update_timer_forget() {
    // Drops the pointer without deleting the timer, so it belongs after the timer itself is gone:
    // if it still ran, the next start would put a second one beside it.
    s_storage_timer = nullptr;
}

void storage_update(lv_timer_t *) {
    const ui_mainpage_t &u = g_ui_mainpage;
    lv_obj_t *win = u.screen_WindowHomePrint;
    // The timer runs on while the user is elsewhere; a hidden window or another active screen ends
    // the tick here, before the storage is read.
    if (!valid(win) || lv_obj_has_flag(win, LV_OBJ_FLAG_HIDDEN) ||
        lv_obj_get_screen(win) != lv_scr_act())
        return;
    uint64_t total = 0, used = 0;
    // A failed read discards partial results, so the label shows zeros and the bar is empty and
    // green.
    if (home_storage_read(kMnt, &total, &used, nullptr) != 0) total = used = 0;
    constexpr double kGiB = 1.0 / (1024.0 * 1024.0 * 1024.0);
    if (valid(u.screen_label_18))
        lv_label_set_text(u.screen_label_18, (ui_decimal_text(double(used) * kGiB, 1) + " / " +
                                              ui_decimal_text(double(total) * kGiB, 1) + " G")
                                                 .c_str());
    int32_t p = 0;
    uint32_t colour = kGreen;
    if (total == 0) {
        p = 0;
    } else if (used >= total) {
        p = 100;
        colour = kRed;
    } else {
        // The product is formed in 128 bits, as used * 100 can exceed 64 bits. The division rounds
        // down, so 74.9 % counts as 74 and is green; yellow covers 75 to 90 and red starts at 91.
        // `total` is not zero in this branch.
        p = int32_t(static_cast<unsigned __int128>(used) * 100 / total);
        colour = p <= 74 ? kGreen : p <= 90 ? kYellow : kRed;
    }
    if (valid(u.screen_bar_1)) {
        lv_obj_set_style_bg_color(u.screen_bar_1, lv_color_hex(colour), LV_PART_INDICATOR);
        lv_bar_set_value(u.screen_bar_1, p, LV_ANIM_ON);
    }
}

void Out_Of_Use_popup() {
    const ui_mainpage_t &u = g_ui_mainpage;
    // One snapshot serves both the film and the LCD check. The exposure time is compared
    // undivided, so the LCD limit and step must be in seconds too; hours appear only in the
    // dialog.
    DeviceRecordCounts c = device_record_counts();
    log_printf_lvl(LOG_LEVEL_INFO, "release_film_cnd : %lld\n",
                   static_cast<long long>(release_film_cnt.load()));
    check("release film", c.releaseCnt, FILM_REMIND_LIMIT, FILM_REMIND_STEP,
          u.HomePrint_release_film_warn, release_film_cnt, show_release_film_replace_dialog);
    log_printf_lvl(LOG_LEVEL_INFO, "lcd_cnt : %lld\n", static_cast<long long>(lcd_cnt.load()));
    check("LCD", c.totalExposureTime, LCD_REMIND_LIMIT, LCD_REMIND_STEP, u.HomePrint_lcd_warn,
          lcd_cnt, show_lcd_replace_dialog);
    check("Z axis", z_axis_runtime(), Z_AXIS_REMIND_LIMIT, Z_AXIS_REMIND_STEP,
          u.HomePrint_Z_Axis_warn, z_axis_cnt, show_z_axis_maintenance_dialog);
}

bool show_release_film_replace_dialog() {
    DialogText d{lv_i18n_get_text("sentence_2"),
                 {},
                 nullptr,
                 "Replaced",
                 lv_i18n_get_text("sentence_115"),
                 false,
                 kReleaseFilmGuide,
                 already_replace_film_event_handler};
    // The text is copied into the struct's own buffer because the built string ends with this
    // statement. Anything beyond 127 bytes is cut off.
    snprintf(d.info, sizeof d.info, "%s",
             ui_label_value_text(lv_i18n_get_text("sentence_114"),
                                 std::to_string(device_record_counts().releaseCnt))
                 .c_str());
    return open_dialog(d);
}

bool show_lcd_replace_dialog() {
    DialogText d{lv_i18n_get_text("sentence_3"),
                 {},
                 lv_i18n_get_text("sentence_118"),
                 "Replaced",
                 lv_i18n_get_text("sentence_117"),
                 false,
                 kLcdGuide,
                 already_replace_lcd_event_handler};
    // Whole hours, rounded down: 7199 s is shown as 1.
    snprintf(d.info, sizeof d.info, "%s",
             ui_label_value_text(lv_i18n_get_text("sentence_116"),
                                 std::to_string(device_record_counts().totalExposureTime / 3600))
                 .c_str());
    return open_dialog(d);
}

bool show_z_axis_maintenance_dialog() {
    DialogText d{lv_i18n_get_text("ZAxis_Maintenance"),
                 {},
                 nullptr,
                 "Maintained",
                 lv_i18n_get_text("RegularMaintenance"),
                 true,
                 kZAxisGuide,
                 already_replace_z_axis_event_handler};
    // The caption names the unit (hours), as on the LCD's box.
    snprintf(d.info, sizeof d.info, "%s",
             ui_label_value_text(lv_i18n_get_text("sentence_116"),
                                 std::to_string(static_cast<long long>(z_axis_runtime() / 3600)))
                 .c_str());
    return open_dialog(d);
}

void show_release_film_warn(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_CLICKED) return;
    beep();
    // Opened by hand, the dialog leaves the mark alone, so the next automatic reminder comes when
    // it would have come anyway.
    show_release_film_replace_dialog();
}

void show_replace_lcd_warn(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_CLICKED) return;
    beep();
    show_lcd_replace_dialog();
}

void show_Z_Axis_warn(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_CLICKED) return;
    beep();
    show_z_axis_maintenance_dialog();
}

void already_replace_film_event_handler(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_CLICKED) return;
    reset_board_counter(0, release_film_cnt, g_ui_mainpage.HomePrint_release_film_warn);
}

void already_replace_lcd_event_handler(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_CLICKED) return;
    reset_board_counter(1, lcd_cnt, g_ui_mainpage.HomePrint_lcd_warn);
}

void already_replace_z_axis_event_handler(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_CLICKED) return;
    log_printf_lvl(LOG_LEVEL_INFO, "[ maintenance ] Z axis maintained, run time reset\n");
    // This counter lives in `Config`, not in the board's record, so it is zeroed and saved here
    // without a board request. The lock is released before the file is written.
    pthread_mutex_lock(&Configuration_mutex);
    Config.Total_Runtime = 0;
    pthread_mutex_unlock(&Configuration_mutex);
    Configuration_write();
    hide(g_ui_mainpage.HomePrint_Z_Axis_warn);
}

void maintenance_reminder_register() {
    const ui_mainpage_t &u = g_ui_mainpage;
    const std::pair<lv_obj_t *, lv_event_cb_t> icons[] = {
        {u.HomePrint_release_film_warn, show_release_film_warn},
        {u.HomePrint_lcd_warn, show_replace_lcd_warn},
        {u.HomePrint_Z_Axis_warn, show_Z_Axis_warn},
    };
    // The icons must exist by now, as missing ones are skipped. LVGL does not filter duplicate
    // callbacks: binding the same icons twice would open two dialogs on one tap.
    for (const auto &[icon, cb] : icons)
        if (valid(icon)) lv_obj_add_event_cb(icon, cb, LV_EVENT_ALL, nullptr);
}
