// The engineering test screen (factory texts, fixed Chinese): the self-test worker, the state
// monitor and the stop-and-leave. A run holds the printer (HW_SELF_TEST) until its worker has put
// everything back. Both threads change widgets only with `mutex` held and only widgets that are
// still valid; leaving asks both to end and waits on an LVGL timer, so the UI thread never blocks
// while the threads need `mutex` to see their stop requests.
#include "settings/engineering_test.h"

#include <pthread.h>

#include <cstdio>
#include <cstring>

#include "base/clock.h"
#include "base/log.h"
#include "calibration/chamber_light.h"  // ui_light_set
#include "base/thread_name.h"
#include "base/worker_threads.h"
#include "base/utils.h"  // G_ThreadExitFlag
#include "core/config.h"
#include "core/ui_thread.h"
#include "machine/board/board_commands.h"
#include "machine/board/board_replies.h"
#include "machine/print/hardware_owner.h"
#include "pictures.h"
#include "ui/font_manager.h"
#include "ui/hardware_busy.h"
#include "ui/lv_i18n.h"
#include "ui/obj_util.h"
#include "ui/screen_registry.h"
#include "ui/shared_styles.h"
#include "ui/ui_pictures.h"

// Builds the test screen and runs two threads behind it: a worker that takes the board through the
// test items and colours their dots, and a monitor that asks for the board's state about once a
// second and shows it. Both reach the widgets through `g_ui_test`. Stop flags carry requests to
// the threads, and running flags tell the UI when they have ended. The start button must obtain
// the hardware before it starts the worker, and worker_end() gives it back. Leaving raises the
// stop flags, then a timer watches the running flags before it loads the main page.
ui_test_t g_ui_test;
// Only the value 1 counts as a stop request; worker_stop_asked() treats 0 and 2 alike.
std::atomic<int> stop_self_test_pthread{2};
std::atomic<int> stop_status_thread_flag{0};

namespace {
using ui_obj::valid;

constexpr uint32_t kGreen = 0x29BF25;
constexpr uint32_t kRed = 0xFF0000;
constexpr uint32_t kBlue = 0x0000FF;
constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kIdleDot = 0x757D87;
constexpr uint32_t kOrange = 0xFF7C3F;

// Item i is tested with board mode 2 * i, so the seven items use modes 0, 2, 4 up to 12, and the
// count has to match the rows of `kView`.
constexpr int kItems = 7;
// An item without an answer in this time shows its dots red and the run goes on.
constexpr int kAnswerTimeoutMs = 10000;
// The step of the waiting loops, and so roughly the longest time a stop request goes unnoticed in
// them.
constexpr int kPollMs = 100;
constexpr unsigned kDrives = HW_DRIVES_HEAT | HW_DRIVES_FANS | HW_DRIVES_LIGHT;

// Set by the start button before the thread exists and cleared by the worker near its end, so it
// also covers the time in which the thread is starting.
std::atomic<bool> s_worker_running{false};
std::atomic<bool> s_monitor_running{false};
// The leave timer while one waits for the threads (UI thread).
lv_timer_t *s_leave_timer;

// --- building --------------------------------------------------------------------------------

lv_obj_t *text(lv_obj_t *parent, const char *s, lv_coord_t x, lv_coord_t y) {
    lv_obj_t *l = ui_text_label(parent, s, Bold_TestSiez_32, kWhite);
    lv_obj_set_pos(l, x, y);
    return l;
}

lv_obj_t *dot(lv_obj_t *parent, lv_coord_t x, lv_coord_t y, uint32_t colour = kIdleDot) {
    lv_obj_t *d = ui_plain_obj(parent);
    lv_obj_set_size(d, 15, 15);
    lv_obj_set_pos(d, x, y);
    lv_obj_set_style_radius(d, LV_RADIUS_CIRCLE, 0);
    lv_obj_set_style_bg_opa(d, LV_OPA_COVER, 0);
    lv_obj_set_style_bg_color(d, lv_color_hex(colour), 0);
    return d;
}

// A title at (x, y) and `n` dots after it, their row 10 px lower.
lv_obj_t *row(lv_obj_t *scr, const char *title, lv_coord_t x, lv_coord_t y, int n,
              lv_obj_t **dots[]) {
    lv_obj_t *t = text(scr, title, x, y);
    // LVGL works out sizes lazily; without this the new label's width would not be known yet and
    // the dots would land on the title.
    lv_obj_update_layout(t);
    lv_coord_t dx = x + lv_obj_get_width(t) + 16;
    // Dots are 15 px wide at a 27 px pitch, leaving 12 px between them. A title at x 46 that is 64
    // px wide puts them at 126, 153 and 180. Each pointer is written straight into the caller's
    // record.
    for (int i = 0; i < n; ++i) *dots[i] = dot(scr, dx + 27 * i, y + 10);
    return t;
}

// The page keeps its top margin below the 66 px status bar, whose printer name would otherwise
// meet the buttons.
constexpr lv_coord_t kTop = 66 + 24;
// Rows of the monitor, from its heading down.
constexpr lv_coord_t kMonitorY = kTop + 276;
// With the heading at y = 90 + 276 = 366, the last row, number 5, starts at 366 + 5 * 58 = 656 on
// the 720 px screen.
constexpr lv_coord_t kMonitorPitch = 58;

constexpr lv_coord_t monitor_row(int i) {
    return lv_coord_t(kMonitorY + i * kMonitorPitch);
}

lv_obj_t *button(lv_obj_t *scr, const char *label, lv_coord_t x, uint32_t colour,
                 lv_obj_t **label_out) {
    lv_obj_t *b = lv_btn_create(scr);
    lv_obj_set_size(b, 200, 100);
    lv_obj_set_pos(b, x, kTop);
    lv_obj_set_style_bg_color(b, lv_color_hex(colour), 0);
    lv_obj_set_style_bg_opa(b, LV_OPA_COVER, 0);
    lv_obj_set_style_shadow_width(b, 0, 0);
    *label_out = ui_text_label(b, label, Roboto_Bold_36, kWhite);
    lv_obj_center(*label_out);
    return b;
}

// The validity check in these setters is what lets a thread finish its pass after the screen was
// deleted: the cleared record holds null pointers and nothing is drawn.
void set_colour(lv_obj_t *o, uint32_t colour) {
    if (valid(o)) lv_obj_set_style_bg_color(o, lv_color_hex(colour), 0);
}
void set_title(lv_obj_t *o, uint32_t colour) {
    if (valid(o)) lv_obj_set_style_text_color(o, lv_color_hex(colour), 0);
}
void set_value(lv_obj_t *o, float v) {
    if (!valid(o)) return;
    char t[32];
    // Four decimals, so 12.5 shows as "12.5000"; snprintf cuts anything longer than the buffer.
    // The label copies the text, so a local buffer is enough.
    snprintf(t, sizeof t, "%.4f", double(v));
    lv_label_set_text(o, t);
}

// --- results -----------------------------------------------------------------------------------

struct ItemView {
    lv_obj_t *ui_test_t::*title;
    // How many entries of `dot` are used, at most five, which is also the number of bytes in an
    // answer; the other entries are null.
    int dots;
    lv_obj_t *ui_test_t::*dot[5];
};
// The order matters: the index selects both the board mode and the row to colour, so moving a row
// here would show one item's answer under another's title.
const ItemView kView[kItems] = {
    {&ui_test_t::screen_test_label_1,
     3,
     {&ui_test_t::screen_test_label_fan1, &ui_test_t::screen_test_label_fan2,
      &ui_test_t::screen_test_label_fan3}},
    {&ui_test_t::screen_test_label_2,
     3,
     {&ui_test_t::screen_test_label_motor1, &ui_test_t::screen_test_label_motor2,
      &ui_test_t::screen_test_label_motor3}},
    {&ui_test_t::screen_test_label_3, 1, {&ui_test_t::screen_test_label_led}},
    {&ui_test_t::screen_test_label_4,
     2,
     {&ui_test_t::screen_test_label_heater1, &ui_test_t::screen_test_label_heater2}},
    {&ui_test_t::screen_test_label_5,
     5,
     {&ui_test_t::screen_test_label_temper1, &ui_test_t::screen_test_label_temper2,
      &ui_test_t::screen_test_label_temper3, &ui_test_t::screen_test_label_temper4,
      &ui_test_t::screen_test_label_temper5}},
    {&ui_test_t::screen_test_label_6,
     3,
     {&ui_test_t::screen_test_label_limit1, &ui_test_t::screen_test_label_limit2,
      &ui_test_t::screen_test_label_limit3}},
    {&ui_test_t::screen_test_label_7,
     4,
     {&ui_test_t::screen_test_label_pressure1, &ui_test_t::screen_test_label_pressure2,
      &ui_test_t::screen_test_label_pressure3, &ui_test_t::screen_test_label_pressure4}},
};

// Colours item i's dots from its answer and moves the highlight on; UI thread or `mutex` held.
// The first item (fans and fill light) is drawn like the others.
void ui_async_update_selft_test(int i, const uint8_t bytes[5]) {
    const ItemView &v = kView[i];
    // Only the first `dots` bytes count, and exactly 1 means green. For the heaters, bytes 1, 0
    // give one green and one red dot; the all-zero bytes of a timeout give only red ones.
    for (int d = 0; d < v.dots; ++d)
        set_colour(g_ui_test.*(v.dot[d]), bytes[d] == 1 ? kGreen : kRed);
    set_title(g_ui_test.*(v.title), kWhite);
    // The last item, i = 6, has no successor to highlight.
    if (i + 1 < kItems) set_title(g_ui_test.*(kView[i + 1].title), kBlue);
}

// --- worker --------------------------------------------------------------------------------

// A stop of the worker or of the monitor, the program's exit (the board link closes) or, for the
// worker, a board error that ended the run.
bool worker_stop_asked() {
    return stop_self_test_pthread.load() == 1 || hw_owner_stop_asked(HW_SELF_TEST);
}
bool monitor_stop_asked() {
    // The hardware owner is not asked here, because the monitor runs whenever the screen is shown,
    // with or without a test.
    return stop_status_thread_flag.load() == 1 || G_ThreadExitFlag.load() != 0;
}

// Sleeps `ms` in steps, false as soon as a stop is requested.
bool sleep_unless_stopped(int ms) {
    // For 3000 ms this makes 30 steps with a check before each; the check after the loop catches a
    // stop that came during the last one.
    for (int t = 0; t < ms; t += kPollMs) {
        if (worker_stop_asked()) return false;
        sleep_ms(kPollMs);
    }
    return !worker_stop_asked();
}

// The status light as configured again (the run switched it off), then the rest put back.
void put_back() {
    // Done before the ownership ends, so the light is restored while this run still holds the
    // printer.
    status_light_set(config_get(&AllocationStructure::Status_Light));
    hw_owner_end(HW_SELF_TEST);
}

// The common end of the worker, reached after a full run as well as after a stop. The board and
// the light are dealt with while HW_SELF_TEST is still held, then the button is unlocked, and the
// flags change last.
void worker_end(bool stopped) {
    // The screen's own stop comes as it is left; a board error's leaves it up for another run.
    const bool leaving = stopped && stop_self_test_pthread.load() == 1;
    InitializeMcu();
    put_back();
    ui_dispatch([leaving] {
        // The screen is being left: its start button stays locked.
        if (!leaving) ui_obj::clickable(g_ui_test.screen_test_btn_1, true);
    });
    // Must follow the reading of `leaving` above, which depends on the value 1 that this
    // overwrites.
    stop_self_test_pthread = 2;
    // Comes after the stop flag: once this is false a new run may start, and a late store of 2
    // would overwrite that run's 0. It also lets the leave timer load the main page.
    s_worker_running = false;
    log_printf_lvl(LOG_LEVEL_INFO, "[ selftest ] engineering test worker end%s\n",
                   stopped ? " (stopped)" : "");
}

// For each item it sends the start command, waits for `self_test_flag`, copies the answer, colours
// the dots, sends the stop command and pauses 3 s. An item without an answer does not end the run,
// so a board that stays silent takes about 7 * (10 + 3) = 91 s.
void *start_a_self_test(void *) {
    thread_name_set("eng-self-test");
    ui_dispatch([] {
        ui_obj::clickable(g_ui_test.screen_test_btn_1, false);
        set_title(g_ui_test.screen_test_label_1, kBlue);
    });
    // An answer left from before would otherwise be taken for the first item's.
    self_test_flag = 0;
    for (int i = 0; i < kItems; ++i) {
        int m = 2 * i;
        Self_Test(m, 1);
        int waited = 0;
        bool stopped = false;
        while (!self_test_flag.load()) {
            // Tested before the timeout, so a stop wins when both are due.
            if (worker_stop_asked()) {
                stopped = true;
                break;
            }
            // `waited` adds up the sleeps alone: 100 polls of 100 ms reach the limit of 10000.
            if (waited >= kAnswerTimeoutMs) break;
            sleep_ms(kPollMs);
            waited += kPollMs;
            if (waited % 1000 == 0)
                log_printf_lvl(LOG_LEVEL_TRACE, "[ selftest ] item %d running\n", i);
        }
        if (stopped) {
            // The item is still on at this point, so it is switched off before the run is wound
            // up.
            Self_Test(m, 0);
            sleep_ms(1000);
            worker_end(true);
            return nullptr;
        }
        // Zeros stand for "no answer" and colour each dot of the item red.
        uint8_t bytes[5] = {};
        // The loop ends by answer or by timeout, so the flag is read again; an answer that came
        // just after the last poll still counts.
        if (self_test_flag.load()) {
            // Copied out because `status` is shared and the next answer goes into the same array.
            for (int b = 0; b < 5; ++b) bytes[b] = status[b];
        } else {
            log_printf_lvl(LOG_LEVEL_WARN, "[ selftest ] item %d: 逾时 %dms 无回覆\n", i,
                           kAnswerTimeoutMs);
        }
        // Left set, it would end the next item's wait at once.
        self_test_flag = 0;
        // `bytes` is a local of this loop pass and is captured by reference, so the call relies on
        // the lambda running before the pass ends.
        ui_dispatch([i, &bytes] { ui_async_update_selft_test(i, bytes); });
        Self_Test(m, 0);
        // The item is already off here, so a stop during the pause needs no further Self_Test()
        // call, unlike the one during the wait.
        if (!sleep_unless_stopped(3000)) {
            sleep_ms(1000);
            worker_end(true);
            return nullptr;
        }
    }
    worker_end(false);
    return nullptr;
}

// --- monitor -------------------------------------------------------------------------------

void monitor_show() {
    // Runs with the widgets locked and only copies `devState` to the screen. A limit dot is green
    // for exactly 1 and red for any other value.
    ui_test_t &u = g_ui_test;
    set_colour(u.screen_test_label_12, devState.limitZ0 == 1 ? kGreen : kRed);
    set_colour(u.screen_test_label_13, devState.limitZ1 == 1 ? kGreen : kRed);
    set_colour(u.screen_test_label_14, devState.limitX0 == 1 ? kGreen : kRed);
    set_value(u.screen_test_label_pressure_value, devState.pressureValue);
    set_value(u.screen_test_label_23, devState.trough0Temp);
    set_value(u.screen_test_label_24, devState.trough1Temp);
    set_value(u.screen_test_label_NTC0_value, devState.NTC[0]);
    set_value(u.screen_test_label_NTC1_value, devState.NTC[1]);
    set_value(u.screen_test_label_NTC2_value, devState.NTC[2]);
    set_value(u.screen_test_label_28, devState.NTC[3]);
}

void *status_thread(void *) {
    thread_name_set("eng-status");
    while (!monitor_stop_asked()) {
        Set_Status_Sync();
        // The second between request and display gives the board time to answer, and is cut into
        // 100 ms steps so that a stop is seen soon.
        for (int t = 0; t < 1000 && !monitor_stop_asked(); t += kPollMs) sleep_ms(kPollMs);
        // A stop that ended the wait early must not lead to another drawing.
        if (monitor_stop_asked()) break;
        ui_dispatch(monitor_show);
    }
    // Cleared before the running flag: after that flag drops, the screen may start a new monitor,
    // and a late 0 could wipe out a stop meant for it.
    stop_status_thread_flag = 0;
    s_monitor_running = false;
    log_printf_lvl(LOG_LEVEL_INFO, "[ selftest ] engineering monitor end\n");
    return nullptr;
}

// Returns false after logging when the thread could not be created. The caller has already set its
// running flag and has to undo that itself.
bool start_worker(void *(*fn)(void *), const char *what) {
    int rc = worker_thread_start(what, fn);
    if (rc != 0)
        log_printf_lvl(LOG_LEVEL_ERROR, "[ selftest ] %s 线程建立失败: %s\n", what, strerror(rc));
    return rc == 0;
}

// --- events --------------------------------------------------------------------------------

void request_stops() {
    // A flag is raised only for a thread that is running, since it is the thread that resets it
    // when it ends.
    if (s_worker_running.load()) stop_self_test_pthread = 1;
    if (s_monitor_running.load()) stop_status_thread_flag = 1;
}

void screen_test_destroy() {
    // Threads still running see their stop and find the record empty.
    request_stops();
    // A timer left behind would later load the main page although this screen is already gone.
    if (s_leave_timer) lv_timer_del(s_leave_timer);
    s_leave_timer = nullptr;
    // From here on the threads find null pointers and skip their drawing.
    g_ui_test = ui_test_t{};
}

void screen_test_event_handler(lv_event_t *e) {
    lv_event_code_t code = lv_event_get_code(e);
    if (code == LV_EVENT_DELETE) {
        screen_test_destroy();
    } else if (code == LV_EVENT_SCREEN_LOADED) {
        // Clears an old request, except while a worker is still ending, which has to see its 1.
        if (!s_worker_running.load()) stop_self_test_pthread = 2;
        lv_obj_invalidate(lv_event_get_target(e));
        // The exchange tests and claims in one step, so there is never a second monitor. If the
        // previous one is still ending, this visit stays without one until the screen is loaded
        // again.
        if (s_monitor_running.exchange(true)) {
            log_printf_lvl(LOG_LEVEL_WARN, "[ selftest ] 状态监看仍在结束中, 不重开\n");
            return;
        }
        // Before the thread starts, or it could see an old request and end at once.
        stop_status_thread_flag = 0;
        // Without giving the claim back here, the leave timer would wait for a thread that does
        // not exist.
        if (!start_worker(status_thread, "status")) s_monitor_running = false;
    }
}

void screen_test_btn_1_event_handler(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_CLICKED) return;
    // The timer is tested first, so a press while leaving returns without setting the running
    // flag.
    if (s_leave_timer || s_worker_running.exchange(true)) return;  // one worker at a time
    // On a refusal only the running flag is undone; put_back() would end an ownership this run
    // never got.
    if (!ui_hw_take(HW_SELF_TEST, kDrives)) {
        s_worker_running = false;
        return;
    }
    ui_obj::clickable(g_ui_test.screen_test_btn_1, false);
    set_heat_sw(0, 0);
    sleep_ms(10);
    // Fans and chamber light off through the light's one switch: its buttons, the cloud
    // report and the auto-off follow.
    fan_state = 0;
    ui_light_set(false);
    sleep_ms(10);
    // put_back() later sets the status light again from the configuration.
    led_sw(0);
    // Set before the thread starts, so that the worker does not meet an old request on its first
    // poll.
    stop_self_test_pthread = 0;
    if (!start_worker(start_a_self_test, "self-test")) {
        // No worker means no worker_end(), so this branch restores the light, the ownership, the
        // button and both flags itself.
        put_back();
        ui_obj::clickable(g_ui_test.screen_test_btn_1, true);
        stop_self_test_pthread = 2;
        s_worker_running = false;
    }
}

void leave_timer_cb(lv_timer_t *t) {
    // Looks again every 100 ms. A worker stopped in mid-run sleeps another second before it ends,
    // so leaving then takes at least that long.
    if (engineering_test_threads_running()) return;
    lv_timer_del(t);
    // Cleared before the load: if that deletes this screen, screen_test_destroy() must not delete
    // the timer a second time.
    s_leave_timer = nullptr;
    ui_LoadScreen(SCREEN_MAINPAGE, true, LV_SCR_LOAD_ANIM_FADE_ON, 0, 0);
}

void screen_test_btn_2_event_handler(lv_event_t *e) {
    // An existing timer means leaving is under way, so further clicks are ignored.
    if (lv_event_get_code(e) != LV_EVENT_CLICKED || s_leave_timer) return;
    request_stops();
    // Stays locked, because worker_end() does not unlock it after a stop from the screen.
    ui_obj::clickable(g_ui_test.screen_test_btn_1, false);
    ui_obj::clickable(g_ui_test.screen_test_btn_2, false);
    s_leave_timer = lv_timer_create(leave_timer_cb, 100, nullptr);
}
}  // namespace

bool engineering_test_threads_running() {
    return s_worker_running.load() || s_monitor_running.load();
}

void setup_scr_screen_test() {
    ui_test_t &u = g_ui_test;
    // Starts from an empty record, so no pointer of an earlier build survives. The monitor is not
    // started here but when the screen has loaded.
    u = ui_test_t{};
    lv_obj_t *scr = u.screen = lv_obj_create(nullptr);
    ui_screen_style(scr);
    lv_obj_set_size(scr, 1280, 720);
    lv_obj_set_style_bg_img_src(scr, &_backgroundImage_1280x720, 0);
    lv_obj_clear_flag(scr, LV_OBJ_FLAG_SCROLLABLE);

    u.screen_test_btn_1 = button(scr, "开始自检", 46, 0x525962, &u.screen_test_btn_1_label);
    u.screen_test_btn_2 =
        button(scr, lv_i18n_get_text("Stop"), 298, kOrange, &u.screen_test_btn_2_label);

    // Addresses of the record's fields, which row() fills. Their number and order have to match
    // the item's entry in `kView`.
    lv_obj_t **fans[] = {&u.screen_test_label_fan1, &u.screen_test_label_fan2,
                         &u.screen_test_label_fan3};
    // That is y 217 and 286, below the buttons, which end at 90 + 100 = 190.
    constexpr lv_coord_t kRow1 = kTop + 127, kRow2 = kRow1 + 69;
    u.screen_test_label_1 = row(scr, "风扇", 46, kRow1, 3, fans);
    lv_obj_t **motors[] = {&u.screen_test_label_motor1, &u.screen_test_label_motor2,
                           &u.screen_test_label_motor3};
    u.screen_test_label_2 = row(scr, "电机", 330, kRow1, 3, motors);
    lv_obj_t **led[] = {&u.screen_test_label_led};
    u.screen_test_label_3 = row(scr, "灯板", 614, kRow1, 1, led);
    lv_obj_t **heaters[] = {&u.screen_test_label_heater1, &u.screen_test_label_heater2};
    u.screen_test_label_4 = row(scr, "加热器", 844, kRow1, 2, heaters);

    lv_obj_t **tempers[] = {&u.screen_test_label_temper1, &u.screen_test_label_temper2,
                            &u.screen_test_label_temper3, &u.screen_test_label_temper4,
                            &u.screen_test_label_temper5};
    u.screen_test_label_5 = row(scr, "温度传感器", 46, kRow2, 5, tempers);
    lv_obj_t **limits[] = {&u.screen_test_label_limit1, &u.screen_test_label_limit2,
                           &u.screen_test_label_limit3};
    u.screen_test_label_6 = row(scr, "限位", 420, kRow2, 3, limits);
    lv_obj_t **pressures[] = {&u.screen_test_label_pressure1, &u.screen_test_label_pressure2,
                              &u.screen_test_label_pressure3, &u.screen_test_label_pressure4};
    u.screen_test_label_7 = row(scr, "压力传感器", 660, kRow2, 4, pressures);

    // The monitor.
    u.screen_test_label_8 = text(scr, "状态：", 46, monitor_row(0));
    const char *limit_names[] = {"限位z-", "限位z+", "限位x-"};
    lv_obj_t **limit_names_out[] = {&u.screen_test_label_9, &u.screen_test_label_10,
                                    &u.screen_test_label_11};
    lv_obj_t **limit_dots[] = {&u.screen_test_label_12, &u.screen_test_label_13,
                               &u.screen_test_label_14};
    for (int i = 0; i < 3; ++i) {
        // The three limit columns start at x 46, 306 and 566.
        lv_coord_t x = lv_coord_t(46 + 260 * i);
        *limit_names_out[i] = text(scr, limit_names[i], x, monitor_row(1));
        lv_obj_update_layout(*limit_names_out[i]);
        *limit_dots[i] = dot(scr, x + lv_obj_get_width(*limit_names_out[i]) + 16,
                             lv_coord_t(monitor_row(1) + 10), kGreen);
    }
    u.screen_test_label_pressure = text(scr, "压力值：", 46, monitor_row(2));
    // The "123" texts and the green limit dots are only initial content, replaced on the monitor's
    // first pass about a second after loading.
    u.screen_test_label_pressure_value = text(scr, "123", 220, monitor_row(2));
    u.screen_test_label_21 = text(scr, "料槽0温度", 46, monitor_row(3));
    u.screen_test_label_23 = text(scr, "123", 220, monitor_row(3));
    u.screen_test_label_22 = text(scr, "料槽1温度", 566, monitor_row(3));
    u.screen_test_label_24 = text(scr, "123", 740, monitor_row(3));
    u.screen_test_label_NTC0 = text(scr, "NTC[0] ", 46, monitor_row(4));
    u.screen_test_label_NTC0_value = text(scr, "123", 220, monitor_row(4));
    u.screen_test_label_NTC1 = text(scr, "NTC[1] ", 566, monitor_row(4));
    u.screen_test_label_NTC1_value = text(scr, "123", 740, monitor_row(4));
    u.screen_test_label_NTC2 = text(scr, "NTC[2] ", 46, monitor_row(5));
    u.screen_test_label_NTC2_value = text(scr, "123", 220, monitor_row(5));
    u.screen_test_label_NTC3 = text(scr, "NTC[3] ", 566, monitor_row(5));
    u.screen_test_label_28 = text(scr, "123", 740, monitor_row(5));

    // All three callbacks are bound for all events and pick out the codes they handle themselves.
    lv_obj_add_event_cb(scr, screen_test_event_handler, LV_EVENT_ALL, nullptr);
    lv_obj_add_event_cb(u.screen_test_btn_1, screen_test_btn_1_event_handler, LV_EVENT_ALL,
                        nullptr);
    lv_obj_add_event_cb(u.screen_test_btn_2, screen_test_btn_2_event_handler, LV_EVENT_ALL,
                        nullptr);
}
