// The time-lapse recorder: one video of a print from the frames its callback asks the camera
// for (types in the print engine's time-lapse hooks).
#pragma once
#include "machine/print/print_timelapse.h"  // timelapse_init_t, timelapse_cb_t, the events

// Opens a recorder; null when it cannot.
timelapse_ctx *timelapse_init(const timelapse_init_t *params, timelapse_cb_t cb, void *context);
void timelapse_deinit(timelapse_ctx *recorder);
// The layer just exposed.
void timelapse_update(timelapse_ctx *recorder, int layer);
void timelapse_ending_capture_pause(timelapse_ctx *recorder);
void timelapse_ending_capture_resume(timelapse_ctx *recorder);
void timelapse_ending_shot_gap_set(timelapse_ctx *recorder, int ms);
void timelapse_ending_drop_next(timelapse_ctx *recorder, int frames);
