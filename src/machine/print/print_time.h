// The print-time model of a .vxm file: motion times, the estimate of a loaded file, the
// estimate straight from a file path, and the live re-estimate during a print. Plain
// functions; `calculate_total_print_time_by_actual` keeps two statics and is called from the
// UI thread only.
#pragma once
#include <atomic>
#include <cstdint>

#include "lvgl.h"

// Seconds of the running print, counted by the 1000 ms counter timer.
extern std::atomic<uint32_t> print_time_used;
// The counter timer's step: adds 1 to `print_time_used`.
void print_time_count_cb(lv_timer_t *t);

struct print_time_model_t {
    int total_layers;
    int xres;
    int yres;
    int bottom_plus_transition;
    float bottom_exposure_s;
    float exposure_s;
    float turnoff_s;
    float rest_before_lift_s;
    float rest_after_lift_s;
    float rest_after_retract_s;
    float bottom_motor_s;
    float normal_motor_s;
};

// Seconds one lift or retract stage takes (distance mm, speed mm/min, 10 mm/s² ramps).
float ptm_motion_time(float dist_mm, float speed_mm_min);
// Model of the loaded file (after `updatePrintPara`).
void ptm_from_globals(print_time_model_t *m);
// Model straight from a file, without touching `VXM_Main_Obj`; the slicer's estimate goes to
// `file_time` when given. 0, or -1 for an unreadable block or a layer count outside
// 1 ... 1 000 000.
int print_time_model_from_vxm(const char *path, print_time_model_t *m, uint32_t *file_time);
// Seconds of the first `n` layers (0 for n < 1).
double ptm_cum_seconds(const print_time_model_t *m, int n);
// Total estimate from a model, falling back to the file's own time.
uint32_t print_time_model_total(const print_time_model_t *m, uint32_t file_time);
// Estimate of the loaded file; also stored in `printPara.total_time`.
uint32_t calculate_total_print_time();
// Live re-estimate from the elapsed time and the layers done.
uint32_t calculate_total_print_time_by_actual();
// True only for files sliced for this panel (15104 x 6230).
bool print_resolution_printable(int x, int y);
