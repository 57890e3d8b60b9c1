// The toolkit heap: a pool cut into blocks with boundary tags, free blocks kept in size bins,
// neighbours merged on free. Every block carries a checked header and guard bytes after the
// caller's bytes. Objects are freed through a quarantine so their memory is not handed out again
// at once (a stale object pointer then stays invalid). UI thread only.
#include "lv_mem.h"

#include <cstdlib>
#include <cstring>

#include "lv_log_internal.h"
#include "lv_mem_internal.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
// Serves memory from one contiguous pool whose blocks lie end to end, so a walk by size visits
// each block and a block can find both neighbours. Allocation takes a block from the size bins,
// splits it if enough is left, and stamps it used. A plain free merges it back at once, while a
// quarantined free parks it in a ring until space or slots run short. The pool is created on first
// use unless one was set before. All state is global and unlocked.
#define LV_MEM_ASAN 1
#define POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define LV_MEM_ASAN 0
// The arguments are still evaluated, so they must have no side effects that differ between builds.
#define POISON(p, n) ((void)(p), (void)(n))
#define UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace {
constexpr uint32_t kAlign = 16;
// Equal to the size of Hdr and a multiple of kAlign, so the caller's bytes stay 16-byte aligned.
constexpr uint32_t kHdr = 16;
constexpr uint32_t kGuard = 8;
// Room for a header plus the two links a free block needs with 64-bit pointers.
constexpr uint32_t kMinBlock = 32;
constexpr uint32_t kBins = 32;
constexpr uint8_t kGuardByte = 0xA5;
constexpr uint32_t kUsed = 0x55AA0001u, kFree = 0x55AA0002u, kQuar = 0x55AA0003u;
constexpr size_t kQuarSlots = 512;
constexpr uint32_t kQuarBytes = 1U << 20;

struct Hdr {
    uint32_t size;       // whole block, header included
    uint32_t prev_size;  // physically previous block; 0 for the first
    uint32_t req;        // caller's bytes (used blocks)
    uint32_t magic;      // kind mixed with the size
};
// Lives in the payload of a free block, so the bin lists cost no extra memory but overwrite the
// old contents.
struct Links {
    Hdr *next;
    Hdr *prev;
};

uint8_t *g_pool = nullptr;
uint32_t g_pool_size = 0;
bool g_pool_owned = false;
Hdr *g_bins[kBins];
uint32_t g_bin_map = 0;
uint32_t g_used_cnt = 0, g_used_bytes = 0, g_max_used = 0;
Hdr *g_quar[kQuarSlots];
size_t g_quar_head = 0, g_quar_cnt = 0;
uint32_t g_quar_bytes = 0;
int g_zero_mem;

// Ties the mark to the size, so damage to either field shows up. The odd multiplier gives each
// 32-bit size a different product. After a size change the block must be stamped again before is()
// can recognise it.
uint32_t mix(uint32_t kind, uint32_t size) {
    return kind ^ (size * 2654435761u);
}
Links *links(Hdr *h) {
    return reinterpret_cast<Links *>(reinterpret_cast<uint8_t *>(h) + kHdr);
}
uint8_t *payload(Hdr *h) {
    return reinterpret_cast<uint8_t *>(h) + kHdr;
}
Hdr *hdr_of(void *p) {
    return reinterpret_cast<Hdr *>(static_cast<uint8_t *>(p) - kHdr);
}
// Null at the end of the pool, which ends the heap walks.
Hdr *next_of(Hdr *h) {
    uint8_t *n = reinterpret_cast<uint8_t *>(h) + h->size;
    return n < g_pool + g_pool_size ? reinterpret_cast<Hdr *>(n) : nullptr;
}
Hdr *prev_of(Hdr *h) {
    return h->prev_size ? reinterpret_cast<Hdr *>(reinterpret_cast<uint8_t *>(h) - h->prev_size)
                        : nullptr;
}
bool is(const Hdr *h, uint32_t kind) {
    return h->magic == mix(kind, h->size);
}
// Floor of log2, so bin 5 holds sizes 32 to 63. The size must not be zero.
uint32_t bin_of(uint32_t size) {
    return 31u - (uint32_t)__builtin_clz(size);
}

// Size must be final here, since it decides both the stamp and the bin.
void bin_insert(Hdr *h) {
    h->magic = mix(kFree, h->size);
    uint32_t b = bin_of(h->size);
    UNPOISON(payload(h), sizeof(Links));
    links(h)->prev = nullptr;
    links(h)->next = g_bins[b];
    if (g_bins[b]) links(g_bins[b])->prev = h;
    g_bins[b] = h;
    g_bin_map |= 1u << b;
    if (h->size > kHdr + sizeof(Links))
        POISON(payload(h) + sizeof(Links), h->size - kHdr - sizeof(Links));
}

// Must run before the size changes: the bin is worked out from the current size, and a wrong one
// would corrupt another list's head.
void bin_remove(Hdr *h) {
    uint32_t b = bin_of(h->size);
    Links *l = links(h);
    if (l->prev)
        links(l->prev)->next = l->next;
    else
        g_bins[b] = l->next;
    if (l->next) links(l->next)->prev = l->prev;
    if (!g_bins[b]) g_bin_map &= ~(1u << b);
}

// Keeps the next block's prev_size in step, which prev_of relies on. The stamp is left stale for
// the caller to renew.
void set_size(Hdr *h, uint32_t size) {
    h->size = size;
    if (Hdr *n = next_of(h)) {
        UNPOISON(n, kHdr);
        n->prev_size = size;
    }
}

// Puts a block back among the free ones, merged with free neighbours.
void release(Hdr *h) {
    // Only blocks stamped free are absorbed; used and quarantined neighbours stay apart. Freeing
    // 48 bytes between free blocks of 64 and 32 gives 80, then 144, filed in bin 7.
    if (Hdr *n = next_of(h); n && is(n, kFree)) {
        bin_remove(n);
        set_size(h, h->size + n->size);
    }
    if (Hdr *p = prev_of(h); p && is(p, kFree)) {
        bin_remove(p);
        set_size(p, p->size + h->size);
        h = p;
    }
    bin_insert(h);
}

bool ensure_pool() {
    if (g_pool) return true;
    size_t size = LV_MEM_SIZE_DEFAULT;
    void *mem = std::aligned_alloc(kAlign, size);
    if (!mem) {
        lvc::log_warn("heap: cannot reserve the default pool of %zu bytes\n", size);
        return false;
    }
    if (lv_mem_set_pool(mem, size) != LV_RES_OK) {
        std::free(mem);
        return false;
    }
    // Set afterwards because lv_mem_set_pool treats memory passed to it as the caller's and clears
    // the flag.
    g_pool_owned = true;
    return true;
}

bool guard_ok(Hdr *h) {
    if (LV_MEM_ASAN) return true;  // the sanitizer watches the guard bytes itself
    // The guard is all the slack up to the block's end, not just kGuard bytes: a 20-byte request
    // in a 48-byte block has 12.
    const uint8_t *g = payload(h) + h->req;
    uint32_t n = h->size - kHdr - h->req;
    for (uint32_t i = 0; i < n; i++)
        if (g[i] != kGuardByte) return false;
    return true;
}

// Drops the oldest entry; the ring must not be empty. The byte count is lowered first because
// release may merge the block and change its size.
void quarantine_evict_one() {
    Hdr *h = g_quar[g_quar_head];
    g_quar_head = (g_quar_head + 1) % kQuarSlots;
    g_quar_cnt--;
    g_quar_bytes -= h->size;
    release(h);
}
}  // namespace

extern "C" lv_res_t lv_mem_set_pool(void *mem, size_t size) {
    // A new pool would leave the caller's pointers and the ring's entries pointing into the old
    // one.
    if (g_pool && (g_used_cnt > 0 || g_quar_cnt > 0)) {
        lvc::log_warn("heap: pool change refused, %u blocks in use\n", (unsigned)g_used_cnt);
        return LV_RES_INV;
    }
    bool own = mem == nullptr;
    if (own) {
        // aligned_alloc wants a size that is a multiple of the alignment.
        size = (size + kAlign - 1) & ~size_t(kAlign - 1);
        mem = std::aligned_alloc(kAlign, size);
        if (!mem) {
            lvc::log_warn("heap: cannot reserve a pool of %zu bytes\n", size);
            return LV_RES_INV;
        }
    }
    // Checked before any global changes, so a refusal leaves the current pool working.
    if ((reinterpret_cast<uintptr_t>(mem) & (kAlign - 1)) || size < 4096 || size > 0x7FFFFFF0u) {
        lvc::log_warn("heap: pool %p of %zu bytes refused (16-byte alignment, 4 KiB to 2 GiB)\n",
                      mem, size);
        if (own) std::free(mem);
        return LV_RES_INV;
    }
    // Poisoning must be lifted before the memory goes back to its owner.
    if (g_pool) UNPOISON(g_pool, g_pool_size);
    if (g_pool && g_pool_owned) std::free(g_pool);
    g_pool = static_cast<uint8_t *>(mem);
    // Rounds down so block sizes stay multiples of 16: 5000 bytes becomes 4992.
    g_pool_size = (uint32_t)(size & ~size_t(kAlign - 1));
    g_pool_owned = own;
    std::memset(g_bins, 0, sizeof g_bins);
    g_bin_map = 0;
    g_used_cnt = g_used_bytes = g_max_used = 0;
    g_quar_head = g_quar_cnt = 0;
    g_quar_bytes = 0;
    // The whole pool starts as one free block.
    Hdr *h = reinterpret_cast<Hdr *>(g_pool);
    h->size = g_pool_size;
    h->prev_size = 0;
    h->req = 0;
    bin_insert(h);
    return LV_RES_OK;
}

extern "C" void lv_mem_init(void) {
    ensure_pool();
}

extern "C" void *lv_mem_alloc(size_t size) {
    // Zero-size requests share one address outside the pool, which free and realloc recognise.
    if (size == 0) return &g_zero_mem;
    if (!ensure_pool()) return nullptr;
    if (size > g_pool_size) {
        lvc::log_warn("heap: request of %zu bytes exceeds the pool\n", size);
        return nullptr;
    }
    // Header, request and at least 8 guard bytes, rounded up to 16: 20 bytes needs 48. The pool
    // check above keeps the cast from truncating.
    uint32_t need = (uint32_t)((kHdr + size + kGuard + kAlign - 1) & ~size_t(kAlign - 1));
    for (;;) {
        Hdr *found = nullptr;
        uint32_t b = bin_of(need);
        // Sizes within a bin differ, so this one needs a search: bin 5 may hold a 32-byte block
        // when 48 is needed.
        for (Hdr *h = (g_bin_map >> b) & 1u ? g_bins[b] : nullptr; h; h = links(h)->next)
            if (h->size >= need) {
                found = h;
                break;
            }
        if (!found) {
            // Masks off this bin and those below. Any block in a higher bin is large enough, so
            // the head of the lowest one is taken without a search.
            uint32_t higher = b + 1 < kBins ? g_bin_map & ~((2u << b) - 1) : 0;
            if (higher) found = g_bins[__builtin_ctz(higher)];
        }
        if (!found) {
            if (g_quar_cnt) {  // the quarantine gives memory back before the heap gives up
                // One eviction may merge into a large enough block, so the search restarts; it
                // ends because the ring shrinks each time.
                quarantine_evict_one();
                continue;
            }
            lvc::log_warn("heap: out of memory for %zu bytes (%u in use)\n", size,
                          (unsigned)g_used_bytes);
            return nullptr;
        }
        bin_remove(found);
        // A remainder under 32 bytes could not hold a free block, so it stays as extra guard: a
        // 64-byte block used for 48 is kept whole.
        if (found->size - need >= kMinBlock) {
            uint32_t rest = found->size - need;
            set_size(found, need);
            Hdr *r = reinterpret_cast<Hdr *>(reinterpret_cast<uint8_t *>(found) + need);
            UNPOISON(r, kHdr);
            r->prev_size = need;
            r->req = 0;
            // Also tells the block after the remainder about its new predecessor.
            set_size(r, rest);
            bin_insert(r);
        }
        // Stamped after the split, when the size is final.
        found->magic = mix(kUsed, found->size);
        found->req = (uint32_t)size;
        UNPOISON(payload(found), found->size - kHdr);
        std::memset(payload(found) + size, kGuardByte, found->size - kHdr - size);
        POISON(payload(found) + size, found->size - kHdr - size);
        g_used_cnt++;
        g_used_bytes += found->size;
        if (g_used_bytes > g_max_used) g_max_used = g_used_bytes;
        return payload(found);
    }
}

namespace {
// Checks a block handed back by the caller; false (logged) when it is not a live block.
bool take_back(void *data, Hdr **out) {
    // Null and the zero-size address are ignored silently.
    if (data == nullptr || data == &g_zero_mem) return false;
    auto *p = static_cast<uint8_t *>(data);
    if (!g_pool || p < g_pool + kHdr || p >= g_pool + g_pool_size) {
        lvc::log_warn("heap: free of %p outside the pool\n", data);
        return false;
    }
    Hdr *h = hdr_of(data);
    // A block already freed or quarantined carries another stamp, so a second free is refused
    // while that header is intact.
    if (!is(h, kUsed)) {
        lvc::log_warn("heap: free of %p that is not a live block (magic %08x)\n", data,
                      (unsigned)h->magic);
        return false;
    }
    // Overwritten guards are only logged; the block is still taken back.
    if (!guard_ok(h))
        lvc::log_warn("heap: guard bytes after %p (%u bytes) overwritten\n", data,
                      (unsigned)h->req);
    g_used_cnt--;
    g_used_bytes -= h->size;
    UNPOISON(payload(h), h->size - kHdr);
    *out = h;
    return true;
}
}  // namespace

extern "C" void lv_mem_free(void *data) {
    Hdr *h;
    if (take_back(data, &h)) release(h);
}

// The block leaves the used counters at once but keeps its own stamp, so neighbours do not merge
// with it while it waits.
void lv_mem_free_quarantined(void *data) {
    Hdr *h;
    if (!take_back(data, &h)) return;
    h->magic = mix(kQuar, h->size);
    POISON(payload(h), h->size - kHdr);
    // Makes room by slots and by bytes: 900 KiB held plus 200 KiB exceeds 1 MiB, so the oldest go.
    // A block larger than the limit empties the ring and is still accepted.
    while (g_quar_cnt == kQuarSlots || (g_quar_cnt && g_quar_bytes + h->size > kQuarBytes))
        quarantine_evict_one();
    g_quar[(g_quar_head + g_quar_cnt) % kQuarSlots] = h;
    g_quar_cnt++;
    g_quar_bytes += h->size;
}

void lv_mem_quarantine_flush() {
    while (g_quar_cnt) quarantine_evict_one();
}

extern "C" void *lv_mem_realloc(void *data_p, size_t new_size) {
    if (data_p == nullptr || data_p == &g_zero_mem) return lv_mem_alloc(new_size);
    if (new_size == 0) {
        lv_mem_free(data_p);
        return &g_zero_mem;
    }
    Hdr *h = hdr_of(data_p);
    if (!is(h, kUsed)) {
        lvc::log_warn("heap: realloc of %p that is not a live block\n", data_p);
        return nullptr;
    }
    // Shrinking keeps the whole block and does not split it. A 48-byte block can hold up to 24
    // caller bytes.
    if (kHdr + new_size + kGuard <= h->size) {  // fits in place
        UNPOISON(payload(h), h->size - kHdr);
        h->req = (uint32_t)new_size;
        std::memset(payload(h) + new_size, kGuardByte, h->size - kHdr - new_size);
        POISON(payload(h) + new_size, h->size - kHdr - new_size);
        return data_p;
    }
    // Allocating first means that on failure the old block remains valid and owned by the caller.
    void *n = lv_mem_alloc(new_size);
    if (!n) return nullptr;
    // Reaching this point means new_size is greater than req, so the old contents fit.
    std::memcpy(n, data_p, h->req);
    lv_mem_free(data_p);
    return n;
}

extern "C" lv_res_t lv_mem_test(void) {
    if (!g_pool) return LV_RES_OK;
    uint32_t prev = 0;
    for (Hdr *h = reinterpret_cast<Hdr *>(g_pool); h; h = next_of(h)) {
        bool known = is(h, kUsed) || is(h, kFree) || is(h, kQuar);
        // Stopping at the first bad header matters, as its size can't be used to find the next; a
        // zero size would loop forever.
        if (!known || h->size < kMinBlock || (h->size & (kAlign - 1)) || h->prev_size != prev ||
            reinterpret_cast<uint8_t *>(h) + h->size > g_pool + g_pool_size) {
            lvc::log_warn("heap: block at offset %u damaged (size %u, prev %u, magic %08x)\n",
                          (unsigned)(reinterpret_cast<uint8_t *>(h) - g_pool), (unsigned)h->size,
                          (unsigned)h->prev_size, (unsigned)h->magic);
            return LV_RES_INV;
        }
        if (is(h, kUsed) && !guard_ok(h)) {
            lvc::log_warn("heap: guard bytes after block at offset %u overwritten\n",
                          (unsigned)(reinterpret_cast<uint8_t *>(h) - g_pool));
            return LV_RES_INV;
        }
        prev = h->size;
    }
    return LV_RES_OK;
}

extern "C" void lv_mem_monitor(lv_mem_monitor_t *mon) {
    std::memset(mon, 0, sizeof *mon);
    if (!g_pool) return;
    mon->total_size = g_pool_size;
    for (Hdr *h = reinterpret_cast<Hdr *>(g_pool); h; h = next_of(h)) {
        if (is(h, kUsed)) continue;
        // Quarantined blocks are free to the caller; they only wait before being reused.
        mon->free_cnt++;
        mon->free_size += h->size - kHdr;
        // Quarantined blocks add to the free total but not to the largest block, so they raise the
        // fragmentation figure.
        if (is(h, kFree) && h->size - kHdr > mon->free_biggest_size)
            mon->free_biggest_size = h->size - kHdr;
    }
    mon->used_cnt = g_used_cnt;
    mon->max_used = g_max_used;
    // Headers and slack count as used: 1024 free bytes in a 4096-byte pool reads 75.
    mon->used_pct = (uint8_t)(100ull * (g_pool_size - mon->free_size) / g_pool_size);
    // Share of free bytes outside the largest block: 600 of 800 gives 25.
    mon->frag_pct =
        mon->free_size ? (uint8_t)(100 - 100ull * mon->free_biggest_size / mon->free_size) : 0;
}

extern "C" void lv_memset_00(void *dst, size_t len) {
    std::memset(dst, 0, len);
}
extern "C" void lv_memcpy(void *dst, const void *src, size_t len) {
    std::memcpy(dst, src, len);
}
extern "C" void lv_memset(void *dst, uint8_t v, size_t len) {
    std::memset(dst, v, len);
}
