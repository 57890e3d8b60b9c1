// The pending acknowledgement ring: four slots of answers waiting for the library thread, the
// oldest dropped when a fifth arrives. Its lock guards only the slots and counters; the pending
// bit in the owner's flag word is changed atomically, so it never loses a concurrent change.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>

constexpr int PAQ_SLOTS = 4;

struct paq_t {
    char *slots[PAQ_SLOTS] = {};
    int head = 0;
    int tail = 0;
    int count = 0;
    std::mutex lock;
    std::atomic<uint32_t> *owner_flags = nullptr;
    uint32_t pending_bit = 0;
};

void paq_init(paq_t *q, std::atomic<uint32_t> *owner_flags, uint32_t pending_bit);
// Takes ownership of `msg` (malloc'ed); a full ring frees its oldest text.
void paq_enqueue(paq_t *q, char *msg);
// The oldest text (the caller frees it), or none.
char *paq_dequeue(paq_t *q);
// Frees every queued text; returns how many.
int paq_drain_free(paq_t *q);
void paq_destroy(paq_t *q);
// Number of queued texts.
int paq_count(paq_t *q);
