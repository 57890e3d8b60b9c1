// The USB camera and its frame router: the capture thread, the photo and time-lapse requests
// (`capture_flags`, `capture_timeout` of the print's time-lapse), and the crash-path close.
#pragma once
#include <cstddef>
#include <cstdint>

enum CAM_DATATYPE {
    TYPE_MJPEG = 0,
};

// Frame callback of the camera thread: one captured frame and the context given at start.
typedef void (*CAM_THREAD_CB_T)(const uint8_t *frame, size_t len, void *cbctxt);

// Starts the camera capture thread; 0, or -1 on a format mismatch with an open camera.
int camera_thread_init(int fps, int width, int height, CAM_DATATYPE type, CAM_THREAD_CB_T cb,
                       void *cbctxt);
// The camera module's own frame router.
void camera_cb(const uint8_t *frame, size_t len, void *cbctxt);
// Stops and joins the camera thread.
void camera_thread_deinit();
// Closes an open camera device at once, without locks; safe on the crash path.
void camera_emergency_close();
// Non-zero while the camera device is open and usable.
int camera_is_valid();
// Wakes the capture thread for the requests in `capture_flags`.
void camera_ask_frame();
void camera_set_auto_exposure(int on);
// True while the camera's time-lapse stream runs.
bool camera_timelapse_stream_on();
