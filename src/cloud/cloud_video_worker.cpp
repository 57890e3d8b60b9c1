// The finished print's time-lapse upload: one worker thread at a time (s_video_upload_busy,
// set by the link thread) sends the video through the cloud module and logs size, time and
// rate. A failed upload stays on local storage for the file screen to offer again.
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/clock.h"
#include "base/dev_path.h"
#include "base/log.h"
#include "base/thread_name.h"
#include "base/worker_threads.h"
#include "cloud/cloud_app.h"
#include "cloud/cloud_link.h"
#include "cloud/cloud_workers.h"

int video_upload_send_cloud(const char *path, int print_id) {
    return drel_ota_video_upload(path, print_id);
}

int (*video_upload_send)(const char *path, int print_id) = video_upload_send_cloud;

namespace {
void video_upload_thread(video_upload_arg_t *arg) {
    thread_name_set("video-upload");
    struct stat st;
    const double mb =
        stat(dev_path(arg->path).c_str(), &st) == 0 ? double(st.st_size) / 1048576.0 : -1.0;
    log_printf_lvl(LOG_LEVEL_INFO, "[ VIDEO ] uploading [%s] (%.1f MB). printid = %d\n", arg->path,
                   mb, arg->print_id);
    const uint64_t t0 = mono_ns();
    const int ret = video_upload_send(arg->path, arg->print_id);
    const double secs = double(mono_ns() - t0) / 1e9;
    if (ret == 0) {
        const double rate = mb > 0 && secs > 0 ? mb / secs : 0.0;
        log_printf_lvl(LOG_LEVEL_INFO, "[ VIDEO ] UPLOAD SUCCESS (%.1f MB in %.1fs, %.2f MB/s)\n",
                       mb, secs, rate);
    } else {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ VIDEO ] UPLOAD FAILED (ret=%d, %.1f MB, %.1fs)\n", ret,
                       mb, secs);
    }
    free(arg);
    s_video_upload_busy = false;
}
}  // namespace

int drel_video_upload_start(video_upload_arg_t *arg) {
    if (!arg) return -1;
    auto run = [](void *a) -> void * {
        video_upload_thread(static_cast<video_upload_arg_t *>(a));
        return nullptr;
    };
    if (int rc = worker_thread_start("video upload", run, arg); rc != 0) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ VIDEO ] upload worker: %s\n", strerror(rc));
        return -1;
    }
    return 0;
}
