// The USB camera and its frame router. One capture thread owns the device (opened through the
// platform's capture backend), keeps it streaming, supervises it (watchdog, failure restart, idle
// stream-off and wake-up) and hands every frame to the frame router `camera_cb`, which serves
// the requests other parts set in `capture_flags` (photo, time-lapse, live stream, test
// previews). Owns `cam` with its two locks (`fd_lock` before `flag_lock`), the preview pictures
// `rgbdata` / `big_rgbdata` and the photo file.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

#include "lvgl.h"
#include "platform/capture.h"

enum CAM_DATATYPE {
    TYPE_YUYV = 0,  // 640x480, the hardware test's preview
    TYPE_YUYV_BIG,  // 1280x720, the factory test's preview
    TYPE_MJPEG,     // photo, time-lapse, live stream
    TYPE_H264,
    TYPE_H265,
    TYPE_MAX,
};

// One captured frame, valid only during the call; non-zero when a consumer used it.
typedef int (*CAM_THREAD_CB_T)(void *data, int len, CAM_DATATYPE type);

// `cam.flags`.
enum : uint32_t {
    CAM_RUNNING = 0x1,
    CAM_OPEN = 0x2,
    CAM_STREAMING = 0x4,
    CAM_IDLE = 0x8,
    CAM_FRAME_ASKED = 0x10,
    CAM_LOCKS_READY = 0x40000000,
    CAM_EXIT = 0x80000000,
};

// `capture_flags` bits (the word itself is declared with the print's time-lapse hooks).
enum : uint32_t {
    CAPTURE_PHOTO_REQ = 0x1,
    CAPTURE_PHOTO_DONE = 0x2,
    CAPTURE_TL_ONE_FRAME = 0x4,
    CAPTURE_TL_REALTIME = 0x8,
    CAPTURE_LIVE_ON = 0x20,
    CAPTURE_LIVE_REQ = 0x40,
    CAPTURE_KEEP_STREAM = 0x80,
    CAPTURE_HW_PREVIEW = 0x8000,
};

constexpr int CAM_MAX_BUFFERS = 4;

// The camera's state. The capture thread owns every field; the ones other threads read are
// atomics. `flags` changes only under `flag_lock`; opening, closing, reconfiguring, the controls
// and `target_type` only under `fd_lock`.
struct CAM_THREAD_T {
    std::atomic<uint32_t> flags{0};
    std::atomic<int> cam_fd{-1};  // -1 while closed
    const capture_ops *ops = nullptr;
    int idle_cnt = 0;
    int skip_frame = 0;
    int cap_failed_cnt = 0;
    int h264_iframe_seen = 0;
    int h264_drop_first_iframe = 0;
    std::atomic<uint32_t> last_frame_tick{0};
    int watchdog_reopen_cnt = 0;
    uint32_t streamoff_tick = 0;
    int fps = 0, interval = 0, width = 0, height = 0;
    std::atomic<CAM_DATATYPE> type{TYPE_YUYV};
    std::atomic<CAM_DATATYPE> target_type{TYPE_YUYV};
    uint8_t *cap_buf[CAM_MAX_BUFFERS] = {};
    uint32_t cap_buf_size[CAM_MAX_BUFFERS] = {};
    CAM_THREAD_CB_T cb = nullptr;
    void *cbctxt = nullptr;
    std::mutex flag_lock;
    std::mutex fd_lock;
    std::thread pid;
};
extern CAM_THREAD_T cam;

// Auto exposure on (1, the default) or a fixed manual exposure (0).
extern std::atomic<int> cam_auto_exposure;
// A one-frame time-lapse capture that comes after `capture_timeout` is dropped.
extern std::atomic<int> timelapse_drop_on_timeout;

// The preview pictures (written only by the router): the 640x480 preview turned by 90 degrees
// (480 wide, 640 high) and the 1280x720 one as captured.
extern uint8_t rgbdata[640 * 480 * 4];
extern uint8_t big_rgbdata[1280 * 720 * 4];
extern lv_img_dsc_t img_dsc;
extern lv_img_dsc_t big_img_dsc;
// The hardware test's preview image, invalidated under `mutex` after each new preview (set and
// cleared by that test under `mutex`; null while it is not shown).
extern lv_obj_t *camera_hw_preview_img;

// Starts the capture thread (first call also readies the locks). 0; -1 when the device is open
// without a thread in another format.
int camera_thread_init(int fps, int width, int height, CAM_DATATYPE type, CAM_THREAD_CB_T cb,
                       void *cbctxt);
// Ends and joins the capture thread (which closes the device) and clears `cam`.
void camera_thread_deinit();
// Asks for another capture format; the thread reconfigures on its next pass. Always 1.
int camera_thread_set_type(CAM_DATATYPE type);
// The format last asked for (the thread switches to it at its next turn).
CAM_DATATYPE camera_thread_target_type();
// Wakes a stream that went idle, for the requests in `capture_flags`.
void camera_ask_frame();
// Stores the auto-exposure choice and applies the controls again.
void camera_set_auto_exposure(int on);
// Non-zero while the device is open.
int camera_is_valid();
// Streaming MJPEG with a frame less than 1000 ms ago.
bool camera_timelapse_stream_on();
// Stops and closes an open device at once: no lock, nothing else touched (crash path).
void camera_emergency_close();
// Called after the third watchdog reopen in a row; the default only logs. A board integration
// may point it at a power cycle of the camera's USB port.
extern void (*camera_hard_reset_hook)();

// The frame router (given to `camera_thread_init` at start-up).
int camera_cb(void *data, int len, CAM_DATATYPE type);
// 1 when the camera delivers H264 and `data` holds a key frame (an IDR NAL unit).
int is_i_frame(const uint8_t *data, int size);
// The same test on a buffer, whatever the camera delivers.
bool h264_has_idr(const uint8_t *data, int size);
// Y0 U Y1 V groups to B, G, R, 255 pixels: as captured for the 1280x720 format, otherwise turned
// by 90 degrees clockwise into an h-wide, w-high picture.
void yuyv_to_rgb(const uint8_t *src, uint8_t *dst, int width, int height);

// The capture thread's body (started by `camera_thread_init`).
void camera_thread_run();
// Format names for log lines.
const char *cam_type_str(int type);
