// The cloud's photo: the request (from the cloud or an error report) and the one worker that
// waits for the camera's picture with the chamber light on, then uploads it. Owns `s_photo_url`
// and its lock; the photo bits live in `mqtt.flags`, the camera's in `capture_flags`.
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <cstring>

#include "base/clock.h"
#include "base/dev_path.h"
#include "base/log.h"
#include "base/thread_name.h"
#include "base/utils.h"  // G_ThreadExitFlag
#include "base/worker_threads.h"
#include "cloud/camera/camera.h"
#include "cloud/cloud_link.h"
#include "cloud/cloud_workers.h"
#include "machine/board/board_commands.h"   // chamber_light_want
#include "machine/print/print_timelapse.h"  // capture_flags

namespace {
constexpr const char *kPhotoFile = "/mnt/capture/cap_frame.jpg";  // logical; the camera writes it

// The presigned URL of the running capture; "" posts to device_image. A request decides
// whether it may still hand over a URL from MQTT_FLAG_PHOTO_WORKER and _UPLOADING, so those
// change under this lock too: a URL is either taken by the upload or refused, never lost.
std::mutex s_photo_url_mutex;
char s_photo_url[4096];

bool has(uint32_t bit) {
    return (mqtt.flags.load() & bit) != 0;
}
void set(uint32_t bits) {
    mqtt.flags.fetch_or(bits);
}
void clear(uint32_t bits) {
    mqtt.flags.fetch_and(~bits);
}

// Both fans stay as they are; the chamber light is lit for the photo and then left as the
// switch and its other users (the camera test's preview) want it.
void light_on() {
    chamber_light_want(CHAMBER_LIGHT_PHOTO, true);
}
void light_back() {
    chamber_light_want(CHAMBER_LIGHT_PHOTO, false);
}

void upload(ota_ctx_t *ctx) {
    std::string url;
    {
        std::lock_guard<std::mutex> lk(s_photo_url_mutex);
        set(MQTT_FLAG_PHOTO_UPLOADING);
        clear(MQTT_FLAG_PHOTO_TAKEN);
        url = s_photo_url;
    }
    const std::string file = dev_path(kPhotoFile);
    if (!url.empty()) {
        int ret = ota_photo_upload_url(ctx, file.c_str(), url.c_str());
        log_printf_lvl(LOG_LEVEL_INFO, "[ photo upload done ] V2 presigned PUT ret=%d\n", ret);
        return;
    }
    char reply[512] = "";
    mqtt_photo_upload(ctx, file.c_str(), reply, sizeof reply, mqtt.time_start.load(),
                      mqtt.layer_cur.load(), mqtt.layer_total.load());
    log_printf_lvl(LOG_LEVEL_INFO, "[ photo upload done ] recv: %s\n", reply);
}

enum class photo_end { Uploaded, TimedOut, Exit };

void workthread(ota_ctx_t *ctx) {
    thread_name_set("cloud-photo");
    set(MQTT_FLAG_PHOTO_WORKER);
    const uint64_t start = mono_ms();
    bool lit = false;
    photo_end end = photo_end::Exit;
    // The shutdown joins this thread before the cloud module sets MQTT_FLAG_EXIT: the program's
    // exit must end the wait too, or the quit alarm ends the program with the light on.
    while (!has(MQTT_FLAG_EXIT) && !G_ThreadExitFlag.load()) {
        if (has(MQTT_FLAG_PHOTO_REQUEST)) {
            light_on();
            lit = true;
            camera_ask_frame();
            capture_flags.fetch_or(CAPTURE_PHOTO_REQ);
            clear(MQTT_FLAG_PHOTO_REQUEST);
        }
        if (!has(MQTT_FLAG_PHOTO_UPLOADING) && (capture_flags.load() & CAPTURE_PHOTO_DONE)) {
            capture_flags.fetch_and(~uint32_t(CAPTURE_PHOTO_DONE));
            set(MQTT_FLAG_PHOTO_TAKEN);
        }
        if (has(MQTT_FLAG_PHOTO_TAKEN)) {
            log_printf_lvl(LOG_LEVEL_INFO, "[ photo taken ] uploading\n");
            light_back();
            lit = false;
            upload(ctx);
            end = photo_end::Uploaded;
            break;
        }
        // A camera that never delivers must not keep the light on and every later photo
        // request dropped.
        if (mono_ms() - start >= uint64_t(PHOTO_WAIT_LIMIT_S) * 1000) {
            end = photo_end::TimedOut;
            break;
        }
        sleep_ms(1000);
    }
    if (end != photo_end::Uploaded) {
        if (lit) light_back();
        capture_flags.fetch_and(~uint32_t(CAPTURE_PHOTO_REQ));
        if (end == photo_end::TimedOut)
            log_printf_lvl(LOG_LEVEL_WARN, "[ camera ] no photo after %d s, capture given up\n",
                           PHOTO_WAIT_LIMIT_S);
        else
            log_printf_lvl(LOG_LEVEL_INFO, "[ camera ] photo capture ended by exit\n");
    }
    // The camera test's preview goes on in its own format once the photo is taken.
    if (capture_flags.load() & CAPTURE_HW_PREVIEW) {
        camera_thread_set_type(TYPE_YUYV);
        camera_ask_frame();
    } else {
        camera_thread_set_type(TYPE_MJPEG);
    }
    std::lock_guard<std::mutex> lk(s_photo_url_mutex);
    s_photo_url[0] = '\0';
    clear(MQTT_FLAG_PHOTO_REQUEST | MQTT_FLAG_PHOTO_TAKEN | MQTT_FLAG_PHOTO_UPLOADING |
          MQTT_FLAG_PHOTO_WORKER);
}
}  // namespace

void photo_request(ota_ctx_t *ctx, const char *url) {
    if (!camera_is_valid()) {
        log_printf_lvl(LOG_LEVEL_WARN, "[ camera ] not valid\n");
        return;
    }
    const bool v2 = url && *url;
    {
        std::lock_guard<std::mutex> lk(s_photo_url_mutex);
        if (has(MQTT_FLAG_PHOTO_WORKER)) {
            if (v2 && !has(MQTT_FLAG_PHOTO_UPLOADING)) {
                snprintf(s_photo_url, sizeof s_photo_url, "%s", url);
                log_printf_lvl(LOG_LEVEL_INFO,
                               "[ camera ] late V2 URL injected into in-flight capture\n");
            } else {
                log_printf_lvl(LOG_LEVEL_INFO,
                               "[ camera ] photo already in progress, request dropped (url=%s)\n",
                               v2 ? "V2" : "V1");
            }
            return;
        }
        snprintf(s_photo_url, sizeof s_photo_url, "%s", v2 ? url : "");
        log_printf_lvl(LOG_LEVEL_INFO, "[ camera ] photo requested (%s)\n",
                       v2 ? "V2 presigned PUT" : "V1 device_image");
        // The worker is claimed here, not when its thread first runs, so two requests from
        // different threads cannot both start one.
        set(MQTT_FLAG_PHOTO_REQUEST | MQTT_FLAG_PHOTO_WORKER);
    }
    camera_thread_set_type(TYPE_MJPEG);
    auto run = [](void *c) -> void * {
        workthread(static_cast<ota_ctx_t *>(c));
        return nullptr;
    };
    if (int rc = worker_thread_start("photo", run, ctx); rc != 0) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ camera ] photo worker create failed: %s\n",
                       strerror(rc));
        std::lock_guard<std::mutex> lk(s_photo_url_mutex);
        s_photo_url[0] = '\0';
        clear(MQTT_FLAG_PHOTO_REQUEST | MQTT_FLAG_PHOTO_WORKER);
    }
}
