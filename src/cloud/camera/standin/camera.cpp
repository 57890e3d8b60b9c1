// Stand-in: there is no camera; the module logs once that it is absent.
#include "cloud/camera/camera.h"

#include <atomic>

#include "base/log.h"

namespace {
std::atomic<bool> s_camera_logged{false};
}

int camera_thread_init(int fps, int width, int height, CAM_DATATYPE type, CAM_THREAD_CB_T, void *) {
    if (!s_camera_logged.exchange(true))
        log_printf_lvl(LOG_LEVEL_INFO, "[ camera ] camera not built yet (%d fps, %dx%d, type %d)\n",
                       fps, width, height, int(type));
    return 0;
}

void camera_cb(const uint8_t *, size_t, void *) {}

void camera_thread_deinit() {
    log_printf_lvl(LOG_LEVEL_DEBUG, "[ camera ] camera thread not running\n");
}

// Called from the crash path: must not log or lock.
void camera_emergency_close() {}

int camera_is_valid() {
    return 0;
}

void camera_ask_frame() {}
void camera_set_auto_exposure(int) {}
bool camera_timelapse_stream_on() {
    return true;
}
