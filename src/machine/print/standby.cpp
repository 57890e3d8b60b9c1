// Standby timer, printing overlay model and backlight control.
#include "machine/print/standby.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/log.h"
#include "base/text_fill.h"
#include "core/config.h"
#include "core/print_state.h"
#include "core/ui_thread.h"
#include "machine/board/board_commands.h"  // printPara
#include "machine/fpga/fpga_link.h"        // backlight_control
#include "machine/print/print_events.h"
#include "machine/print/print_file.h"
#include "machine/print/print_status.h"
#include "machine/print/print_time.h"

// Counts timer ticks of one minute and, when enough have passed, either shows the printing overlay
// or turns the backlight off. Both outcomes set standby_on and pause the timer;
// timer_start_standby undoes both and starts the count again from zero. The overlay is a plain
// model, standby_overlay, which the functions here fill before they call the hooks of standby_view
// to draw it. Its `created` flag gates the progress, time and slice updates, so they may be called
// when no overlay exists.
int standby_Timing;
bool standby_on;
lv_timer_t *standby_timer;
standby_overlay_t standby_overlay;
standby_view_t standby_view;
lv_obj_t *standby_preview_img;

// Start and end bar value of each band of ten percent. The bar jumps the gaps between bands: 10%
// gives 44 and 11% gives 62.
const int print_progress_map[10][2] = {{0, 44},    {58, 104},  {118, 166}, {181, 256}, {272, 359},
                                       {374, 468}, {482, 584}, {599, 708}, {722, 850}, {864, 1000}};

namespace {
constexpr uint32_t STANDBY_PERIOD_MS = 60000;
// Width of the name label; the name font's advance is taken as 16 px a character.
constexpr int NAME_WIDTH_PX = 400;
constexpr int NAME_GLYPH_PX = 16;

int clamp_percent(int p) {
    return p < 0 ? 0 : (p > 100 ? 100 : p);
}

// Hours and minutes as the printing screen writes them, "--" for each while not known.
void time_text_of(const std::string &hours, const std::string &minutes) {
    std::string t = text_fill(print_text("time_h_min"), {hours, minutes});
    snprintf(standby_overlay.time_text, sizeof standby_overlay.time_text, "%s", t.c_str());
}

void set_time_text(int minutes) {
    if (minutes < 0) minutes = 0;
    time_text_of(std::to_string(minutes / 60), std::to_string(minutes % 60));
}

void set_name(const char *path) {
    const char *slash = path ? strrchr(path, '/') : nullptr;
    // A path without a slash, or with nothing after its last one, is kept whole; null gives an
    // empty name.
    const char *name = (slash && slash[1]) ? slash + 1 : (path ? path : "");
    snprintf(standby_overlay.name, sizeof standby_overlay.name, "%s", name);
    // Without a measuring hook the width is estimated from bytes: 25 of them make 400 px and stay
    // on one line, 26 need two.
    int width = standby_view.name_width_px ? standby_view.name_width_px(standby_overlay.name)
                                           : int(strlen(standby_overlay.name)) * NAME_GLYPH_PX;
    standby_overlay.name_two_lines = width > NAME_WIDTH_PX;
}

int remaining_minutes() {
    print_state_lock();
    int total = g_print_state.time_total_s;
    print_state_unlock();
    // Until the print state holds a total, the job parameters' total time stands in for it.
    float t = total > 0 ? float(total) : printPara.total_time;
    float left = (t - float(print_time_used.load())) / 60.0f;
    // Part minutes are dropped, so 59.5 shows as 59, and a print that overruns its estimate stays
    // at 0.
    return left > 0.0f ? int(left) : 0;
}

void show_printing_overlay() {
    int percent = standby_percent(ZVQDLPMain_GetCurrentLayerNum(), ZVQDLPMain_GetTotalLayer());
    int minutes = remaining_minutes();
    if (standby_overlay.created) {
        print_progress_bar_set(percent);
        set_time_text(minutes);
    }
    set_name(VXM_Main_Obj.filePath);
    standby_overlay.shown = true;
    standby_view.refresh();
    log_printf_lvl(LOG_LEVEL_INFO,
                   "[ standby ] show printing standby: %d%%, %d min left, file: %s\n", percent,
                   minutes, standby_overlay.name);
    // With the timer paused no further tick arrives, so the overlay is not followed by a dark
    // screen until timer_start_standby resumes the count.
    if (standby_timer) lv_timer_pause(standby_timer);
    standby_Timing = 0;
    standby_on = true;
}

bool print_under_way() {
    // A paused print counts as under way too, as does every status other than IDLE and COMPLETE,
    // provided a file path is set.
    int s = G_EnumZVQDLPPrintPrintStatus.load();
    return s != IDLE && s != COMPLETE && VXM_Main_Obj.filePath && VXM_Main_Obj.filePath[0];
}
}  // namespace

void standby_showing_create() {
    if (standby_overlay.created) return;
    // Starting from a fresh model keeps the last overlay's slice count and switches from carrying
    // over.
    standby_overlay = standby_overlay_t{};
    standby_overlay.created = true;
    snprintf(standby_overlay.percent_text, sizeof standby_overlay.percent_text, "0");
    time_text_of("--", "--");
    standby_view.build();
    standby_view.refresh();
}

void timer_create_standby() {
    if (!standby_timer)
        standby_timer = lv_timer_create(standby_timer_cb, STANDBY_PERIOD_MS, nullptr);
}

void standby_timer_cb(lv_timer_t *) {
    standby_Timing++;
    log_printf_lvl(
        LOG_LEVEL_DEBUG,
        "[ %s ] standby_Timing = %d; PRINT_STANDBY = %d, standby_on = %d, printStatus: %d\n",
        "standby_timer_cb", standby_Timing, PRINT_STANDBY, int(standby_on),
        G_EnumZVQDLPPrintPrintStatus.load());
    if (standby_Timing > PRINT_STANDBY - 1) {
        // Standby is already in force, so neither the overlay nor the backlight is touched again;
        // the count only wraps at the configured time.
        if (standby_on) {
            if (standby_Timing >= Config.Standby_Time) standby_Timing = 0;
            return;
        }
        if (print_under_way()) {
            show_printing_overlay();
            return;
        }
    }
    // A print waits for its overlay: a standby time shorter than that would darken the screen
    // over the printing screen, whose buttons a touch then reaches unseen.
    if (print_under_way()) return;
    if (standby_Timing < Config.Standby_Time) return;
    standby_Timing = 0;
    if (standby_on) return;
    standby_on = true;
    log_printf_lvl(LOG_LEVEL_INFO, "[ standby ] turn off the backlight of screen\n");
    backlight_control(0);
    if (standby_timer) lv_timer_pause(standby_timer);
}

void timer_start_standby() {
    standby_Timing = 0;
    // Both kinds of standby end here, so the backlight is switched on even after an overlay, which
    // never turned it off.
    if (standby_on) {
        standby_on = false;
        backlight_control(1);
    }
    if (standby_timer) lv_timer_resume(standby_timer);
}

void standby_showing_hidden() {
    standby_overlay.shown = false;
    standby_view.refresh();
    timer_start_standby();
}

void standby_showing_delete() {
    // The view goes before the model is cleared, because `created` is what tells that there is a
    // view to destroy.
    if (standby_overlay.created) standby_view.destroy();
    standby_overlay = standby_overlay_t{};
    timer_start_standby();
}

void update_standby_showing(int percent, int minutes) {
    if (!standby_overlay.created) return;
    print_progress_bar_set(percent);
    set_time_text(minutes);
    standby_view.refresh();
}

void update_standby_img() {
    ui_dispatch([] {
        // Checked inside the dispatched function, so it sees whether the overlay still exists when
        // the redraw runs, not when it was requested.
        if (!standby_overlay.created) return;
        standby_overlay.slice_redraws++;
        standby_view.slice_redraw();
    });
}

int print_progress_bar_value(int percent) {
    percent = clamp_percent(percent);
    // Percent 1 to 10 fall in band 0, 11 to 20 in band 1. For 35, s is 3 and k is 5: 181 + 7.5 * 5
    // = 218.5, cut to 218. For 0, the division truncates to band 0 and k becomes 0, so the bar is
    // empty.
    int s = (percent - 1) / 10;
    int k = (percent - 1) % 10 + 1;
    float step = float(print_progress_map[s][1] - print_progress_map[s][0]) / 10.0f;
    return int(float(print_progress_map[s][0]) + step * float(k));
}

void print_progress_bar_set(int percent) {
    if (!standby_overlay.created) return;
    percent = clamp_percent(percent);
    standby_overlay.bar_value = print_progress_bar_value(percent);
    standby_overlay.percent = percent;
    snprintf(standby_overlay.percent_text, sizeof standby_overlay.percent_text, "%d", percent);
    standby_view.refresh();
}

int standby_percent(double cur, double total) {
    if (!(total > 0.0) || !std::isfinite(cur) || !std::isfinite(total)) return 0;
    // Narrowing to float before the floor absorbs the rounding error of the division: 29 of 100
    // comes out just under 29 in double and would otherwise show as 28.
    double p = std::floor(float(cur / total * 100.0));
    if (!(p > 0.0)) return 0;
    return p > 100.0 ? 100 : int(p);
}

void img_switch_event_cb(lv_event_t *e) {
    // A null event passes as a click, so the switch can also be called directly.
    if (e && lv_event_get_code(e) != LV_EVENT_CLICKED) return;
    print_events.beep(0);
    if (!standby_overlay.created) {
        log_printf_lvl(LOG_LEVEL_INFO, "[ %s : %d ]%s", "img_switch_event_cb", __LINE__, "\n");
        return;
    }
    standby_overlay.slice_shown = !standby_overlay.slice_shown;
    standby_view.refresh();
}

void hidden_event(lv_event_t *e) {
    if (e && lv_event_get_code(e) != LV_EVENT_RELEASED) return;
    print_events.beep(0);
    // Unlike standby_showing_hidden, this leaves standby_on and the timer as they are.
    standby_overlay.shown = false;
    standby_view.refresh();
}

bool standby_touch_wakes_only() {
    if (!standby_on) return false;
    // A dark screen hides what a finger would press: its first touch only wakes it, print or not.
    if (!standby_overlay.shown) return true;
    // With the overlay up, a touch during a running or paused print goes through to it; in any
    // other status it only wakes.
    int status = G_EnumZVQDLPPrintPrintStatus.load();
    return status != PRINTING && status != PAUSED;
}
