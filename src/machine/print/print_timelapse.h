// The print engine's side of a print's time-lapse video: the recorder opened at the print
// start, the camera requests of its callback, the print-done and finish calls, and the tail
// thread that records the resin dripping and the lift after a completed print. Owns
// `timelapse_video_path`, `s_dripping_lock` (guards the tail's recorder) and the tail thread.
#pragma once
#include <cstdint>

extern char timelapse_video_path[256];

// Print start, UI thread: closes a tail left from the last print, opens the recorder when
// the time-lapse is wanted and a camera is there.
void print_timelapse_start();
// First step of the stop sequence: the last layer to the recorder.
void print_timelapse_on_print_done();
// After the history: hands the recorder to the tail (completed) or closes it.
void print_timelapse_finish(bool completed);
// The recorder's camera requests.
void timelapse_cb(void *context, int event);
bool timelapse_dripping_pending();
// The dripping countdown: 1 when the platform lifts, 0 on its Skip.
void timelapse_dripping_lift_notify(int with_lift);
// Empties the capture folder "/mnt/capture" (in-process); the entries removed.
int timelapse_capture_folder_clear();
