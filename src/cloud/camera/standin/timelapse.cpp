// Stand-in: the recorder only keeps its parameters; no frames are recorded.
#include "cloud/camera/timelapse.h"

#include "base/log.h"

// Holds a heap copy of the start parameters, owned by the caller until `timelapse_deinit`, while
// the calls that steer a recording have no effect and the callback is not used.
struct timelapse_ctx {
    timelapse_init_t params;
};

timelapse_ctx *timelapse_init(const timelapse_init_t *params, timelapse_cb_t, void *) {
    if (!params) return nullptr;
    log_printf_lvl(LOG_LEVEL_INFO, "[timelapse] recorder stand-in opened for %s\n",
                   params->video_path);
    return new timelapse_ctx{*params};
}
void timelapse_deinit(timelapse_ctx *recorder) {
    // Deleting null does nothing, so the result of a refused `timelapse_init` may be passed here.
    delete recorder;
}
void timelapse_update(timelapse_ctx *recorder, int) {
    if (!recorder) log_printf_lvl(LOG_LEVEL_WARN, "[ %s ] module not malloc\n", "timelapse_update");
}
void timelapse_ending_capture_pause(timelapse_ctx *) {}
void timelapse_ending_capture_resume(timelapse_ctx *) {}
void timelapse_ending_shot_gap_set(timelapse_ctx *, int) {}
void timelapse_ending_drop_next(timelapse_ctx *, int) {}
