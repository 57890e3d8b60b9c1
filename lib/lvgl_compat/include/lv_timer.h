/* Timers and asynchronous calls. */
#ifndef LV_TIMER_H
#define LV_TIMER_H

#include "lv_core.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Declares periodic timers, each a struct holding its period, last run, callback and user data,
   and async calls that pair a callback with a data pointer; lv_async_call_cancel takes the same
   pair that lv_async_call was given. */
#define LV_NO_TIMER_READY 0xFFFFFFFF

/* Declared ahead of its body so that lv_timer_cb_t can take a pointer to the struct that in turn
   stores such a callback. */
struct _lv_timer_t;
typedef void (*lv_timer_cb_t)(struct _lv_timer_t *);

typedef struct _lv_timer_t {
    uint32_t period;
    uint32_t last_run;
    lv_timer_cb_t timer_cb;
    void *user_data;
    int32_t repeat_count; /* -1: forever */
    /* One bit wide, so it holds just 0 or 1. */
    uint32_t paused : 1;
} lv_timer_t;

uint32_t lv_timer_handler(void);
lv_timer_t *lv_timer_create(lv_timer_cb_t timer_xcb, uint32_t period, void *user_data);
lv_timer_t *lv_timer_create_basic(void);
void lv_timer_del(lv_timer_t *timer);
void lv_timer_pause(lv_timer_t *timer);
void lv_timer_resume(lv_timer_t *timer);
void lv_timer_set_cb(lv_timer_t *timer, lv_timer_cb_t timer_cb);
void lv_timer_set_period(lv_timer_t *timer, uint32_t period);
void lv_timer_ready(lv_timer_t *timer);
void lv_timer_set_repeat_count(lv_timer_t *timer, int32_t repeat_count);
void lv_timer_reset(lv_timer_t *timer);
void lv_timer_enable(bool en);
uint8_t lv_timer_get_idle(void);
/* Walks the timer list: NULL gives the first (newest) timer. */
lv_timer_t *lv_timer_get_next(lv_timer_t *timer);

typedef void (*lv_async_cb_t)(void *);
lv_res_t lv_async_call(lv_async_cb_t async_xcb, void *user_data);
lv_res_t lv_async_call_cancel(lv_async_cb_t async_xcb, void *user_data);

#ifdef __cplusplus
}
#endif
#endif
