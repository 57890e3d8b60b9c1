// The levelling wizard's waits for the motion board, polled by LVGL timers: the set-zero answer,
// the homing after it, the Z-offset confirmation and the 4 s picture wait of page 4; and the
// common limit of 120 s after which a wait raises the levelling warning. The board's answers
// arrive in flags the serial receive thread sets. Owns `wait_mcu_reply_cnt` and the handles of
// the wizard's waits. UI thread.
#pragma once
#include <cstdint>

#include "lvgl.h"

// Ticks of the wizard's running wait; 0 before each wait starts.
extern int wait_mcu_reply_cnt;

// Seconds a wait for the board may run before the warning.
constexpr int LEVELING_WAIT_LIMIT_S = 120;
// The last tick of a wait of `period_ms` that still waits: (1000 / period) x 120.
uint32_t leveling_wait_limit_ticks(uint32_t period_ms);
// Counts one more tick of wait `t` in `count`; past the limit raises the levelling warning,
// deletes the timer and returns true.
bool leveling_wait_tick(lv_timer_t *t, int &count);

// Starts the set-zero wait (500 ms) with the counter at 0; it homes the axis on any answer.
void leveling_set_zero_wait_start();
void wait_for_set_zero_result_timer(lv_timer_t *t);
void wait_for_Z_axis_zero(lv_timer_t *t);
void wait_release_2_5mm_img_done_timer(lv_timer_t *t);
// Starts the confirmation wait of the wizard's Z-offset dialog (1000 ms).
void leveling_zoffset_wait_start();
void zoffset_set_wait_timer(lv_timer_t *t);
// The wizard is gone: its board waits end (nothing moves or loads a screen afterwards).
void leveling_waits_stop();
// Whether a wizard wait runs (tests).
bool leveling_waits_running();
