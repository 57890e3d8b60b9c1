// The capture thread: opens the first camera device that opens, keeps it streaming, supervises
// it and hands each frame to the callback. Owns `cam`; the thread is started by
// `camera_thread_init` and joined by `camera_thread_deinit`. Time is the clock seam's
// monotonic milliseconds, compared wrap-safe.
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "base/clock.h"
#include "base/log.h"
#include "base/thread_name.h"
#include "cloud/camera/camera.h"

// Runs the camera on one thread: each turn of `camera_thread_run` calls `camera_pass`, which opens
// a closed device, restarts it after repeated failures, switches format, stops or resumes an
// unused stream, checks the watchdog and lets `streaming_pass` hand a frame to the callback. Other
// threads mostly leave requests, as flag bits or as `target_type`, and the loop acts on them in a
// later pass. The loop opens and closes the device under `fd_lock` and changes flag bits under
// `flag_lock`; where both are held, `fd_lock` comes first. `camera_thread_deinit` joins the thread
// before it clears the shared record.
CAM_THREAD_T cam;
// Read again at each device open, so a choice made while the camera is closed takes effect with
// the next open.
std::atomic<int> cam_auto_exposure{1};

namespace {
// Failed dequeues are an interval sleep apart, so at 33 ms eleven of them pass in under half a
// second, long before the watchdog's 8 s.
constexpr int kFailRestart = 11;        // capture failures in a row before a restart
constexpr uint32_t kWatchdogMs = 8000;  // no frame this long while streaming: reopen
constexpr int kWatchdogHardReset = 3;   // watchdog reopens before the hard-reset hook
constexpr uint32_t kResumeGapMs = 500;  // earliest wake-up after an idle stream-off
constexpr int kWakeSkipFrames = 6;      // frames dropped after a wake-up
constexpr int kIdleSeconds = 60;        // idle stream-off after fps * this unused frames
constexpr int drop_i_frame_num = 2;     // H264 key frames seen before delivery resumes

// The cut to 32 bits wraps after about 49.7 days, so ticks must be compared through `tick_since`,
// not with < or >.
uint32_t cam_tick_ms() {
    return uint32_t(mono_ms());
}

// Milliseconds from `since` to `now` on the wrapping u32 tick.
uint32_t tick_since(uint32_t now, uint32_t since) {
    // Unsigned subtraction stays right across the wrap: since = 0xFFFFFFF0 and now = 0x10 give 32
    // ms.
    return now - since;
}

// Wakes the thread that waits, stream stopped, for someone to ask for a frame.
std::condition_variable s_flag_wake;

// The size and rate a format is captured at.
struct Settings {
    // `interval` is the frame time in milliseconds, 1000 / fps rounded down, so 15 fps gives 66.
    int fps, width, height, interval;
};
// The format `cam`'s size and rate are those of: the start's, then the one the device last
// opened in (the capture thread's only).
CAM_DATATYPE s_settings_type = TYPE_MJPEG;

// A format's own size and rate.
Settings settings_of(CAM_DATATYPE t) {
    struct Row {
        CAM_DATATYPE type;
        Settings settings;
    };
    static const Row rows[] = {
        {TYPE_MJPEG, {30, 1080, 1920, 33}},
        {TYPE_YUYV, {20, 640, 480, 50}},
        {TYPE_YUYV_BIG, {5, 1280, 720, 200}},
        {TYPE_H264, {15, 1080, 1920, 66}},
    };
    for (const Row &r : rows)
        if (r.type == t) return r.settings;
    // A format without a row keeps the current size and rate; the fps test avoids dividing by
    // zero.
    return {cam.fps, cam.width, cam.height, cam.fps >= 1 ? 1000 / cam.fps : cam.interval};
}

// The word is atomic, yet the lock is needed: `wait_for_work` tests its condition under
// `flag_lock`, so a bit cannot slip in between that test and the sleep and lose its wake-up. The
// caller must not hold `flag_lock`.
void flags_set(uint32_t bits) {
    std::lock_guard<std::mutex> lock(cam.flag_lock);
    cam.flags.fetch_or(bits);
    s_flag_wake.notify_all();
}
// No wake-up here, because the waiting thread looks for bits being set, not cleared.
void flags_clear(uint32_t bits) {
    std::lock_guard<std::mutex> lock(cam.flag_lock);
    cam.flags.fetch_and(~bits);
}
bool flag(uint32_t bit) {
    return (cam.flags.load() & bit) != 0;
}

// Returning 0 reports the frame as unused, so a camera started without a callback goes idle after
// about a minute of frames.
int default_cb(void *, int, CAM_DATATYPE) {
    return 0;
}

void default_hard_reset() {
    log_printf_lvl(LOG_LEVEL_WARN,
                   "[ CAM WATCHDOG ] hard reset hook not implemented (define a strong "
                   "camera_hard_reset_hook to power-cycle the USB camera)\n");
}

const char *reopen_type_str(CAM_DATATYPE t) {
    switch (t) {
        case TYPE_MJPEG:
            return "MJPEG";
        case TYPE_H264:
            return "H264";
        default:
            return "YUYV";
    }
}

// Both YUYV sizes share one pixel format; `camera_dev_open` tells them apart again by the target
// type.
uint32_t pixfmt_of(CAM_DATATYPE t) {
    switch (t) {
        case TYPE_MJPEG:
            return V4L2_PIX_FMT_MJPEG;
        case TYPE_YUYV:
        case TYPE_YUYV_BIG:
            return V4L2_PIX_FMT_YUYV;
        case TYPE_H264:
            return V4L2_PIX_FMT_H264;
        default:
            return 0;
    }
}

// `shown` and `fail_shown` stand for the value in the log lines when it has a name.
void set_ctrl(uint32_t id, int value, const char *name, const char *shown = nullptr,
              const char *fail_shown = nullptr) {
    // Callers make sure that a device is open and `cam.ops` is set, as neither is tested here.
    int fd = cam.cam_fd.load();
    if (cam.ops->set_control(fd, id, value) == 0) {
        if (shown)
            log_printf_lvl(LOG_LEVEL_INFO, "[ camera ] %s = %s\n", name, shown);
        else
            log_printf_lvl(LOG_LEVEL_INFO, "[ camera ] %s = %d\n", name, value);
        return;
    }
    // The text is taken before logging, since the log call may change errno.
    const char *err = strerror(errno);
    if (fail_shown)
        log_printf_lvl(LOG_LEVEL_WARN, "[ camera ] set %s=%s failed: %s\n", name, fail_shown, err);
    else
        log_printf_lvl(LOG_LEVEL_WARN, "[ camera ] set %s=%d failed: %s\n", name, value, err);
}

void camera_apply_exposure_ctrl() {
    if (cam_auto_exposure.load()) {
        set_ctrl(V4L2_CID_EXPOSURE_AUTO, V4L2_EXPOSURE_APERTURE_PRIORITY, "EXPOSURE_AUTO",
                 "APERTURE_PRIORITY (auto)", "APERTURE_PRIORITY");
        return;
    }
    // Manual mode has to be set first, as the absolute exposure time applies in that mode. V4L2
    // counts it in units of 100 µs, so 1100 means 110 ms.
    set_ctrl(V4L2_CID_EXPOSURE_AUTO, V4L2_EXPOSURE_MANUAL, "EXPOSURE_AUTO", "MANUAL", "MANUAL");
    set_ctrl(V4L2_CID_EXPOSURE_ABSOLUTE, 1100, "EXPOSURE_ABSOLUTE");
}

// With `fd_lock` held and a device open; a failed control never stops the others.
void camera_apply_default_ctrls() {
    // With no device open there is nothing to set; `camera_dev_open` calls this again once it has
    // one.
    if (cam.cam_fd.load() < 0 || !cam.ops) return;
    bool on = cam_auto_exposure.load() != 0;
    set_ctrl(V4L2_CID_BRIGHTNESS, on ? 128 : 150, "BRIGHTNESS");
    set_ctrl(V4L2_CID_BACKLIGHT_COMPENSATION, on ? 115 : 120, "BACKLIGHT_COMPENSATION");
    camera_apply_exposure_ctrl();
}

// Unmaps every recorded buffer, stops and closes the device.
void camera_dev_close() {
    // Call with `fd_lock` held. It also serves half-finished opens: empty buffer slots are
    // skipped, and the slots are cleared so that a second call unmaps nothing twice.
    int fd = cam.cam_fd.load();
    for (int i = 0; i < CAM_MAX_BUFFERS; ++i) {
        if (cam.cap_buf[i] && cam.ops) cam.ops->unmap(fd, cam.cap_buf[i], cam.cap_buf_size[i]);
        cam.cap_buf[i] = nullptr;
        cam.cap_buf_size[i] = 0;
    }
    if (fd >= 0 && cam.ops) {
        cam.ops->stream_off(fd);
        cam.ops->close(fd);
    }
    cam.cam_fd = -1;
    // CAM_STREAMING and CAM_IDLE stay as they were; a successful open sets both afresh.
    // `camera_pass` sees the missing CAM_OPEN and starts trying to open.
    flags_clear(CAM_OPEN);
}

// The message goes out before the close, whose device calls could overwrite errno.
void buffer_failure(const char *what) {
    log_printf_lvl(LOG_LEVEL_ERROR, "%s %s\n", what, strerror(errno));
    camera_dev_close();
}

// Opens the first of the video devices 0 to 3 that opens, sets it up and starts streaming.
int camera_dev_open() {
    // Call with `fd_lock` held and the previous device closed. Returns 0 when streaming, else -1
    // with nothing left open or mapped.
    int fd = -1;
    const capture_ops *ops = nullptr;
    char path[32];
    // The search ends at the first node that opens; if its setup fails later, the call fails
    // without trying the next node.
    for (int i = 0; i < 4 && fd < 0; ++i) {
        snprintf(path, sizeof path, "/dev/video%d", i);  // logical path: capture_open roots it
        fd = capture_open(path, &ops);
    }
    if (fd < 0) return -1;
    // Stored before the setup, because `set_ctrl` and the cleanup in `buffer_failure` work through
    // `cam`.
    cam.ops = ops;
    cam.cam_fd = fd;
    log_printf_lvl(LOG_LEVEL_INFO, "[ camera_dev_open ] cam opened. [%s]\n", path);

    // The size and rate go with the format: those of the format asked for, kept only once the
    // device streams in it (an open that failed leaves them as they were).
    const CAM_DATATYPE target = cam.target_type.load();
    // The same format keeps the values in `cam`; another takes its table row. A start in MJPEG at
    // 10 fps switched to H264 runs at 15 fps, and back in MJPEG it runs at the table's 30, not at
    // 10.
    const Settings want = target == s_settings_type
                              ? Settings{cam.fps, cam.width, cam.height, cam.interval}
                              : settings_of(target);
    capture_format fmt{};
    fmt.width = uint32_t(want.width);
    fmt.height = uint32_t(want.height);
    fmt.pixelformat = pixfmt_of(target);
    // A refused format, rate or control is logged and the open goes on; failing to get buffers or
    // to start the stream ends it.
    if (ops->set_format(fd, &fmt) < 0)
        log_printf_lvl(LOG_LEVEL_ERROR, "设置格式失败1: %s\n", strerror(errno));
    fmt = capture_format{};
    // A driver may pick another format than the one asked for, so `cam.type` follows what is read
    // back. If reading fails or the format is unknown, it keeps its old value.
    if (ops->get_format(fd, &fmt) == 0) {
        log_printf_lvl(LOG_LEVEL_INFO,
                       "VIDIOC_G_FMT success! width:%d, height:%d, pixelformat:%x, field:%d, "
                       "bytesperline:%d, sizeimage:%d, colorspace:%d, priv:%d, flags:%x, "
                       "ycbcr_enc:%d, quantization:%d, xfer_func:%d\n",
                       int(fmt.width), int(fmt.height), fmt.pixelformat, int(fmt.field),
                       int(fmt.bytesperline), int(fmt.sizeimage), int(fmt.colorspace),
                       int(fmt.priv), fmt.flags, int(fmt.ycbcr_enc), int(fmt.quantization),
                       int(fmt.xfer_func));
        if (fmt.pixelformat == V4L2_PIX_FMT_MJPEG) {
            cam.type = TYPE_MJPEG;
            log_printf_lvl(LOG_LEVEL_INFO, "[ camera ] type now: mjpeg\n");
        } else if (fmt.pixelformat == V4L2_PIX_FMT_YUYV) {
            // The pixel format cannot tell the two YUYV types apart. Without the target, a wanted
            // YUYV_BIG would look like a mismatch and `camera_pass` would reopen on every pass.
            cam.type = target == TYPE_YUYV_BIG ? TYPE_YUYV_BIG : TYPE_YUYV;
            log_printf_lvl(LOG_LEVEL_INFO, "[ camera ] type now: yuyv\n");
        } else if (fmt.pixelformat == V4L2_PIX_FMT_H264) {
            cam.type = TYPE_H264;
            log_printf_lvl(LOG_LEVEL_INFO, "[ camera ] type now: H264\n");
        }
    }
    // A rate of zero or less is asked for as 1 fps, which matches the 1000 ms interval
    // `camera_thread_init` sets for it.
    if (ops->set_rate(fd, uint32_t(want.fps > 0 ? want.fps : 1)) < 0)
        log_printf_lvl(LOG_LEVEL_ERROR, "设置帧率失败: %s\n", strerror(errno));
    uint32_t num = 0, den = 0;
    if (ops->get_rate(fd, &num, &den) == 0)
        log_printf_lvl(LOG_LEVEL_INFO, "[ G_PARM ] fps: %d / %d\n", int(num), int(den));
    camera_apply_default_ctrls();

    int granted = ops->request_buffers(fd, CAM_MAX_BUFFERS);
    if (granted <= 0) {
        // Zero granted buffers is not a failed call, so errno is set here to give the log line a
        // meaning.
        if (granted == 0) errno = ENOMEM;
        buffer_failure("[ v4l2 buffer ] request failed:");
        return -1;
    }
    // The record holds four buffers: more granted ones are left unmapped and unqueued.
    const int n = granted < CAM_MAX_BUFFERS ? granted : CAM_MAX_BUFFERS;
    for (int i = 0; i < n; ++i) {
        uint32_t offset = 0, length = 0;
        if (ops->query_buffer(fd, uint32_t(i), &offset, &length) < 0) {
            buffer_failure("[ v4l2 buffer ] VIDIOC_QUERYBUF failed:");
            return -1;
        }
        void *p = ops->map(fd, offset, length);
        if (!p) {
            buffer_failure("[ v4l2 buffer ] mmap failed:");
            return -1;
        }
        // Recorded before it is queued, so that a failed queue call still gets this buffer
        // unmapped by the cleanup.
        cam.cap_buf[i] = static_cast<uint8_t *>(p);
        cam.cap_buf_size[i] = length;
        if (ops->queue(fd, uint32_t(i)) < 0) {
            buffer_failure("[ v4l2 buffer ] VIDIOC_QBUF failed:");
            return -1;
        }
    }
    if (ops->stream_on(fd) < 0) {
        buffer_failure("[ v4l2 buffer ] VIDIOC_STREAMON failed:");
        return -1;
    }
    cam.fps = want.fps;
    cam.width = want.width;
    cam.height = want.height;
    cam.interval = want.interval;
    s_settings_type = target;
    // Unused frames are counted anew for the stream this open starts.
    cam.idle_cnt = 0;
    // A plain open delivers from the first frame; `wake_up` turns the key-frame wait on after its
    // reopen returns.
    cam.h264_iframe_seen = 0;
    cam.h264_drop_first_iframe = 0;
    {
        // One hold of the lock covers both changes, so code that takes `flag_lock` cannot see the
        // stream marked running and idle at once.
        std::lock_guard<std::mutex> lock(cam.flag_lock);
        cam.flags.fetch_or(CAM_OPEN | CAM_STREAMING);
        cam.flags.fetch_and(~uint32_t(CAM_IDLE));
    }
    // Restarts the watchdog's measure, so the time the device was closed does not count as
    // silence.
    cam.last_frame_tick = cam_tick_ms();
    return 0;
}

// Close (when open) and open again under `fd_lock`.
int camera_dev_reopen() {
    // The mutex is not recursive: callers must have let go of `fd_lock`.
    std::lock_guard<std::mutex> lock(cam.fd_lock);
    // The flag is tested as well because `camera_emergency_close` sets the handle to -1 but leaves
    // CAM_OPEN and the buffer record in place.
    if (cam.cam_fd.load() >= 0 || flag(CAM_OPEN)) camera_dev_close();
    return camera_dev_open();
}

// Stops the stream but keeps the device open and its buffers mapped. In V4L2, stopping takes the
// buffers out of the driver's queue, so resuming needs them queued again; `wake_up` gets that by
// reopening.
void camera_v4l2_streamoff() {
    log_printf_lvl(LOG_LEVEL_INFO,
                   "[ CAM STREAM ] idle reached (idle_cnt=%d > fps*%d=%d), no consumer -> "
                   "STREAMOFF\n",
                   cam.idle_cnt, kIdleSeconds, cam.fps * kIdleSeconds);
    int fd = cam.cam_fd.load();
    const char *type = cam_type_str(cam.type.load());
    if (fd < 0) {
        log_printf_lvl(LOG_LEVEL_WARN, "[ CAM STREAM ] STREAMOFF skip: dev not open (fd=%d)\n", fd);
    } else if (cam.ops->stream_off(fd) < 0) {
        log_printf_lvl(LOG_LEVEL_WARN,
                       "[ CAM STREAM ] VIDIOC_STREAMOFF FAILED: %s (fd=%d, type=%s)\n",
                       strerror(errno), fd, type);
    } else {
        log_printf_lvl(LOG_LEVEL_INFO, "[ CAM STREAM ] <<< STREAM OFF (fd=%d, type=%s)\n", fd,
                       type);
        for (int i = 0; i < CAM_MAX_BUFFERS; ++i)
            if (cam.cap_buf[i]) cam.ops->clear(fd, cam.cap_buf[i], cam.cap_buf_size[i]);
    }
    // Reached also when the stop failed or was skipped: the stream counts as idle from here on and
    // no more frames are read.
    cam.streamoff_tick = cam_tick_ms();
    std::lock_guard<std::mutex> lock(cam.flag_lock);
    cam.flags.fetch_and(~uint32_t(CAM_STREAMING));
    cam.flags.fetch_or(CAM_IDLE);
}

void sleep_interval() {
    sleep_ms(uint64_t(cam.interval > 0 ? cam.interval : 33));
}

// Stream stopped for want of viewers: sleeps until a frame is asked for, the type is to change
// or the thread must end (at most a second), instead of looking every frame interval. Under a
// test clock the interval sleep, which that clock runs.
void wait_for_work() {
    if (!clock_is_system()) {
        sleep_interval();
        return;
    }
    std::unique_lock<std::mutex> lock(cam.flag_lock);
    // The one-second limit caps how late a new `target_type` is noticed, since
    // `camera_thread_set_type` stores it under `fd_lock` rather than `flag_lock`.
    s_flag_wake.wait_for(lock, std::chrono::seconds(1), [] {
        return (cam.flags.load() & (CAM_FRAME_ASKED | CAM_EXIT)) != 0 ||
               cam.target_type.load() != cam.type.load();
    });
}

// Eleven capture failures in a row: close and open until it works or the thread must end.
void failure_restart() {
    log_printf_lvl(LOG_LEVEL_WARN, "[ camera error ] camera read data failed, restart camera.\n");
    while (!flag(CAM_EXIT)) {
        if (camera_dev_reopen() == 0) {
            log_printf_lvl(LOG_LEVEL_INFO, "[ camera reopen ] done\n");
            break;
        }
        log_printf_lvl(LOG_LEVEL_INFO, "[ camera try reinit ]\n");
        // This sleep is not cut short by CAM_EXIT, so `camera_thread_deinit` may wait about two
        // seconds for it.
        sleep_ms(2000);
    }
    cam.cap_failed_cnt = 0;
}

// The device delivers another format than wanted: reopen in the wanted one. False ends the pass.
bool switch_type() {
    {
        // Close and open share one hold of the lock, so `camera_set_auto_exposure` cannot get at
        // the device in between.
        std::unique_lock<std::mutex> lock(cam.fd_lock);
        log_printf_lvl(LOG_LEVEL_INFO, "[ %s : %d ]%s", __func__, __LINE__, "\n");
        if (cam.cam_fd.load() >= 0 || flag(CAM_OPEN)) camera_dev_close();
        if (camera_dev_open() != 0) {
            lock.unlock();
            log_printf_lvl(LOG_LEVEL_WARN, "[ camera ] reopen FAIL, continue\n");
            // The device is closed now, so the following passes go through the opening branch of
            // `camera_pass`.
            return false;
        }
        log_printf_lvl(LOG_LEVEL_INFO, "[ camera ] reopen OK, now type: %s\n",
                       reopen_type_str(cam.type.load()));
        if (flag(CAM_RUNNING)) flags_set(CAM_FRAME_ASKED);
    }
    // The device opened but delivers something else. The pause spaces the attempts about a second
    // apart until the formats agree or the target changes.
    if (cam.type.load() != cam.target_type.load()) {
        log_printf_lvl(LOG_LEVEL_INFO, "[ camera ] type changed. %d\n",
                       int(cam.target_type.load()));
        sleep_ms(1000);
        return false;
    }
    return true;
}

// A consumer asked for frames while the stream was off: reopen it.
void wake_up() {
    cam.idle_cnt = 0;
    uint32_t since = tick_since(cam_tick_ms(), cam.streamoff_tick);
    // A tick of 0 means no stream-off yet. A request 200 ms after the stop sleeps the remaining
    // 300 ms.
    if (cam.streamoff_tick != 0 && since < kResumeGapMs) sleep_ms(kResumeGapMs - since);
    log_printf_lvl(LOG_LEVEL_INFO,
                   "[ CAM STREAM ] frame asked while idle -> resume by dev reopen (type=%s)\n",
                   cam_type_str(cam.type.load()));
    if (camera_dev_reopen() != 0) {
        log_printf_lvl(LOG_LEVEL_WARN,
                       "[ CAM STREAM ] resume dev reopen FAILED, stay idle and retry\n");
        // The failed reopen left the device closed, so `camera_pass` takes over the retries, and
        // its open starts the stream without a new request.
        flags_clear(CAM_FRAME_ASKED);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(cam.flag_lock);
        cam.flags.fetch_and(~uint32_t(CAM_IDLE | CAM_FRAME_ASKED));
        cam.flags.fetch_or(CAM_STREAMING);
    }
    cam.last_frame_tick = cam_tick_ms();
    cam.h264_iframe_seen = 0;
    // Has to follow the reopen, as `camera_dev_open` sets this to 0.
    cam.h264_drop_first_iframe = 1;
    cam.watchdog_reopen_cnt = 0;
    // Counts for the other formats only: with H264 the key-frame wait in `streaming_pass` sets it
    // back to 0.
    cam.skip_frame = kWakeSkipFrames;
    log_printf_lvl(LOG_LEVEL_INFO, "[ CAM STREAM ] H264 drop-first-iframe: enabled\n");
}

// No frame for too long while streaming: reopen, and after three reopens try the hard reset.
void watchdog(uint32_t quiet_ms) {
    // A delivered buffer or a wake-up resets this count, so it holds the reopens in a row that
    // brought no frame. The first two just reopen; the third closes, calls the hook, reopens and
    // starts again from 0.
    cam.watchdog_reopen_cnt += 1;
    log_printf_lvl(LOG_LEVEL_WARN,
                   "[ CAM WATCHDOG ] no frame for %ums while STREAMON (type=%s) -> force reopen "
                   "(attempt %d)\n",
                   quiet_ms, cam_type_str(cam.type.load()), cam.watchdog_reopen_cnt);
    if (cam.watchdog_reopen_cnt >= kWatchdogHardReset) {
        log_printf_lvl(LOG_LEVEL_ERROR,
                       "[ CAM WATCHDOG ] camera still dead after %d reopens -> hard reset hook\n",
                       cam.watchdog_reopen_cnt);
        {
            // The hook runs with the device closed and `fd_lock` free; the block must end before
            // `camera_dev_reopen`, which takes the same lock.
            std::lock_guard<std::mutex> lock(cam.fd_lock);
            camera_dev_close();
        }
        camera_hard_reset_hook();
        camera_dev_reopen();
        cam.watchdog_reopen_cnt = 0;
    } else {
        camera_dev_reopen();
    }
    cam.cap_failed_cnt = 0;
    // Set even if the reopen failed, so the next attempt is at least another 8 s of silence away.
    cam.last_frame_tick = cam_tick_ms();
}

// One frame from the device to the callback.
void streaming_pass(uint32_t t0) {
    // Needs an open, streaming device, which `camera_pass` has checked, so `cam.ops` is set.
    const int fd = cam.cam_fd.load();
    int r = cam.ops->wait(fd, 1000);
    if (r == 0) {
        cam.cap_failed_cnt += 1;
        log_printf_lvl(LOG_LEVEL_WARN, "select timeout. failed cnt : %d, fd = %d\n",
                       cam.cap_failed_cnt, fd);
        return;
    }
    if (r < 0) {
        cam.cap_failed_cnt += 1;
        log_printf_lvl(LOG_LEVEL_WARN, "select error. failed cnt: %d, fd = %d\n",
                       cam.cap_failed_cnt, fd);
        log_printf_lvl(LOG_LEVEL_ERROR, "select: %s\n", strerror(errno));
        sleep_interval();
        return;
    }
    // The start value lies outside the record, so a dequeue that fails without naming a buffer
    // puts none back below.
    uint32_t index = UINT32_MAX, used = 0;
    bool ok = cam.ops->dequeue(fd, &index, &used) == 0;
    // A buffer the record does not hold is no frame: nothing is read past the mapped ones.
    if (ok && (index >= CAM_MAX_BUFFERS || !cam.cap_buf[index])) {
        errno = EINVAL;
        ok = false;
    }
    if (!ok) {
        log_printf_lvl(LOG_LEVEL_WARN, "[ CAMERA failed times ] %d\n", cam.cap_failed_cnt);
        log_printf_lvl(LOG_LEVEL_ERROR, "读取数据失败: %s\n", strerror(errno));
        cam.cap_failed_cnt += 1;
        // A buffer the device did name goes back to its queue, otherwise each failure would leave
        // it one fewer to fill.
        if (index < CAM_MAX_BUFFERS && cam.cap_buf[index]) cam.ops->queue(fd, index);
        sleep_interval();
        return;
    }
    // Keeps the length passed on within the mapping, whatever the device reports.
    if (used > cam.cap_buf_size[index]) used = cam.cap_buf_size[index];
    cam.cap_failed_cnt = 0;
    cam.last_frame_tick = cam_tick_ms();
    cam.watchdog_reopen_cnt = 0;

    const CAM_DATATYPE type = cam.type.load();
    bool deliver = true;
    // After a wake-up, H264 frames are held back until the second key frame. That frame is itself
    // delivered, so the receiver starts on a decodable picture; held frames do not count as
    // unused.
    if (type == TYPE_H264 && cam.h264_drop_first_iframe) {
        if (is_i_frame(cam.cap_buf[index], int(used))) {
            cam.h264_iframe_seen += 1;
            log_printf_lvl(LOG_LEVEL_INFO, "[ camera ] H264 keyframe seen (count=%d)\n",
                           cam.h264_iframe_seen);
        }
        if (cam.h264_iframe_seen < drop_i_frame_num) {
            cam.skip_frame = 0;
            cam.idle_cnt = 0;
            deliver = false;
        } else {
            cam.skip_frame = 0;
            cam.h264_drop_first_iframe = 0;
            log_printf_lvl(LOG_LEVEL_INFO,
                           "[ camera ] H264 drop-first-iframe done, start delivery\n");
        }
    }
    if (deliver) {
        // A non-zero answer from the callback means the frame was used and restarts the idle
        // count. At 30 fps the 1801st unused frame in a row stops the stream.
        if (cam.skip_frame > 0) {
            cam.skip_frame -= 1;
            cam.idle_cnt = 0;
        } else if (cam.cb(cam.cap_buf[index], int(used), type) != 0) {
            cam.idle_cnt = 0;
        } else {
            cam.idle_cnt += 1;
        }
    }
    // Given back after the callback, which reads straight from the mapped buffer; a callback that
    // needs the data longer must copy it.
    cam.ops->queue(fd, index);
    if (cam.idle_cnt > cam.fps * kIdleSeconds) camera_v4l2_streamoff();
    // Sleeps the rest of the frame time counted from the start of the pass: 12 ms spent of 33
    // leaves 21.
    uint32_t spent = tick_since(cam_tick_ms(), t0);
    if (spent < uint32_t(cam.interval)) sleep_ms(cam.interval - spent);
}

void camera_pass(unsigned *pass) {
    *pass = (*pass + 1) % 10000;
    if (!flag(CAM_OPEN)) {
        bool opened = false;
        // Passes on a closed device last about a second, so attempts come about five seconds
        // apart, the first some four seconds after the start. The counter wraps at 10000, a
        // multiple of 5, which keeps the spacing even.
        if (*pass % 5 == 0) {
            std::lock_guard<std::mutex> lock(cam.fd_lock);
            opened = camera_dev_open() == 0;
        }
        if (!opened) {
            sleep_ms(1000);
            return;
        }
    }
    if (cam.cap_failed_cnt >= kFailRestart) failure_restart();
    // Comes before the idle test, so a format change also restarts a stream that was stopped for
    // lack of use.
    if (cam.target_type.load() != cam.type.load() && !switch_type()) return;
    if (!flag(CAM_OPEN) || !flag(CAM_STREAMING)) {
        if (flag(CAM_IDLE) && flag(CAM_FRAME_ASKED)) {
            wake_up();
        } else if (flag(CAM_IDLE)) {
            wait_for_work();
            return;
        }
        sleep_interval();
        return;
    }
    // The running stream already answers the request; left set, it would wake the stream again
    // right after the next idle stop.
    if (flag(CAM_FRAME_ASKED)) flags_clear(CAM_FRAME_ASKED);
    const uint32_t t0 = cam_tick_ms();
    const uint32_t last = cam.last_frame_tick.load();
    if (last == 0) {
        cam.last_frame_tick = t0;
    } else if (tick_since(t0, last) > kWatchdogMs) {
        watchdog(tick_since(t0, last));
        return;
    }
    streaming_pass(t0);
}

// Takes no lock and closes nothing, so it must run after the thread has been joined. The exposure
// choice is kept.
void cam_reset() {
    cam.flags = 0;
    cam.cam_fd = -1;
    cam.ops = nullptr;
    cam.idle_cnt = cam.skip_frame = cam.cap_failed_cnt = 0;
    cam.h264_iframe_seen = cam.h264_drop_first_iframe = 0;
    cam.last_frame_tick = 0;
    cam.watchdog_reopen_cnt = 0;
    cam.streamoff_tick = 0;
    cam.fps = cam.interval = cam.width = cam.height = 0;
    cam.type = TYPE_YUYV;
    cam.target_type = TYPE_YUYV;
    s_settings_type = TYPE_YUYV;
    for (int i = 0; i < CAM_MAX_BUFFERS; ++i) {
        cam.cap_buf[i] = nullptr;
        cam.cap_buf_size[i] = 0;
    }
    cam.cb = nullptr;
    cam.cbctxt = nullptr;
}
}  // namespace

// Replaceable by assignment. `watchdog` calls it on the capture thread without a null test, so it
// must point to a function.
void (*camera_hard_reset_hook)() = default_hard_reset;

const char *cam_type_str(int type) {
    switch (type) {
        case TYPE_YUYV:
            return "YUYV";
        case TYPE_YUYV_BIG:
            return "YUYV_BIG";
        case TYPE_MJPEG:
            return "MJPEG";
        case TYPE_H264:
            return "H264";
        default:
            return "UNKNOWN";
    }
}

// The loop tests CAM_EXIT after the pass, so at least one pass runs. CAM_RUNNING stays set on
// return until `camera_thread_deinit` clears it.
void camera_thread_run() {
    thread_name_set("camera");
    {
        std::lock_guard<std::mutex> lock(cam.flag_lock);
        cam.flags.fetch_or(CAM_RUNNING | CAM_IDLE | CAM_FRAME_ASKED);
    }
    log_printf_lvl(LOG_LEVEL_INFO, "[ CAMERA THREAD ] thread start running\n");
    unsigned pass = 0;
    do camera_pass(&pass);
    while (!flag(CAM_EXIT));
    log_printf_lvl(LOG_LEVEL_INFO, "[ CAMERA THREAD ] exit\n");
    std::lock_guard<std::mutex> lock(cam.fd_lock);
    camera_dev_close();
}

int camera_thread_init(int fps, int width, int height, CAM_DATATYPE type, CAM_THREAD_CB_T cb,
                       void *cbctxt) {
    if (!flag(CAM_LOCKS_READY)) flags_set(CAM_LOCKS_READY);
    // A second start returns 0 and ignores its arguments; the running thread keeps its format and
    // callback.
    if (flag(CAM_RUNNING) || cam.pid.joinable()) {
        log_printf_lvl(LOG_LEVEL_INFO, "[ CAMERA THREAD ] thread running\n");
        return 0;
    }
    // Folds any number into 0 to TYPE_MAX - 1, negative ones too: -1 becomes TYPE_MAX - 1.
    const CAM_DATATYPE t = CAM_DATATYPE(((int(type) % TYPE_MAX) + TYPE_MAX) % TYPE_MAX);
    if (flag(CAM_OPEN)) {
        log_printf_lvl(LOG_LEVEL_INFO, "[ CAMERA THREAD ] camera already open\n");
        if (t == cam.type.load()) return 0;
        log_printf_lvl(LOG_LEVEL_WARN, "[ CAMERA ERROR ] DATA TYPE mismatch\n");
        return -1;
    }
    // The thread reads these fields without a lock, so they have to be complete before it is
    // created.
    cam.width = width;
    cam.height = height;
    cam.fps = fps;
    cam.cap_failed_cnt = 0;
    cam.cb = cb ? cb : default_cb;
    if (cbctxt) cam.cbctxt = cbctxt;
    cam.target_type = t;
    cam.type = t;
    cam.interval = fps > 0 ? 1000 / fps : 1000;
    s_settings_type = t;
    // Running before the thread exists, so a second init cannot start another one.
    flags_set(CAM_RUNNING);
    cam.pid = std::thread(camera_thread_run);
    return 0;
}

// Must not be called from the frame callback, as the capture thread cannot join itself. Without a
// running thread it just resets the record.
void camera_thread_deinit() {
    std::unique_lock<std::mutex> lock(cam.flag_lock);
    if ((cam.flags.load() & CAM_RUNNING) || cam.pid.joinable()) {
        cam.flags.fetch_or(CAM_EXIT);
        s_flag_wake.notify_all();
        // The thread takes `flag_lock` for its own flag changes, so joining while holding it would
        // deadlock.
        lock.unlock();
        log_printf_lvl(LOG_LEVEL_INFO, "[ %s: %d ] wait join\n", __func__, __LINE__);
        if (cam.pid.joinable()) cam.pid.join();
        log_printf_lvl(LOG_LEVEL_INFO, "[ %s: %d ] joined\n", __func__, __LINE__);
        lock.lock();
        cam.flags.fetch_and(~uint32_t(CAM_EXIT | CAM_RUNNING));
    }
    cam.flags.fetch_and(~uint32_t(CAM_LOCKS_READY));
    lock.unlock();
    cam_reset();
}

// Stores the wish and returns 1 at once; the capture thread does the switch in a later pass. May
// block while a reopen holds `fd_lock`.
int camera_thread_set_type(CAM_DATATYPE type) {
    std::lock_guard<std::mutex> lock(cam.fd_lock);
    cam.target_type = type;
    s_flag_wake.notify_all();
    return 1;
}

CAM_DATATYPE camera_thread_target_type() {
    return cam.target_type.load();
}

// A request made before the thread is started is dropped, not remembered.
void camera_ask_frame() {
    if (!flag(CAM_RUNNING)) return;
    flags_set(CAM_FRAME_ASKED);
}

void camera_set_auto_exposure(int on) {
    // Stored before taking the lock, so an open in progress may already use it; the call below
    // then applies it again at no harm.
    cam_auto_exposure = on != 0;
    log_printf_lvl(LOG_LEVEL_INFO, "[ camera ] auto-exposure request: %s\n",
                   on ? "ON (auto)" : "OFF (manual fixed)");
    std::lock_guard<std::mutex> lock(cam.fd_lock);
    camera_apply_default_ctrls();
}

// Tells that the device is open, which is also the case while the stream is stopped as idle.
int camera_is_valid() {
    return flag(CAM_OPEN) ? 1 : 0;
}

// CAM_STREAMING can outlast a failed device, so a recent tick is required too. Opening sets that
// tick, so this can be true for up to a second before the first frame.
bool camera_timelapse_stream_on() {
    return flag(CAM_STREAMING) && cam.type.load() == TYPE_MJPEG &&
           tick_since(cam_tick_ms(), cam.last_frame_tick.load()) < 1000;
}

// Takes no lock and logs nothing, so it cannot block on a lock that a stopped thread holds. Flags
// and buffers stay as they are; the handle of -1 makes a second call do nothing.
void camera_emergency_close() {
    int fd = cam.cam_fd.load();
    const capture_ops *ops = cam.ops;
    if (fd < 0 || !ops) return;
    ops->stream_off(fd);
    ops->close(fd);
    cam.cam_fd = -1;
}
