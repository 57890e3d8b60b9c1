// The cloud, camera and live-stream services other subsystems call, as stand-ins until the
// cloud subsystem lands: neutral answers, one log line each. `get_ip` is real.
// Owns `vxm_ota` (always null here) and `device_sn`.
#pragma once
#include <cstddef>
#include <cstdint>

enum CAM_DATATYPE {
    TYPE_MJPEG = 0,
};

// Frame callback of the camera thread: one captured frame and the context given at start.
typedef void (*CAM_THREAD_CB_T)(const uint8_t *frame, size_t len, void *cbctxt);

// The cloud library context; null until the cloud module has created it.
struct vxm_ota_ctx;
extern vxm_ota_ctx *vxm_ota;
// The device serial number ("0000" + the wlan MAC in lower-case hex), "" until derived.
extern char device_sn[32];

// Starts the cloud module; the thread-creation result (0 also without a library context).
int drel_ota_init_module();
// Stops the cloud link thread and releases the library context.
void drel_ota_deinit_module();
// Publishes the binding-state query when `vxm_ota` exists; otherwise does nothing.
void drel_ota_send_bindinfo();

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

// Starts the live-stream thread; the thread-creation result.
int tutk_run();
// Stops the live stream and joins its thread.
void tutk_stop_running();

// Writes the interface's IPv4 address as dotted text into `out` (at most `len` bytes with the
// terminator): 0. Leaves `out` unchanged and returns -1 when there is no address or no socket.
int get_ip(const char *ifname, char *out, size_t len);
