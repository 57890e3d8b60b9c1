// The one block of contiguous memory that holds the toolkit's whole heap, so that everything
// the toolkit draws has a physical address the 2D engine can read. UI thread only.
#pragma once
#include <cstddef>
#include <cstdint>

extern void *g_virAddr;     // CPU address of the pool, null while there is none
extern uint64_t g_phyAddr;  // its physical address, 0 while there is none
extern size_t g_size;

// Makes the pool (once): its CPU address, or null for a second request or size 0. When the
// memory cannot be had the process ends with status 255 (logs flushed first).
void *sstar_pool_malloc(size_t size);
// Unmaps and frees the pool; a failure is logged and leaves the pool recorded.
void sstar_pool_free(void);
// Physical address of a CPU address inside the pool, 0 outside it.
uint64_t sstar_pool_va2pa(const void *va);
// True when [va, va + len) lies inside the pool.
bool sstar_pool_contains(const void *va, size_t len);
// Makes the CPU's writes to the whole pool visible to the 2D engine.
void sstar_flush_cache(void);
