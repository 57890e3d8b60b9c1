// The cloud client, camera and time-lapse recorder calls the print engine makes, as stand-ins
// until the cloud subsystem lands: the status report and print id are kept for inspection,
// the recorder only counts what it is told. Owns `capture_flags` and `capture_timeout`.
#pragma once
#include <atomic>
#include <cstdint>

#include "cloud/cloud_board_standin.h"  // timelapse_ctx, timelapse, timelapse_update

// Reports a print status change to the cloud.
void mqtt_report_print_status(int status);
// Draws a new cloud print id; the current one.
void drel_ota_new_print_id();
uint32_t drel_ota_get_print_id();
// Last status reported (stand-in only).
int mqtt_last_reported_status();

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
};

struct timelapse_init_t {
    int layer_total;
    int transition;
    int fps;
    int type;
    char video_path[256];
    int keep_stream;
};
typedef void (*timelapse_cb_t)(void *context, int event);

// Opens a recorder; null when it cannot.
timelapse_ctx *timelapse_init(const timelapse_init_t *params, timelapse_cb_t cb, void *context);
void timelapse_deinit(timelapse_ctx *recorder);
void timelapse_ending_capture_pause(timelapse_ctx *recorder);
void timelapse_ending_capture_resume(timelapse_ctx *recorder);
void timelapse_ending_shot_gap_set(timelapse_ctx *recorder, int ms);
void timelapse_ending_drop_next(timelapse_ctx *recorder, int frames);
// Recorders open now (stand-in only).
int timelapse_open_count();

// Camera requests of the recorder callback.
extern std::atomic<uint32_t> capture_flags;
extern std::atomic<uint32_t> capture_timeout;
void camera_ask_frame();
void camera_set_auto_exposure(int on);
// True while the camera's time-lapse stream runs.
bool camera_timelapse_stream_on();
