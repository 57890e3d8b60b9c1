// The print engine's side of a print's time-lapse video: the recorder opened at the print
// start, the camera requests of its callback, the print-done and finish calls, and the tail
// thread that records the resin dripping and the lift after a completed print. Declares what
// the engine and the recorder share: the recorder's parameters and events, the open recorder
// `timelapse`, and the camera requests `capture_flags` / `capture_timeout` that the camera
// thread serves. Owns `timelapse_video_path`, `s_dripping_lock` (guards the tail's recorder)
// and the tail thread (a recorded worker; it closes its recorder early when the program exits).
#pragma once
#include <atomic>
#include <cstdint>

#include "machine/print/print_events.h"  // timelapse_ctx, timelapse_cb_t

// What the recorder asks of the camera through the engine's callback.
enum {
    TIMELAPSE_EVENT_INIT_CAM = 0,
    TIMELAPSE_EVENT_FRAME_CAPTURE,
    TIMELAPSE_EVENT_REALTIME_CAPTURE_START,
    TIMELAPSE_EVENT_REALTIME_CAPTURE_END,
    TIMELAPSE_EVENT_STREAM_KEEP_START,
    TIMELAPSE_EVENT_STREAM_KEEP_END,
    TIMELAPSE_EVENT_ENDING_START,
    TIMELAPSE_EVENT_ENDING_FRAME,
    TIMELAPSE_EVENT_ENDING_END,
    // The new video holds its first frame (the capture thread): older videos may go now.
    TIMELAPSE_EVENT_FIRST_FRAME,
};

struct timelapse_init_t {
    int layer_total;
    int transition;
    int fps;
    int type;
    char video_path[256];
    int keep_stream;
};

// The recorder of the running print, null while none is open (the camera's router reads it).
extern std::atomic<timelapse_ctx *> timelapse;
// Camera requests: flag bits and the monotonic milliseconds (Main_GetTime0) by which a
// requested frame is due.
extern std::atomic<uint32_t> capture_flags;
extern std::atomic<uint32_t> capture_timeout;

extern char timelapse_video_path[256];
// Whether the video at `logical` (a recorder's) is there with something recorded in it.
bool timelapse_video_holds_frames(const char *logical);

// Whether a print starting now records a time-lapse, wherever it was started from: the
// setting is on (a cloud request that asks for it switches the setting on, the command line's
// test print too) and the print is not the zonal exposure test.
bool print_timelapse_wanted();
// Print start, UI thread: closes a tail left from the last print, sets `timelapse_open` from
// print_timelapse_wanted (the one place that decides, for every start) and opens the recorder
// when it is set and a camera is there.
void print_timelapse_start();
// The stop sequence, once the board has ended the print: the last layer to the recorder, and a
// wait of at most 10 s for the camera's stream.
void print_timelapse_on_print_done();
// After the history: hands the recorder to the tail (completed) or closes it.
void print_timelapse_finish(bool completed);
// A start that ended before its print: the recorder it opened is closed without a tail, the
// video it may have begun is removed and forgotten (a print that never ran has none to keep or
// hand on), and the chamber light is put back as the recorder found it. The last print's tail,
// still recording when a start ends before opening its own, is left to record on. Any thread.
void print_timelapse_start_failed();
// The recorder's camera requests.
void timelapse_cb(void *context, int event);
bool timelapse_dripping_pending();
// The dripping countdown: 1 when the platform lifts, 0 on its Skip.
void timelapse_dripping_lift_notify(int with_lift);
// Empties the capture folder "/mnt/capture" (in-process); the entries removed.
int timelapse_capture_folder_clear();
// Shutdown, once the tail thread and the printing thread are joined: closes the recorder a print
// or its tail left open.
void print_timelapse_shutdown();
