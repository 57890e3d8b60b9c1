// Ring of answers waiting to leave; see pending_ack_queue.h.
#include "cloud/ota/pending_ack_queue.h"

#include <cstdlib>
#include <cstring>

#include "base/log.h"
#include "cloud/ota/ota_internal.h"

// Passes malloc'ed texts from producers to a consumer through a fixed ring: enqueue writes at
// head, dequeue takes from tail, and count tells full from empty, as head equals tail in both. The
// pending bit changes under the same lock as count, so no enqueue can slip between the last
// removal and the clearing of the bit. paq_init must run first and frees nothing; texts still
// queued would leak.
void paq_init(paq_t *q, std::atomic<uint32_t> *owner_flags, uint32_t pending_bit) {
    if (!q) return;
    std::lock_guard<std::mutex> lk(q->lock);
    for (char *&s : q->slots) s = nullptr;
    q->head = q->tail = q->count = 0;
    q->owner_flags = owner_flags;
    q->pending_bit = pending_bit;
}

void paq_enqueue(paq_t *q, char *msg) {
    if (!q || !msg) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ PAQ ] enqueue rejected (q=%p msg=%p)\n",
                       static_cast<void *>(q), static_cast<void *>(msg));
        // Ownership passes even on rejection, so the caller must not free; a null msg is harmless
        // to free.
        free(msg);
        return;
    }
    // Measured before it is shared: the library thread may send and free it at once.
    const size_t len = strlen(msg);
    char *dropped = nullptr;
    int count;
    {
        std::lock_guard<std::mutex> lk(q->lock);
        // Full with head = tail = 1: slot 1 is dropped, tail becomes 2, the new text takes slot 1,
        // and count goes 4, 3, 4.
        if (q->count == PAQ_SLOTS) {
            dropped = q->slots[q->tail];
            q->slots[q->tail] = nullptr;
            q->tail = (q->tail + 1) % PAQ_SLOTS;
            q->count--;
        }
        q->slots[q->head] = msg;
        q->head = (q->head + 1) % PAQ_SLOTS;
        count = ++q->count;
        if (q->owner_flags) q->owner_flags->fetch_or(q->pending_bit);
    }
    if (dropped) {
        log_printf_lvl(LOG_LEVEL_WARN, "[ PAQ ] ring full (%d slots), dropped oldest: %s\n",
                       PAQ_SLOTS, ota_json_for_log(dropped).c_str());
        free(dropped);
    }
    log_printf_lvl(LOG_LEVEL_TRACE, "[ PAQ ] enqueue ok, count=%d len=%zu\n", count, len);
}

char *paq_dequeue(paq_t *q) {
    if (!q) return nullptr;
    char *msg = nullptr;
    int remain = 0;
    {
        std::lock_guard<std::mutex> lk(q->lock);
        if (q->count > 0) {
            msg = q->slots[q->tail];
            q->slots[q->tail] = nullptr;
            q->tail = (q->tail + 1) % PAQ_SLOTS;
            remain = --q->count;
            if (remain == 0 && q->owner_flags) q->owner_flags->fetch_and(~q->pending_bit);
        }
    }
    if (msg) log_printf_lvl(LOG_LEVEL_TRACE, "[ PAQ ] dequeue ok, remain=%d\n", remain);
    return msg;
}

int paq_drain_free(paq_t *q) {
    if (!q) return 0;
    char *taken[PAQ_SLOTS] = {};
    int n = 0;
    {
        std::lock_guard<std::mutex> lk(q->lock);
        // Scanning every slot is enough because removed texts leave null behind; they are
        // collected here and freed after the lock is released.
        for (char *&s : q->slots) {
            if (s) taken[n++] = s;
            s = nullptr;
        }
        q->head = q->tail = q->count = 0;
        if (q->owner_flags) q->owner_flags->fetch_and(~q->pending_bit);
    }
    for (int i = 0; i < n; ++i) free(taken[i]);
    if (n) log_printf_lvl(LOG_LEVEL_INFO, "[ PAQ ] drain freed %d pending ack(s)\n", n);
    return n;
}

void paq_destroy(paq_t *q) {
    // The owner's flag word must still exist here, since draining clears its pending bit.
    paq_drain_free(q);
}

int paq_count(paq_t *q) {
    if (!q) return 0;
    std::lock_guard<std::mutex> lk(q->lock);
    return q->count;
}
