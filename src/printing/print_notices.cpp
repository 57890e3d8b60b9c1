// The notices around a print (see the header).
#include "printing/print_notices.h"

#include <pthread.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/clock.h"
#include "base/log.h"
#include "base/thread_name.h"
#include "base/worker_threads.h"
#include "cloud/cloud_app.h"
#include "core/config.h"
#include "core/print_state.h"
#include "core/ui_thread.h"
#include "machine/board/board_commands.h"
#include "machine/board/board_replies.h"  // temper_val, ReadyToPrint
#include "machine/print/print_job.h"  // G_PrintingCancel, foreign_Cancel_flag, start_temperature
#include "machine/print/print_record.h"
#include "machine/print/print_status.h"
#include "machine/print/print_stop.h"
#include "machine/print/print_timelapse.h"
#include "machine/print/standby.h"
#include "pictures.h"
#include "printing/machine_boxes.h"   // pressure_sensor_error_box_print_ended
#include "printing/print_controls.h"  // screen_Printing_btn_39_event_handler
#include "printing/ui_printing.h"
#include "ui/beeper.h"
#include "ui/font_manager.h"
#include "ui/lv_i18n.h"
#include "ui/msgbox.h"
#include "ui/screen_registry.h"  // the countdown's screen
#include "ui/shared_styles.h"
#include "ui/sidebar.h"  // light_set_event
#include "ui/topbar.h"
#include "ui/ui_record.h"

// Puts up the warnings around a print and carries out their answers: boxes for a temperature drop,
// a failure risk and a foreign object, and a countdown that ends in a platform lift. Stop answers
// go through print_stop_request, which refuses once no print is under way, so a stale box does no
// harm to the next print. Boxes that the code closes itself are remembered, since message box
// slots are reused. The countdown overlay is built once, hidden, by resin_dripping_notice_create;
// dripping_timer_show_start only reveals it and does nothing before that. Entry points meant for
// other threads pass their widget work to ui_dispatch.
ui_drip_box_t g_dripbox;
// Non-null while a temperature check is scheduled, which keeps a second one from being created.
// The timer clears it when it deletes itself.
lv_timer_t *temperature_drop_timer;

namespace {
// A box this unit closes again: the slot it opened in and its shade, which tells a later box
// in the same slot apart.
struct notice_box_t {
    // -1 stands for no box; close_box tests the range before it indexes the slot array.
    int slot = -1;
    lv_obj_t *shade = nullptr;
};
// These records need static storage: their addresses are handed to the delete callback of the box
// and must outlive it.
notice_box_t s_risk_box, s_foreign_box;
msgbox_ref_t s_temp_drop_box;
lv_obj_t *s_skip_label;  // the dripping overlay's Skip label, renamed on every start
// The screen up when the countdown showed: the countdown is that screen's.
screen_id_t s_drip_screen = SCREEN_COUNT;

// The box went (answered, or closed by anyone): a later box may get its slot and its memory.
void forget_on_delete(lv_event_t *e) {
    auto *n = static_cast<notice_box_t *>(lv_event_get_user_data(e));
    // The shade is compared first, so the late deletion of an older box cannot wipe the record of
    // a newer one that has taken its place.
    if (n->shade == lv_event_get_target(e)) *n = notice_box_t{};
}

void remember(notice_box_t &n, int slot) {
    // A negative slot means that no box was opened; the record keeps what it had.
    if (slot < 0) return;
    n.slot = slot;
    n.shade = guider_ui.msgbox[slot].box_shade;
    lv_obj_add_event_cb(n.shade, forget_on_delete, LV_EVENT_DELETE, &n);
}

// Closes the remembered box if it is still the one in its slot; true when it was.
bool close_box(notice_box_t &n) {
    // The order matters: the range check guards the array access, and the slot must still hold the
    // same shade before the pointer is used for a deletion.
    bool open = n.slot >= 0 && n.slot < UI_MSGBOX_SLOTS && n.shade &&
                guider_ui.msgbox[n.slot].box_shade == n.shade && lv_obj_is_valid(n.shade);
    lv_obj_t *shade = n.shade;
    // Cleared before the deletion, because lv_obj_del sends LV_EVENT_DELETE at once and
    // forget_on_delete runs inside it. It then finds a null shade and leaves the record alone.
    n = notice_box_t{};
    if (open) lv_obj_del(shade);
    return open;
}

bool clicked(lv_event_t *e) {
    return lv_event_get_code(e) == LV_EVENT_CLICKED;
}

// The stop of the risk and pressure-sensor boxes. A box left open after its print ended must
// not stop the next one, nor end one again: false then, and nothing changes.
bool stop_with_shade(const char *who, int history_state,
                     print_error_cause_t cause = PRINT_CAUSE_OK) {
    // The request comes before any change to the screen: when it is refused, the top bar and the
    // shade stay as they are and the caller skips its own follow-up.
    if (!print_stop_request(history_state, cause)) {
        log_printf_lvl(LOG_LEVEL_INFO, "[ printing ] %s: no print under way, stop ignored\n", who);
        return false;
    }
    drel_ota_mark_cancel(0);
    status_bar_opa(TOPBAR_DIMMED_OPA);
    ui_printing_show_stopping_shade();
    ui_printing_start_stopping_shade_timeout();
    return true;
}

// Copies the switch out under the lock, so the configuration mutex is not held while widgets are
// built or the log is written.
bool low_temp_alert() {
    pthread_mutex_lock(&Configuration_mutex);
    bool on = Config.LowTemp_Alert;
    pthread_mutex_unlock(&Configuration_mutex);
    return on;
}

// Runs repeatedly until it has warned once or finds no active print. The early return keeps the
// timer alive for another look; reaching the end deletes it, so one timer gives at most one
// warning.
void temperature_check(lv_timer_t *t) {
    // Only a print under way is warned of: one that is ending has nothing left to stop.
    if (zvq_dlp_print_is_active()) {
        // The switch may have been turned off during the print: then nothing is shown.
        float now = temper_val;
        if (!low_temp_alert() || !temperature_drop_warns(start_temperature, now)) return;
        log_printf_lvl(LOG_LEVEL_WARN,
                       "[ temperature ] 腔温骤降: 开印 %.1f°C -> 当前 %.1f°C (降幅 >= 8°C), "
                       "弹停止警告\n",
                       double(start_temperature), double(now));
        PresetLights(0);
        beep_event(3, 0, 0);
        // The reference lets print_questions_close remove this box when the print ends without an
        // answer.
        s_temp_drop_box = message_box_ref(message_box_create(
            lv_i18n_get_text("temp_drop_title"), lv_i18n_get_text("temp_drop_info"), nullptr,
            lv_i18n_get_text("Ignore"), lv_i18n_get_text("Stop_Printing"),
            printing_ignore_event_handel, screen_Printing_btn_39_event_handler, nullptr, nullptr));
    }
    lv_timer_del(t);
    // Frees the way for temperature_check_timer_create to start a check for a later print; the
    // comparison leaves a different timer's pointer untouched.
    if (temperature_drop_timer == t) temperature_drop_timer = nullptr;
}

// The user data is the box's Ignore button. Ticking the checkbox enables it and clearing the tick
// disables it again, so Ignore needs the tick at the moment it is pressed.
void foreign_checkbox_event(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_VALUE_CHANGED) return;
    lv_obj_t *cb = lv_event_get_target(e);
    auto *ignore = static_cast<lv_obj_t *>(lv_event_get_user_data(e));
    if (!cb || !lv_obj_is_valid(cb) || !ignore || !lv_obj_is_valid(ignore)) return;
    if (lv_obj_has_state(cb, LV_STATE_CHECKED))
        lv_obj_clear_state(ignore, LV_STATE_DISABLED);
    else
        lv_obj_add_state(ignore, LV_STATE_DISABLED);
}

// Runs on a worker thread because it sleeps and waits for the board's readiness. Detection is
// switched off first; the progress light comes back only if ReadyToPrint succeeds, since a false
// result means the wait was cancelled.
void *EventsInit_ThreadForeignMatterIgnore(void *) {
    thread_name_set("foreign-ignore");
    ForeignMatter_Detection_Sw(false);
    sleep_ms(10);
    if (ReadyToPrint()) {
        sleep_ms(10);
        Led_PrintProgress();
    } else {
        log_printf_lvl(LOG_LEVEL_WARN,
                       "[ foreign matter ] 等待打印准备应答时已取消，不恢复进度灯\n");
    }
    return nullptr;
}

int spawn_worker(void *(*fn)(void *)) {
    return worker_thread_start("foreign matter ignore", fn);
}

// Shows minutes and seconds, each padded to two digits: 125 becomes 02:05 and 9 becomes 00:09.
void show_time(int remaining) {
    if (!g_dripbox.time || !lv_obj_is_valid(g_dripbox.time)) return;
    lv_label_set_text_fmt(g_dripbox.time, "%02d:%02d", remaining / 60, remaining % 60);
}

// Hides the overlay instead of deleting it, so the next countdown can reuse the same widgets and
// timer.
void hide_shade() {
    if (g_dripbox.shade && lv_obj_is_valid(g_dripbox.shade))
        lv_obj_add_flag(g_dripbox.shade, LV_OBJ_FLAG_HIDDEN);
}

// Counting means both visible and unpaused. The overlay exists hidden with a paused timer between
// countdowns, so its existence alone says nothing.
bool drip_counting() {
    return g_dripbox.shade && lv_obj_is_valid(g_dripbox.shade) &&
           !lv_obj_has_flag(g_dripbox.shade, LV_OBJ_FLAG_HIDDEN) && g_dripbox.timer &&
           !g_dripbox.timer->paused;
}

// Screen-load hook: the countdown goes with the screen it showed on, by whatever road that
// screen is left (its OK, a LAN or cloud stop, a jump elsewhere). Ended as its Skip ends it: a
// lift nobody sees coming is not made behind the next screen.
void dripping_screen_left() {
    // Acts only while the current screen id is still the one noted at the start; a load made from
    // another screen leaves the countdown alone.
    if (!drip_counting() || ui_get_current_screen_id() != s_drip_screen) return;
    lv_timer_pause(g_dripbox.timer);
    hide_shade();
    timelapse_dripping_lift_notify(0);
    log_printf_lvl(LOG_LEVEL_INFO, "[ dripping ] its screen was left, countdown ended\n");
}

// One tick per second. However the countdown ends here with its overlay still valid,
// timelapse_dripping_lift_notify is told once whether a lift follows: 0 for none, 1 for a lift.
void dripping_wait_timer(lv_timer_t *t) {
    if (!g_dripbox.shade || !lv_obj_is_valid(g_dripbox.shade)) {
        lv_timer_pause(t);
        return;
    }
    // Read before the activity check and used again at the end of the countdown, so the lift
    // decision and its log line refer to the same status.
    int print_status = G_EnumZVQDLPPrintPrintStatus.load();
    if (zvq_dlp_print_is_active()) {
        // A new print took the platform: it must not be lifted under it.
        log_printf_lvl(LOG_LEVEL_INFO, "[ dripping ] a print started, countdown cancelled\n");
        lv_timer_pause(t);
        hide_shade();
        timelapse_dripping_lift_notify(0);
        return;
    }
    // With n for DRIPPING_SECONDS, tick 1 shows n - 1, tick n - 1 shows 00:01, and tick n hides
    // the overlay and decides on the lift.
    g_dripbox.cnt += 1;
    if (g_dripbox.cnt < DRIPPING_SECONDS) {
        show_time(DRIPPING_SECONDS - g_dripbox.cnt);
        return;
    }
    lv_timer_pause(t);
    hide_shade();
    // Only an idle or completed printer may lift; any other status, such as a stop still in
    // progress, ends the countdown without motion.
    bool lift = print_status == IDLE || print_status == COMPLETE;
    if (!lift)
        log_printf_lvl(LOG_LEVEL_WARN, "[ dripping ] status %d, platform not lifted\n",
                       print_status);
    // The board check is asked only when the status already allows the lift, and can still veto
    // it.
    lift = lift && board_auto_move_allowed("[ dripping ] the countdown's lift");
    // Sent before the motor command, so the timelapse side hears of the lift before the platform
    // is told to move.
    timelapse_dripping_lift_notify(lift ? 1 : 0);
    if (lift) motor_Movement_abs_NonBlocking(DRIPPING_LIFT_MM, 0.0f, 0.0f);
}

lv_obj_t *drip_label(lv_obj_t *box, lv_style_t *style, const char *text, lv_coord_t y) {
    lv_obj_t *l = lv_label_create(box);
    lv_obj_add_style(l, style, LV_PART_MAIN);
    lv_label_set_long_mode(l, LV_LABEL_LONG_WRAP);
    lv_label_set_text(l, text);
    lv_obj_align(l, LV_ALIGN_TOP_MID, 0, y);
    return l;
}
}  // namespace

// Thread starts go through this pointer so that they can be replaced. A replacement must return 0
// or an errno value, because the caller passes the result to strerror.
int (*foreign_ignore_thread_spawn)(void *(*fn)(void *)) = spawn_worker;

// Warns only when it is both cold and clearly colder than at the start. From 23 to 15 degrees
// warns, since both limits are inclusive; 30 to 18 does not, as 18 is above 15; 20 to 13 does not,
// as the drop is only 7.
bool temperature_drop_warns(float start_c, float now_c) {
    // NaN fails every ordered comparison and would slip past the range limits, so it is tested by
    // name. Readings below -20 are rejected as well.
    if (std::isnan(now_c) || now_c < -20.0f || now_c > 15.0f) return false;
    float drop = start_c - now_c;
    return !std::isnan(drop) && drop >= 8.0f;
}

void temperature_check_timer_create() {
    ui_dispatch([] {
        // Checked inside the dispatched call, where the timer is also created, so repeated
        // requests leave a single timer.
        if (temperature_drop_timer) return;
        if (!low_temp_alert()) {
            log_printf_lvl(LOG_LEVEL_INFO, "[ temperature ] alert switched off, no check\n");
            return;
        }
        temperature_drop_timer = lv_timer_create(temperature_check, TEMPERATURE_CHECK_MS, nullptr);
    });
}

void print_high_fail_risk_msgbox_create() {
    // Stop, the box's action, is its right and orange button, as in the foreign-object box.
    // Without a print under way there is nothing to stop or to go on with: only told, and OK
    // restores the configured light.
    bool printing = zvq_dlp_print_is_active();
    int slot =
        printing
            ? message_box_create(lv_i18n_get_text("Print_Failure_Risk"),
                                 lv_i18n_get_text("sentence_52"), nullptr,
                                 lv_i18n_get_text("Ignore"), lv_i18n_get_text("Stop_Printing"),
                                 high_fail_risk_ignore_event_handler,
                                 high_fail_risk_stop_event_handler, nullptr, nullptr)
            : message_box_create(lv_i18n_get_text("Print_Failure_Risk"),
                                 lv_i18n_get_text("sentence_52"), nullptr, lv_i18n_get_text("OK"),
                                 nullptr, light_set_event, nullptr, nullptr, nullptr);
    // Without a slot there is nothing to remember, but the light and the beep below still give the
    // warning.
    if (slot >= 0) remember(s_risk_box, slot);
    PresetLights(0);
    beep_event(3, 0, 0);
}

void print_high_fail_risk_msgbox_destroy() {
    ui_dispatch([] {
        // If the box was already answered or closed, the light is left as that answer set it; only
        // a box closed here restores the configured mode.
        if (!close_box(s_risk_box)) return;
        pthread_mutex_lock(&Configuration_mutex);
        int mode = Config.Status_Light;
        pthread_mutex_unlock(&Configuration_mutex);
        status_light_set(mode);
    });
}

void high_fail_risk_stop_event_handler(lv_event_t *e) {
    // The click test comes first, so other events never reach the stop request; a refused stop
    // also leaves the standby display untouched.
    if (!clicked(e) || !stop_with_shade("[ high fail risk ]", ePRINT_CANCEL)) return;
    log_printf_lvl(LOG_LEVEL_INFO, "[ high fail risk ] 使用者确认停止列印\n");
    standby_showing_hidden();
}

void high_fail_risk_ignore_event_handler(lv_event_t *e) {
    if (!clicked(e)) return;
    PresetLights(240);
}

// Opens the box with Ignore disabled, then adds a checkbox that unlocks it. Stop is available from
// the start.
void foreign_notice_create() {
    int slot =
        message_box_create(lv_i18n_get_text("Foreign_Object_Warning"),
                           lv_i18n_get_text("sentence_51"), nullptr, lv_i18n_get_text("Ignore"),
                           lv_i18n_get_text("Stop_Printing"), screen_Printing_btn_40_event_handler,
                           screen_Printing_btn_39_event_handler, nullptr, nullptr);
    if (slot < 0) return;
    remember(s_foreign_box, slot);
    PresetLights(0);
    ui_msgbox_t &m = guider_ui.msgbox[slot];
    lv_obj_t *cb = lv_checkbox_create(m.box);
    lv_checkbox_set_text(cb, lv_i18n_get_text("thick_resin"));
    lv_obj_set_style_text_font(cb, ui_font(Bold_TestSiez_32), LV_PART_MAIN);
    lv_obj_set_style_text_color(cb, lv_color_white(), LV_PART_MAIN);
    lv_obj_set_style_pad_row(cb, 20, LV_PART_MAIN);
    lv_obj_set_style_pad_column(cb, 20, LV_PART_MAIN);
    ui_checkbox_look(cb);
    // Under the text however many lines it takes, the box as high as both.
    lv_obj_update_layout(m.box);
    // These positions are valid only after the layout update just above, since LVGL computes
    // layouts lazily. With the text at y 100 and 80 high, text_end is 180 and the checkbox goes to
    // 212.
    lv_coord_t text_end = lv_obj_get_y(m.info) + lv_obj_get_height(m.info);
    lv_obj_align(cb, LV_ALIGN_TOP_MID, 0, lv_coord_t(text_end + 32));
    // Must follow the placement of the checkbox, so that the new height takes it in.
    message_box_fit(slot);
    lv_obj_add_state(m.btn_left, LV_STATE_DISABLED);
    lv_obj_add_event_cb(cb, foreign_checkbox_event, LV_EVENT_ALL, m.btn_left);
}

void foreign_notice_destroy() {
    ui_dispatch([] {
        if (close_box(s_foreign_box))
            log_printf_lvl(LOG_LEVEL_INFO, "[ foreign matter ] 列印已停止, 关闭异物弹窗\n");
    });
}

void screen_Printing_btn_40_event_handler(lv_event_t *e) {
    if (!clicked(e)) return;
    lv_obj_t *btn = lv_event_get_target(e);
    // A disabled button gets no click from the toolkit; the check keeps a sent event out too.
    if (btn && lv_obj_is_valid(btn) && lv_obj_has_state(btn, LV_STATE_DISABLED)) return;
    // The setting and the error state are changed here at once; the board command and the light
    // are left to the worker, which would otherwise hold up the UI with its waits.
    pthread_mutex_lock(&Configuration_mutex);
    Config.Residue_Detection = false;
    pthread_mutex_unlock(&Configuration_mutex);
    print_state_clear_error();
    int err = foreign_ignore_thread_spawn(EventsInit_ThreadForeignMatterIgnore);
    if (err != 0)
        log_printf_lvl(LOG_LEVEL_ERROR, "[ foreign matter ] 创建打印准备应答线程失败: %s (%d)\n",
                       strerror(err), err);
}

void printing_ignore_event_handel(lv_event_t *e) {
    if (!clicked(e)) return;
    // Gives the light back according to the print's state: a paused print gets the same preset as
    // an acknowledged pause, any other the progress display.
    if (G_EnumZVQDLPPrintPrintStatus.load() == PAUSED)
        PresetLights(5);
    else
        Led_PrintProgress();
}

void pressure_sensor_error_btn_event(lv_event_t *e) {
    // LVGL sends a short click only when the press did not become a long one, so holding the
    // button does not stop the print.
    if (lv_event_get_code(e) != LV_EVENT_SHORT_CLICKED) return;
    // Recorded as an error with its own cause, not as a user's cancellation, although a button
    // press confirms it.
    if (!stop_with_shade("[ pressure sensor ]", ePRINT_ERROR, PRINT_CAUSE_SG_OFFLINE)) return;
    log_printf_lvl(LOG_LEVEL_INFO, "[ printing ] 压力传感器异常, 确认停止列印\n");
}

// Builds the overlay from scratch, hidden and with its timer paused. It may be called again: the
// earlier timer and widgets are removed first.
void resin_dripping_notice_create() {
    ui_drip_box_t &d = g_dripbox;
    // The timer goes before the widgets its callback works on.
    if (d.timer) lv_timer_del(d.timer);
    d.timer = nullptr;
    if (d.shade && lv_obj_is_valid(d.shade)) lv_obj_del(d.shade);
    // Deleting the shade deleted its children too, so every stored pointer is dropped with it.
    d = ui_drip_box_t{};
    if (!lv_disp_get_default()) {
        log_printf_lvl(LOG_LEVEL_WARN, "[ dripping ] no display, no overlay\n");
        return;
    }
    // Parented to the top layer, which lies above the screens and is not deleted with them. That
    // is why leaving a screen has to be handled by the load hook.
    d.shade = lv_obj_create(lv_layer_top());
    lv_obj_add_style(d.shade, &guider_ui.shade_style, LV_PART_MAIN);
    lv_obj_clear_flag(d.shade, LV_OBJ_FLAG_SCROLLABLE);
    lv_obj_add_flag(d.shade, LV_OBJ_FLAG_HIDDEN);

    d.box = lv_obj_create(d.shade);
    lv_obj_add_style(d.box, &guider_ui.mes_box_bg_style, LV_PART_MAIN);
    lv_obj_clear_flag(d.box, LV_OBJ_FLAG_SCROLLABLE);
    lv_obj_center(d.box);
    d.title =
        drip_label(d.box, &guider_ui.mes_box_title_style, lv_i18n_get_text("Please_wait"), 48);
    d.info = drip_label(d.box, &guider_ui.mes_box_tips_style, lv_i18n_get_text("sentence_55"), 265);

    lv_obj_t *glass = lv_img_create(d.box);
    lv_img_set_src(glass, &drip_hourglass);
    lv_obj_set_pos(glass, 393, 167);

    lv_obj_t *skip = lv_btn_create(d.box);
    lv_obj_add_style(skip, &guider_ui.first_use_btn_style, LV_PART_MAIN);
    lv_obj_set_style_border_width(skip, 0, LV_PART_MAIN);
    lv_obj_set_style_bg_color(skip, lv_color_hex(UI_COLOR_ORANGE), LV_PART_MAIN);
    lv_obj_set_style_bg_opa(skip, LV_OPA_COVER, LV_PART_MAIN);
    lv_obj_align(skip, LV_ALIGN_BOTTOM_MID, 0, -54);
    s_skip_label = lv_label_create(skip);
    lv_label_set_text(s_skip_label, lv_i18n_get_text("Skip"));
    lv_obj_center(s_skip_label);
    lv_obj_add_event_cb(skip, dripping_skip_event_handler, LV_EVENT_ALL, nullptr);

    d.time = lv_label_create(d.box);
    lv_obj_set_style_text_font(d.time, ui_font(Roboto_Bold_54), LV_PART_MAIN);
    lv_obj_set_style_bg_opa(d.time, LV_OPA_TRANSP, LV_PART_MAIN);
    lv_obj_set_style_border_width(d.time, 0, LV_PART_MAIN);
    lv_obj_set_style_text_color(d.time, lv_color_white(), LV_PART_MAIN);
    lv_obj_set_pos(d.time, 465, 165);
    show_time(DRIPPING_SECONDS);

    d.timer = lv_timer_create(dripping_wait_timer, 1000, d.time);
    // Paused at once, or it would count down and could lift the platform while the overlay is
    // still hidden.
    lv_timer_pause(d.timer);
    ui_screen_add_load_hook(dripping_screen_left);
}

void dripping_timer_show_start() {
    ui_dispatch([] {
        ui_drip_box_t &d = g_dripbox;
        if (!d.shade || !lv_obj_is_valid(d.shade) || !d.timer) return;
        // The time and texts are set anew on each start: the last countdown left its own time, and
        // the language may have changed since the overlay was built.
        show_time(DRIPPING_SECONDS);
        if (s_skip_label && lv_obj_is_valid(s_skip_label))
            lv_label_set_text(s_skip_label, lv_i18n_get_text("Skip"));
        if (d.info) lv_label_set_text(d.info, lv_i18n_get_text("sentence_55"));
        if (d.title) lv_label_set_text(d.title, lv_i18n_get_text("Please_wait"));
        lv_obj_clear_flag(d.shade, LV_OBJ_FLAG_HIDDEN);
        // As high as its texts take in the language shown.
        ui_msgbox_t parts{};
        // The overlay lives outside the message box slots, so its parts are lent to the fitting
        // code through a temporary ui_msgbox_t.
        parts.box = d.box;
        parts.title = d.title;
        parts.info = d.info;
        // Only the label is kept, so the button is reached as its parent.
        parts.btn_left = s_skip_label && lv_obj_is_valid(s_skip_label)
                             ? lv_obj_get_parent(s_skip_label)
                             : nullptr;
        message_box_fit_parts(&parts);
        lv_obj_move_foreground(d.shade);
        // Noted on each start, as the overlay can appear over different screens.
        s_drip_screen = ui_get_current_screen_id();
        d.cnt = 0;
        lv_timer_resume(d.timer);
        lv_timer_reset(d.timer);  // a full second to the first tick, however long it was paused
        log_printf_lvl(LOG_LEVEL_INFO, "[ dripping ] countdown shown\n");
    });
}

void dripping_skip_event_handler(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_SHORT_CLICKED) return;
    // Pausing the timer is what prevents the lift; hiding the overlay alone would let the count
    // run on.
    if (g_dripbox.timer) lv_timer_pause(g_dripbox.timer);
    hide_shade();
    timelapse_dripping_lift_notify(0);
    log_printf_lvl(LOG_LEVEL_INFO, "[ dripping ] countdown skipped\n");
}

// Gathers the questions that would act on a print already over. The foreign-object and
// failure-risk boxes are not among them and have their own closing functions.
void print_questions_close() {
    print_control_questions_close();
    printing_params_panel_close();
    pressure_sensor_error_box_print_ended();
    // Closes the box only if the reference still stands for an open one; the log line is written
    // just in that case.
    if (message_box_close_ref(s_temp_drop_box))
        log_printf_lvl(LOG_LEVEL_INFO, "[ temperature ] 列印已结束, 关闭腔温骤降警告\n");
}

void ui_async_close_print_questions() {
    ui_dispatch([] { print_questions_close(); });
}

// foreign_notice_create touches widgets directly and does no dispatching of its own, so code off
// the UI thread must come through here. The same holds for the risk box and the dripping overlay
// below.
void ui_async_show_foreign_notice() {
    ui_dispatch([] { foreign_notice_create(); });
}

void ui_async_close_foreign_notice() {
    ui_dispatch([] { foreign_notice_destroy(); });
}

void ui_async_show_high_fail_risk() {
    ui_dispatch([] { print_high_fail_risk_msgbox_create(); });
}

void ui_async_show_resin_dripping_notice() {
    ui_dispatch([] { resin_dripping_notice_create(); });
}
