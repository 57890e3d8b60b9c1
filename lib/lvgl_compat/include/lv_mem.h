/* The toolkit heap: every object, style and animation lives here, so the monitor and the leak
   census see them. A fixed pool (20 MiB by default, or memory the program gives) with guard
   bytes around every block, checked by lv_mem_test. */
#ifndef LV_MEM_H
#define LV_MEM_H

#include <stddef.h>
#include <stdint.h>

#include "lv_core.h"

#ifdef __cplusplus
extern "C" {
#endif

#define LV_MEM_SIZE_DEFAULT (20U * 1024U * 1024U)

typedef struct {
    uint32_t total_size;
    uint32_t free_cnt;
    uint32_t free_size;
    uint32_t free_biggest_size;
    uint32_t used_cnt;
    uint32_t max_used;
    uint8_t used_pct;
    uint8_t frag_pct;
} lv_mem_monitor_t;

/* Gives the heap its memory: `mem` (aligned to 16 bytes, owned by the caller, kept until the
   program ends) or, with mem NULL, a buffer of `size` bytes the toolkit allocates. Only while
   nothing is allocated from the heap (before lv_init, or after everything was freed). */
lv_res_t lv_mem_set_pool(void *mem, size_t size);

void lv_mem_init(void);
void *lv_mem_alloc(size_t size);
void lv_mem_free(void *data);
void *lv_mem_realloc(void *data_p, size_t new_size);
/* LV_RES_OK unless a block header or guard was overwritten. */
lv_res_t lv_mem_test(void);
void lv_mem_monitor(lv_mem_monitor_t *mon_p);

void lv_memset_00(void *dst, size_t len);
void lv_memcpy(void *dst, const void *src, size_t len);
void lv_memset(void *dst, uint8_t v, size_t len);

#ifdef __cplusplus
}
#endif
#endif
