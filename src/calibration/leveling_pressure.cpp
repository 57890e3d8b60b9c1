// The pressure evaluation (see the header): the decisions first, then the two timers that feed
// them the board's readings and apply them to the wizard's pressure page. UI thread.
#include "calibration/leveling_pressure.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/log.h"
#include "calibration/leveling_art.h"
#include "calibration/manual_leveling.h"
#include "calibration/overpressure_notice.h"
#include "calibration/smart_leveling.h"
#include "core/config.h"
#include "machine/board/board_commands.h"
#include "machine/board/board_replies.h"
#include "ui/lv_i18n.h"
#include "ui/msgbox.h"
#include "ui/obj_util.h"
#include "ui/screen_registry.h"

// Judges four pressure readings at a steady beat and turns them into tile looks, shown numbers,
// alarms and the state of Next. One timer asks the board for readings; the other takes the latest
// ones through the decision functions and applies the result to the wizard. What one run leaves
// for the next sits in g_pressure_eval, so a new round has to begin with
// manual_leveling_start_pressure_detect. An alarm or the no-plate box ends only the evaluation
// timer; requests go on until leveling_pressure_stop.
int pressure_val[2][2] = {{1100, 2000}, {1000, 2600}};
const int overpressure_threshold = 6000;
const int pressure_spread[2] = {250, 250};
pressure_eval_state_t g_pressure_eval = {0, 0, 0, {-1, -1, -1, -1}};
lv_timer_t *read_pressure_timer;
lv_timer_t *leveling_timer;

namespace {
constexpr uint32_t PRESSURE_PERIOD_MS = 250;
// The wide step's extra spread grows by this much per evaluation up to the full allowance.
constexpr int EXTRA_PER_RUN = 2;
// Next is enabled on the tenth ideal run: the count before it was above this.
constexpr int NEXT_AFTER_PASSES = 8;

// Truncation toward zero that stays defined for any finite reading.
int trunc_int(float v) {
    // Both bounds lie inside the range of int (about 2.147e9), since converting a float outside
    // that range is undefined. Ordinary readings just lose their fraction: 1234.9 gives 1234.
    if (v >= 2.0e9f) return 2000000000;
    if (v <= -2.0e9f) return -2000000000;
    return int(v);
}

using ui_obj::valid;

// The handle is taken by reference and cleared, so a second call on the same handle does nothing.
void del_timer(lv_timer_t *&t) {
    if (t) lv_timer_del(t);
    t = nullptr;
}

// What the pressure page last showed, for the log (UI thread).
char s_shown_logged[64];

// The board's pressure replies counted when this wizard sent its first request: the readings
// that stand until one more comes are an earlier wizard's.
uint32_t s_replies_before;
bool s_requested;

// One heavy zone makes the pair heavy even beside a light one; ideal needs both. (LESS, OVER)
// gives OVER, (FINE, LESS) gives LESS.
int pair_state(int a, int b) {
    if (a == PRESSURE_OVER || b == PRESSURE_OVER) return PRESSURE_OVER;
    if (a == PRESSURE_FINE && b == PRESSURE_FINE) return PRESSURE_FINE;
    return PRESSURE_LESS;
}
}  // namespace

// ---- decisions -----------------------------------------------------------------------------

void pressure_read(float out[4]) {
    for (int i = 0; i < 4; ++i) {
        // A NaN fails every "less than" test and would end up judged as too heavy; as 0 it counts
        // as too light.
        float v = devState.mcu_pressure[i].load();
        out[i] = std::isfinite(v) ? v : 0.0f;
    }
}

bool pressure_no_plate_check(const float p[4], pressure_eval_state_t &st) {
    for (int i = 0; i < 4; ++i)
        if (p[i] > PRESSURE_CONTACT_MIN) return false;
    // The old count is compared, so values 0 to 3 pass and the fifth such run returns true. Runs
    // with contact do not reset it, and once reached, each further run without contact returns
    // true again.
    return st.s_zero_cnt++ > 3;
}

int pressure_overpressure_zone(const float p[4], bool &overpressure_detect) {
    // With the flag set nothing is reported, so one alarm does not repeat on every tick.
    if (overpressure_detect) return -1;
    for (int i = 0; i < 4; ++i)
        if (p[i] > float(overpressure_threshold)) {
            overpressure_detect = true;
            return i;
        }
    return -1;
}

pressure_eval_t pressure_evaluate(const float p[4], pressure_eval_state_t &st,
                                  bool &overpressure_detect) {
    pressure_eval_t r{};
    r.over_zone = -1;
    for (int &t : r.tile) t = -1;
    int ints[4];
    for (int i = 0; i < 4; ++i) ints[i] = trunc_int(p[i]);
    int largest = *std::max_element(ints, ints + 4), smallest = *std::min_element(ints, ints + 4);
    // The centre lies midway between the extremes, it is not the average: 1200, 1300, 1400 and
    // 1800 give 1500. The sum is 64-bit because two clamped values of 2e9 would overflow int.
    r.mid = int((int64_t(largest) + int64_t(smallest)) / 2);

    // n starts at 0, so run 360 (n = 359) is still strict and run 361 turns wide. At 250 ms a run
    // that is 90 s.
    int n = st.g_pressure_times++;
    if (n + 1 > PRESSURE_STRICT_RUNS) st.pressure_adjust_step = 1;
    int s = st.pressure_adjust_step;
    r.lo = pressure_val[s][0];
    r.hi = pressure_val[s][1];
    r.all_in = true;
    for (int i = 0; i < 4; ++i)
        if (!(float(r.lo) <= p[i] && p[i] < float(r.hi))) r.all_in = false;
    // The first wide run has n = 360 and gets 2 x (360 - 359) = 2 extra. The cap of 250 is reached
    // at n = 484, 125 runs into the wide step, where the band is the centre plus and minus 500.
    int extra =
        s == 0 ? 0 : std::min(EXTRA_PER_RUN * (n - (PRESSURE_STRICT_RUNS - 1)), pressure_spread[s]);
    r.band_lo = r.mid - pressure_spread[s] - extra;
    r.band_hi = r.mid + pressure_spread[s] + extra;

    r.all_fine = true;
    r.zones_done = 4;
    for (int i = 0; i < 4; ++i) {
        // The alarm ends the run before this zone is judged. Zones before it keep their results;
        // in the wide step, an alarm in the second zone of a pair leaves the first zone's tile
        // untouched.
        if (!overpressure_detect && p[i] > float(overpressure_threshold)) {
            overpressure_detect = true;
            r.over_zone = i;
            r.zones_done = i;
            r.all_fine = false;
            return r;
        }
        int state;
        // The band counts only once all four readings are inside the window. Strict example: 1150,
        // 1500, 1550, 1950 have centre 1550 and band 1300 to 1800, so the first is too light and
        // the last too heavy although both are within 1100 to 2000.
        if (r.all_in) {
            if (p[i] < float(r.lo) || p[i] < float(r.band_lo))
                state = PRESSURE_LESS;
            else if (p[i] < float(r.hi) && p[i] < float(r.band_hi))
                state = PRESSURE_FINE;
            else
                state = PRESSURE_OVER;
        } else {
            state = p[i] < float(r.lo)   ? PRESSURE_LESS
                    : p[i] < float(r.hi) ? PRESSURE_FINE
                                         : PRESSURE_OVER;
        }
        r.state[i] = state;
        r.shown[i] = ints[i] / 100;
        // The strict step repaints a tile only when its state changes.
        if (s == 0) {
            if (state != st.last_pressure_state[i]) r.tile[i] = state;
        } else if (i == 1 || i == 3) {
            // The wide step shows the zones in pairs: left (0, 1) and right (2, 3).
            int pair = pair_state(r.state[i - 1], state);
            r.tile[i - 1] = r.tile[i] = pair;
        }
        st.last_pressure_state[i] = state;
        // Next depends on each zone's own state, not on the pair's look.
        if (state != PRESSURE_FINE) r.all_fine = false;
    }
    return r;
}

// The count is cleared only by the run that turns Next off; a poor run while Next is already off
// leaves it, so the ten ideal runs need not follow one another. Old counts 0 to 8 keep Next off, 9
// turns it on.
bool pressure_next_gate(bool all_fine, bool next_disabled, int &passed_times) {
    if (!all_fine) {
        if (!next_disabled) passed_times = 0;
        return true;
    }
    if (!next_disabled) return false;
    return passed_times++ <= NEXT_AFTER_PASSES;
}

// ---- timers --------------------------------------------------------------------------------

bool pressure_readings_fresh(bool requested, uint32_t replies_before, uint32_t replies_now) {
    return requested && replies_now != replies_before;
}

void read_pressure_timer_cb(lv_timer_t *) {
    if (!s_requested) {
        // The count is taken before the request goes out, so the reply to this very request
        // already makes the readings fresh.
        s_replies_before = g_pressure_reply_cnt.load();
        s_requested = true;
    }
    Read_pressure();
}

void manual_leveling_start_pressure_detect() {
    pressure_eval_state_t &st = g_pressure_eval;
    st.pressure_adjust_step = 0;
    // -1 equals no real state, so the first strict run paints every tile it judges.
    for (int &s : st.last_pressure_state) s = -1;
    del_timer(read_pressure_timer);
    read_pressure_timer = lv_timer_create(read_pressure_timer_cb, PRESSURE_PERIOD_MS, nullptr);
    st.g_pressure_times = 0;
    st.s_zero_cnt = 0;
    s_requested = false;
    del_timer(leveling_timer);
    s_shown_logged[0] = '\0';
    log_printf_lvl(LOG_LEVEL_INFO, "[ leveling ] create leveling_update_timer\n");
    leveling_timer = lv_timer_create(leveling_update_timer, PRESSURE_PERIOD_MS, nullptr);
}

void leveling_pressure_stop() {
    del_timer(read_pressure_timer);
    del_timer(leveling_timer);
}

void leveling_update_timer(lv_timer_t *) {
    ui_manual_leveling_t &ml = manual_leveling;
    if (!pressure_readings_fresh(s_requested, s_replies_before, g_pressure_reply_cnt.load()))
        return;
    float p[4];
    pressure_read(p);
    // This check comes before the page test, so a missing plate is noticed on hidden pages too. If
    // no box could be made, the timer stays and the next run without contact tries again.
    if (pressure_no_plate_check(p, g_pressure_eval)) {
        int slot = message_box_create(lv_i18n_get_text("Build_Plate_Not_Detected"),
                                      lv_i18n_get_text("build_plate_not_contact_lcd_info"), nullptr,
                                      lv_i18n_get_text("OK"), nullptr,
                                      detect_no_plate_detected_OK_event, nullptr, nullptr, nullptr);
        if (slot != -1) {
            log_printf_lvl(LOG_LEVEL_WARN, "[ leveling ] build plate not in contact\n");
            del_timer(leveling_timer);
            return;
        }
    }
    bool page_shown = valid(ml.leveling_pressure_main) &&
                      !lv_obj_has_flag(ml.leveling_pressure_main, LV_OBJ_FLAG_HIDDEN);
    if (!page_shown) {
        // The plate must not press the LCD unnoticed while another page is shown.
        if (pressure_overpressure_zone(p, ml.overpressure_detect) >= 0) {
            log_printf_lvl(LOG_LEVEL_WARN, "[ leveling ] overpressure\n");
            overpressure_error_msgbox();
            del_timer(leveling_timer);
        }
        return;
    }
    pressure_eval_t r = pressure_evaluate(p, g_pressure_eval, ml.overpressure_detect);
    char text[64];
    if (r.zones_done > 0 && valid(ml.leveling_pressure_threshold)) {
        snprintf(text, sizeof text, "%d ~ %d & %d ~ %d[%s]", r.lo, r.hi, r.band_lo, r.band_hi,
                 r.all_in ? "ON" : "OFF");
        cal_label_set(ml.leveling_pressure_threshold, text);
    }
    for (int i = 0; i < r.zones_done; ++i) {
        snprintf(text, sizeof text, "%d", r.shown[i]);
        cal_label_set(ml.leveling_pressure_val[i], text);
    }
    for (int i = 0; i < 4; ++i)
        if (r.tile[i] >= 0) cal_zone_tile_set(ml.leveling_zone[i], r.tile[i]);
    // The values shown, in the log when they change: whoever drives the screen from outside
    // waits for them.
    if (r.zones_done == 4) {
        snprintf(text, sizeof text, "%d %d %d %d", r.shown[0], r.shown[1], r.shown[2], r.shown[3]);
        if (strcmp(text, s_shown_logged) != 0) {
            snprintf(s_shown_logged, sizeof s_shown_logged, "%s", text);
            log_printf_lvl(LOG_LEVEL_INFO, "[ leveling ] pressure shown: %s\n", text);
        }
    }
    // The alarm comes after drawing, so the zones judged before it show their last values; Next is
    // left as it was.
    if (r.over_zone >= 0) {
        log_printf_lvl(LOG_LEVEL_WARN, "[ leveling ] overpressure on zone %d\n", r.over_zone);
        overpressure_error_msgbox();
        del_timer(leveling_timer);
        return;
    }
    if (!valid(ml.btn_next)) return;
    bool was = lv_obj_has_state(ml.btn_next, LV_STATE_DISABLED);
    bool now = pressure_next_gate(r.all_fine, was, ml.passed_times);
    if (now != was) {
        if (now)
            lv_obj_add_state(ml.btn_next, LV_STATE_DISABLED);
        else
            lv_obj_clear_state(ml.btn_next, LV_STATE_DISABLED);
        log_printf_lvl(LOG_LEVEL_INFO, "[ leveling ] pressure %s: Next %s\n",
                       r.all_fine ? "fine" : "not fine", now ? "off" : "on");
    }
}

void leveling_info_showup_event(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_CLICKED) return;
    ui_manual_leveling_t &ml = manual_leveling;
    // Four clicks raise the count to 4; the fifth finds it there, toggles the line and starts
    // over.
    if (ml.show_data >= PRESSURE_INFO_TAPS - 1) {
        ml.show_data = 0;
        lv_obj_t *line = ml.leveling_pressure_threshold;
        if (valid(line)) {
            if (lv_obj_has_flag(line, LV_OBJ_FLAG_HIDDEN))
                lv_obj_clear_flag(line, LV_OBJ_FLAG_HIDDEN);
            else
                lv_obj_add_flag(line, LV_OBJ_FLAG_HIDDEN);
        }
        return;
    }
    ++ml.show_data;
}

void detect_no_plate_detected_OK_event(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_CLICKED) return;
    if (Config.first_use != 0) Configuration_set_first_use(0);
    lv_obj_t *wizard = manual_leveling.main_cont;
    bool wizard_shown = valid(wizard) && !lv_obj_has_flag(wizard, LV_OBJ_FLAG_HIDDEN);
    if (wizard_shown || valid(smart_leveling.main_shade)) {
        // The lift and the parked marks must come before the screen change, because the wizard's
        // teardown reads its mark.
        motor_auto_lift("[ leveling ] the lift without a plate", 150);
        // The screen's end lets the park finish.
        manual_leveling.parked = valid(wizard);
        smart_leveling.parked = valid(smart_leveling.main_shade);
        ui_LoadScreen(SCREEN_MAINPAGE, true, LV_SCR_LOAD_ANIM_FADE_ON, 0, 0);
    }
}
