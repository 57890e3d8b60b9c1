// The LCD test's runs, its countdown worker and the first-use guide's LCD step (see the header).
// Handlers run on the UI thread; the workers are detached and reach widgets only through
// ui_dispatch. Every pattern goes through the FPGA worker, so the UI thread never waits for
// the FPGA and a countdown's black image always follows its run's pattern. A run holds the
// printer (HW_LCD_TEST) from its start until its last worker has let go; the guide's three steps
// are one run, handed to the levelling check at its end. Locks: `mutex` before `s_step_mutex`
// (orders a run's UV-on against the end of a worker) before `s_str_buf_mutex` (held only to copy
// the countdown text).
#include "settings/lcd_test.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "base/clock.h"
#include "base/log.h"
#include "base/thread_name.h"
#include "base/worker_threads.h"
#include "base/utils.h"  // G_ThreadExitFlag
#include "calibration/smart_leveling.h"
#include "calibration/vat_cleaning.h"  // timer_stop
#include "core/config.h"
#include "core/ui_thread.h"
#include "machine/board/board_commands.h"
#include "machine/fpga/fpga_link.h"
#include "machine/fpga/fpga_worker.h"
#include "machine/print/hardware_owner.h"
#include "printing/ui_printing.h"  // status_light_set_later
#include "ui/hardware_busy.h"
#include "ui/msgbox.h"
#include "ui/obj_util.h"
#include "ui/screen_registry.h"
#include "ui/shared_handlers.h"
#include "ui/topbar.h"

ui_lcdtest_t g_ui_lcdtest;
int exptime = 15;
int lcdtest_worker_create(void *(*fn)(void *), void *arg) {
    return worker_thread_start("lcd test", fn, arg);
}
int (*lcdtest_thread_create)(void *(*)(void *), void *) = lcdtest_worker_create;

namespace {
constexpr int GUIDE_STEP_S = 10;
constexpr uint32_t ENABLE_AGAIN_MS = 500;
constexpr uint32_t LIGHT_RESTORE_MS = 1000;
constexpr unsigned LCD_TEST_DRIVES = HW_DRIVES_LIGHT | HW_DRIVES_FANS;
enum pattern_t { PATTERN_BLACK = 0, PATTERN_WHITE = 1, PATTERN_GRID = 2 };

using ui_obj::set_hidden;
using ui_obj::set_state;
using ui_obj::valid;

char g_lcdtest_countdown[16];
std::mutex s_str_buf_mutex;
// Every worker's end switches the UV light off; a run switches it on only while no worker has
// ended since the run began, so a pattern that took longer than its countdown cannot leave the
// light on after its worker.
std::mutex s_step_mutex;
uint64_t s_worker_ends = 0;

void set_countdown(const std::string &text) {
    std::lock_guard lock(s_str_buf_mutex);
    snprintf(g_lcdtest_countdown, sizeof g_lcdtest_countdown, "%s", text.c_str());
}

void fans(int on) {
    fan_state = on;
    fan_en(on, light_state, on);
}

// A Stop (taken once), the program's exit (the light goes off before the links close) or a board
// error that ended the run.
bool take_stop() {
    if (hw_owner_stop_asked(HW_LCD_TEST)) return true;
    int one = 1;
    return timer_stop.compare_exchange_strong(one, 0);
}

uint64_t worker_ends() {
    std::lock_guard lock(s_step_mutex);
    return s_worker_ends;
}

void light_restore_later() {
    lv_timer_create(status_light_set_later, LIGHT_RESTORE_MS, nullptr);
}

// ---- the worker's UI steps (UI thread or `mutex` held) --------------------------------------

void lcdtest_countdown_impl() {
    char text[sizeof g_lcdtest_countdown];
    {
        std::lock_guard lock(s_str_buf_mutex);
        memcpy(text, g_lcdtest_countdown, sizeof text);
    }
    text[sizeof text - 1] = '\0';
    lv_obj_t *l = g_ui_lcdtest.label_4;
    if (valid(l) && strcmp(lv_label_get_text(l), text) != 0) lv_label_set_text(l, text);
}

void lcdtest_hide_screen_impl() {
    if (!valid(g_ui_lcdtest.LCD_test_screen)) return;
    set_hidden(g_ui_lcdtest.LCD_test_screen, true);
    status_bar_show(1);
}

// True while the screen exists. The status light comes back a second later when the screen is
// gone or no guide step follows.
bool lcdtest_finish_impl() {
    ui_lcdtest_t &u = g_ui_lcdtest;
    bool up = valid(u.LCD_testing_showing);
    if (up) {
        set_hidden(u.LCD_testing_show_grid, true);
        set_hidden(u.LCD_testing_showing, false);
    }
    if (!up || Config.first_use == 0) light_restore_later();
    return up;
}

// Preview and overlay of a run of `pattern` showing `seconds`.
void show_run(int pattern, int seconds) {
    ui_lcdtest_t &u = g_ui_lcdtest;
    set_countdown(lcdtest_time_text(seconds));
    lcdtest_countdown_impl();
    if (valid(u.LCD_testing_showing))
        lv_obj_set_style_bg_color(u.LCD_testing_showing,
                                  pattern == PATTERN_WHITE ? lv_color_white() : lv_color_black(),
                                  LV_PART_MAIN);
    set_hidden(u.LCD_testing_show_grid, pattern != PATTERN_GRID);
    set_hidden(u.LCD_testing_showing, pattern == PATTERN_GRID);
    set_hidden(u.LCD_test_screen, false);
    status_bar_show(0);
}

// The guide's grid step: its preview; false when the screen is gone.
bool lcdtest_first_use1_setup_impl() {
    if (!valid(g_ui_lcdtest.LCD_test_screen)) return false;
    show_run(PATTERN_GRID, GUIDE_STEP_S);
    return true;
}

// The guide's black step.
bool lcdtest_first_use2_setup_impl() {
    if (!valid(g_ui_lcdtest.LCD_test_screen)) return false;
    show_run(PATTERN_BLACK, GUIDE_STEP_S);
    return true;
}

// The guide's end: the levelling check carries it on, holding the printer from here on.
void lcdtest_first_use3_finish_impl() {
    light_restore_later();
    if (!valid(g_ui_lcdtest.screen)) {
        log_printf_lvl(LOG_LEVEL_WARN, "[ lcd test ] screen gone, levelling check not started\n");
        return;
    }
    if (Config.first_use == 3) smart_leveling_start(1);
}

// ---- runs -------------------------------------------------------------------------------------

bool start_worker(int seconds) {
    timer_stop = 0;  // a Stop after the last tick of an earlier run must not end this one
    int rc = lcdtest_thread_create(EventsInit_ThreadLCDTest,
                                   reinterpret_cast<void *>(intptr_t(seconds)));
    if (rc != 0) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ lcd test ] thread create failed: %s\n", strerror(rc));
        return false;
    }
    return true;
}

// Switches the UV light on for the run that began at `ends`, when its screen still exists, no
// worker ended since and nothing ended the run (a board error's UV-off takes `mutex` too).
void uv_on(uint64_t ends) {
    ui_dispatch([ends] {
        std::lock_guard lock(s_step_mutex);
        if (hw_owner_stop_asked(HW_LCD_TEST)) {
            log_printf_lvl(LOG_LEVEL_WARN, "[ lcd test ] the run was ended, UV stays off\n");
        } else if (!valid(g_ui_lcdtest.LCD_test_screen)) {
            log_printf_lvl(LOG_LEVEL_WARN, "[ lcd test ] screen gone, UV stays off\n");
        } else if (s_worker_ends != ends) {
            log_printf_lvl(LOG_LEVEL_WARN,
                           "[ lcd test ] a countdown ended since the run began, UV stays off\n");
        } else {
            SetExposureSwitch(1);
        }
    });
}

// The pattern, and the UV light 200 ms after it when the FPGA showed it (the FPGA worker's
// thread).
void expose_now(int pattern, uint64_t ends) {
    if (!exposure_lcd_control(pattern)) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ lcd test ] pattern %d not shown, UV stays off\n",
                       pattern);
        return;
    }
    sleep_ms(200);
    uv_on(ends);
}

// The same from a worker of this screen, after every image asked for before it.
void expose(int pattern, uint64_t ends) {
    if (!fpga_worker_run("lcd test pattern", [=] { expose_now(pattern, ends); }))
        log_printf_lvl(LOG_LEVEL_ERROR, "[ lcd test ] pattern %d not shown, UV stays off\n",
                       pattern);
}

// A run from the screen (UI thread), the printer taken for it: the manual runs, and the guide's
// white step, which switches the fans on before its pattern. The UI thread never waits for the
// FPGA: the pattern and what follows it run on the FPGA worker, in their order.
void run_from_screen(int pattern, int seconds, bool guided) {
    show_run(pattern, seconds);
    uint64_t ends = worker_ends();
    if (!start_worker(seconds)) {
        lcdtest_hide_screen_impl();
        hw_owner_release(HW_LCD_TEST);  // nothing was sent
        return;
    }
    SetExposureTime(0.0f, float(seconds));
    bool posted = fpga_worker_post("lcd test run", [=] {
        if (guided) {
            sleep_ms(10);
            fans(1);
        }
        expose_now(pattern, ends);
        if (!guided) {
            sleep_ms(10);
            fans(1);
        }
    });
    if (!posted) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ lcd test ] pattern %d not shown, UV stays off\n",
                       pattern);
        fans(1);
    }
}

void set_first_use(int state) {
    ui_dispatch([state] { Configuration_set_first_use(state); });
}

// Back to the guide's introduction when a step cannot run; the guide begins again there.
void guide_restart() {
    set_first_use(1);
    ui_dispatch([] {
        ui_lcdtest_t &u = g_ui_lcdtest;
        set_hidden(u.LCD_test_screen, true);
        set_hidden(u.cont_Initial_Setup, false);
    });
}

// The step after a worker's end while the guide runs (worker thread); true when the next step's
// worker started, which carries the run on.
bool guide_next(int step) {
    sleep_ms(1000);
    if (step == 3) {
        ui_dispatch(lcdtest_first_use3_finish_impl);
        return false;
    }
    const bool grid = step == 1;
    bool up = false;
    ui_dispatch([&] {
        up = grid ? lcdtest_first_use1_setup_impl() : lcdtest_first_use2_setup_impl();
        if (!up) light_restore_later();
    });
    if (!up) {
        log_printf_lvl(LOG_LEVEL_WARN, "[ lcd test ] screen gone, guide stops at step %d\n", step);
        return false;
    }
    // Saved before the countdown starts, so its end finds the stage of this step however long
    // the FPGA takes to show the pattern.
    set_first_use(grid ? 2 : 3);
    uint64_t ends = worker_ends();
    if (!start_worker(GUIDE_STEP_S)) {
        guide_restart();
        return false;
    }
    SetExposureTime(0.0f, float(GUIDE_STEP_S));
    sleep_ms(10);
    if (grid) {
        fans(fan_state);
        expose(PATTERN_GRID, ends);
        sleep_ms(10);
        fans(1);
    } else {
        fans(1);
        expose(PATTERN_BLACK, ends);
    }
    return true;
}

// ---- handlers (UI thread) ---------------------------------------------------------------------

void screen_1_event_handler(lv_event_t *e) {
    ui_lcdtest_t &u = g_ui_lcdtest;
    switch (lv_event_get_code(e)) {
        case LV_EVENT_DELETE:
            screen_1_destroy();
            return;
        case LV_EVENT_SCREEN_LOADED:
            if (Config.first_use == 1)
                set_hidden(u.cont_Initial_Setup, false);
            else
                status_bar_show(1);
            exptime = 15;
            // The cards show the time a run takes.
            set_state(u.LCD_test_btn_15_sec, LV_STATE_CHECKED, true);
            set_state(u.LCD_test_btn_30_sec, LV_STATE_CHECKED, false);
            set_state(u.LCD_test_btn_180_sec, LV_STATE_CHECKED, false);
            return;
        default:
            return;
    }
}

void back_event_handler(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_CLICKED) return;
    ui_LoadScreen(SCREEN_HARDWARE_TESTING, true, LV_SCR_LOAD_ANIM_FADE_ON, 0, 0);
}

void mode_event_handler(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_CLICKED) return;
    if (!ui_hw_take(HW_LCD_TEST, LCD_TEST_DRIVES)) return;
    int pattern = int(reinterpret_cast<intptr_t>(lv_event_get_user_data(e)));
    log_printf_lvl(LOG_LEVEL_INFO, "[ lcd test ] run pattern %d for %d s\n", pattern, exptime);
    set_hidden(g_ui_lcdtest.btn_7, false);
    run_from_screen(pattern, exptime, false);
}

void time_event_handler(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_CLICKED) return;
    ui_lcdtest_t &u = g_ui_lcdtest;
    lv_obj_t *target = lv_event_get_current_target(e);
    for (lv_obj_t *c : {u.LCD_test_btn_15_sec, u.LCD_test_btn_30_sec, u.LCD_test_btn_180_sec})
        set_state(c, LV_STATE_CHECKED, c == target);
    exptime = int(reinterpret_cast<intptr_t>(lv_event_get_user_data(e)));
}

void set_lcd_test_enable_timer(lv_timer_t *) {
    ui_lcdtest_t &u = g_ui_lcdtest;
    for (lv_obj_t *b : {u.LCD_test_btn_full_on, u.LCD_test_btn_black, u.LCD_test_btn_grid})
        set_state(b, LV_STATE_DISABLED, false);
}

void stop_event_handler(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_CLICKED) return;
    ui_lcdtest_t &u = g_ui_lcdtest;
    log_printf_lvl(LOG_LEVEL_INFO, "[ lcd test ] Stop\n");
    timer_stop = 1;
    for (lv_obj_t *b : {u.LCD_test_btn_full_on, u.LCD_test_btn_black, u.LCD_test_btn_grid})
        set_state(b, LV_STATE_DISABLED, true);
    lv_timer_t *t = lv_timer_create(set_lcd_test_enable_timer, ENABLE_AGAIN_MS, nullptr);
    lv_timer_set_repeat_count(t, 1);
    SetExposureSwitch(0);
    set_hidden(u.LCD_test_screen, true);
}

// The skip question opens as high as its text takes, its buttons where whoever drives the
// screen from outside finds them (a message box's log line).
void skip_question_fit_event(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_SHORT_CLICKED) return;
    ui_lcdtest_t &u = g_ui_lcdtest;
    ui_msgbox_t parts{};
    parts.box = u.cont_12;
    parts.title = u.label_20;
    parts.info = u.label_initial_skip_confirm;
    parts.btn_left = u.btn_11;
    parts.btn_right = u.btn_12;
    message_box_fit_parts(&parts);
}

void skip_yes_event_handler(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_CLICKED) return;
    log_printf_lvl(LOG_LEVEL_INFO, "[ lcd test ] guide skipped\n");
    Configuration_set_first_use(0);
    ui_LoadScreen(SCREEN_MAINPAGE, true, LV_SCR_LOAD_ANIM_FADE_ON, 0, 0);
}

void guide_run_event_handler(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_CLICKED) return;
    // Held through all three steps, until the levelling check takes it over.
    if (!ui_hw_take(HW_LCD_TEST, LCD_TEST_DRIVES)) return;
    ui_lcdtest_t &u = g_ui_lcdtest;
    log_printf_lvl(LOG_LEVEL_INFO, "[ lcd test ] guide: white step\n");
    set_hidden(u.cont_LCD_Test, true);
    set_hidden(u.cont_Initial_Setup, true);
    set_hidden(u.btn_7, true);  // the guided run cannot be stopped
    run_from_screen(PATTERN_WHITE, GUIDE_STEP_S, true);
}

void bind(lv_obj_t *obj, lv_event_cb_t cb, lv_event_code_t code = LV_EVENT_ALL,
          void *data = nullptr) {
    if (valid(obj)) lv_obj_add_event_cb(obj, cb, code, data);
}

void *as_data(intptr_t v) {
    return reinterpret_cast<void *>(v);
}
}  // namespace

std::string lcdtest_time_text(int seconds) {
    if (seconds < 0) seconds = 0;
    char text[16];
    snprintf(text, sizeof text, "%02d:%02d", seconds / 60, seconds % 60);
    return text;
}

std::string lcdtest_tick_text(int k) {
    return lcdtest_time_text(k / 10 + 1);
}

std::string lcdtest_countdown_text() {
    std::lock_guard lock(s_str_buf_mutex);
    return std::string(g_lcdtest_countdown,
                       strnlen(g_lcdtest_countdown, sizeof g_lcdtest_countdown));
}

void *EventsInit_ThreadLCDTest(void *arg) {
    thread_name_set("lcd-test");
    const int seconds = int(reinterpret_cast<intptr_t>(arg));
    log_printf_lvl(LOG_LEVEL_INFO, "[ lcd test ] worker start, %d s\n", seconds);
    PresetLights(5);
    fans(1);
    log_printf_lvl(LOG_LEVEL_DEBUG, "[ lcd test ] 曝光倒数 %d 格 (100ms/格)\n", 10 * seconds);
    bool stopped = false;
    const uint64_t tick = countdown_tick_ms();
    for (int k = 10 * seconds - 1; k >= 0; --k) {
        sleep_ms(tick);
        if (take_stop()) {
            stopped = true;
            break;
        }
        set_countdown(lcdtest_tick_text(k));
        bool shown = true;
        ui_dispatch([&shown] {
            lcdtest_countdown_impl();
            shown = valid(g_ui_lcdtest.screen);
        });
        if (!shown) {
            // Nobody sees the LCD any more: the run must not light it unseen to its end.
            log_printf_lvl(LOG_LEVEL_WARN, "[ lcd test ] screen gone, run stopped\n");
            stopped = true;
            break;
        }
    }
    set_countdown(lcdtest_time_text(0));
    ui_dispatch(lcdtest_countdown_impl);
    const int step = Config.first_use;
    if (step == 0) ui_dispatch(lcdtest_hide_screen_impl);

    {
        // Counted first: a pattern still on its way to the FPGA brings no UV any more. The UV goes
        // off before the image is blanked: an FPGA that stopped answering holds the black image up
        // to the link's limit, and the light must not stay on meanwhile.
        std::lock_guard lock(s_step_mutex);
        ++s_worker_ends;
        SetExposureSwitch(0);
    }
    // Through the FPGA worker, so the black comes after a pattern still on its way.
    bool blanked = false;
    const bool handed = !G_ThreadExitFlag.load() && fpga_worker_run("lcd test black", [&] {
        blanked = exposure_lcd_control(PATTERN_BLACK) != 0;
    });
    if (!handed && G_ThreadExitFlag.load())
        // No FPGA worker starts any more; the let-go below shows the black image itself.
        log_printf_lvl(LOG_LEVEL_INFO,
                       "[ lcd test ] program exiting: the put-back blanks the LCD\n");
    else if (!blanked)
        log_printf_lvl(LOG_LEVEL_ERROR, "[ lcd test ] FPGA unavailable, LCD not blanked\n");
    PresetLights(2);
    sleep_ms(10);
    fans(0);
    bool up = false;
    ui_dispatch([&] { up = lcdtest_finish_impl(); });
    log_printf_lvl(LOG_LEVEL_INFO, "[ lcd test ] %s, first_use %d; worker end\n",
                   stopped ? "stopped" : "countdown done", step);
    bool handed_on = false;
    const bool guided = step >= 1 && step <= 3;
    // A run ended by a board error (or the exit) is not carried on.
    if (guided && !hw_owner_stop_asked(HW_LCD_TEST)) {
        // Without its screen the guide stops here: the next step would light the UV unseen.
        if (up)
            handed_on = guide_next(step);
        else
            log_printf_lvl(LOG_LEVEL_WARN, "[ lcd test ] screen gone, guide stops at step %d\n",
                           step);
    } else if (guided && up && !G_ThreadExitFlag.load()) {
        // Ended by a board error: the guide goes back to the step's start, whose Next runs it
        // again and whose Skip leaves the guide.
        log_printf_lvl(LOG_LEVEL_WARN, "[ lcd test ] guide step %d ended by a board error\n", step);
        guide_restart();
    }
    // The run's last worker lets go; a no-op once the levelling check took the printer over.
    if (!handed_on) hw_owner_end(HW_LCD_TEST);
    return nullptr;
}

void screen_1_destroy() {
    log_printf_lvl(LOG_LEVEL_INFO, "[ lcd test ] screen deleted\n");
    g_ui_lcdtest = ui_lcdtest_t{};
}

void events_init_screen_1() {
    ui_lcdtest_t &u = g_ui_lcdtest;
    bind(u.screen, screen_1_event_handler);
    bind(u.imgbtn_2, back_event_handler);
    bind(u.LCD_test_btn_full_on, mode_event_handler, LV_EVENT_ALL, as_data(PATTERN_WHITE));
    bind(u.LCD_test_btn_black, mode_event_handler, LV_EVENT_ALL, as_data(PATTERN_BLACK));
    bind(u.LCD_test_btn_grid, mode_event_handler, LV_EVENT_ALL, as_data(PATTERN_GRID));
    bind(u.LCD_test_btn_15_sec, time_event_handler, LV_EVENT_ALL, as_data(15));
    bind(u.LCD_test_btn_30_sec, time_event_handler, LV_EVENT_ALL, as_data(30));
    bind(u.LCD_test_btn_180_sec, time_event_handler, LV_EVENT_ALL, as_data(180));
    bind(u.btn_7, stop_event_handler);
    bind(u.btn_8, obj_show_event, LV_EVENT_SHORT_CLICKED, u.Notice_shade);
    bind(u.btn_8, skip_question_fit_event, LV_EVENT_SHORT_CLICKED);
    bind(u.btn_9, obj_show_event, LV_EVENT_SHORT_CLICKED, u.cont_LCD_Test);
    bind(u.btn_11, obj_hidden_event, LV_EVENT_CLICKED, u.Notice_shade);
    bind(u.btn_12, skip_yes_event_handler);
    bind(u.btn_10, guide_run_event_handler);
}
