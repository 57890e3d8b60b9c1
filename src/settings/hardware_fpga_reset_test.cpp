// The FPGA reset endurance test (see the header). The overlay and its 200 ms refresh run on the
// UI thread; the rounds run on one detached worker at a time, which holds the printer
// (HW_FPGA_RESET_TEST) from the start. The two share only the atomics below (every access
// sequentially consistent); the worker touches no widget and, whichever way it leaves its loop,
// lets go with the UV light off, the LCD black and the fans as they were.
#include "settings/hardware_fpga_reset_test.h"

#include <pthread.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#include "base/clock.h"
#include "base/log.h"
#include "base/thread_name.h"
#include "base/worker_threads.h"
#include "core/ui_thread.h"
#include "machine/board/board_commands.h"
#include "machine/fpga/fpga_link.h"
#include "machine/print/hardware_owner.h"
#include "pictures.h"
#include "settings/hardware_test_overlay.h"
#include "settings/system_rows.h"
#include "ui/font_manager.h"
#include "ui/hardware_busy.h"
#include "ui/obj_util.h"
#include "ui/shared_styles.h"
#include "ui/sidebar.h"
#include "ui/titled_screen.h"
#include "ui/ui_record.h"

ui_hardware_fpga_reset_test_t g_ui_hardware_fpga_reset_test;

namespace {

using ui_obj::valid;

enum frt_phase : unsigned {
    FRT_PHASE_IDLE,
    FRT_PHASE_RESET,
    FRT_PHASE_WHITE,
    FRT_PHASE_GRID,
    FRT_PHASE_STOPPING,
};

enum frt_fail : unsigned {
    FRT_FAIL_NONE,
    FRT_FAIL_RESET,
    FRT_FAIL_READY,
    FRT_FAIL_IMAGE,
    FRT_FAIL_KINDS,
};

constexpr int INTERVAL_MIN = 1, INTERVAL_MAX = 10;
constexpr uint32_t REFRESH_MS = 200;
constexpr uint64_t HOLD_TICK_MS = 100;
constexpr uint32_t COLOR_GREY = 0x929BA5, COLOR_RED = 0xF2574A, COLOR_PANEL = 0x313840;
constexpr lv_coord_t KEY_X = 200, VALUE_X = 480, ROW0_Y = 150, ROW_STEP = 75;
constexpr lv_coord_t CONTROLS_Y = 600;

const char *const kPhaseText[] = {"Idle", "Resetting FPGA", "Full white", "Grid", "Stopping..."};
const char *const kFailText[] = {"-", "reset", "ready check", "image"};
// The two steps of a round.
const char *const kStepText[] = {"Full white", "Grid"};

std::atomic<bool> s_running{false};
std::atomic<bool> s_stop_req{false};
std::atomic<bool> s_uv_on{true};
std::atomic<int> s_interval_s{3};
std::atomic<unsigned> s_phase{FRT_PHASE_IDLE};
std::atomic<unsigned> s_rounds{0};
std::atomic<unsigned> s_resets{0};
std::atomic<unsigned> s_fails{0};
std::atomic<unsigned> s_fails_by_kind[FRT_FAIL_KINDS];
std::atomic<unsigned> s_last_fail{FRT_FAIL_NONE};
std::atomic<unsigned> s_last_fail_round{0};
// The first failure of a run: its round and step are stored before its kind, so a reader that
// sees the kind sees them too.
std::atomic<unsigned> s_first_fail{FRT_FAIL_NONE};
std::atomic<unsigned> s_first_fail_round{0};
std::atomic<unsigned> s_first_fail_step{0};
std::atomic<uint32_t> s_start_s{0};
std::atomic<uint32_t> s_end_s{0};

using frt_ui_t = ui_hardware_fpga_reset_test_t;
frt_ui_t &s_ui = g_ui_hardware_fpga_reset_test;
lv_timer_t *s_refresh_timer;

uint32_t now_s() {
    return uint32_t(mono_s());
}

int clamp_interval(int s) {
    return s < INTERVAL_MIN ? INTERVAL_MIN : s > INTERVAL_MAX ? INTERVAL_MAX : s;
}

// The worker's phase; a stop request's "Stopping..." stays until the worker ends.
void set_phase(frt_phase p) {
    unsigned cur = s_phase.load();
    while (cur != FRT_PHASE_STOPPING && !s_phase.compare_exchange_weak(cur, p)) {
    }
}

void request_stop() {
    if (!s_running.load()) return;
    s_stop_req = true;
    s_phase = FRT_PHASE_STOPPING;
}

// ---- worker ----------------------------------------------------------------------------------

bool stop_requested();

// One step of a round: reset, ready check, the pattern, and the UV light on for the hold when
// the pattern shows. Returns the hold in seconds.
int frt_step(unsigned round, unsigned step, bool uv) {
    const int interval = clamp_interval(s_interval_s.load());
    const char *name = kStepText[step];
    if (uv) SetExposureSwitch(0);
    set_phase(FRT_PHASE_RESET);
    s_resets.fetch_add(1);
    frt_fail fail = FRT_FAIL_NONE;
    if (!fpga_reset()) {
        fail = FRT_FAIL_RESET;
    } else if (!fpga_check_ready(3)) {
        fail = FRT_FAIL_READY;
    } else {
        set_phase(step == 0 ? FRT_PHASE_WHITE : FRT_PHASE_GRID);
        if (!exposure_lcd_control(step == 0 ? 1 : 2)) fail = FRT_FAIL_IMAGE;
    }
    if (fail == FRT_FAIL_NONE) {
        log_printf_lvl(LOG_LEVEL_INFO, "[ FPGA RESET TEST ] round %u %s shown, hold %d s%s\n",
                       round, name, interval, uv ? " (UV on)" : "");
        if (uv) {
            SetExposureTime(0.0f, float(interval));
            sleep_ms(10);
            // Looked at under the UI lock, which Back and a board error's UV-off hold: a stop
            // that came while the pattern was on its way leaves the light off.
            ui_dispatch([] {
                if (stop_requested())
                    log_printf_lvl(LOG_LEVEL_INFO, "[ FPGA RESET TEST ] stopped: UV stays off\n");
                else
                    SetExposureSwitch(1);
            });
        }
        return interval;
    }
    // The details before the count, so a refresh that sees the count sees them.
    if (s_first_fail.load() == FRT_FAIL_NONE) {
        s_first_fail_round = round;
        s_first_fail_step = step;
        s_first_fail = fail;
    }
    s_last_fail_round = round;
    s_last_fail = fail;
    s_fails_by_kind[fail].fetch_add(1);
    s_fails.fetch_add(1);
    log_printf_lvl(LOG_LEVEL_ERROR, "[ FPGA RESET TEST ] round %u %s: %s failed\n", round, name,
                   kFailText[fail]);
    return interval;
}

// A stop request, the program's exit (the light goes off before the links close) or a board
// error that ended the run.
bool stop_requested() {
    return s_stop_req.load() || hw_owner_stop_asked(HW_FPGA_RESET_TEST);
}

// The hold: 100 ms ticks on the program's clock, cut short by a stop request.
void frt_wait(int seconds) {
    for (int tick = 0; tick < seconds * 10 && !stop_requested(); ++tick) sleep_ms(HOLD_TICK_MS);
}

void *frt_thread(void *) {
    thread_name_set("fpga-reset-test");
    const bool uv = s_uv_on.load();
    if (uv) fan_en(1, light_state, 1);
    log_printf_lvl(LOG_LEVEL_INFO, "[ FPGA RESET TEST ] start, interval %d s, UV %s\n",
                   clamp_interval(s_interval_s.load()), uv ? "on" : "off");
    while (!stop_requested()) {
        unsigned round = s_rounds.load() + 1;
        frt_wait(frt_step(round, 0, uv));
        if (stop_requested()) break;
        frt_wait(frt_step(round, 1, uv));
        if (stop_requested()) break;
        s_rounds = round;
    }
    // The only way out of the loop: the light goes off before anything else, the LCD black and
    // the fans back (the let-go's put-back).
    s_phase = FRT_PHASE_STOPPING;
    s_end_s = now_s();
    hw_owner_end(HW_FPGA_RESET_TEST);
    log_printf_lvl(LOG_LEVEL_INFO,
                   "[ FPGA RESET TEST ] stop: rounds=%u resets=%u fails=%u elapsed=%us\n",
                   s_rounds.load(), s_resets.load(), s_fails.load(),
                   unsigned(s_end_s.load() - s_start_s.load()));
    s_phase = FRT_PHASE_IDLE;
    s_running = false;
    return nullptr;
}

// ---- overlay ---------------------------------------------------------------------------------

void set_text(lv_obj_t *label, const char *text) {
    if (valid(label) && strcmp(lv_label_get_text(label), text) != 0) lv_label_set_text(label, text);
}

void frt_refresh() {
    frt_ui_t &u = s_ui;
    if (!valid(u.cont)) return;
    char text[96];
    const bool running = s_running.load();

    snprintf(text, sizeof text, "%u  (resets %u)", s_rounds.load(), s_resets.load());
    set_text(u.val_rounds, text);

    uint32_t start = s_start_s.load();
    uint32_t end = running ? now_s() : s_end_s.load();
    uint32_t elapsed = end > start ? end - start : 0;
    snprintf(text, sizeof text, "%u:%02u:%02u", elapsed / 3600, elapsed / 60 % 60, elapsed % 60);
    set_text(u.val_elapsed, text);

    unsigned phase = s_phase.load();
    set_text(u.val_phase, kPhaseText[phase >= 1 && phase <= 4 ? phase : 0]);

    unsigned fails = s_fails.load();
    unsigned last = s_last_fail.load();
    if (fails == 0 || last >= FRT_FAIL_KINDS) {
        set_text(u.val_fails, "0");
    } else {
        snprintf(text, sizeof text, "%u  (last: %s, round %u)", fails, kFailText[last],
                 s_last_fail_round.load());
        set_text(u.val_fails, text);
    }
    if (valid(u.val_fails))
        lv_obj_set_style_text_color(u.val_fails, lv_color_hex(fails ? COLOR_RED : 0xFFFFFF),
                                    LV_PART_MAIN);

    snprintf(text, sizeof text, "reset %u   ready check %u   image %u",
             s_fails_by_kind[FRT_FAIL_RESET].load(), s_fails_by_kind[FRT_FAIL_READY].load(),
             s_fails_by_kind[FRT_FAIL_IMAGE].load());
    set_text(u.val_kinds, text);

    unsigned first = s_first_fail.load();
    if (first == FRT_FAIL_NONE || first >= FRT_FAIL_KINDS) {
        set_text(u.val_first, "-");
    } else {
        snprintf(text, sizeof text, "%s, round %u, %s", kFailText[first], s_first_fail_round.load(),
                 kStepText[s_first_fail_step.load() ? 1 : 0]);
        set_text(u.val_first, text);
    }

    snprintf(text, sizeof text, "%d s", clamp_interval(s_interval_s.load()));
    set_text(u.val_interval, text);

    if (valid(u.btn_start)) {
        bool stopping = running && s_stop_req.load();
        set_text(u.btn_start_label, stopping ? "Stopping..." : running ? "Stop" : "Start");
        lv_obj_set_style_bg_color(u.btn_start, lv_color_hex(running ? COLOR_RED : UI_COLOR_ORANGE),
                                  LV_PART_MAIN);
        ui_obj::set_state(u.btn_start, LV_STATE_DISABLED, stopping);
    }
    ui_obj::set_state(u.sw_uv, LV_STATE_DISABLED, running);
}

void refresh_timer_cb(lv_timer_t *t) {
    if (!valid(s_ui.cont)) {
        lv_timer_del(t);
        if (s_refresh_timer == t) s_refresh_timer = nullptr;
        return;
    }
    frt_refresh();
}

void delete_refresh_timer() {
    if (s_refresh_timer) lv_timer_del(s_refresh_timer);
    s_refresh_timer = nullptr;
}

void close_overlay() {
    request_stop();
    delete_refresh_timer();
    ui_obj::set_hidden(s_ui.cont, true);
}

void entry_clicked(lv_event_t *) {
    if (!valid(s_ui.cont)) return;
    lv_obj_clear_flag(s_ui.cont, LV_OBJ_FLAG_HIDDEN);
    lv_obj_move_foreground(s_ui.cont);
    log_printf_lvl(LOG_LEVEL_INFO, "[ FPGA RESET TEST ] open\n");
    frt_refresh();
    if (!s_refresh_timer) s_refresh_timer = lv_timer_create(refresh_timer_cb, REFRESH_MS, nullptr);
}

void back_clicked(lv_event_t *) {
    close_overlay();
}

void interval_clicked(lv_event_t *e) {
    int step = int(reinterpret_cast<intptr_t>(lv_event_get_user_data(e)));
    s_interval_s = clamp_interval(s_interval_s.load() + step);
    frt_refresh();
}

void start_clicked(lv_event_t *) {
    if (s_running.load()) {
        request_stop();
        frt_refresh();
        return;
    }
    const bool uv = valid(s_ui.sw_uv) && lv_obj_has_state(s_ui.sw_uv, LV_STATE_CHECKED);
    // Without the UV the fans are left alone.
    if (!ui_hw_take(HW_FPGA_RESET_TEST, HW_DRIVES_LIGHT | (uv ? HW_DRIVES_FANS : 0u))) return;
    s_stop_req = false;
    s_rounds = 0;
    s_resets = 0;
    s_fails = 0;
    for (auto &k : s_fails_by_kind) k = 0;
    s_last_fail = FRT_FAIL_NONE;
    s_last_fail_round = 0;
    s_first_fail = FRT_FAIL_NONE;
    s_first_fail_round = 0;
    s_first_fail_step = 0;
    s_phase = FRT_PHASE_IDLE;
    s_start_s = now_s();
    s_end_s = 0;
    s_uv_on = uv;
    s_running = true;
    int rc = worker_thread_start("fpga reset test", frt_thread);
    if (rc != 0) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ FPGA RESET TEST ] thread create failed: %s\n",
                       strerror(rc));
        hw_owner_release(HW_FPGA_RESET_TEST);  // nothing was sent
        s_end_s = now_s();
        s_running = false;
    }
    frt_refresh();
}

// The screen goes with its overlay: nothing may point into it afterwards, and its run stops.
void overlay_deleted(lv_event_t *) {
    request_stop();
    delete_refresh_timer();
    s_ui = frt_ui_t{};
}

void entry_deleted(lv_event_t *) {
    s_ui.btn_entry = nullptr;
}

lv_obj_t *label_at(lv_obj_t *parent, const char *text, const lv_font_t *font, uint32_t colour,
                   lv_coord_t x, lv_coord_t y) {
    lv_obj_t *l = ui_text_label(parent, text, font, colour);
    lv_obj_set_pos(l, x, y);
    return l;
}

// A key on the left and its value, `row` rows below the first.
lv_obj_t *value_row(lv_obj_t *cont, const char *key, int row) {
    lv_coord_t y = ROW0_Y + row * ROW_STEP;
    label_at(cont, key, Roboto_Medium_32, COLOR_GREY, KEY_X, y + 4);
    return label_at(cont, "", Roboto_Bold_40, 0xFFFFFF, VALUE_X, y);
}

lv_obj_t *square_button(lv_obj_t *cont, const char *text, lv_coord_t x) {
    lv_obj_t *b = lv_btn_create(cont);
    lv_obj_set_pos(b, x, CONTROLS_Y);
    lv_obj_set_size(b, 90, 90);
    lv_obj_set_style_bg_color(b, lv_color_hex(COLOR_PANEL), LV_PART_MAIN);
    lv_obj_set_style_radius(b, 12, LV_PART_MAIN);
    lv_obj_t *l = ui_text_label(b, text, Roboto_Bold_48, 0xFFFFFF);
    lv_obj_center(l);
    return b;
}

}  // namespace

void ui_hardware_fpga_reset_test_setup(lv_obj_t *list_parent, lv_obj_t *overlay_parent) {
    s_ui = frt_ui_t{};
    s_refresh_timer = nullptr;
    frt_ui_t &u = s_ui;

    hw_test_overlay_t frame = hw_test_overlay_create(list_parent, overlay_parent, "FPGA Reset Test",
                                                     entry_deleted, overlay_deleted);
    u.btn_entry = frame.entry;
    u.cont = frame.cont;
    u.imgbtn_back = frame.side.back;

    u.val_rounds = value_row(u.cont, "Rounds", 0);
    u.val_elapsed = value_row(u.cont, "Elapsed", 1);
    u.val_phase = value_row(u.cont, "Pattern", 2);
    u.val_fails = value_row(u.cont, "Failures", 3);
    u.val_kinds = value_row(u.cont, "By kind", 4);
    u.val_first = value_row(u.cont, "First failure", 5);

    label_at(u.cont, "Interval", Roboto_Medium_32, COLOR_GREY, KEY_X, CONTROLS_Y + 26);
    u.btn_minus = square_button(u.cont, "-", VALUE_X);
    u.val_interval = label_at(u.cont, "", Roboto_Bold_40, 0xFFFFFF, VALUE_X + 90, CONTROLS_Y + 22);
    lv_obj_set_width(u.val_interval, 110);
    lv_obj_set_style_text_align(u.val_interval, LV_TEXT_ALIGN_CENTER, LV_PART_MAIN);
    u.btn_plus = square_button(u.cont, "+", VALUE_X + 200);

    label_at(u.cont, "UV", Roboto_Medium_32, COLOR_GREY, 805, CONTROLS_Y + 26);
    u.sw_uv = lv_switch_create(u.cont);
    lv_obj_set_pos(u.sw_uv, 855, CONTROLS_Y + 20);
    lv_obj_set_size(u.sw_uv, 90, 50);
    lv_obj_set_style_bg_color(u.sw_uv, lv_color_hex(UI_COLOR_ORANGE),
                              LV_PART_INDICATOR | LV_STATE_CHECKED);
    if (s_uv_on.load()) lv_obj_add_state(u.sw_uv, LV_STATE_CHECKED);

    u.btn_start = lv_btn_create(u.cont);
    lv_obj_set_pos(u.btn_start, 965, CONTROLS_Y - 5);
    lv_obj_set_size(u.btn_start, 300, 100);
    lv_obj_set_style_radius(u.btn_start, 16, LV_PART_MAIN);
    u.btn_start_label = ui_text_label(u.btn_start, "Start", Roboto_Bold_40, 0xFFFFFF);
    lv_obj_center(u.btn_start_label);

    frt_refresh();
}

void ui_hardware_fpga_reset_test_register() {
    frt_ui_t &u = s_ui;
    if (valid(u.btn_entry))
        lv_obj_add_event_cb(u.btn_entry, entry_clicked, LV_EVENT_CLICKED, nullptr);
    if (valid(u.imgbtn_back))
        lv_obj_add_event_cb(u.imgbtn_back, back_clicked, LV_EVENT_CLICKED, nullptr);
    if (valid(u.btn_start))
        lv_obj_add_event_cb(u.btn_start, start_clicked, LV_EVENT_CLICKED, nullptr);
    if (valid(u.btn_minus))
        lv_obj_add_event_cb(u.btn_minus, interval_clicked, LV_EVENT_CLICKED,
                            reinterpret_cast<void *>(intptr_t(-1)));
    if (valid(u.btn_plus))
        lv_obj_add_event_cb(u.btn_plus, interval_clicked, LV_EVENT_CLICKED,
                            reinterpret_cast<void *>(intptr_t(1)));
}

void ui_hardware_fpga_reset_test_reveal() {
    ui_obj::set_hidden(s_ui.btn_entry, false);
}

void ui_hardware_fpga_reset_test_stop() {
    close_overlay();
}
