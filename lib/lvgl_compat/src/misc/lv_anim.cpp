// Animations: the running list (newest first, each a heap copy of the caller's descriptor) and
// the timer that advances them. The timer is made (paused) by lv_init, as LVGL does: its age
// fixes its place among the timers and its clock runs from lv_init, so steps keep that 10 ms
// grid whenever animations start. A change of the list inside a callback restarts the walk; the
// run_round bit keeps an animation from running twice in one pass.
#include "lv_anim.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "../core/lv_core_internal.h"
#include "lv_mem.h"
#include "lv_timer.h"
#include "lv_assert.h"

namespace {
// Moves values over time by passing the result of a path function to exec_cb. lv_anim_start puts a
// copy of the descriptor on the list and resumes the timer; each timer pass hands the elapsed
// milliseconds to step, which applies the value and calls ready_handler at the end of a run.
// Callbacks may start or delete animations, so step looks its pointer up again after a callback
// that changed the list. The timer is paused when the list becomes empty.
std::vector<lv_anim_t *> g_anims;  // newest first
lv_timer_t *g_anim_timer = nullptr;
uint32_t g_last_run = 0;
bool g_run_round = false;
bool g_list_changed = false;

// Call it after the entry has left the list, so that deleted_cb can start or delete animations
// without meeting this one again.
void anim_free(lv_anim_t *a) {
    if (a->deleted_cb) a->deleted_cb(a);
    lv_mem_free(a);
}

void remove_from_list(lv_anim_t *a) {
    g_anims.erase(std::find(g_anims.begin(), g_anims.end(), a));
    g_list_changed = true;
    if (g_anims.empty() && g_anim_timer) lv_timer_pause(g_anim_timer);
}

// End of one run: count the repeat, turn round for playback, or finish.
void ready_handler(lv_anim_t *a) {
    // The return run is not counted. With repeat_cnt 1 and a playback time, the forward run brings
    // the count to 0, the return run still plays, and its end finishes the animation.
    if (a->playback_now == 0 && a->repeat_cnt > 0 && a->repeat_cnt != LV_ANIM_REPEAT_INFINITE)
        a->repeat_cnt--;
    if (a->repeat_cnt == 0 && (a->playback_time == 0 || a->playback_now == 1)) {
        // Taken off the list before ready_cb, so a callback that deletes animations of the same
        // var cannot free this one first.
        remove_from_list(a);
        if (a->ready_cb) a->ready_cb(a);
        anim_free(a);
        return;
    }
    // A negative act_time is a wait: a repeat_delay of 200 sets -200, and step applies no value
    // until 200 ms have passed.
    a->act_time = -(int32_t)a->repeat_delay;
    if (a->playback_time != 0) {
        if (a->playback_now == 0) a->act_time = -(int32_t)a->playback_delay;
        a->playback_now = !a->playback_now;
        // Swapping the values and the durations lets step treat the return run like any other; the
        // next turn swaps them back.
        std::swap(a->start_value, a->end_value);
        int32_t t = a->time;
        a->time = (int32_t)a->playback_time;
        a->playback_time = (uint32_t)t;
    }
}

void step(lv_anim_t *a, uint32_t elapsed) {
    int32_t new_act = a->act_time + (int32_t)elapsed;
    // True when the start delay runs out: act_time -20 with 30 ms elapsed gives 10.
    // start_cb_called stays set, so repeats do not call start_cb again.
    if (!a->start_cb_called && a->act_time <= 0 && new_act >= 0) {
        if (!a->early_apply && a->get_value_cb) {
            int32_t ofs = a->get_value_cb(a);
            a->start_value += ofs;
            a->end_value += ofs;
        }
        a->start_cb_called = 1;
        if (a->start_cb) a->start_cb(a);
        if (g_list_changed && std::find(g_anims.begin(), g_anims.end(), a) == g_anims.end()) return;
    }
    a->act_time = new_act;
    if (a->act_time < 0) return;
    // A late pass would overshoot the run; the clamp makes its last step land on the path's end.
    if (a->act_time > a->time) a->act_time = a->time;
    int32_t v = a->path_cb ? a->path_cb(a) : lv_anim_path_linear(a);
    if (v != a->current_value) {
        a->current_value = v;
        if (a->exec_cb) a->exec_cb(a->var, v);
    }
    if (g_list_changed && std::find(g_anims.begin(), g_anims.end(), a) == g_anims.end()) return;
    if (a->act_time >= a->time) ready_handler(a);
}

void anim_timer_cb(lv_timer_t *) {
    uint32_t elapsed = lv_tick_elaps(g_last_run);
    // Flipping the bit makes the listed animations due. One started by a callback takes the
    // current bit in lv_anim_start and so waits for the next pass.
    g_run_round = !g_run_round;
    size_t i = 0;
    while (i < g_anims.size()) {
        lv_anim_t *a = g_anims[i];
        g_list_changed = false;
        if (a->run_round != g_run_round) {
            a->run_round = g_run_round;
            step(a, elapsed);
        }
        i = g_list_changed ? 0 : i + 1;
    }
    g_last_run = lv_tick_get();
}
}  // namespace

void lv_anim_core_init() {
    g_anims.clear();
    g_anim_timer = lv_timer_create(anim_timer_cb, LV_DISP_DEF_REFR_PERIOD, nullptr);
    lv_timer_pause(g_anim_timer);
    g_last_run = lv_tick_get();
}

void lv_anim_core_deinit() {
    // Must come before the timer is deleted, because removing the last animation pauses it through
    // g_anim_timer.
    lv_anim_del_all();
    if (g_anim_timer) lv_timer_del(g_anim_timer);
    g_anim_timer = nullptr;
}

extern "C" void lv_anim_init(lv_anim_t *a) {
    std::memset(a, 0, sizeof *a);
    a->time = 500;
    a->start_value = 0;
    a->end_value = 100;
    a->repeat_cnt = 1;
    a->path_cb = lv_anim_path_linear;
    a->early_apply = 1;
}

extern "C" lv_anim_t *lv_anim_start(const lv_anim_t *a) {
    if (a->exec_cb) lv_anim_del(a->var, a->exec_cb);  // one animation per var and callback
    // Otherwise the first step after an idle spell would count the idle time as elapsed. The check
    // follows the delete above, which may have emptied the list.
    if (g_anims.empty()) g_last_run = lv_tick_get();
    auto *n = static_cast<lv_anim_t *>(lv_mem_alloc(sizeof(lv_anim_t)));
    LV_ASSERT_MALLOC(n);
    if (!n) return nullptr;
    std::memcpy(n, a, sizeof *n);
    // A descriptor that animates itself must point at the heap copy, as the caller's may be gone
    // by the next step.
    if (a->var == a) n->var = n;
    n->run_round = g_run_round;
    n->start_cb_called = 0;
    // current_value stays what lv_anim_set_values made it: a first step that lands on the start
    // value does not call exec again.
    if (n->early_apply) {
        if (n->get_value_cb) {
            int32_t ofs = n->get_value_cb(n);
            n->start_value += ofs;
            n->end_value += ofs;
        }
        // The copy is not on the list yet, so lv_anim_get called from exec_cb does not find it.
        if (n->exec_cb && n->var) n->exec_cb(n->var, n->start_value);
    }
    g_anims.insert(g_anims.begin(), n);
    g_list_changed = true;
    if (g_anim_timer) lv_timer_resume(g_anim_timer);
    return n;
}

// A null var or exec_cb matches any. Removed animations get their deleted_cb but not their
// ready_cb.
extern "C" bool lv_anim_del(void *var, lv_anim_exec_xcb_t exec_cb) {
    bool deleted = false;
    for (size_t i = 0; i < g_anims.size();) {
        lv_anim_t *a = g_anims[i];
        if ((a->var == var || var == nullptr) && (a->exec_cb == exec_cb || exec_cb == nullptr)) {
            remove_from_list(a);
            anim_free(a);
            deleted = true;
            i = 0;  // a deleted callback may have changed the list
            continue;
        }
        i++;
    }
    return deleted;
}

extern "C" void lv_anim_del_all(void) {
    lv_anim_del(nullptr, nullptr);
}

extern "C" lv_anim_t *lv_anim_get(void *var, lv_anim_exec_xcb_t exec_cb) {
    for (lv_anim_t *a : g_anims)
        if (a->var == var && (a->exec_cb == exec_cb || exec_cb == nullptr)) return a;
    return nullptr;
}

extern "C" uint16_t lv_anim_count_running(void) {
    return (uint16_t)g_anims.size();
}

// Speed is in units per second and the result in milliseconds, held between 1 and 65535: 0 to 100
// at speed 50 gives 2000.
extern "C" uint32_t lv_anim_speed_to_time(uint32_t speed, int32_t start, int32_t end) {
    if (speed == 0) return 1;
    uint64_t d = (uint64_t)LV_ABS((int64_t)start - end);
    uint64_t t = d * 1000 / speed;
    if (t > UINT16_MAX) t = UINT16_MAX;
    return t == 0 ? 1 : (uint32_t)t;
}

extern "C" void lv_anim_refr_now(void) {
    anim_timer_cb(nullptr);
}

namespace {
// u1 and u2 are the inner control values of a curve from 0 to LV_BEZIER_VAL_MAX; one above that
// maximum, as in overshoot, can carry the value past the end before it settles. The 64-bit product
// keeps large ranges from overflowing.
int32_t bezier_path(const lv_anim_t *a, uint32_t u1, uint32_t u2) {
    uint32_t t = (uint32_t)lv_map(a->act_time, 0, a->time, 0, LV_BEZIER_VAL_MAX);
    int32_t s = (int32_t)lv_bezier3(t, 0, u1, u2, LV_BEZIER_VAL_MAX);
    return (int32_t)(((int64_t)s * (a->end_value - a->start_value)) >> LV_BEZIER_VAL_SHIFT) +
           a->start_value;
}
}  // namespace

extern "C" int32_t lv_anim_path_linear(const lv_anim_t *a) {
    int32_t s = lv_map(a->act_time, 0, a->time, 0, LV_ANIM_RESOLUTION);
    return (int32_t)(((int64_t)s * (a->end_value - a->start_value)) >> LV_ANIM_RES_SHIFT) +
           a->start_value;
}
extern "C" int32_t lv_anim_path_ease_in(const lv_anim_t *a) {
    return bezier_path(a, 50, 100);
}
extern "C" int32_t lv_anim_path_ease_out(const lv_anim_t *a) {
    return bezier_path(a, 900, 950);
}
extern "C" int32_t lv_anim_path_ease_in_out(const lv_anim_t *a) {
    return bezier_path(a, 50, 952);
}
extern "C" int32_t lv_anim_path_overshoot(const lv_anim_t *a) {
    return bezier_path(a, 1000, 1300);
}

extern "C" int32_t lv_anim_path_bounce(const lv_anim_t *a) {
    int32_t t = lv_map(a->act_time, 0, a->time, 0, LV_BEZIER_VAL_MAX);
    int32_t diff = a->end_value - a->start_value;
    // Three falls and two bounces back, each bounce a fraction of the first height.
    if (t < 408) {
        t = (t * 2500) >> LV_BEZIER_VAL_SHIFT;
    } else if (t < 614) {
        t = LV_BEZIER_VAL_MAX - (t - 408) * 5;
        // For a run from 0 to 100, diff becomes 5 here and 2 in the last bounce, so the value
        // drops back to 95 and later to about 98.
        diff /= 20;
    } else if (t < 819) {
        t = (t - 614) * 5;
        diff /= 20;
    } else if (t < 921) {
        t = LV_BEZIER_VAL_MAX - (t - 819) * 10;
        diff /= 40;
    } else {
        t = (t - 921) * 10;
        diff /= 40;
    }
    // The segment factors are rounded: with a maximum of 1024, t = 613 gives 1024 - 1025 = -1,
    // which the cast below would turn into a huge unsigned number.
    t = LV_CLAMP(0, t, LV_BEZIER_VAL_MAX);
    int32_t s = (int32_t)lv_bezier3((uint32_t)t, LV_BEZIER_VAL_MAX, 800, 500, 0);
    return a->end_value - (int32_t)(((int64_t)s * diff) >> LV_BEZIER_VAL_SHIFT);
}

// Holds the start value until act_time reaches time, then jumps to the end value.
extern "C" int32_t lv_anim_path_step(const lv_anim_t *a) {
    return a->act_time >= a->time ? a->end_value : a->start_value;
}
