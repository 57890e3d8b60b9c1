// The vat cleaning screen and its worker (see the header). Handlers run on the UI thread; the
// worker is detached and reaches widgets only through ui_dispatch. A run holds the printer's
// hardware from Start to the worker's end, which puts it back (UV off, black image, fans as they
// were) on every road. The FPGA is the worker's alone: Stop only asks, and the worker's end
// blanks the LCD, so the UI thread never waits for an image. Locks: `mutex` before
// `s_str_buf_mutex` (held only to copy the 8-byte countdown text); `s_uv_mutex` orders Stop's
// UV-off against the worker's UV-on and is held only around those two board commands, never while
// `mutex` is taken.
#include "calibration/vat_cleaning.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "base/clock.h"
#include "base/log.h"
#include "base/thread_name.h"
#include "base/worker_threads.h"
#include "calibration/leveling_art.h"
#include "core/config.h"
#include "core/ui_thread.h"
#include "machine/board/board_commands.h"
#include "machine/fpga/fpga_link.h"
#include "machine/print/hardware_owner.h"
#include "pictures.h"
#include "printing/ui_mainpage.h"  // home_bind_screen, events_init_screen_Vat_Cleaning
#include "ui/font_manager.h"
#include "ui/hardware_busy.h"
#include "ui/lv_i18n.h"
#include "ui/obj_util.h"
#include "ui/qr_help.h"
#include "ui/screen_registry.h"
#include "ui/shared_styles.h"
#include "ui/sidebar.h"
#include "ui/titled_screen.h"
#include "ui/topbar.h"
#include "ui/ui_pictures.h"
#include "ui/ui_record.h"
#include "ui/value_text.h"

// Lets the user pick a number of seconds, then runs a short preparation and a full white exposure
// of that length behind a covering overlay. The Start handler takes the hardware, clears
// `timer_stop` and hands the seconds to `tankclean_thread`, whose `clean` sends its picture
// changes to the UI thread as the `tankclean_*_impl` steps. Countdown digits travel through
// `g_tankclean_time`, and stop requests come back through `timer_stop`. The widgets must exist
// before `ui_vat_cleaning_register` binds the handlers. The screen's delete event zeroes
// `g_ui_vat_cleaning`, which a late worker step then reads.
ui_vat_cleaning_t g_ui_vat_cleaning;
// 1 while a stop request waits to be taken: `ask_stop` sets it, `take_stop` swaps it back to 0,
// and Start clears a leftover one.
std::atomic<int> timer_stop{0};
// Returns 0 on success, otherwise an errno-style code, which `start_worker` passes to `strerror`.
int vat_cleaning_worker_create(void *(*fn)(void *), void *arg) {
    return worker_thread_start("vat cleaning", fn, arg);
}
// `start_worker` creates the thread only through this pointer, so a replacement must keep the same
// contract: 0 when the worker will run, an error code when it will not.
int (*vat_cleaning_thread_create)(void *(*)(void *), void *) = vat_cleaning_worker_create;

namespace {
constexpr lv_style_selector_t MAIN = LV_PART_MAIN | LV_STATE_DEFAULT;
constexpr uint32_t PANEL = 0x252B32;
// `clean` shows a new digit every 10 ticks, so 50 ticks give the digits 5 to 1. The "5" written
// into the label by the build, init, finish and cancel steps has to match this value.
constexpr int PREPARE_TICKS = 50;  // 5 s of ticks (countdown_tick_ms)
// The panel's inner places.
constexpr lv_coord_t PANEL_X = 184, PANEL_Y = 170, PANEL_W = 1056, PANEL_H = 300;
// Relative to the panel. The slider spans 176 to 880, the left arrow ends at 40 + 96 = 136 and the
// right one starts at 1056 - 40 - 96 = 920, which leaves 40 px on both sides.
constexpr lv_coord_t SLIDER_X = 176, SLIDER_Y = 176, SLIDER_W = 704;
constexpr lv_coord_t LCD_W = 590, LCD_H = 295;

using ui_obj::clickable;
using ui_obj::set_hidden;
using ui_obj::set_state;
using ui_obj::valid;

// The countdown text on its way from the worker to the label, at most 7 characters and the
// terminator. Read and write it only under `s_str_buf_mutex`.
char g_tankclean_time[8];
std::mutex s_str_buf_mutex;
std::mutex s_uv_mutex;

// "%d" of `value`, or "%02d" with `two_digits`.
void set_time_text(int value, bool two_digits) {
    std::lock_guard lock(s_str_buf_mutex);
    // `snprintf` cuts an overlong number and still terminates the text, so the buffer cannot
    // overflow.
    snprintf(g_tankclean_time, sizeof g_tankclean_time, two_digits ? "%02d" : "%d", value);
}

void set_label(lv_obj_t *label, const char *text) {
    // A step sent by the worker may run after the screen was deleted and its pointers zeroed, so
    // the label is checked at the moment of use.
    if (valid(label)) lv_label_set_text(label, text);
}

// The pictured LCD: black with white digits, or white with dark ones.
void show_lcd(bool white) {
    ui_vat_cleaning_t &u = g_ui_vat_cleaning;
    if (valid(u.vat_cleaning_ing_showing))
        lv_obj_set_style_bg_color(u.vat_cleaning_ing_showing,
                                  white ? lv_color_white() : lv_color_black(), MAIN);
    if (valid(u.vat_cleaning_ing_label_time))
        lv_obj_set_style_text_color(u.vat_cleaning_ing_label_time,
                                    white ? lv_color_hex(0x151A20) : lv_color_white(), MAIN);
}

// ---- the worker's UI steps (UI thread or `mutex` held) --------------------------------------

void tankclean_init_impl() {
    // Puts back everything an earlier run may have changed before the overlay is revealed as the
    // last action, so the old picture never shows.
    ui_vat_cleaning_t &u = g_ui_vat_cleaning;
    show_lcd(false);
    set_label(u.vat_cleaning_ing_info, lv_i18n_get_text("prepare_vat_clean"));
    set_label(u.vat_cleaning_ing_label_time, "5");
    set_hidden(u.vat_cleaning_ing_main, false);
}

void tankclean_phase2_impl() {
    ui_vat_cleaning_t &u = g_ui_vat_cleaning;
    char text[sizeof g_tankclean_time];
    {
        std::lock_guard lock(s_str_buf_mutex);
        // Copies the text out so that the lock is already released when the LVGL calls below run.
        memcpy(text, g_tankclean_time, sizeof text);
    }
    text[sizeof text - 1] = '\0';
    set_label(u.vat_cleaning_ing_info, lv_i18n_get_text("wait_Vat_Cleaning"));
    set_label(u.vat_cleaning_ing_label_time, text);
    show_lcd(true);
}

// The end of a run that reached the UV stage, whether it was stopped there or not. It also resets
// the info line and the pictured LCD, which the second phase had changed.
void tankclean_finish_impl() {
    ui_vat_cleaning_t &u = g_ui_vat_cleaning;
    clickable(u.vat_cleaning_btn_start, true);
    set_hidden(u.vat_cleaning_ing_main, true);
    set_label(u.vat_cleaning_ing_info, lv_i18n_get_text("prepare_vat_clean"));
    set_label(u.vat_cleaning_ing_label_time, "5");
    show_lcd(false);
}

// The end of a run that never switched the UV on. The info line and the pictured LCD stay as they
// are, since the overlay is hidden and `tankclean_init_impl` sets both before it shows again.
void tankclean_cancel_impl() {
    ui_vat_cleaning_t &u = g_ui_vat_cleaning;
    clickable(u.vat_cleaning_btn_start, true);
    set_hidden(u.vat_cleaning_ing_main, true);
    set_label(u.vat_cleaning_ing_label_time, "5");
}

void refresh_time_label() {
    // The text is read when the step runs on the UI side, not when it is sent, so a delayed step
    // shows the newest digits instead of stale ones.
    ui_dispatch([] {
        char text[sizeof g_tankclean_time];
        {
            std::lock_guard lock(s_str_buf_mutex);
            memcpy(text, g_tankclean_time, sizeof text);
        }
        text[sizeof text - 1] = '\0';
        set_label(g_ui_vat_cleaning.vat_cleaning_ing_label_time, text);
    });
}

// A Stop (taken once), the program's exit (the light goes off before the links close) or a board
// error that ended the run.
bool take_stop() {
    // This test leaves `timer_stop` untouched; a request still standing there is cleared by the
    // next Start.
    if (hw_owner_stop_asked(HW_VAT_CLEANING)) return true;
    int one = 1;
    // The swap succeeds once per request: the next call returns false again. A caller that still
    // needs the answer later must keep it, as `clean` does in `stopped`.
    return timer_stop.compare_exchange_strong(one, 0);
}

void fans(int on) {
    // `fan_state` is updated along with the command, and `light_state` is passed through so that
    // switching the fans leaves the light as it was.
    fan_state = on;
    fan_en(on, light_state, on);
}

// One cleaning; how it ended, for the log (null: the FPGA could not show the white image).
const char *clean(int seconds) {
    // Read once, so both countdowns of a run use the same tick length.
    const uint64_t tick = countdown_tick_ms();
    log_printf_lvl(LOG_LEVEL_INFO, "[ tankclean ] start, %d s\n", seconds);
    fans(1);
    // A reset that cannot start is only logged. The run goes on, and an FPGA that really is
    // unusable is caught later, when the white image fails.
    if (!fpga_reset_async())
        log_printf_lvl(LOG_LEVEL_ERROR,
                       "[ tankclean ] FPGA async reset could not start during 5s preparation\n");
    ui_dispatch(tankclean_init_impl);

    // The digit changes when the counter is a multiple of ten: 50 shows "5" after the first tick,
    // 40 shows "4", and 10 shows "1", which stays for the last nine ticks.
    for (int counter = PREPARE_TICKS; counter >= 1; --counter) {
        sleep_ms(tick);
        if (counter % 10 == 0) {
            set_time_text(counter / 10, false);
            refresh_time_label();
            log_printf_lvl(LOG_LEVEL_INFO, "[ tankclean ] preparing, %d s\n", counter / 10);
        }
        // Asked on every tick and not only when a digit changes, so a request waits about one tick
        // at most.
        if (take_stop()) {
            ui_dispatch(tankclean_cancel_impl);
            return "stopped while preparing";
        }
    }

    // Must come before the step below is sent, because that step takes the starting number from
    // the shared buffer.
    set_time_text(seconds, false);
    ui_dispatch(tankclean_phase2_impl);
    SetExposureTime(0.0f, float(seconds));

    bool shown = false;
    // Asked before the image is requested: a run stopped here never sends the white picture. The
    // answer is stored because asking uses the request up.
    bool stopped = take_stop();
    if (!stopped) shown = exposure_lcd_control(1) != 0;
    if (stopped) {
        ui_dispatch(tankclean_cancel_impl);
        return "stopped before the exposure";
    }
    // Without the white image the run gives up here. The UV command comes further down, so this
    // road never switches the light on.
    if (!shown) {
        log_printf_lvl(LOG_LEVEL_ERROR,
                       "[ tankclean ] FPGA unavailable; skip full-screen exposure\n");
        status_light_set(Config.Status_Light);
        ui_dispatch(tankclean_cancel_impl);
        return nullptr;
    }

    // The white image gets 200 ms before the UV may follow. A request that arrives in this pause
    // is noticed only by the check after it.
    sleep_ms(200);
    {
        // A Stop that came while the white image was on its way is found here: no UV follows.
        std::lock_guard lock(s_uv_mutex);
        // The check and the UV-on form one step under the lock. If the lock were dropped between
        // them, a Stop could send its UV-off first and the UV-on would then follow it.
        stopped = take_stop();
        if (!stopped) SetExposureSwitch(1);
    }
    if (!stopped) {
        sleep_ms(10);
        fans(1);
        PresetLights(5);
        log_printf_lvl(LOG_LEVEL_DEBUG, "[ tankclean ] 曝光倒数 %d 格 (100ms/格)\n", seconds * 10);
        // For 30 seconds the counter runs from 299 to 0, which is 300 ticks. The label keeps "30"
        // from the phase change until the tenth tick, where 290 gives "29", and the last tick
        // gives "00".
        for (int counter = seconds * 10 - 1; counter >= 0; --counter) {
            sleep_ms(tick);
            if (take_stop()) {
                stopped = true;
                break;
            }
            if (counter % 10 == 0) {
                // Two digits with a leading zero, so the text keeps its length when the count
                // falls from "10" to "09".
                set_time_text(counter / 10, true);
                refresh_time_label();
            }
        }
    }

    // Once the overlay is gone no Stop can come any more; one that came before the overlay
    // went, after the last tick, is found here.
    ui_dispatch(tankclean_finish_impl);
    // Asked only when no stop was seen yet: a request taken in the loop has already cleared the
    // flag, and asking again would overwrite the answer with false.
    if (!stopped) stopped = take_stop();
    status_light_set(Config.Status_Light);
    return stopped ? "stopped while exposing" : "exposure done";
}

// The thread argument is the number of seconds itself, packed into the pointer by the Start
// handler, so there is nothing to free. `clean` may return from several places because the
// hardware is given back here, after it.
void *tankclean_thread(void *arg) {
    thread_name_set("vat-clean");
    const char *how = clean(int(reinterpret_cast<intptr_t>(arg)));
    // Every road: the UV off, the LCD black (also after a normal end), the fans as they were.
    hw_owner_end(HW_VAT_CLEANING);
    if (how)
        log_printf_lvl(LOG_LEVEL_INFO, "[ tankclean ] %s; worker end\n", how);
    else
        log_printf_lvl(LOG_LEVEL_INFO, "[ tankclean ] worker end\n");
    return nullptr;
}

// Returns false when no thread was started. The caller then has to give back the hardware itself,
// since no worker will do it.
bool start_worker(void *(*fn)(void *), void *arg) {
    int rc = vat_cleaning_thread_create(fn, arg);
    if (rc != 0) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ tankclean ] thread create failed: %s\n", strerror(rc));
        return false;
    }
    return true;
}

// ---- handlers (UI thread) -------------------------------------------------------------------

// Asks a running worker to stop, with the UV off at once.
void ask_stop() {
    // The worker holds this lock only around its UV-on command: either it sees the request
    // and sends none, or its UV-on goes before this UV-off.
    std::lock_guard lock(s_uv_mutex);
    timer_stop = 1;
    SetExposureSwitch(0);
}

void screen_Vat_Cleaning_event_handler(lv_event_t *e) {
    ui_vat_cleaning_t &u = g_ui_vat_cleaning;
    switch (lv_event_get_code(e)) {
        case LV_EVENT_DELETE:
            log_printf_lvl(LOG_LEVEL_INFO, "[ %s : %d ]%s", __func__, __LINE__,
                           " 料槽清洁页删除\n");
            // A run outlives its screen only until its worker has seen the request.
            if (hw_owner_holds(HW_VAT_CLEANING)) ask_stop();
            // Zeroed so that worker steps still on their way find null pointers instead of deleted
            // widgets.
            u = ui_vat_cleaning_t{};
            return;
        case LV_EVENT_SCREEN_LOADED:
            status_bar_show(1);
            status_bar_opa(255);
            lv_obj_invalidate(lv_event_get_target(e));
            for (lv_obj_t *c : {u.screen_Vat_Cleaning_cont_1, u.screen_Vat_Cleaning_cont_3})
                if (valid(c)) lv_obj_clear_flag(c, LV_OBJ_FLAG_SCROLLABLE);
            return;
        default:
            return;
    }
}

void screen_Vat_Cleaning_imgbtn_4_event_handler(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_CLICKED) return;
    ui_LoadScreen(SCREEN_MAINPAGE, true, LV_SCR_LOAD_ANIM_FADE_IN, 0, 0);
}

void set_arrow_disabled(lv_obj_t *btn, lv_obj_t *img, bool disabled) {
    // Both objects need the state: the background for the disabled look is set on the button, the
    // black arrow on the image inside it.
    set_state(btn, LV_STATE_DISABLED, disabled);
    set_state(img, LV_STATE_DISABLED, disabled);
}

void show_value(int v) {
    set_label(g_ui_vat_cleaning.screen_Vat_Cleaning_label_value, ui_seconds_text(v, 0).c_str());
}

// One second less. `lv_slider_set_value` sends no value-changed event, so the text and the arrows
// are updated here by hand. One press down from the maximum also enables the plus arrow again.
void screen_Vat_Cleaning_btn_1_event_handler(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_CLICKED) return;
    ui_vat_cleaning_t &u = g_ui_vat_cleaning;
    lv_obj_t *s = u.screen_Vat_Cleaning_slider_1;
    if (!valid(s)) return;
    // During the slide animation LVGL returns the target value, not the position on the way, so
    // quick presses count one second each.
    int v = lv_slider_get_value(s);
    if (v > lv_slider_get_min_value(s)) {
        --v;
        lv_slider_set_value(s, v, LV_ANIM_ON);
        show_value(v);
        if (v == lv_slider_get_min_value(s))
            set_arrow_disabled(u.screen_Vat_Cleaning_btn_1, u.screen_Vat_Cleaning_img_1, true);
        else
            set_arrow_disabled(u.screen_Vat_Cleaning_btn_2, u.screen_Vat_Cleaning_img_2, false);
    } else {
        // Already at the minimum: the value stays and only the arrow's state is brought in line.
        set_arrow_disabled(u.screen_Vat_Cleaning_btn_1, u.screen_Vat_Cleaning_img_1, true);
    }
}

// The mirror of the minus handler: one second more, this arrow disabled on reaching the maximum,
// otherwise the minus arrow enabled.
void screen_Vat_Cleaning_btn_2_event_handler(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_CLICKED) return;
    ui_vat_cleaning_t &u = g_ui_vat_cleaning;
    lv_obj_t *s = u.screen_Vat_Cleaning_slider_1;
    if (!valid(s)) return;
    int v = lv_slider_get_value(s);
    if (v < lv_slider_get_max_value(s)) {
        ++v;
        lv_slider_set_value(s, v, LV_ANIM_ON);
        show_value(v);
        if (v == lv_slider_get_max_value(s))
            set_arrow_disabled(u.screen_Vat_Cleaning_btn_2, u.screen_Vat_Cleaning_img_2, true);
        else
            set_arrow_disabled(u.screen_Vat_Cleaning_btn_1, u.screen_Vat_Cleaning_img_1, false);
    } else {
        set_arrow_disabled(u.screen_Vat_Cleaning_btn_2, u.screen_Vat_Cleaning_img_2, true);
    }
}

void screen_Vat_Cleaning_slider_1_event_handler(lv_event_t *e) {
    ui_vat_cleaning_t &u = g_ui_vat_cleaning;
    lv_obj_t *s = lv_event_get_target(e);
    switch (lv_event_get_code(e)) {
        case LV_EVENT_VALUE_CHANGED: {
            // A drag can jump to either end or leave it in one move, so both arrows are set from
            // the value each time, unlike in the button handlers.
            int v = lv_slider_get_value(s);
            show_value(v);
            set_arrow_disabled(u.screen_Vat_Cleaning_btn_1, u.screen_Vat_Cleaning_img_1,
                               v == lv_slider_get_min_value(s));
            set_arrow_disabled(u.screen_Vat_Cleaning_btn_2, u.screen_Vat_Cleaning_img_2,
                               v == lv_slider_get_max_value(s));
            return;
        }
        case LV_EVENT_DRAW_PART_BEGIN: {
            // The value rides above the knob.
            lv_obj_draw_part_dsc_t *dsc = lv_event_get_draw_part_dsc(e);
            lv_obj_t *label = u.screen_Vat_Cleaning_label_value;
            // The event comes for each drawn part of the slider; only the knob's area tells where
            // the label belongs.
            if (!dsc || dsc->part != LV_PART_KNOB || !dsc->draw_area || !valid(label)) return;
            lv_area_t panel;
            lv_obj_get_coords(u.screen_Vat_Cleaning_cont_3, &panel);
            // Turns the knob's screen position into one inside the panel, the label's parent. A
            // knob from 500 to 540 has its centre at 520; with the panel's left edge at 184 that
            // is 336, and a label 80 px wide goes to 296.
            lv_coord_t centre =
                lv_coord_t((dsc->draw_area->x1 + dsc->draw_area->x2) / 2 - panel.x1);
            lv_coord_t x = lv_coord_t(centre - lv_obj_get_width(label) / 2);
            // This runs while the slider is being drawn, so the label is moved only when its place
            // differs; a redraw with the knob at rest changes nothing.
            if (lv_obj_get_x(label) != x) lv_obj_set_x(label, x);
            return;
        }
        default:
            return;
    }
}

void screen_Vat_Cleaning_btn_3_event_handler(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_CLICKED) return;
    ui_vat_cleaning_t &u = g_ui_vat_cleaning;
    if (!valid(u.screen_Vat_Cleaning_slider_1)) return;
    int seconds = lv_slider_get_value(u.screen_Vat_Cleaning_slider_1);
    // On refusal nothing has been changed yet, so the handler can simply return. Once taken, the
    // hold ends in the worker or, if no worker starts, in the failure branch below.
    if (!ui_hw_take(HW_VAT_CLEANING, HW_DRIVES_LIGHT | HW_DRIVES_FANS)) return;
    // Start stays blocked until the worker's finish or cancel step enables it, also when Stop has
    // already hidden the overlay.
    clickable(u.vat_cleaning_btn_start, false);
    // A Stop that came after the last countdown tick left its request behind; it must not end
    // this run at its first tick.
    timer_stop = 0;
    log_printf_lvl(LOG_LEVEL_INFO, "[ tankclean ] Start, %d s\n", seconds);
    if (!start_worker(tankclean_thread, reinterpret_cast<void *>(intptr_t(seconds)))) {
        hw_owner_release(HW_VAT_CLEANING);  // nothing was driven
        clickable(u.vat_cleaning_btn_start, true);
    }
}

// Does at once what the user should notice: UV off, fans off, overlay gone. The rest belongs to
// the worker, which ends the hold and enables Start again through its own step.
void screen_Vat_Cleaning_btn_4_event_handler(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_CLICKED) return;
    log_printf_lvl(LOG_LEVEL_INFO, "[ tankclean ] Stop\n");
    ask_stop();
    sleep_ms(10);
    fan_state = 0;
    fan_en(0, light_state, 0);
    // The black image is the worker's end: it comes at the worker's next tick.
    set_hidden(g_ui_vat_cleaning.vat_cleaning_ing_main, true);
    status_light_set(Config.Status_Light);
}

void vat_clean_entry_event_handler(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_CLICKED) return;
    ui_LoadScreen(SCREEN_VAT_CLEANING, false, LV_SCR_LOAD_ANIM_FADE_IN, 0, 0);
}

// ---- building -------------------------------------------------------------------------------

lv_obj_t *arrow_button(lv_obj_t *parent, const lv_img_dsc_t *arrow, lv_coord_t x, lv_obj_t **img) {
    lv_obj_t *b = cal_picture_button(parent, arrow, 96, 96);
    // Centres the 96 px button on the 16 px slider: the slider's middle is 176 + 8 = 184, the
    // button's 136 + 48 = 184.
    lv_obj_set_pos(b, x, SLIDER_Y - 40);
    lv_obj_set_style_bg_color(b, lv_color_hex(0x151A20), LV_PART_MAIN | LV_STATE_DISABLED);
    *img = lv_obj_get_child(b, 0);
    // Full recolouring turns the whole arrow black when disabled, while the image opacity is kept
    // at cover so that it does not fade as well.
    lv_obj_set_style_img_recolor(*img, lv_color_black(), LV_PART_MAIN | LV_STATE_DISABLED);
    lv_obj_set_style_img_recolor_opa(*img, LV_OPA_COVER, LV_PART_MAIN | LV_STATE_DISABLED);
    lv_obj_set_style_img_opa(*img, LV_OPA_COVER, LV_PART_MAIN | LV_STATE_DISABLED);
    return b;
}

void build_panel(lv_obj_t *scr) {
    ui_vat_cleaning_t &u = g_ui_vat_cleaning;
    lv_obj_t *p = cal_block(scr, PANEL_X, PANEL_Y, PANEL_W, PANEL_H, PANEL, 20);
    u.screen_Vat_Cleaning_cont_3 = p;
    u.screen_Vat_Cleaning_label_exposure = cal_label(
        p, lv_i18n_get_text("Exposure_Time"), Roboto_Bold_40, 0xFFFFFF, 0, LV_TEXT_ALIGN_LEFT);
    lv_obj_set_pos(u.screen_Vat_Cleaning_label_exposure, 40, 28);

    u.screen_Vat_Cleaning_btn_1 =
        arrow_button(p, &vat_arrow_minus, 40, &u.screen_Vat_Cleaning_img_1);
    u.screen_Vat_Cleaning_btn_2 =
        arrow_button(p, &vat_arrow_plus, PANEL_W - 40 - 96, &u.screen_Vat_Cleaning_img_2);

    lv_obj_t *s = lv_slider_create(p);
    u.screen_Vat_Cleaning_slider_1 = s;
    lv_obj_set_pos(s, SLIDER_X, SLIDER_Y);
    lv_obj_set_size(s, SLIDER_W, 16);
    // Makes the thin bar easier to hit: 16 px become 76 px in height. Sideways it reaches from 146
    // to 910, still clear of the arrows at 136 and 920.
    lv_obj_set_ext_click_area(s, 30);
    lv_obj_set_style_radius(s, 8, MAIN);
    lv_obj_set_style_bg_opa(s, LV_OPA_COVER, MAIN);
    lv_obj_set_style_bg_color(s, lv_color_hex(0x151A20), MAIN);
    lv_obj_set_style_bg_opa(s, LV_OPA_COVER, LV_PART_INDICATOR);
    lv_obj_set_style_bg_color(s, lv_color_hex(UI_COLOR_ORANGE), LV_PART_INDICATOR);
    lv_obj_set_style_radius(s, 8, LV_PART_INDICATOR);
    lv_obj_set_style_bg_opa(s, LV_OPA_COVER, LV_PART_KNOB);
    lv_obj_set_style_bg_color(s, lv_color_white(), LV_PART_KNOB);
    lv_obj_set_style_radius(s, LV_RADIUS_CIRCLE, LV_PART_KNOB);
    lv_obj_set_style_border_width(s, 5, LV_PART_KNOB);
    lv_obj_set_style_border_color(s, lv_color_hex(UI_COLOR_ORANGE), LV_PART_KNOB);
    // The knob is the bar's height plus this padding on both sides: 16 + 20 = 36 px.
    lv_obj_set_style_pad_all(s, 10, LV_PART_KNOB);
    // The range goes before the value, because LVGL limits a value to the range in force when it
    // is set.
    lv_slider_set_range(s, VAT_CLEAN_MIN_S, VAT_CLEAN_MAX_S);
    lv_slider_set_value(s, VAT_CLEAN_DEFAULT_S, LV_ANIM_OFF);

    u.screen_Vat_Cleaning_label_value = cal_label(
        p, ui_seconds_text(VAT_CLEAN_DEFAULT_S, 0).c_str(), Roboto_Bold_36, UI_COLOR_ORANGE);
    // Only the height is set here; the horizontal place comes from the slider's draw event, which
    // follows the knob.
    lv_obj_set_y(u.screen_Vat_Cleaning_label_value, SLIDER_Y - 66);
    u.screen_Vat_Cleaning_label_min = cal_label(p, ui_seconds_text(VAT_CLEAN_MIN_S, 0).c_str(),
                                                Roboto_Medium_28, CAL_COLOR_GREY_TEXT);
    lv_obj_set_pos(u.screen_Vat_Cleaning_label_min, SLIDER_X - 10, SLIDER_Y + 44);
    u.screen_Vat_Cleaning_label_max = cal_label(p, ui_seconds_text(VAT_CLEAN_MAX_S, 0).c_str(),
                                                Roboto_Medium_28, CAL_COLOR_GREY_TEXT);
    // Placed from its right edge, so the text may have any width: it ends 10 px past the slider at
    // 890, and its top is 176 + 16 + 28 = 220, level with the minimum's label. The alignment is
    // worked out once and does not follow later changes.
    lv_obj_align_to(u.screen_Vat_Cleaning_label_max, s, LV_ALIGN_OUT_BOTTOM_RIGHT, 10, 28);

    u.vat_cleaning_btn_start = cal_button(scr, lv_i18n_get_text("Start"), true, 386, 106);
    u.vat_cleaning_label_start = cal_button_label(u.vat_cleaning_btn_start);
    lv_obj_set_pos(u.vat_cleaning_btn_start, PANEL_X + (PANEL_W - 386) / 2, 530);
}

void build_overlay(lv_obj_t *scr) {
    ui_vat_cleaning_t &u = g_ui_vat_cleaning;
    lv_obj_t *o = cal_plain(scr, 0, 0, UI_SCREEN_W, UI_SCREEN_H);
    u.vat_cleaning_ing_main = o;
    lv_obj_set_style_bg_img_src(o, &_backgroundImage_1280x720, MAIN);
    lv_obj_set_style_bg_img_opa(o, LV_OPA_COVER, MAIN);
    lv_obj_add_flag(o, LV_OBJ_FLAG_CLICKABLE);  // nothing under it reacts while it shows
    u.vat_cleaning_ing_sidebar = ui_sidebar_create(o);
    lv_obj_t *icon = ui_sidebar_add_icon(u.vat_cleaning_ing_sidebar, &Icon_VatClean_Default);
    // The icon is only a picture here, so while a run is shown the way out is the Stop button.
    lv_obj_clear_flag(icon, LV_OBJ_FLAG_CLICKABLE);
    ui_sidebar_add_indicator(o);

    const lv_coord_t content_x = SIDEBAR_WIDTH, content_w = UI_SCREEN_W - SIDEBAR_WIDTH;
    u.vat_cleaning_ing_showing =
        cal_block(o, lv_coord_t(content_x + (content_w - LCD_W) / 2), 90, LCD_W, LCD_H, 0, 16);
    lv_obj_set_style_border_width(u.vat_cleaning_ing_showing, 4, MAIN);
    lv_obj_set_style_border_color(u.vat_cleaning_ing_showing, lv_color_hex(0x6A727B), MAIN);
    u.vat_cleaning_ing_label_time =
        cal_label(u.vat_cleaning_ing_showing, "5", &Bold_TestSiez_236, 0xFFFFFF);
    // The centre alignment is kept by LVGL, so the digits stay in the middle when the text changes
    // from "5" to "30".
    lv_obj_center(u.vat_cleaning_ing_label_time);
    u.vat_cleaning_ing_info =
        cal_label(o, lv_i18n_get_text("prepare_vat_clean"), Roboto_Medium_36, 0xFFFFFF, 960);
    lv_obj_set_pos(u.vat_cleaning_ing_info, lv_coord_t(content_x + (content_w - 960) / 2), 410);
    u.vat_cleaning_ing_btn_stop = cal_button(o, lv_i18n_get_text("Stop"), true, 386, 106);
    u.vat_cleaning_ing_label_stop = cal_button_label(u.vat_cleaning_ing_btn_stop);
    lv_obj_set_pos(u.vat_cleaning_ing_btn_stop, lv_coord_t(content_x + (content_w - 386) / 2), 560);
    show_lcd(false);
    // Built once with the screen and kept hidden; `tankclean_init_impl` reveals it for each run.
    lv_obj_add_flag(o, LV_OBJ_FLAG_HIDDEN);
}
}  // namespace

void setup_scr_screen_Vat_Cleaning() {
    ui_vat_cleaning_t &u = g_ui_vat_cleaning;
    // Starts from empty pointers, so nothing from an earlier build of the screen remains.
    u = ui_vat_cleaning_t{};
    u.screen = lv_obj_create(nullptr);
    lv_obj_set_size(u.screen, UI_SCREEN_W, UI_SCREEN_H);
    ui_screen_style(u.screen);
    lv_obj_clear_flag(u.screen, LV_OBJ_FLAG_SCROLLABLE);

    u.screen_Vat_Cleaning_cont_1 = cal_plain(u.screen, 0, 0, UI_SCREEN_W, UI_SCREEN_H);
    lv_obj_set_style_bg_img_src(u.screen_Vat_Cleaning_cont_1, &_backgroundImage_1280x720, MAIN);
    lv_obj_set_style_bg_img_opa(u.screen_Vat_Cleaning_cont_1, LV_OPA_COVER, MAIN);

    ui_sidebar_parts_t side = ui_sidebar_sub_screen(u.screen, &Icon_VatClean_Default);
    u.screen_Vat_Cleaning_cont_2 = side.bar;
    u.screen_Vat_Cleaning_imgbtn_4 = side.back;
    u.screen_Vat_Cleaning_img_icon = side.icon;
    u.screen_Vat_Cleaning_label_title =
        ui_screen_title(u.screen, lv_i18n_get_text("Vat_Cleaning"), Roboto_Bold_48);
    build_panel(u.screen);
    u.screen_Vat_Cleaning_btn_question =
        create_question_btn(u.screen, UI_TITLE_HELP_X, UI_TITLE_HELP_Y, 3);
    // Built after the other widgets, so it lies above them and covers the back, help and Start
    // buttons while it shows.
    build_overlay(u.screen);
    // Works out sizes and positions now, as the slider's draw handler needs the value label's
    // width and the panel's coordinates at the first draw.
    lv_obj_update_layout(u.screen);
    events_init_screen_Vat_Cleaning();
}

// Needs a finished build, since it uses the stored pointers without checking them. Call it once
// per build: LVGL keeps a callback added twice and would run it twice, so one press would change
// the value by two.
void ui_vat_cleaning_register() {
    ui_vat_cleaning_t &u = g_ui_vat_cleaning;
    lv_obj_add_event_cb(u.screen, screen_Vat_Cleaning_event_handler, LV_EVENT_ALL, nullptr);
    lv_obj_add_event_cb(u.screen_Vat_Cleaning_imgbtn_4, screen_Vat_Cleaning_imgbtn_4_event_handler,
                        LV_EVENT_ALL, nullptr);
    lv_obj_add_event_cb(u.screen_Vat_Cleaning_btn_1, screen_Vat_Cleaning_btn_1_event_handler,
                        LV_EVENT_ALL, nullptr);
    lv_obj_add_event_cb(u.screen_Vat_Cleaning_btn_2, screen_Vat_Cleaning_btn_2_event_handler,
                        LV_EVENT_ALL, nullptr);
    lv_obj_add_event_cb(u.screen_Vat_Cleaning_slider_1, screen_Vat_Cleaning_slider_1_event_handler,
                        LV_EVENT_ALL, nullptr);
    lv_obj_add_event_cb(u.vat_cleaning_btn_start, screen_Vat_Cleaning_btn_3_event_handler,
                        LV_EVENT_ALL, nullptr);
    lv_obj_add_event_cb(u.vat_cleaning_ing_btn_stop, screen_Vat_Cleaning_btn_4_event_handler,
                        LV_EVENT_ALL, nullptr);
}

std::string vat_cleaning_time_text() {
    std::lock_guard lock(s_str_buf_mutex);
    // Returns a copy made under the lock, with the length bounded by the buffer. Before the first
    // run the text is empty.
    return std::string(g_tankclean_time, strnlen(g_tankclean_time, sizeof g_tankclean_time));
}

void ui_vat_cleaning_entry_register() {
    lv_obj_t *btn = g_ui_mainpage.screen_tool_btn_vat_clean;
    // The tile belongs to the home page, so it is bound only if that page has already been built.
    if (valid(btn)) lv_obj_add_event_cb(btn, vat_clean_entry_event_handler, LV_EVENT_ALL, nullptr);
}
