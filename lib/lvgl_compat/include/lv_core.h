/* Basic types, initialisation and the tick. */
#ifndef LV_CORE_H
#define LV_CORE_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define LVGL_VERSION_MAJOR 8
#define LVGL_VERSION_MINOR 3
#define LVGL_VERSION_PATCH 11

enum { LV_RES_INV = 0, LV_RES_OK };
typedef uint8_t lv_res_t;

struct _lv_event_t;
typedef struct _lv_event_t lv_event_t;
typedef void (*lv_event_cb_t)(lv_event_t *e);

void lv_init(void);
void lv_deinit(void);
bool lv_is_initialized(void);

/* Advances the tick; may be called from any thread. */
void lv_tick_inc(uint32_t tick_period);
uint32_t lv_tick_get(void);
uint32_t lv_tick_elaps(uint32_t prev_tick);

#ifdef __cplusplus
}
#endif
#endif
