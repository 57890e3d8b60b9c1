// MI_SYS in software: contiguous blocks are anonymous mappings with made-up physical
// addresses, and one table (under its own lock) turns a physical range back into the CPU
// address the software 2D engine works on.
#include <sys/mman.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "base/log.h"
#include "platform/mi_sdk.h"

namespace {

// Made-up physical addresses start far above any memory of the printer's chip, so they never
// meet the real framebuffer address an ioctl reports.
constexpr MI_PHY kMmaPhysBase = 0x10'0000'0000ull;
constexpr size_t kPage = 4096;

struct PhysBlock {
    MI_PHY phy;
    uint8_t *cpu;
    size_t size;
    bool mma;  // ours to unmap on free
};

std::mutex g_lock;
std::vector<PhysBlock> g_blocks;
MI_PHY g_next_phys = kMmaPhysBase;
std::atomic<int> g_sys_users{0};

PhysBlock *find_locked(MI_PHY phy, size_t len) {
    for (PhysBlock &b : g_blocks)
        if (phy >= b.phy && phy - b.phy <= b.size && len <= b.size - (phy - b.phy)) return &b;
    return nullptr;
}

size_t page_round(size_t n) {
    return (n + kPage - 1) & ~(kPage - 1);
}

// As on the chip, the memory calls answer only between MI_SYS_Init and the last MI_SYS_Exit.
bool sys_down() {
    return g_sys_users.load() == 0;
}
}  // namespace

MI_S32 MI_SYS_Init(void) {
    g_sys_users.fetch_add(1);
    return MI_SUCCESS;
}

MI_S32 MI_SYS_Exit(void) {
    if (g_sys_users.load() > 0) g_sys_users.fetch_sub(1);
    return MI_SUCCESS;
}

MI_S32 MI_SYS_MMA_Alloc(MI_U8 *pstMMAHeapName, MI_U32 u32BlkSize, MI_PHY *phyAddr) {
    if (sys_down()) return MI_ERR_NOT_READY;
    if (!phyAddr || u32BlkSize == 0) return MI_ERR_ILLEGAL_PARAM;
    if (pstMMAHeapName && pstMMAHeapName[0]) {
        log_printf_lvl(LOG_LEVEL_ERROR,
                       "[ mi_sys ] MMA heap %s unknown, only the default heap exists\n",
                       reinterpret_cast<const char *>(pstMMAHeapName));
        return MI_ERR_ILLEGAL_PARAM;
    }
    size_t size = page_round(u32BlkSize);
    void *cpu = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (cpu == MAP_FAILED) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ mi_sys ] MMA alloc of %u bytes failed\n", u32BlkSize);
        return MI_ERR_NOMEM;
    }
    std::lock_guard lock(g_lock);
    MI_PHY phy = g_next_phys;
    g_next_phys += size + kPage;  // a gap page keeps neighbouring blocks apart
    g_blocks.push_back({phy, static_cast<uint8_t *>(cpu), size, true});
    *phyAddr = phy;
    return MI_SUCCESS;
}

MI_S32 MI_SYS_MMA_Free(MI_PHY phyAddr) {
    if (sys_down()) return MI_ERR_NOT_READY;
    std::lock_guard lock(g_lock);
    for (auto it = g_blocks.begin(); it != g_blocks.end(); ++it) {
        if (it->phy != phyAddr || !it->mma) continue;
        munmap(it->cpu, it->size);
        g_blocks.erase(it);
        return MI_SUCCESS;
    }
    return MI_ERR_ILLEGAL_PARAM;
}

MI_S32 MI_SYS_Mmap(MI_U64 phyAddr, MI_U32 u32Size, void **ppVirtualAddress, MI_BOOL) {
    if (sys_down()) return MI_ERR_NOT_READY;
    if (!ppVirtualAddress) return MI_ERR_ILLEGAL_PARAM;
    std::lock_guard lock(g_lock);
    PhysBlock *b = find_locked(phyAddr, u32Size);
    if (!b) return MI_ERR_ILLEGAL_PARAM;
    *ppVirtualAddress = b->cpu + (phyAddr - b->phy);
    return MI_SUCCESS;
}

MI_S32 MI_SYS_Munmap(void *pVirtualAddress, MI_U32 u32Size) {
    if (sys_down()) return MI_ERR_NOT_READY;
    // The block itself is the mapping; unmapping only checks the range was one handed out.
    std::lock_guard lock(g_lock);
    auto *p = static_cast<uint8_t *>(pVirtualAddress);
    for (const PhysBlock &b : g_blocks)
        if (p >= b.cpu && size_t(p - b.cpu) + u32Size <= b.size) return MI_SUCCESS;
    return MI_ERR_ILLEGAL_PARAM;
}

MI_S32 MI_SYS_FlushInvCache(void *, MI_U32) {
    // The CPU is the engine: its own writes are visible to it; only keep the compiler honest.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    return MI_SUCCESS;
}

MI_S32 mi_soft_phys_register(MI_PHY phy, void *cpu, size_t size) {
    if (!cpu || size == 0) return MI_ERR_ILLEGAL_PARAM;
    std::lock_guard lock(g_lock);
    for (const PhysBlock &b : g_blocks)
        if (phy < b.phy + b.size && b.phy < phy + size) return MI_ERR_ILLEGAL_PARAM;
    g_blocks.push_back({phy, static_cast<uint8_t *>(cpu), size, false});
    return MI_SUCCESS;
}

void mi_soft_phys_unregister(MI_PHY phy) {
    std::lock_guard lock(g_lock);
    for (auto it = g_blocks.begin(); it != g_blocks.end(); ++it) {
        if (it->phy == phy && !it->mma) {
            g_blocks.erase(it);
            return;
        }
    }
}

void *mi_soft_phys_to_cpu(MI_PHY phy, size_t len) {
    std::lock_guard lock(g_lock);
    PhysBlock *b = find_locked(phy, len);
    return b ? b->cpu + (phy - b->phy) : nullptr;
}
