// The levelling wizard's board waits (see the header). UI thread, `mutex` held.
#include "calibration/leveling_waits.h"

#include "base/log.h"
#include "calibration/leveling_pressure.h"
#include "calibration/manual_leveling.h"
#include "calibration/ui_z_axis.h"
#include "core/config.h"
#include "machine/board/board_commands.h"
#include "machine/board/board_replies.h"
#include "ui/beeper.h"
#include "ui/obj_util.h"
#include "ui/screen_registry.h"

// Waits for the motion board without blocking: each timer looks at a flag, and either acts on it
// or counts one more tick towards the time limit. The set-zero wait starts homing and hands over
// to the homing wait, which brings the wizard to its next page; the Z-offset wait stands alone and
// ends on the home page. All three share wait_mcu_reply_cnt, so it is set back to 0 whenever one
// begins. leveling_waits_stop has to run when the wizard goes.
int wait_mcu_reply_cnt;

namespace {
constexpr uint32_t SET_ZERO_POLL_MS = 500;
constexpr uint32_t HOMING_POLL_MS = 200;
constexpr uint32_t ZOFFSET_POLL_MS = 1000;

lv_timer_t *s_set_zero_wait;
lv_timer_t *s_homing_wait;
lv_timer_t *s_zoffset_wait;

using ui_obj::valid;

bool shown(lv_obj_t *o) {
    return valid(o) && !lv_obj_has_flag(o, LV_OBJ_FLAG_HIDDEN);
}
void del_timer(lv_timer_t *&t) {
    if (t) lv_timer_del(t);
    t = nullptr;
}
// Counts a tick of a wizard wait; on the time-out the timer is gone and its handle cleared.
void count(lv_timer_t *t, lv_timer_t *&handle) {
    if (leveling_wait_tick(t, wait_mcu_reply_cnt)) handle = nullptr;
}
}  // namespace

uint32_t leveling_wait_limit_ticks(uint32_t period_ms) {
    // 500 ms gives 240 ticks, 200 ms gives 600 and 1000 ms gives 120.
    return uint32_t(1000.0 / double(period_ms) * double(LEVELING_WAIT_LIMIT_S));
}

bool leveling_wait_tick(lv_timer_t *t, int &count) {
    ++count;
    // The limit tick itself still waits: at 500 ms, tick 240 returns false and tick 241 times out.
    if (double(count) <= 1000.0 / double(t->period) * LEVELING_WAIT_LIMIT_S) return false;
    log_printf_lvl(LOG_LEVEL_WARN, "[ leveling ] 等待 MCU 回复超时 (%d 次, 周期 %u ms)\n", count,
                   unsigned(t->period));
    z_axis_timeout_warning_show();
    lv_timer_del(t);
    // After true the timer is freed, so the caller must not touch it and has to clear its own
    // handle, as count does.
    return true;
}

void leveling_set_zero_wait_start() {
    wait_mcu_reply_cnt = 0;
    del_timer(s_set_zero_wait);
    s_set_zero_wait = lv_timer_create(wait_for_set_zero_result_timer, SET_ZERO_POLL_MS, nullptr);
}

void wait_for_set_zero_result_timer(lv_timer_t *t) {
    if (!manual_leveling.main_cont) {
        del_timer(s_set_zero_wait);
        return;
    }
    if (g_set_zero_result.load() == 0) {
        count(t, s_set_zero_wait);
        return;
    }
    // Any answer counts: the wizard homes after it.
    log_printf_lvl(LOG_LEVEL_INFO, "[ leveling ] set zero answered %d, homing\n",
                   g_set_zero_result.load());
    wait_mcu_reply_cnt = 0;
    // Both flags are cleared before the homing command; cleared after it, a quick answer could be
    // lost, and left set, an earlier homing would pass for this one.
    leveling_move_complete = false;
    leveling_reset_done = false;
    AxisReset(1, 0, 0);
    del_timer(s_homing_wait);
    s_homing_wait = lv_timer_create(wait_for_Z_axis_zero, HOMING_POLL_MS, nullptr);
    del_timer(s_set_zero_wait);
}

void wait_for_Z_axis_zero(lv_timer_t *t) {
    if (!leveling_reset_done.load()) {
        if (!valid(manual_leveling.main_cont)) {
            del_timer(s_homing_wait);
            return;
        }
        count(t, s_homing_wait);
        return;
    }
    lv_obj_t *overlay = g_ui_z_axis.homing_shade;
    // Two users end here: the homing overlay, which gives way to the offset shade, and the wizard
    // once a page with Next is showing.
    if (shown(overlay) || shown(manual_leveling.btn_next)) {
        beep_event(2, 500000, 2500);
        if (shown(overlay)) {
            lv_obj_add_flag(overlay, LV_OBJ_FLAG_HIDDEN);
            if (valid(g_ui_z_axis.offset_shade))
                lv_obj_clear_flag(g_ui_z_axis.offset_shade, LV_OBJ_FLAG_HIDDEN);
        }
        leveling_reset_done = false;
        del_timer(s_homing_wait);
        return;
    }
    // The carrier-down page hides Next: the plate is home, the pressure page comes next and
    // shows it, so the beeps follow on the next tick.
    if (!valid(manual_leveling.main_cont)) {
        del_timer(s_homing_wait);
        return;
    }
    manual_leveling_start_pressure_detect();
    // leveling_reset_done stays set, so the next tick finds Next shown, beeps and ends the wait.
    // OG page 3 is the pressure page; the normal wizard shows the contact page 7 first.
    manual_leveling_switch_to_page(is_OG ? 3 : 7);
    count(t, s_homing_wait);
}

void wait_release_2_5mm_img_done_timer(lv_timer_t *t) {
    // Next is released only if page 4 is still the current one.
    if (manual_leveling.page_index == 4 && valid(manual_leveling.main_cont) &&
        valid(manual_leveling.btn_next)) {
        lv_obj_clear_state(manual_leveling.btn_next, LV_STATE_DISABLED);
        manual_leveling.release_anim_seen = true;
        log_printf_lvl(LOG_LEVEL_INFO, "[ leveling ] release shown: Next on\n");
    }
    wait_anim_done_timer = nullptr;
    lv_timer_del(t);
}

void leveling_zoffset_wait_start() {
    wait_mcu_reply_cnt = 0;
    del_timer(s_zoffset_wait);
    s_zoffset_wait = lv_timer_create(zoffset_set_wait_timer, ZOFFSET_POLL_MS, nullptr);
}

void zoffset_set_wait_timer(lv_timer_t *t) {
    // Only 1 confirms here, while the set-zero wait takes any value but 0.
    if (g_set_zero_result.load() != 1) {
        count(t, s_zoffset_wait);
        return;
    }
    motor_auto_lift("[ manual_leveling ] the lift after the Z offset", 150);
    leveling_move_complete = false;
    // The guide's levelling step is done; saved at once so a restart does not repeat it.
    if (Config.first_use == 3) Configuration_set_first_use(4);
    motor_auto_park("[ manual_leveling ] the park after the Z offset", 150);
    // Set before the screen change, because the wizard's teardown reads it.
    manual_leveling.parked = true;
    del_timer(s_zoffset_wait);
    ui_LoadScreen(SCREEN_MAINPAGE, true, LV_SCR_LOAD_ANIM_FADE_ON, 0, 0);
}

void leveling_waits_stop() {
    del_timer(s_set_zero_wait);
    del_timer(s_homing_wait);
    del_timer(s_zoffset_wait);
    if (wait_anim_done_timer) lv_timer_del(wait_anim_done_timer);
    wait_anim_done_timer = nullptr;
}

bool leveling_waits_running() {
    return s_set_zero_wait || s_homing_wait || s_zoffset_wait || wait_anim_done_timer;
}
