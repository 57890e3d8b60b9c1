// The contiguous pool behind the toolkit heap: one MMA block, mapped cached.
#include "platform/display_pool.h"

#include <unistd.h>

#include <cstdio>

#include "base/log.h"
#include "platform/mi_sdk.h"

// Keeps one physically contiguous block, its CPU mapping and its size in three globals that the
// other functions work from. sstar_pool_malloc sets them together once allocation and mapping have
// both succeeded, and sstar_pool_free clears them. Between those calls, addresses can be checked,
// translated and flushed; without a pool these answer false, 0 or do nothing.
void *g_virAddr = nullptr;
uint64_t g_phyAddr = 0;
size_t g_size = 0;

namespace {
[[noreturn]] void die(const char *file, int line) {
    log_printf("ERR %s -> [%d]\n", file, line);
    // Other threads run on: leave without static destructors once the log is out.
    log_flush_persistent();
    fflush(stdout);
    _exit(255);
}
}  // namespace

void *sstar_pool_malloc(size_t size) {
    if (g_virAddr || g_phyAddr) {
        log_printf("ERR %s -> [%d]\n", __FILE__, __LINE__);
        return nullptr;
    }
    if (size == 0) return nullptr;
    MI_PHY phy = 0;
    // The SDK takes a 32-bit size, so a larger request is stopped here before the cast could
    // shorten it.
    if (size > 0xFFFFFFFFu || MI_SYS_MMA_Alloc(nullptr, MI_U32(size), &phy) != MI_SUCCESS)
        die(__FILE__, __LINE__);
    void *va = nullptr;
    if (MI_SYS_Mmap(phy, MI_U32(size), &va, true) != MI_SUCCESS) {
        MI_SYS_MMA_Free(phy);
        die(__FILE__, __LINE__);
    }
    g_virAddr = va;
    g_phyAddr = phy;
    g_size = size;
    log_printf("sstar_pool_malloc : virAddr> %p, phyAddr> %llx, size> %lu\n", va,
               (unsigned long long)phy, (unsigned long)size);
    return va;
}

void sstar_pool_free(void) {
    if (!g_virAddr && !g_phyAddr) return;
    // The mapping is removed before the memory behind it is released.
    if (MI_SYS_Munmap(g_virAddr, MI_U32(g_size)) != MI_SUCCESS) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ pool ] munmap of %p (%zu bytes) failed\n", g_virAddr,
                       g_size);
        return;
    }
    if (MI_SYS_MMA_Free(g_phyAddr) != MI_SUCCESS) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ pool ] MMA free of %llx failed\n",
                       (unsigned long long)g_phyAddr);
        return;
    }
    g_virAddr = nullptr;
    g_phyAddr = 0;
    g_size = 0;
}

bool sstar_pool_contains(const void *va, size_t len) {
    auto p = reinterpret_cast<uintptr_t>(va), base = reinterpret_cast<uintptr_t>(g_virAddr);
    // Compares by subtraction, since `p + len` could wrap round. For a pool of 100 bytes and an
    // offset of 90, a length of 10 fits and 11 does not.
    return g_virAddr && p >= base && p - base <= g_size && len <= g_size - (p - base);
}

uint64_t sstar_pool_va2pa(const void *va) {
    // With a length of 0 the address just past the last byte also counts as inside.
    if (!sstar_pool_contains(va, 0)) return 0;
    // The block is contiguous, so one offset holds for both address spaces: 4096 bytes into the
    // mapping is 4096 bytes past `g_phyAddr`.
    return g_phyAddr + (reinterpret_cast<uintptr_t>(va) - reinterpret_cast<uintptr_t>(g_virAddr));
}

void sstar_flush_cache(void) {
    // The pool is mapped cached, so CPU writes may not have reached memory yet; call this after
    // drawing and before the engine reads.
    if (g_virAddr) MI_SYS_FlushInvCache(g_virAddr, MI_U32(g_size));
}
