// The process-wide toolkit timers of the main loop: heater and vat supervision (1000 ms),
// the runtime save (60000 ms), the one-shot test print (90000 ms) and the heap check (2000 ms). All
// run on the UI thread with `mutex` held.
#pragma once
#include "lvgl.h"

extern lv_timer_t *g_heater_timer;
extern lv_timer_t *g_runtime_save_timer;
extern lv_timer_t *g_test_print_timer;

void Main_TimerHeaterHandler(lv_timer_t *t);
// Shows the last temperature reading again in the unit now in force: the top bar and the
// printing screen's preheat view (the temperature-unit listener).
void temperature_views_refresh();
void Main_TimerRuntimeSaveHandler(lv_timer_t *t);
void test_print_kickoff_cb(lv_timer_t *t);
// The toolkit heap check (2000 ms): logs the first heap corruption and every later failure.
void bug3_memchk_heartbeat(lv_timer_t *t);
// Creates the heap-check timer (start-up, after the worker threads).
void main_memchk_timer_create();
// Creates the heater and runtime-save timers (and the test-print timer when a file is set).
void main_timers_create(uint32_t test_print_delay_ms);
// Deletes the heater and runtime-save timers that are still alive (each exactly once).
void main_timers_delete();
// Given the address of a variable that holds a timer: deletes it and clears the variable.
void lv_async_del_timer_cb(void *timer_slot);
