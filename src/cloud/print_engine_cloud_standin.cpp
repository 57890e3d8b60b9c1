// Stand-ins of the cloud, camera and recorder calls of the print engine (see the header).
#include "cloud/print_engine_cloud_standin.h"

#include "base/log.h"

// Keeps the last print status, a print id counter and the number of open recorders in atomics, so
// threads can share them without a lock. A recorder is only a heap copy of its start parameters:
// timelapse_init counts it and timelapse_deinit uncounts and deletes it, so each handle must be
// closed exactly once. The callback is ignored, so no recorder event is raised here.
struct timelapse_ctx {
    timelapse_init_t params;
};

std::atomic<uint32_t> capture_flags{0};
std::atomic<uint32_t> capture_timeout{0};

namespace {
// -1 until the first report.
std::atomic<int> s_last_status{-1};
// The first draw makes this 1; 0 means none drawn yet.
std::atomic<uint32_t> s_print_id{0};
std::atomic<int> s_open{0};
}  // namespace

void mqtt_report_print_status(int status) {
    s_last_status = status;
}
int mqtt_last_reported_status() {
    return s_last_status.load();
}

void drel_ota_new_print_id() {
    s_print_id.fetch_add(1);
}
uint32_t drel_ota_get_print_id() {
    return s_print_id.load();
}

timelapse_ctx *timelapse_init(const timelapse_init_t *params, timelapse_cb_t, void *) {
    if (!params) return nullptr;
    s_open.fetch_add(1);
    log_printf_lvl(LOG_LEVEL_INFO, "[timelapse] recorder stand-in opened for %s\n",
                   params->video_path);
    return new timelapse_ctx{*params};
}
void timelapse_deinit(timelapse_ctx *recorder) {
    if (!recorder) return;
    s_open.fetch_sub(1);
    delete recorder;
}
void timelapse_ending_capture_pause(timelapse_ctx *) {}
void timelapse_ending_capture_resume(timelapse_ctx *) {}
void timelapse_ending_shot_gap_set(timelapse_ctx *, int) {}
void timelapse_ending_drop_next(timelapse_ctx *, int) {}
int timelapse_open_count() {
    return s_open.load();
}

void camera_ask_frame() {}
void camera_set_auto_exposure(int) {}
bool camera_timelapse_stream_on() {
    return true;
}
