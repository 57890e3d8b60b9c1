// The time-lapse recorder: one video of a print, a thread per recording that decides layer by
// layer when a frame is wanted and asks its owner through the callback; the frame router hands
// the frames back. Types and events are the print engine's time-lapse hooks'.
#pragma once
#include <sys/statvfs.h>

#include <cstdio>

#include "machine/print/print_timelapse.h"  // timelapse_init_t, timelapse_cb_t, the events

// Opens a recorder and starts its thread; null when no video will be made (fewer layers than
// the transition, under 300 MiB free, no memory).
timelapse_ctx *timelapse_init(const timelapse_init_t *params, timelapse_cb_t cb, void *context);
// Ends the recording: joins the thread (which closes the ending), waits until the frame router
// has left the recorder, frees it. Null is ignored.
void timelapse_deinit(timelapse_ctx *recorder);
// The layer the platform stands at for the camera; from the layer total on, the ending.
void timelapse_update(timelapse_ctx *recorder, int layer);
// Ending controls (any thread, no lock): pause and resume the ending shots (the file stays open),
// the time between shots (0 means 100 ms), and shots to discard while the exposure settles
// (negative means none).
void timelapse_ending_capture_pause(timelapse_ctx *recorder);
void timelapse_ending_capture_resume(timelapse_ctx *recorder);
void timelapse_ending_shot_gap_set(timelapse_ctx *recorder, int ms);
void timelapse_ending_drop_next(timelapse_ctx *recorder, int frames);

// One frame for a one-frame request: 1 taken (also when writing has stopped or failed), 0 not
// taken (the request stays).
int one_frame_capture(timelapse_ctx *recorder, const void *data, int len);
// One frame of the realtime ending.
void realtime_capture(timelapse_ctx *recorder, const void *data, int len);
// The router's way to the running recorder `timelapse`: the handle is read and used under a
// guard that `timelapse_deinit` waits for, so no frame reaches a freed recorder.
int timelapse_one_frame(const void *data, int len);
void timelapse_realtime(const void *data, int len);

// Free MiB of the file system holding `path` (logical), -1 when it cannot be read.
long fs_avail_mb(const char *path);

// The layers between middle frames and between transition frames for a recording.
struct timelapse_gaps_t {
    int capture_gap;
    int tran_gap;
    int max_frames;
};
timelapse_gaps_t timelapse_gaps(int layer_total, int transition, int fps);

// The file-system calls under the recorder, replaceable by tests (nullptr restores them).
struct timelapse_io_t {
    int (*statvfs)(const char *path, struct statvfs *st);
    FILE *(*fopen)(const char *path, const char *mode);
    size_t (*fwrite)(const void *data, size_t size, size_t n, FILE *f);
    int (*fclose)(FILE *f);
};
void timelapse_io_install(const timelapse_io_t *io);

// What a recorder did, for tests: frames written, writing stopped for good, its state.
struct timelapse_stats_t {
    int frames_written;
    int write_disabled;
    int state;
    unsigned flags;
};
timelapse_stats_t timelapse_stats(timelapse_ctx *recorder);
