// The UI leak probe (see the header).
#include "ui/ui_leak_probe.h"

#include <cstdio>
#include <cstring>

#include "base/log.h"
#include "ui/screen_registry.h"

namespace {
// Counts the toolkit's live screens, objects and timers into a record and logs the change since
// the previous screen load. ui_leak_probe_on_screen_load drives it: a census into s_cur, deltas
// against s_prev, a summary line, details of orphans and new timers, then s_cur copied over
// s_prev. The copy has to come last because the deltas and the timer comparison both read the old
// record. Neither static record has a lock, so calls must stay on one thread.
snap_t s_prev;
snap_t s_cur;  // static: the census is too big for a UI-thread stack frame worth keeping

constexpr int kMaxDepth = 16;
// Indexed by screen id, so the order must follow the ids; an id added without a name would leave a
// null entry here.
const char *const kNames[SCREEN_COUNT] = {
    "MAINPAGE",   "FILE",     "PRINTING",       "SYSTEM",          "HARDWARE_TESTING",
    "CONTROL",    "HEATER",   "PRINTER_INFO",   "SOCIAL_MEDIA",    "VAT_CLEANING",
    "LCDTEST",    "LANGUAGE", "WIFI",           "REMOTE_CONTROL",  "SYSTEM_UPDATE",
    "START_ANIM", "TEST",     "ZONAL_EXPOSURE", "MANUAL_LEVELING", "LEVEL_DETECT"};

// The object and its descendants down to kMaxDepth levels below the screen.
uint32_t count_objs(const lv_obj_t *obj, int depth) {
    uint32_t n = 1;
    // A screen is depth 0, so an object at depth 16 is still counted but its children are not;
    // this bounds the recursion.
    if (depth >= kMaxDepth) return n;
    uint32_t cnt = lv_obj_get_child_cnt(obj);
    for (uint32_t i = 0; i < cnt; i++)
        n += count_objs(lv_obj_get_child(obj, int32_t(i)), depth + 1);
    return n;
}

bool is_orphan(const lv_disp_t *d, const lv_obj_t *scr, const lv_obj_t *loading) {
    // Besides the layers and the active screen, this excuses those in mid-switch: the one leaving,
    // the one queued, and the one the caller is about to load.
    if (scr == d->act_scr || scr == d->top_layer || scr == d->sys_layer || scr == d->prev_scr ||
        scr == loading || scr == d->scr_to_load)
        return false;
    return ui_screen_registry_find(scr) < 0;
}

// "(+n)", "(-n)" or nothing.
void delta(char *buf, size_t size, uint32_t now, uint32_t before, bool have_prev) {
    // The caller prints the buffer with %s in every case, so it must be a valid string even when
    // there is no change to show.
    buf[0] = '\0';
    if (!have_prev || now == before) return;
    // The smaller is taken from the larger because the values are unsigned: 10 falling to 7 gives
    // "(-3)" rather than a wrapped number.
    if (now > before)
        snprintf(buf, size, "(+%u)", now - before);
    else
        snprintf(buf, size, "(-%u)", before - now);
}

bool in_list(const snap_t &s, const timer_id_t &t) {
    // Both pointer and callback must match, since a freed timer's address can be reused by a new
    // one. A new timer with the same callback at the same address still passes as old.
    for (uint32_t i = 0; i < s.timer_list_cnt; i++)
        if (s.timer_list[i].ptr == t.ptr && s.timer_list[i].cb == t.cb) return true;
    return false;
}

void list_orphans(const lv_obj_t *loading) {
    lv_disp_t *d = lv_disp_get_default();
    if (!d) return;
    for (uint32_t i = 0; i < d->screen_cnt; i++) {
        lv_obj_t *scr = d->screens[i];
        if (!is_orphan(d, scr, loading)) continue;
        log_printf_lvl(LOG_LEVEL_INFO, "[LEAK]   scr[%u] %p %-7s id=%d objs=%u%s\n", i,
                       static_cast<void *>(scr), "ORPHAN", -1, count_objs(scr, 0),
                       "   <- 没人管的 screen (多半是 lv_obj_create(NULL) 造出来的)");
    }
}

void list_new_timers(const snap_t &cur, const snap_t &prev) {
    if (prev.timer_list_cnt >= LEAK_TIMER_LIST_MAX)
        return;  // the old list was cut: no fair comparison
    for (uint32_t i = 0; i < cur.timer_list_cnt; i++) {
        const timer_id_t &t = cur.timer_list[i];
        if (prev.timer_list_cnt && in_list(prev, t)) continue;
        // Reading through t.ptr relies on `cur` having just been taken; pointers in `prev` may be
        // dead and are only compared.
        log_printf_lvl(LOG_LEVEL_INFO, "[LEAK]   %stimer %p cb=%p period=%u repeat=%d paused=%d\n",
                       "+", static_cast<void *>(t.ptr), reinterpret_cast<void *>(t.cb),
                       t.ptr->period, int(t.ptr->repeat_count), int(t.ptr->paused));
    }
}
}  // namespace

const char *ui_leak_probe_screen_name(int screen_id) {
    return screen_id >= 0 && screen_id < SCREEN_COUNT ? kNames[screen_id] : "UNKNOWN";
}

void ui_leak_probe_census(snap_t *s, const lv_obj_t *loading) {
    // The fields below are built up with += and ++, so they must start from zero.
    memset(s, 0, sizeof *s);
    if (lv_disp_t *d = lv_disp_get_default()) {
        s->screens = d->screen_cnt;
        for (uint32_t i = 0; i < d->screen_cnt; i++) {
            s->objs += count_objs(d->screens[i], 0);
            if (is_orphan(d, d->screens[i], loading)) s->orphans++;
        }
        // The layer counts itself, hence the 1 taken off: an empty top layer gives 0.
        if (d->top_layer) s->top_objs = count_objs(d->top_layer, 0) - 1;
    }
    for (lv_timer_t *t = lv_timer_get_next(nullptr); t; t = lv_timer_get_next(t)) {
        // With 70 timers the list stops at 64 while `timers` still reaches 70.
        if (s->timer_list_cnt < LEAK_TIMER_LIST_MAX)
            s->timer_list[s->timer_list_cnt++] = {t, t->timer_cb};
        s->timers++;
    }
    s->anims = lv_anim_count_running();
    lv_mem_monitor_t mon;
    lv_mem_monitor(&mon);
    s->mem_total_kb = mon.total_size / 1024;
    // The guard keeps the unsigned subtraction from wrapping if free exceeds total.
    s->mem_used_kb = mon.free_size > mon.total_size ? 0 : (mon.total_size - mon.free_size) / 1024;
    s->mem_max_kb = mon.max_used / 1024;
    s->frag_pct = mon.frag_pct;
    s->valid = 1;
}

void ui_leak_probe_on_screen_load(int screen_id) {
    char tag[64];
    snprintf(tag, sizeof tag, "before->%s", ui_leak_probe_screen_name(screen_id));
    const lv_obj_t *loading = nullptr;
    // The entry holds the address of the screen's handle, so this reads the handle as it stands
    // now, possibly null.
    if (screen_id >= 0 && screen_id < SCREEN_COUNT && screen_table[screen_id].scr_obj)
        loading = *screen_table[screen_id].scr_obj;
    ui_leak_probe_census(&s_cur, loading);
    bool prev = s_prev.valid;
    char d_scr[16], d_obj[16], d_tim[16], d_mem[16];
    delta(d_scr, sizeof d_scr, s_cur.screens, s_prev.screens, prev);
    delta(d_obj, sizeof d_obj, s_cur.objs, s_prev.objs, prev);
    delta(d_tim, sizeof d_tim, s_cur.timers, s_prev.timers, prev);
    delta(d_mem, sizeof d_mem, s_cur.mem_used_kb, s_prev.mem_used_kb, prev);
    log_printf_lvl(LOG_LEVEL_INFO,
                   "[LEAK] %s screens=%u%s%s objs=%u%s top=%u timers=%u%s anim=%u lvmem=%uK%s/%uK "
                   "(max %uK frag %u%%)\n",
                   tag, s_cur.screens, d_scr, s_cur.orphans ? " !ORPHAN" : "", s_cur.objs, d_obj,
                   s_cur.top_objs, s_cur.timers, d_tim, s_cur.anims, s_cur.mem_used_kb, d_mem,
                   s_cur.mem_total_kb, s_cur.mem_max_kb, s_cur.frag_pct);
    if (s_cur.orphans) list_orphans(loading);
    // Only net growth triggers the listing: one timer gone and one added leaves the count equal
    // and logs no names.
    if (prev && s_cur.timers > s_prev.timers) list_new_timers(s_cur, s_prev);
    s_prev = s_cur;
}

void ui_leak_probe_reset() {
    // Clears `valid` too, so the next load logs its counts without deltas.
    s_prev = snap_t{};
}
