// The build-plate pressure evaluation of the levelling wizard: every 250 ms the four strain
// readings are judged (too light, ideal, too heavy per corner zone), shown on the pressure page,
// watched for a plate that does not touch the LCD and for overpressure, and the wizard's Next is
// allowed only after the readings stayed ideal long enough. The decisions are plain functions of
// the readings and the carried state; two LVGL timers ask the board and apply them. Owns the
// two timers, the carried state and the acceptance windows. UI thread.
#pragma once
#include <cstdint>
#include "lvgl.h"

enum pressure_state_t { PRESSURE_LESS = 0, PRESSURE_FINE = 1, PRESSURE_OVER = 2 };

// Acceptance window [low, high) per evaluation step: strict, then wide after 90 s.
extern int pressure_val[2][2];
// A reading above it raises the overpressure alarm.
extern const int overpressure_threshold;
// The spread allowed around the centre of the four readings, per step.
extern const int pressure_spread[2];
// Evaluations in the strict step before the wide one.
constexpr int PRESSURE_STRICT_RUNS = 360;
// No reading above this counts as no contact.
constexpr float PRESSURE_CONTACT_MIN = 100.0f;

// What one evaluation carries to the next; reset by `manual_leveling_start_pressure_detect`.
struct pressure_eval_state_t {
    int g_pressure_times;        // evaluations done since the start
    int pressure_adjust_step;    // 0 strict, 1 wide (stays 1)
    int s_zero_cnt;              // evaluations without any reading above 100
    int last_pressure_state[4];  // zone state drawn last in step 0, -1 none
};
extern pressure_eval_state_t g_pressure_eval;

// One evaluation's decisions.
struct pressure_eval_t {
    int over_zone;   // zone whose reading raised the alarm (the run ends there), -1 none
    int zones_done;  // zones judged and drawn before the run ended (4 without an alarm)
    int lo, hi;      // window of the step
    int mid;         // centre of the four truncated readings
    int band_lo, band_hi;
    bool all_in;    // all four readings inside the window
    int state[4];   // pressure_state_t per zone judged
    int shown[4];   // the reading shown: truncated, divided by 100
    int tile[4];    // look to give each tile, -1 to leave it
    bool all_fine;  // all four zones ideal
};

// The board's readings, a non-finite one as 0.
void pressure_read(float out[4]);
// The readings are this wizard's to judge: it has sent its first request (`requested`) and the
// board's pressure replies counted since then (`replies_before` at that request) have moved. The
// ones that stand before that are an earlier wizard's, its over-pressure among them.
bool pressure_readings_fresh(bool requested, uint32_t replies_before, uint32_t replies_now);
// The no-contact count of one run: true on the fifth run (counted since the start) that found
// no reading above 100.
bool pressure_no_plate_check(const float p[4], pressure_eval_state_t &st);
// The first zone above the overpressure threshold while `overpressure_detect` is clear (then
// set), -1 when none.
int pressure_overpressure_zone(const float p[4], bool &overpressure_detect);
// One run on the shown pressure page: step and windows, per-zone state, what to draw, and the
// overpressure alarm (which ends the run at its zone). Allocates nothing.
pressure_eval_t pressure_evaluate(const float p[4], pressure_eval_state_t &st,
                                  bool &overpressure_detect);
// Next after a run: returns whether it is disabled now. A run not all ideal disables it (and
// restarts the count); the tenth ideal run counted while disabled enables it.
bool pressure_next_gate(bool all_fine, bool next_disabled, int &passed_times);

// The two timers, NULL when not running.
extern lv_timer_t *read_pressure_timer;
extern lv_timer_t *leveling_timer;
// (Re)starts the evaluation: step 0, counts 0, both timers anew.
void manual_leveling_start_pressure_detect();
// Deletes both timers that exist.
void leveling_pressure_stop();
// The 250 ms request of one strain report (the first marks where this wizard's readings begin).
void read_pressure_timer_cb(lv_timer_t *t);
// One evaluation with the board's readings, applied to the wizard; none until a reading came
// after the wizard's first request.
void leveling_update_timer(lv_timer_t *t);
// Clicks on the wizard's page label: the fifth toggles the diagnostic threshold line.
void leveling_info_showup_event(lv_event_t *e);
constexpr int PRESSURE_INFO_TAPS = 5;
// OK of the no-plate box (the wizard's and the check's): back to the home page with the
// plate 150 mm up; leaves the first-use guide.
void detect_no_plate_detected_OK_event(lv_event_t *e);
