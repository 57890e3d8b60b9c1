// The frame router: on the capture thread, each frame goes where the bits of `capture_flags`
// ask (photo file, time-lapse recorder, live stream, test previews). Owns the preview pictures
// and the photo file "/mnt/capture/cap_frame.jpg".
#include <cstdio>
#include <cstring>

#include "base/clock.h"
#include "base/dev_path.h"
#include "base/log.h"
#include "cloud/camera/camera.h"
#include "cloud/camera/timelapse.h"
#include "cloud/stream/live_stream.h"
#include "core/ui_thread.h"
#include "machine/print/print_timelapse.h"  // capture_flags, capture_timeout

// Takes each captured frame through `camera_cb`, which picks a route by format: MJPEG can serve
// photo, time-lapse and live stream at once, H264 only the live stream, and YUYV the test
// previews. Requests arrive as bits in `capture_flags`; the routes clear one-shot bits as they are
// served and move a live request on to the running state. The bits change through atomic
// operations, because other threads set them meanwhile. The return value tells the caller whether
// the frame was of use.
std::atomic<int> timelapse_drop_on_timeout{1};
uint8_t rgbdata[640 * 480 * 4];
uint8_t big_rgbdata[1280 * 720 * 4];
lv_obj_t *camera_hw_preview_img;

namespace {
// Stores only the pointer, so the pixels must outlive the descriptor. The size counts 4 bytes a
// pixel, as `put_px` writes them.
lv_img_dsc_t make_dsc(uint32_t w, uint32_t h, const uint8_t *data) {
    lv_img_dsc_t d{};
    d.header.cf = LV_IMG_CF_TRUE_COLOR;
    d.header.w = w;
    d.header.h = h;
    d.data_size = w * h * 4;
    d.data = data;
    return d;
}

const char *kPhotoPath = "/mnt/capture/cap_frame.jpg";  // logical path
uint32_t s_fmt_warn_tick;
bool s_fmt_warned;

// The photo goes to a temporary name first, so that an uploader never reads half a photo.
bool write_photo(const void *data, int len) {
    const std::string path = dev_path(kPhotoPath);
    const std::string tmp = path + ".tmp";
    FILE *f = fopen(tmp.c_str(), "wb");
    if (!f) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ camera ] photo: create %s failed: %s\n", kPhotoPath,
                       strerror(errno));
        return false;
    }
    log_printf("photo taken\n");
    // `ok` stands last in the next two tests so that flush and close run even after a short write.
    // A full disk may show up only there.
    bool ok = fwrite(data, 1, size_t(len), f) == size_t(len);
    ok = fflush(f) == 0 && ok;
    ok = fclose(f) == 0 && ok;
    // Both names lie in one directory, so the rename swaps the new photo in as one step, and only
    // after a complete write.
    if (ok && rename(tmp.c_str(), path.c_str()) != 0) ok = false;
    if (!ok) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ camera ] photo: write %s failed: %s\n", kPhotoPath,
                       strerror(errno));
        remove(tmp.c_str());
    }
    return ok;
}

// The monotonic milliseconds have passed `deadline` (wrap-safe).
bool tick_passed(uint32_t deadline) {
    // The signed difference survives the counter's wrap: deadline 0xFFFFFFF0 and now 0x10 differ
    // by 32, so it has passed. It holds for distances below 2^31 ms, about 24 days.
    return int32_t(Main_GetTime0() - deadline) > 0;
}

void send_live(bool key, void *data, int len, int codec) {
    tutk_send_frame_codec(key ? 1 : 0, static_cast<const uint8_t *>(data), len, codec);
}

int route_mjpeg(void *data, int len) {
    int used = 0;
    // Clearing and reading in one atomic step means a request made while this photo is being
    // written stays set for the next frame.
    uint32_t old = capture_flags.fetch_and(~uint32_t(CAPTURE_PHOTO_REQ));
    if (old & CAPTURE_PHOTO_REQ) {
        used = 1;
        log_printf_lvl(LOG_LEVEL_INFO, "[ %s ] MJPEG. MQTT_PHOTO_TAKE, flags:0x%02x\n", __func__,
                       old);
        // After a failed write DONE stays unset and the request is already used up, so the next
        // frame does not retry.
        if (write_photo(data, len)) capture_flags.fetch_or(CAPTURE_PHOTO_DONE);
    }
    // The remaining decisions use this one snapshot; a bit set later waits for the next frame.
    const uint32_t f = capture_flags.load();
    if (f & CAPTURE_TL_ONE_FRAME) {
        used = 1;
        const uint32_t deadline = capture_timeout.load();
        // Past the deadline the request is dropped without a picture. Otherwise the bit is cleared
        // only when `timelapse_one_frame` reports success, so a failure tries again with the next
        // frame.
        if (timelapse_drop_on_timeout.load() && tick_passed(deadline)) {
            log_printf_lvl(LOG_LEVEL_WARN,
                           "[ %s ] MJPEG capture timeout. tick:%u, over by %ums. will not use "
                           "this frame\n",
                           __func__, Main_GetTime0(), Main_GetTime0() - deadline);
            capture_flags.fetch_and(~uint32_t(CAPTURE_TL_ONE_FRAME));
        } else if (timelapse_one_frame(data, len)) {
            log_printf_lvl(LOG_LEVEL_DEBUG, "[ %s ] MJPEG timelapse frame captured (len=%d)\n",
                           __func__, len);
            capture_flags.fetch_and(~uint32_t(CAPTURE_TL_ONE_FRAME));
        }
    }
    if (f & CAPTURE_TL_REALTIME) {
        timelapse_realtime(data, len);
        used = 1;
    }
    if (f & CAPTURE_LIVE_ON) {
        // Each MJPEG frame is a complete picture, so it is always sent as a key frame.
        send_live(true, data, len, 1);
        used = 1;
    } else if (f & CAPTURE_LIVE_REQ) {
        // The frame counts as used even before `stream_start` is set, and the request stays
        // pending until then.
        used = 1;
        if (stream_start.load()) {
            capture_flags.fetch_and(~uint32_t(CAPTURE_LIVE_REQ));
            capture_flags.fetch_or(CAPTURE_LIVE_ON);
            log_printf_lvl(LOG_LEVEL_INFO, "[ %s ] MJPEG live start (每帧关键帧, 无需等 I 帧)\n",
                           __func__);
            send_live(true, data, len, 1);
        }
    }
    return used;
}

void timelapse_fmt_mismatch_warn() {
    uint32_t now = uint32_t(mono_ms());
    // At most one warning in 5 seconds. The separate bool lets the first one through even when the
    // clock itself is still below 5000.
    if (s_fmt_warned && now - s_fmt_warn_tick < 5000) return;
    s_fmt_warned = true;
    s_fmt_warn_tick = now;
    log_printf_lvl(LOG_LEVEL_WARN,
                   "[ camera ] timelapse 要 %s, 但相机现在出 %s -> 这些帧全丢, 不会有缩时影片。 "
                   "检查 TIMELAPSE_USE_MJPEG 与是否有人切了撷取格式 (拍照/硬件测试/直播)\n",
                   "MJPEG", "H264");
}

int route_h264(void *data, int len) {
    const bool key = is_i_frame(static_cast<const uint8_t *>(data), len) != 0;
    const uint32_t f = capture_flags.load();
    // Time-lapse bits are left set here and only reported, since this route has no recorder call.
    if (f & (CAPTURE_TL_ONE_FRAME | CAPTURE_TL_REALTIME)) timelapse_fmt_mismatch_warn();
    if (f & CAPTURE_LIVE_ON) {
        send_live(key, data, len, 0);
        return 1;
    }
    if (!(f & CAPTURE_LIVE_REQ)) return 0;
    // An H264 decoder can only start at a key frame, so frames before it are not sent, though they
    // still count as used.
    if (stream_start.load() && key) {
        capture_flags.fetch_and(~uint32_t(CAPTURE_LIVE_REQ));
        capture_flags.fetch_or(CAPTURE_LIVE_ON);
        send_live(true, data, len, 0);
    }
    return 1;
}

// A YUYV frame shorter than the picture is dropped rather than converted.
bool yuyv_complete(int len, int w, int h) {
    // YUYV takes two bytes a pixel, so 640x480 needs 614400 bytes. Converting a shorter frame
    // would read past its end.
    if (len >= w * h * 2) return true;
    log_printf_lvl(LOG_LEVEL_WARN, "[ camera ] YUYV frame of %d bytes for %dx%d dropped\n", len, w,
                   h);
    return false;
}

void preview_refresh() {
    pthread_mutex_lock(&mutex);
    // The pointer is tested under the UI lock, so the image cannot be cleared by its owner between
    // the test and the redraw.
    if (camera_hw_preview_img && lv_obj_is_valid(camera_hw_preview_img))
        lv_obj_invalidate(camera_hw_preview_img);
    ui_unlock();
}
}  // namespace

// Width and height are swapped against the 640x480 capture because the converter turns this
// picture.
lv_img_dsc_t img_dsc = make_dsc(480, 640, rgbdata);
lv_img_dsc_t big_img_dsc = make_dsc(1280, 720, big_rgbdata);

int camera_cb(void *data, int len, CAM_DATATYPE type) {
    if (!data) return 0;
    int used = 0;
    switch (type) {
        case TYPE_MJPEG:
            used = route_mjpeg(data, len);
            break;
        case TYPE_YUYV:
            if ((capture_flags.load() & CAPTURE_HW_PREVIEW) && yuyv_complete(len, 640, 480)) {
                yuyv_to_rgb(static_cast<const uint8_t *>(data), rgbdata, 640, 480);
                preview_refresh();
            }
            // Counts as used even when no preview was asked for or the frame was dropped as too
            // short.
            used = 1;
            break;
        case TYPE_YUYV_BIG:
            // This picture is only converted; no image object is invalidated for it here.
            if ((capture_flags.load() & CAPTURE_HW_PREVIEW) && yuyv_complete(len, 1280, 720))
                yuyv_to_rgb(static_cast<const uint8_t *>(data), big_rgbdata, 1280, 720);
            used = 1;
            break;
        case TYPE_H264:
            used = route_h264(data, len);
            break;
        default:
            used = 0;
            break;
    }
    // The flags are read again after routing, so a keep-stream bit set meanwhile already counts
    // for this frame.
    if (capture_flags.load() & CAPTURE_KEEP_STREAM) return 1;
    return used;
}

bool h264_has_idr(const uint8_t *data, int size) {
    if (!data || size <= 0) return false;
    const size_t n = size_t(size);
    // Three bytes must remain for the short start code; the four-byte form checks its extra byte
    // itself.
    for (size_t i = 0; i + 3 <= n;) {
        size_t start;
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
            start = i + 3;
        } else if (i + 4 <= n && data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 0 &&
                   data[i + 3] == 1) {
            start = i + 4;
        } else {
            ++i;
            continue;
        }
        if (start >= n) return false;  // the header byte would lie beyond the buffer
        // The low five bits of the NAL header are its type, and 5 is an IDR slice: 0x65 matches,
        // while 0x67 gives 7 and the search goes on.
        if ((data[start] & 0x1F) == 5) return true;
        // Resumes at the header byte, since parameter sets often precede the IDR slice in the same
        // buffer.
        i = start;
    }
    return false;
}

int is_i_frame(const uint8_t *data, int size) {
    return cam.type.load() == TYPE_H264 && h264_has_idr(data, size) ? 1 : 0;
}

namespace {
inline uint8_t clamp255(int v) {
    return uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v));
}
inline void put_px(uint8_t *p, int y, int b_off, int g_off, int r_off) {
    p[0] = clamp255(y + b_off);
    p[1] = clamp255(y - g_off);
    p[2] = clamp255(y + r_off);
    p[3] = 255;
}
}  // namespace

void yuyv_to_rgb(const uint8_t *src, uint8_t *dst, int width, int height) {
    if (!src || !dst || width <= 0 || height <= 0) return;
    // The turn follows the camera's current format, not the width and height passed in.
    const bool turn = cam.type.load() != TYPE_YUYV_BIG;
    for (int y = 0; y < height; ++y) {
        const uint8_t *row = src + size_t(y) * size_t(width) * 2;
        // Two pixels share one U and V, so they are converted in pairs; with an odd width the last
        // column is left out.
        for (int x = 0; x + 1 < width; x += 2) {
            const int y0 = row[2 * x], u = row[2 * x + 1] - 128, y1 = row[2 * x + 2],
                      v = row[2 * x + 3] - 128;
            // Fixed-point factors scaled by 1024, with 512 added to round. For v = 127, r is (1441
            // * 127 + 512) >> 10 = 179, so a brightness of 200 gives 379 and is clamped to 255.
            const int b = (1822 * u + 512) >> 10, g = (354 * u + 734 * v + 512) >> 10,
                      r = (1441 * v + 512) >> 10;
            uint8_t *p0, *p1;
            // For 640x480 the source's top left pixel lands at row 0, column 479, and its right
            // neighbour one row below. That is why p1 is worked out separately when turning but
            // simply follows p0 otherwise.
            if (turn) {
                // Source pixel (x, y) goes to row x, column h - 1 - y of an h-wide picture.
                p0 = dst + (size_t(x) * size_t(height) + size_t(height - 1 - y)) * 4;
                p1 = dst + (size_t(x + 1) * size_t(height) + size_t(height - 1 - y)) * 4;
            } else {
                p0 = dst + (size_t(y) * size_t(width) + size_t(x)) * 4;
                p1 = p0 + 4;
            }
            put_px(p0, y0, b, g, r);
            put_px(p1, y1, b, g, r);
        }
    }
}
