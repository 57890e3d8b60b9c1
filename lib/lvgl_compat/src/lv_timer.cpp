// Timers: a list with the newest first, run by lv_timer_handler on the UI thread. A timer
// created or deleted inside a callback restarts the walk, so an async call made in a callback
// runs in the same pass; a repeat count is counted before the call and the timer is deleted
// after its last run, also when the callback deleted it itself.
#include <algorithm>
#include <vector>

#include "lv_timer.h"

namespace {
std::vector<lv_timer_t *> g_timers;  // index 0 is the newest
bool g_enabled = true;
bool g_running = false;
bool g_list_changed = false;  // a timer was created or deleted during the current walk
lv_timer_t *g_deleted_current = nullptr;
lv_timer_t *g_current = nullptr;
uint8_t g_idle = 100;

uint32_t time_remaining(const lv_timer_t *t) {
    uint32_t elapsed = lv_tick_elaps(t->last_run);
    return elapsed >= t->period ? 0 : t->period - elapsed;
}

bool exec(lv_timer_t *t) {
    if (t->paused) return false;
    bool ran = false;
    g_deleted_current = nullptr;
    g_current = t;
    if (time_remaining(t) == 0) {
        int32_t original = t->repeat_count;
        if (t->repeat_count > 0) t->repeat_count--;
        t->last_run = lv_tick_get();
        if (t->timer_cb && original != 0) t->timer_cb(t);
        ran = true;
    }
    bool deleted = g_deleted_current == t;
    g_current = nullptr;
    if (!deleted && t->repeat_count == 0) lv_timer_del(t);
    return ran;
}
}  // namespace

void lv_timer_core_init() {
    g_timers.clear();
    g_enabled = true;
}

void async_info_free(lv_timer_t *t);

void lv_timer_core_deinit() {
    for (auto *t : g_timers) {
        async_info_free(t);
        delete t;
    }
    g_timers.clear();
}

extern "C" uint32_t lv_timer_handler(void) {
    if (g_running || !g_enabled) return 1;
    g_running = true;
    uint32_t start = lv_tick_get();
    // Walk from the newest; restart whenever the list changed under a callback.
    size_t i = 0;
    while (i < g_timers.size()) {
        g_list_changed = false;
        lv_timer_t *t = g_timers[i];
        bool ran = exec(t);
        if (ran && g_list_changed) {
            i = 0;
            continue;
        }
        // The list may have shrunk without a run (a paused timer cannot change it).
        auto it = std::find(g_timers.begin(), g_timers.end(), t);
        i = (it == g_timers.end()) ? i : size_t(it - g_timers.begin()) + 1;
    }
    uint32_t next = LV_NO_TIMER_READY;
    for (auto *t : g_timers) {
        if (t->paused) continue;
        next = std::min(next, time_remaining(t));
    }
    g_idle = lv_tick_elaps(start) == 0 ? 100 : 0;
    g_running = false;
    return next;
}

extern "C" lv_timer_t *lv_timer_create_basic(void) {
    return lv_timer_create(nullptr, 500, nullptr);
}

extern "C" lv_timer_t *lv_timer_create(lv_timer_cb_t cb, uint32_t period, void *user_data) {
    auto *t = new lv_timer_t{};
    t->period = period;
    t->timer_cb = cb;
    t->user_data = user_data;
    t->repeat_count = -1;
    t->paused = 0;
    t->last_run = lv_tick_get();
    g_timers.insert(g_timers.begin(), t);
    g_list_changed = true;
    return t;
}

extern "C" void lv_timer_del(lv_timer_t *timer) {
    auto it = std::find(g_timers.begin(), g_timers.end(), timer);
    if (it == g_timers.end()) return;  // already gone: never free twice
    g_timers.erase(it);
    g_list_changed = true;
    if (timer == g_current) g_deleted_current = timer;
    delete timer;
}

extern "C" void lv_timer_pause(lv_timer_t *timer) {
    timer->paused = 1;
}
extern "C" void lv_timer_resume(lv_timer_t *timer) {
    timer->paused = 0;
}
extern "C" void lv_timer_set_cb(lv_timer_t *timer, lv_timer_cb_t cb) {
    timer->timer_cb = cb;
}
extern "C" void lv_timer_set_period(lv_timer_t *timer, uint32_t period) {
    timer->period = period;
}
extern "C" void lv_timer_ready(lv_timer_t *timer) {
    timer->last_run = lv_tick_get() - timer->period - 1;
}
extern "C" void lv_timer_set_repeat_count(lv_timer_t *timer, int32_t n) {
    timer->repeat_count = n;
}
extern "C" void lv_timer_reset(lv_timer_t *timer) {
    timer->last_run = lv_tick_get();
}
extern "C" void lv_timer_enable(bool en) {
    g_enabled = en;
}
extern "C" uint8_t lv_timer_get_idle(void) {
    return g_idle;
}

extern "C" lv_timer_t *lv_timer_get_next(lv_timer_t *timer) {
    if (!timer) return g_timers.empty() ? nullptr : g_timers.front();
    auto it = std::find(g_timers.begin(), g_timers.end(), timer);
    if (it == g_timers.end() || ++it == g_timers.end()) return nullptr;
    return *it;
}

namespace {
struct AsyncInfo {
    lv_async_cb_t cb;
    void *user_data;
};

void async_timer_cb(lv_timer_t *t) {
    // Copy first: the callback may cancel or create async calls.
    AsyncInfo info = *static_cast<AsyncInfo *>(t->user_data);
    delete static_cast<AsyncInfo *>(t->user_data);
    t->user_data = nullptr;
    lv_timer_del(t);
    info.cb(info.user_data);
}
}  // namespace

void async_info_free(lv_timer_t *t) {
    if (t->timer_cb == async_timer_cb) delete static_cast<AsyncInfo *>(t->user_data);
}

extern "C" lv_res_t lv_async_call(lv_async_cb_t cb, void *user_data) {
    if (!cb) return LV_RES_INV;
    auto *info = new AsyncInfo{cb, user_data};
    lv_timer_t *t = lv_timer_create(async_timer_cb, 0, info);
    lv_timer_set_repeat_count(t, 1);
    return LV_RES_OK;
}

extern "C" lv_res_t lv_async_call_cancel(lv_async_cb_t cb, void *user_data) {
    lv_res_t res = LV_RES_INV;
    for (lv_timer_t *t = lv_timer_get_next(nullptr); t;) {
        lv_timer_t *next = lv_timer_get_next(t);
        if (t->timer_cb == async_timer_cb) {
            auto *info = static_cast<AsyncInfo *>(t->user_data);
            if (info && info->cb == cb && info->user_data == user_data) {
                delete info;
                t->user_data = nullptr;
                lv_timer_del(t);
                res = LV_RES_OK;
            }
        }
        t = next;
    }
    return res;
}
