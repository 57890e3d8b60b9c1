// The printing screen's programming interface (see the header): the setters that store into
// `g_print_state` and then refresh the widgets under the UI access rule, the status overlays,
// the stopping-shade watchdog and the preheat view. A refresh copies what it needs out of the
// model under the print-state lock and formats and sets widgets only after releasing it.
#include "printing/ui_printing.h"

#include <cstdio>
#include <cstring>

#include "base/log.h"
#include "core/config.h"
#include "core/print_state.h"
#include "core/ui_thread.h"
#include "files/print_handoff.h"           // first_print_test
#include "machine/board/board_commands.h"  // status_light_set
#include "machine/print/print_record.h"    // his_file_state
#include "pictures.h"                      // icon_temperature, icon_temp_up
#include "printing/print_controls.h"
#include "ui/lv_i18n.h"
#include "ui/obj_util.h"
#include "ui/screen_registry.h"
#include "ui/topbar.h"
#include "ui/ui_pictures.h"  // g_preview_img_dsc, Tremmix_preview
#include "ui/ui_record.h"    // UI_COLOR_ORANGE
#include "ui/value_text.h"

// Every widget pointer is null while the screen does not exist: the destroy hook writes an empty
// struct here. Refreshes test the pointers before use, since a value may arrive before the screen
// is built or after it is gone.
ui_printing_t g_ui_printing;
// The label keeps a pointer to this buffer and no copy, so it has to outlive the screen. The
// dashes stand until the first non-empty reading arrives.
char preheat_temperature_static_text[64] = "-- / --";
// Whoever deletes the timer must also null this pointer, because both the arming and the
// cancelling code decide by it alone.
lv_timer_t *stopping_shade_timeout_timer;

namespace {
// One less than the 64-byte text buffers, and IP_TEXT_MAX one less than the 32-byte ones, which
// leaves room for the terminator. Change limit and buffers together.
constexpr size_t PARAM_TEXT_MAX = 63;
constexpr size_t IP_TEXT_MAX = 31;

// Holds the print-state lock to the end of the enclosing block. The refreshes open a block just
// for copying, so that no widget call runs under the lock. Copying is deleted because a second
// destructor would unlock twice.
struct StateLock {
    StateLock() { print_state_lock(); }
    ~StateLock() { print_state_unlock(); }
    StateLock(const StateLock &) = delete;
    StateLock &operator=(const StateLock &) = delete;
};

// Copies at most `max` bytes of `src` into `dst` (max + 1 bytes), never splitting a UTF-8
// character: file names may be Chinese, and half a character shows as garbage.
void utf8_copy_cut(char *dst, const char *src, size_t max) {
    // Looking one byte past the limit tells a text that just fits from one that is too long,
    // without scanning the rest. With max 31 and eleven 3-byte characters (33 bytes), n starts at
    // 32 and is set to 31. Byte 31 is a continuation byte, so n steps back to 30, the start of the
    // eleventh character, and ten whole characters remain.
    size_t n = strnlen(src, max + 1);
    if (n > max) {
        n = max;
        while (n > 0 && (static_cast<unsigned char>(src[n]) & 0xC0) == 0x80) --n;
    }
    memcpy(dst, src, n);
    dst[n] = '\0';
}

using ui_obj::set_state;
using ui_obj::show;
using ui_obj::valid;

// The guard of the refreshes: without a screen they return, and the value waits in the model.
bool screen_up() {
    return valid(g_ui_printing.screen_Printing);
}
// Looks at the object's own hidden flag only; a widget inside a hidden parent still counts as
// shown.
bool shown(lv_obj_t *o) {
    return valid(o) && !lv_obj_has_flag(o, LV_OBJ_FLAG_HIDDEN);
}
void set_text(lv_obj_t *o, const char *text) {
    if (valid(o)) lv_label_set_text(o, text);
}
// The label each parameter id is shown on (none for id 2).
lv_obj_t *ui_printing_t::*const PARAM_LABEL[UI_PRINT_PARAM_MAX] = {
    &ui_printing_t::label_file_name,
    &ui_printing_t::label_bt_Lifting_Distance,
    nullptr,
    &ui_printing_t::label_Retract_Distance,
    &ui_printing_t::label_Retract_Speed,
    &ui_printing_t::label_Rest_Time_Before_Lift,
    &ui_printing_t::label_Transition_Layer_Count,
    &ui_printing_t::label_Transition_Time_Decrement,
    &ui_printing_t::label_bt_Lifting_Distance,
    &ui_printing_t::label_bt_Retract_Distance,
    &ui_printing_t::label_bt_Retract_Speed,
    &ui_printing_t::label_bt_Exposure_Time,
    &ui_printing_t::label_heater_state,
    &ui_printing_t::label_88,
    &ui_printing_t::label_Layer_Height,
    &ui_printing_t::label_Rest_Time_After_Lift,
    &ui_printing_t::label_Exposure_Time,
    &ui_printing_t::label_Bottom_Layers_Count,
    &ui_printing_t::label_Lifting_Distance,
    &ui_printing_t::label_Lifting_Speed,
    &ui_printing_t::label_60_bt_Lifting_Speed,
    &ui_printing_t::label_Rest_Time_After_Retract,
};

// Exposures read the same from the print start and from the refresh.
std::string exposure_text(int ms) {
    // Dividing as double keeps the fraction: 2500 ms is passed on as 2.5 s, where an integer
    // division would give 2.
    return ui_seconds_text(double(ms) / 1000.0, 2);
}

// Can be called with no watchdog armed. Nulling the pointer lets the next stop create a new timer
// instead of resetting a deleted one.
void watchdog_cancel() {
    if (!stopping_shade_timeout_timer) return;
    lv_timer_del(stopping_shade_timeout_timer);
    stopping_shade_timeout_timer = nullptr;
}

// Runs once, 120 s after the last arming, when no status change has taken the shade away by then.
void stopping_shade_timeout_cb(lv_timer_t *t) {
    lv_timer_del(t);
    // Cleared before the jump, because the screen's destroy hook also calls watchdog_cancel and
    // would delete the timer a second time through a stale pointer.
    if (stopping_shade_timeout_timer == t) stopping_shade_timeout_timer = nullptr;
    log_printf_lvl(LOG_LEVEL_WARN, "[stopping] %d ms timeout, 强制收回 stopping_shade 并跳主頁\n",
                   int(STOPPING_SHADE_TIMEOUT_MS));
    // If the shade is already hidden or the screen is gone, the stop has ended another way, and
    // going home now would pull the user off whatever is being shown.
    if (!shown(g_ui_printing.stopping_shade)) return;
    status_bar_opa(255);
    show(g_ui_printing.stopping_shade, false);
    async_print_stoped_screen_jump();
}

// Writes the same "current / total" text to the progress card and the completion page. On the card
// it replaces anything ui_printing_set_layer_text or a stopping status put there; the last writer
// wins.
void layer_refresh() {
    if (!screen_up()) return;
    char text[32];
    {
        StateLock g;
        snprintf(text, sizeof text, "%d / %d", g_print_state.cur_layer, g_print_state.total_layer);
    }
    set_text(g_ui_printing.label_layer, text);
    set_text(g_ui_printing.label_layer_count_val, text);
}

void height_refresh() {
    if (!screen_up()) return;
    float cur, total;
    {
        StateLock g;
        cur = g_print_state.cur_height_mm;
        total = g_print_state.total_height_mm;
    }
    set_text(g_ui_printing.label_printing_height_val, ui_mm_text(double(cur), 2).c_str());
    set_text(g_ui_printing.label_Model_Height_val, ui_mm_text(double(total), 2).c_str());
}

void exposure_refresh() {
    if (!screen_up()) return;
    int normal, bottom;
    {
        StateLock g;
        normal = g_print_state.normal_exposure_ms;
        bottom = g_print_state.bottom_exposure_ms;
    }
    set_text(g_ui_printing.label_Normal_Layer_Exposure_Time_val, exposure_text(normal).c_str());
    set_text(g_ui_printing.label_Bottom_Layer_Exposure_Time_val, exposure_text(bottom).c_str());
}

// The model may hold a value outside the bar's range: -5 shows as 0 and 130 as 100.
int clamp_percent(int p) {
    return p < 0 ? 0 : (p > 100 ? 100 : p);
}

void progress_refresh() {
    if (!screen_up()) return;
    int percent;
    {
        StateLock g;
        percent = clamp_percent(g_print_state.progress_percent);
    }
    ui_printing_t &u = g_ui_printing;
    if (valid(u.bar_1)) {
        // The bar grows to the new value over its animation time (1000 ms).
        lv_bar_set_value(u.bar_1, percent, LV_ANIM_ON);
    }
    if (valid(u.label_5)) {
        lv_label_set_text_fmt(u.label_5, "%d", percent);
        // The number's width changes with its digits, as from 9 to 10, so it is aligned again.
        // label_6 follows afterwards, because lv_obj_align_to computes a position once from where
        // label_5 is at that moment.
        lv_obj_align(u.label_5, LV_ALIGN_BOTTOM_MID, -20, 5);
        if (valid(u.label_6)) lv_obj_align_to(u.label_6, u.label_5, LV_ALIGN_OUT_RIGHT_TOP, 10, 16);
    }
}

// Acts on the change between the shade's visibility and the new status, so repeating a status
// neither restarts the watchdog nor opens the completion page again. The completion page is not
// hidden here on any status.
void status_refresh(int s) {
    if (!screen_up()) return;
    ui_printing_t &u = g_ui_printing;
    bool stopping = s == UI_PRINT_STATUS_STOPPING;
    bool skip_pages = false;
    if (valid(u.stopping_shade)) {
        bool up = shown(u.stopping_shade);
        if (up && !stopping) {
            // Leaving the stopping state undoes what showing the shade did: full top bar, shade
            // hidden, watchdog off.
            status_bar_opa(255);
            show(u.stopping_shade, false);
            watchdog_cancel();
        } else if (!up && stopping) {
            ui_printing_show_stopping_shade();
            show(u.cont_Error, false);
            // On the step into stopping the error page has just been hidden, so the page choice
            // below has nothing left to decide.
            skip_pages = true;
        }
    }
    if (!skip_pages) {
        if (s == UI_PRINT_STATUS_FINISHED && valid(u.cont_Print_Completed)) {
            // A finished status may come more than once; the page is opened only while it is
            // hidden.
            if (!shown(u.cont_Print_Completed)) ui_async_show_print_complete();
            show(u.cont_Error, false);
        } else {
            show(u.cont_Error, s == UI_PRINT_STATUS_ERROR);
        }
    }
    // Runs on every stopping status, even with the shade already up, so the text returns if a
    // layer update has overwritten it.
    if (stopping && valid(u.label_layer)) {
        lv_label_set_text(u.label_layer, lv_i18n_get_text("Z-Axis_Rising"));
        lv_obj_invalidate(u.label_layer);
    }
}

void param_refresh(int which) {
    if (!screen_up()) return;
    char text[64];
    {
        StateLock g;
        memcpy(text, g_print_state.param_text[which], sizeof text);
        // The bit is cleared under the same lock as the copy. A setter that stores a newer text
        // afterwards sets it again, so no change is lost between the two.
        g_print_state.param_dirty_mask &= ~(1 << which);
    }
    text[sizeof text - 1] = '\0';
    // Id 2 has no label and ends here with its dirty bit cleared. Ids 1 and 8 share one label,
    // which shows whichever was refreshed last.
    if (PARAM_LABEL[which]) set_text(g_ui_printing.*PARAM_LABEL[which], text);
}

void pause_button_refresh() {
    if (!screen_up() || !valid(g_ui_printing.btn_pause)) return;
    bool paused;
    {
        StateLock g;
        paused = g_print_state.pause_paused;
    }
    bool checked = lv_obj_has_state(g_ui_printing.btn_pause, LV_STATE_CHECKED);
    if (paused != checked) set_state(g_ui_printing.btn_pause, LV_STATE_CHECKED, paused);
}

void ip_refresh() {
    if (!screen_up()) return;
    char text[32];
    {
        StateLock g;
        memcpy(text, g_print_state.ip_text, sizeof text);
    }
    text[sizeof text - 1] = '\0';
    // The text goes to the value label of the file-name block.
    set_text(g_ui_printing.label_file_name_val, text);
}

void preheat_refresh() {
    ui_printing_t &u = g_ui_printing;
    // While the box is hidden the reading stays in the model; the next call that finds the box
    // shown displays it.
    if (!screen_up() || !shown(u.cont_Preheating)) return;
    bool online;
    char text[64];
    {
        StateLock g;
        online = g_print_state.preheat_online;
        memcpy(text, g_print_state.preheat_text, sizeof text);
    }
    text[sizeof text - 1] = '\0';
    lv_obj_t *label = u.preheat_label_temper_show;
    lv_obj_t *icon = u.preheat_temper_img;
    if (!valid(label)) return;
    if (online) {
        // Only the change from offline to online swaps the picture; later readings just move it.
        if (!shown(label)) {
            show(label, true);
            if (valid(icon)) {
                lv_img_set_src(icon, &icon_temperature);
                lv_obj_align_to(icon, label, LV_ALIGN_OUT_LEFT_MID, -18, 0);
            }
        }
        // An empty text keeps the last reading on the label instead of blanking it.
        if (text[0]) utf8_copy_cut(preheat_temperature_static_text, text, PARAM_TEXT_MAX);
        // Has to be called again after the buffer changes: the label does not notice new bytes
        // behind a static pointer and would keep its old size and picture.
        lv_label_set_text_static(label, preheat_temperature_static_text);
        // A new text can change the label's width, so the icon is set beside it again on each
        // reading.
        if (valid(icon)) lv_obj_align_to(icon, label, LV_ALIGN_OUT_LEFT_MID, -18, 0);
    } else if (shown(label)) {
        // Offline there is no number to stand beside, so the icon is centred near the top and the
        // label hidden.
        if (valid(icon)) {
            lv_img_set_src(icon, &icon_temp_up);
            lv_obj_align(icon, LV_ALIGN_TOP_MID, 0, 185);
        }
        show(label, false);
    }
}

// Matches the callback type of LVGL animations. Its address also identifies the sweep when it has
// to be deleted.
void img_offset_x_anim(void *img, int32_t v) {
    lv_img_set_offset_x(static_cast<lv_obj_t *>(img), lv_coord_t(v));
}
}  // namespace

bool ui_printing_exists() {
    return g_ui_printing.screen_Printing != nullptr;
}

void screen_Printing_destroy() {
    log_printf_lvl(LOG_LEVEL_INFO, "[ printing ] screen_Printing_destroy\n");
    // The timer is not a child of the screen, so deleting the screen would leave it running and
    // the watchdog would fire later.
    watchdog_cancel();
    printing_params_edit_destroy();
    g_ui_printing = ui_printing_t{};
}

void ui_printing_set_layer(int cur, int total) {
    print_state_set_layer(cur, total);
    // The refresh reads the model again instead of carrying the arguments, so one that runs late
    // shows the newest values. The height, exposure and progress setters work the same way.
    ui_dispatch(layer_refresh);
}

void ui_printing_set_height(float cur_mm, float total_mm) {
    print_state_set_height(cur_mm, total_mm);
    ui_dispatch(height_refresh);
}

void ui_printing_set_exposure_times(int normal_ms, int bottom_ms) {
    print_state_set_exposure_times(normal_ms, bottom_ms);
    ui_dispatch(exposure_refresh);
}

void ui_printing_set_progress(int percent) {
    print_state_set_progress(percent);
    ui_dispatch(progress_refresh);
}

void ui_printing_set_status(int status) {
    print_state_set_status(status);
    // Here the value is carried along, so each status is handled in its turn even when a newer one
    // is already stored.
    ui_dispatch([status] { status_refresh(status); });
}

void ui_printing_set_controls_enabled(int en) {
    // Stores the flag only; no button changes state here.
    print_state_set_controls_enabled(en != 0);
}

void ui_printing_show_error(const char *msg) {
    print_state_set_error(msg);
    // The message stays in the model; this step only makes the error page visible.
    ui_dispatch([] {
        if (screen_up()) show(g_ui_printing.cont_Error, true);
    });
}

void ui_printing_set_param_label(int which, const char *text) {
    // The id indexes two tables and is the shift count of the dirty mask, so it must be in range
    // before anything is touched.
    if (which < 0 || which >= UI_PRINT_PARAM_MAX || !text) return;
    {
        StateLock g;
        utf8_copy_cut(g_print_state.param_text[which], text, PARAM_TEXT_MAX);
        g_print_state.param_dirty_mask |= 1 << which;
        if (which == UI_PRINT_PARAM_FILE_NAME)
            snprintf(g_print_state.file_name, sizeof g_print_state.file_name, "%s", text);
    }
    ui_dispatch([which] { param_refresh(which); });
}

void ui_printing_set_pause_button(int paused) {
    {
        StateLock g;
        g_print_state.pause_paused = paused != 0;
    }
    ui_dispatch(pause_button_refresh);
}

void ui_printing_set_finish_button_style() {
    StateLock g;
    g_print_state.finish_style_request = true;
}

void ui_printing_set_ip_label(const char *ip_text) {
    if (!ip_text) return;
    {
        StateLock g;
        utf8_copy_cut(g_print_state.ip_text, ip_text, IP_TEXT_MAX);
    }
    ui_dispatch(ip_refresh);
}

void ui_printing_set_preheat_view(int online, const char *temper_text) {
    {
        StateLock g;
        g_print_state.preheat_online = online != 0;
        // Null is stored as an empty text, which the refresh takes as "keep the last reading".
        utf8_copy_cut(g_print_state.preheat_text, temper_text ? temper_text : "", PARAM_TEXT_MAX);
    }
    ui_dispatch(preheat_refresh);
}

void ui_printing_refresh_print_params() {
    ui_dispatch([] {
        if (!screen_up()) return;
        // One snapshot keeps the figures consistent: remaining time is total minus used, so 7200 s
        // and 1800 s give 5400 s, and both must come from the same moment.
        print_state_t s = print_state_snapshot();
        ui_printing_t &u = g_ui_printing;
        set_text(u.label_Normal_Layer_Exposure_Time_val,
                 exposure_text(s.normal_exposure_ms).c_str());
        set_text(u.label_Bottom_Layer_Exposure_Time_val,
                 exposure_text(s.bottom_exposure_ms).c_str());
        set_text(u.label_printing_height_val, ui_mm_text(double(s.cur_height_mm), 2).c_str());
        set_text(u.label_Model_Height_val, ui_mm_text(double(s.total_height_mm), 2).c_str());
        set_text(u.label_Remaining, ui_duration_text(s.time_total_s - s.time_used_s).c_str());
        set_text(u.label_Print_Time, ui_duration_text(s.time_used_s).c_str());
        set_text(u.label_total_time_val, ui_duration_text(s.time_total_s).c_str());
    });
}

void ui_printing_show_preheat_box(int show_box) {
    ui_dispatch([show_box] { show(g_ui_printing.cont_Preheating, show_box != 0); });
}

void ui_printing_show_stir_box(int show_box) {
    ui_dispatch([show_box] { show(g_ui_printing.cont_Stirring, show_box != 0); });
}

void ui_printing_show_file_check_box(int show_box) {
    ui_dispatch([show_box] { show(g_ui_printing.cont_file_Checking, show_box != 0); });
}

void ui_printing_set_stir_progress(int done, int total) {
    ui_dispatch([done, total] {
        char text[32];
        // Negative counts show as 0. The cast to 16 bits limits each number to five digits, and a
        // count above 65535 wraps, 70000 to 4464.
        snprintf(text, sizeof text, "%u / %u", unsigned(uint16_t(done < 0 ? 0 : done)),
                 unsigned(uint16_t(total < 0 ? 0 : total)));
        set_text(g_ui_printing.stir_label_progress, text);
    });
}

void ui_printing_show_file_check_error() {
    log_printf_lvl(LOG_LEVEL_INFO, "[ printing ] file check overlay shows its error form\n");
    ui_dispatch([] {
        ui_printing_t &u = g_ui_printing;
        set_text(u.file_checking_label_loading, lv_i18n_get_text("file_error_info"));
        set_text(u.file_checking_title, lv_i18n_get_text("File_error"));
        if (valid(u.file_checking_img_rotation)) {
            // A null callback deletes every animation of the picture, so the spinner does not go
            // on running while hidden.
            lv_anim_del(u.file_checking_img_rotation, nullptr);
            show(u.file_checking_img_rotation, false);
        }
        show(u.file_checking_img_error, true);
        // The checking tip no longer holds, and the error's longer text takes its room.
        show(u.file_checking_tips, false);
        set_text(u.file_checking_label_skip, lv_i18n_get_text("OK"));
        // OK is now the box's one action: orange, as in every box.
        if (valid(u.file_checking_btn_skip)) {
            lv_obj_set_style_bg_color(u.file_checking_btn_skip, lv_color_hex(UI_COLOR_ORANGE),
                                      LV_PART_MAIN);
            lv_obj_set_style_bg_opa(u.file_checking_btn_skip, LV_OPA_COVER, LV_PART_MAIN);
        }
    });
}

void ui_printing_hide_file_check_box() {
    ui_dispatch([] {
        if (valid(g_ui_printing.file_checking_img_rotation))
            lv_anim_del(g_ui_printing.file_checking_img_rotation, nullptr);
        show(g_ui_printing.cont_file_Checking, false);
    });
}

void ui_printing_set_preview_img(int kind) {
    ui_dispatch([kind] {
        // Both branches need one pointer type for the conditional. The progress page and the
        // completion page get the same source.
        const void *src = kind ? static_cast<const void *>(&g_preview_img_dsc) : &Tremmix_preview;
        if (valid(g_ui_printing.preview_img)) lv_img_set_src(g_ui_printing.preview_img, src);
        if (valid(g_ui_printing.img_2)) lv_img_set_src(g_ui_printing.img_2, src);
    });
}

void ui_printing_invalidate_slice_img() {
    ui_dispatch(ui_printing_invalidate_slice_img_nolock);
}

void ui_printing_invalidate_slice_img_nolock() {
    if (valid(g_ui_printing.slice_img)) lv_obj_invalidate(g_ui_printing.slice_img);
}

void ui_printing_set_light_button(int on) {
    ui_dispatch([on] { set_state(g_ui_printing.btn_light, LV_STATE_CHECKED, on != 0); });
}

void ui_printing_set_btn_pause_disable(int set) {
    ui_dispatch([set] { set_state(g_ui_printing.btn_pause, LV_STATE_DISABLED, set != 0); });
}

void ui_printing_set_layer_text(const char *text) {
    if (!text) return;
    // The closure holds the pointer, not the characters, so the text must stay valid until the
    // closure has run, as a string literal does.
    ui_dispatch([text] { set_text(g_ui_printing.label_layer, text); });
}

void ui_printing_show_bar_anim(int show_anim) {
    ui_dispatch([show_anim] {
        lv_obj_t *img = g_ui_printing.bar_anim_img;
        if (!valid(img)) return;
        // Removes a sweep already running, so repeated calls restart it instead of stacking a
        // second one.
        lv_anim_del(img, img_offset_x_anim);
        show(img, show_anim != 0);
        if (!show_anim) return;
        lv_coord_t w = lv_obj_get_width(img);
        lv_anim_t a;
        lv_anim_init(&a);
        lv_anim_set_var(&a, img);
        lv_anim_set_exec_cb(&a, img_offset_x_anim);
        // The offset goes from one full width on the left to one on the right: a 600 pixel picture
        // runs from -600 to 600 in 2 s, then starts over.
        lv_anim_set_values(&a, -w, w);
        lv_anim_set_time(&a, 2000);
        lv_anim_set_path_cb(&a, lv_anim_path_ease_in_out);
        lv_anim_set_repeat_count(&a, LV_ANIM_REPEAT_INFINITE);
        lv_anim_start(&a);
    });
}

void ui_printing_disable_end_buttons() {
    print_state_set_controls_enabled(false);
    ui_dispatch([] {
        set_state(g_ui_printing.btn_pause, LV_STATE_DISABLED, true);
        set_state(g_ui_printing.btn_parameters, LV_STATE_DISABLED, true);
        set_state(g_ui_printing.btn_stop, LV_STATE_DISABLED, true);
    });
}

void ui_printing_start_stopping_shade_timeout() {
    ui_dispatch([] {
        // Restarting the period keeps a single timer; creating another would leave the first one
        // running with no pointer to cancel it.
        if (stopping_shade_timeout_timer) {
            lv_timer_reset(stopping_shade_timeout_timer);
            return;
        }
        stopping_shade_timeout_timer =
            lv_timer_create(stopping_shade_timeout_cb, STOPPING_SHADE_TIMEOUT_MS, nullptr);
    });
}

void ui_printing_show_stopping_shade() {
    // Without a shade the top bar must not be dimmed, since status_refresh restores it only when
    // it finds the shade shown.
    if (!screen_up() || !valid(g_ui_printing.stopping_shade)) return;
    status_bar_opa(TOPBAR_DIMMED_OPA);
    show(g_ui_printing.stopping_shade, true);
    // Every way under the shade has a way out: the watchdog goes home if the stop never ends.
    ui_printing_start_stopping_shade_timeout();
}

void status_light_set_later(lv_timer_t *t) {
    // The setting is read when the timer fires, so a change made in the meantime counts.
    status_light_set(Config.Status_Light);
    // LVGL timers repeat by default; deleting it makes this a one-shot.
    lv_timer_del(t);
}

void ui_async_show_print_complete() {
    ui_dispatch(Printing_complete_show);
}

void async_print_stoped_screen_jump() {
    // The guide's test print ends the guide when the user stopped it; one ended by a fault is to
    // be printed again, and the home page shows the guide's wizard once more.
    if (first_print_test) {
        // Cleared for either ending, so a second jump does not judge the same test print again.
        first_print_test = 0;
        if (his_file_state() == ePRINT_CANCEL) Configuration_set_first_use(0);
    }
    ui_LoadScreen(SCREEN_MAINPAGE, true, LV_SCR_LOAD_ANIM_FADE_ON, 0, 0);
    // A jump can start with the shade still up and the bar dimmed, and the bar stays in use on the
    // home page.
    status_bar_opa(255);
    status_bar_show(1);
}
