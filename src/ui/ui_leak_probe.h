// The UI leak probe: on every screen load, a census of the toolkit's screens, objects,
// timers, animations and heap, logged against the previous one, naming screens no registry
// entry owns and timers that appeared since. Owns the previous census (one static record,
// no allocation). UI thread, inside the screen switch.
#pragma once
#include <cstdint>

#include "lvgl.h"

struct timer_id_t {
    lv_timer_t *ptr;
    lv_timer_cb_t cb;
};

constexpr int LEAK_TIMER_LIST_MAX = 64;

struct snap_t {
    int valid;
    uint32_t screens, objs, top_objs, orphans, timers, anims;
    uint32_t mem_used_kb, mem_total_kb, mem_max_kb, frag_pct;
    timer_id_t timer_list[LEAK_TIMER_LIST_MAX];
    uint32_t timer_list_cnt;
};

// Logs the census taken before loading screen `screen_id`.
void ui_leak_probe_on_screen_load(int screen_id);
// Takes a census without logging; `loading` is the screen about to be shown (may be NULL).
void ui_leak_probe_census(snap_t *s, const lv_obj_t *loading);
// The tag name of a screen id ("UNKNOWN" outside 0 to 19).
const char *ui_leak_probe_screen_name(int screen_id);
// Forgets the previous census (tests).
void ui_leak_probe_reset();
