// The retry pace (see the header).
#include "base/retry_pace.h"

bool retry_due(const retry_pace_t &p, uint64_t now_ms) {
    return now_ms >= p.next_ms;
}

uint64_t retry_wait_ms(const retry_pace_t &p, uint64_t now_ms) {
    // Compared first because the unsigned difference would wrap once `now_ms` is past `next_ms`.
    return now_ms >= p.next_ms ? 0 : p.next_ms - now_ms;
}

bool retry_failing(const retry_pace_t &p) {
    return p.last != RETRY_NONE && p.last != 0;
}

bool retry_record(retry_pace_t *p, int outcome, uint64_t now_ms, uint64_t interval_ms) {
    // Taken before `last` is overwritten: from a fresh pace, outcomes -1, -1, 0 return true,
    // false, true.
    const bool changed = outcome != p->last;
    p->last = outcome;
    p->next_ms = outcome == 0 ? 0 : now_ms + interval_ms;
    return changed;
}
