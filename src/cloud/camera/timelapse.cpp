// The time-lapse recorder (see the header). Each recorder owns its thread (10 ms poll), its
// `update_lock` (state and layer) with `flags_mutex` inside it, and `fp_lock` around the
// realtime file. The capture thread writes the frames; the guard `s_router_guard` keeps the
// router and `timelapse_deinit` apart. Shot times are the clock seam's monotonic milliseconds.
#include "cloud/camera/timelapse.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <thread>

#include "base/clock.h"
#include "base/dev_path.h"
#include "base/log.h"
#include "base/thread_name.h"
#include "cloud/camera/camera.h"  // h264_has_idr

namespace {
// Turns layer numbers into a video file. `timelapse_update` stores the layer and picks the state;
// the recorder's thread polls it and asks for frames by sending events, and the frames arrive
// through `timelapse_one_frame` or `timelapse_realtime`, which append them to the file. An H264
// ending keeps the file open and writes the running stream, an MJPEG ending asks for single shots
// at a fixed gap. `timelapse_deinit` stops the thread and waits for a frame call in progress
// before it frees the recorder.
enum state_t { STATE_IDLE = 0, STATE_TRANSITION, STATE_MIDDLE, STATE_ENDING, STATE_DONE };

// LAPSE_UPDATE marks a layer not yet captured, LAPSE_CAPTURING spans a frame request's callback,
// and LAPSE_ENDING_ON holds from `ending_start` to `ending_close`.
enum : uint32_t {
    LAPSE_ENDING_ON = 0x4,
    LAPSE_CAPTURING = 0x8,
    LAPSE_UPDATE = 0x4000,
    LAPSE_EXIT = 0x8000,
};

enum { VIDEO_H264 = 1, VIDEO_MJPEG = 2 };

constexpr long kStartFreeMb = 300;  // no recording below this much free space
constexpr long kStopFreeMb = 30;    // writing stops below this much
// Counted in frames: in a 20 fps realtime ending this is a check every 1.5 s.
constexpr int kSpaceCheckEvery = 30;

int sys_statvfs(const char *path, struct statvfs *st) {
    return ::statvfs(path, st);
}
const timelapse_io_t k_io = {sys_statvfs, ::fopen, ::fwrite, ::fclose};
std::atomic<const timelapse_io_t *> s_io{&k_io};
const timelapse_io_t &io() {
    return *s_io.load();
}

// Held for the whole of a frame call, writing included, so taking it once is enough to wait that
// call out.
std::mutex s_router_guard;

const char *mode_word(int type) {
    return type == VIDEO_H264 ? "H264" : "MJPEG";
}
}  // namespace

// `state` and the layer belong to `update_lock`; `fp` and the `rt_` fields to `fp_lock`. The
// atomics are shared between threads without those locks.
struct timelapse_ctx {
    std::atomic<uint32_t> flags{0};
    state_t state = STATE_IDLE;
    int layer_total = 0, layer_transition = 0, layer_current = 0;
    int capture_gap = 1, tran_gap = 1;
    int fps = 20, type = 0, frame_gap = 50;
    FILE *fp = nullptr;
    // Key frames seen for the pending one-frame request: counted by the capture thread, reset
    // by the recorder's thread when it asks for the next frame.
    std::atomic<int> of_iframe_count{0};
    int rt_iframe_count = 0, rt_started = 0;
    int ending_oneframe = 0;
    // 0 means that no shot was taken yet, so the next one is due at once.
    std::atomic<uint32_t> ending_last_shot{0};
    std::atomic<uint32_t> ending_shot_gap_ms{100};
    std::atomic<int> ending_paused{0};
    std::atomic<int> ending_drop{0};
    // Once set it stays set for the life of the recorder.
    std::atomic<int> write_disabled{0};
    int frames_since_space_check = 0;
    std::atomic<int> frames_written{0};
    char video_path[256] = {};
    int keep_stream = 0;
    std::mutex flags_mutex;
    std::thread lapse_hd;
    timelapse_cb_t cb = nullptr;
    std::mutex update_lock;
    std::mutex fp_lock;
    void *cbctxt = nullptr;
};

namespace {
// Clearing comes second, so a bit named in both ends up clear.
void flags_update(timelapse_ctx *l, uint32_t set, uint32_t clear) {
    std::lock_guard<std::mutex> lock(l->flags_mutex);
    l->flags.fetch_or(set);
    l->flags.fetch_and(~clear);
}

// Runs on the calling thread. The events that start an ending, and the end event in STATE_DONE,
// are sent with `update_lock` held, so the callback must not call `timelapse_update`,
// `timelapse_stats` or `timelapse_deinit` from them.
void send(timelapse_ctx *l, int event) {
    if (l->cb) l->cb(l->cbctxt, event);
}

void write_disable(timelapse_ctx *l, const char *reason) {
    // The exchange lets the first reason through to the log and keeps later ones quiet.
    if (l->write_disabled.exchange(1)) return;
    log_printf_lvl(LOG_LEVEL_ERROR, "[ timelapse ] STOP writing (%s): %s\n", l->video_path, reason);
}

void write_error_handle(timelapse_ctx *l, const char *what, int err) {
    // A full or read-only file system ends writing for good; other errors are logged and the next
    // frame is tried again.
    if (err == ENOSPC || err == EROFS) {
        char reason[160];
        snprintf(reason, sizeof reason, "%s: %s", what, strerror(err));
        write_disable(l, reason);
        log_printf_lvl(LOG_LEVEL_ERROR,
                       "[ timelapse ] %s 所在分区已不可写 (%s)。/mnt 是 vfat + errors=remount-ro, "
                       "写满一次就会整盘转只读, 需清空间后 `mount -o remount,rw /mnt` 或重开机\n",
                       l->video_path, strerror(err));
        return;
    }
    log_printf_lvl(LOG_LEVEL_ERROR, "[ timelapse ] %s %s failed: %s\n", what, l->video_path,
                   strerror(err));
}

void space_guard(timelapse_ctx *l) {
    if (++l->frames_since_space_check < kSpaceCheckEvery) return;
    l->frames_since_space_check = 0;
    long mb = fs_avail_mb(l->video_path);
    // A failed query gives -1 and does not stop the recording. 29 MB stops it, 30 MB does not.
    if (mb >= 0 && mb < kStopFreeMb) {
        char reason[64];
        snprintf(reason, sizeof reason, "low space: %ldMB < %dMB", mb, int(kStopFreeMb));
        write_disable(l, reason);
    }
}

// Writes one frame to an open file; false (and the error handled) when it did not land whole.
bool write_frame(timelapse_ctx *l, FILE *f, const void *data, int len) {
    // stdio may fail without setting errno, so it is cleared first and a remaining 0 is reported
    // as EIO.
    errno = 0;
    if (io().fwrite(data, 1, size_t(len), f) != size_t(len)) {
        write_error_handle(l, "write", errno ? errno : EIO);
        return false;
    }
    return true;
}

// Appends one frame, opening and closing the file so every written frame survives a crash.
void append_frame(timelapse_ctx *l, const void *data, int len) {
    const std::string path = dev_path(l->video_path);
    errno = 0;
    FILE *f = io().fopen(path.c_str(), "ab+");
    if (!f) {
        write_error_handle(l, "open", errno ? errno : EIO);
        return;
    }
    bool ok = write_frame(l, f, data, len);
    errno = 0;
    // Buffered data may reach the disk only here, so a full disk can show up at the close. If the
    // write had already failed, its error is not handled twice.
    if (io().fclose(f) != 0) {
        if (ok) write_error_handle(l, "write", errno ? errno : EIO);
        ok = false;
    }
    // Sent once, on the thread that delivered the frame. By way of `timelapse_one_frame` that
    // thread holds `s_router_guard`, so calling `timelapse_deinit` from this event would deadlock.
    if (ok && l->frames_written.fetch_add(1) == 0) send(l, TIMELAPSE_EVENT_FIRST_FRAME);
    space_guard(l);
}

// Sends event 1 for a transition or middle frame; releases `update_lock`.
void capture(timelapse_ctx *l, std::unique_lock<std::mutex> &update) {
    // LAPSE_UPDATE is cleared before the callback and under `update_lock`, so a layer that arrives
    // during the callback sets it again and is not lost.
    flags_update(l, LAPSE_CAPTURING, LAPSE_UPDATE);
    const int state = l->state;  // `update_lock` guards it
    update.unlock();
    log_printf_lvl(LOG_LEVEL_DEBUG, "[ timelapse ] one-frame capture, state = %d\n", state);
    // Makes `one_frame_capture` wait for two key frames that come after this request.
    l->of_iframe_count = 0;
    send(l, TIMELAPSE_EVENT_FRAME_CAPTURE);
    flags_update(l, 0, LAPSE_CAPTURING);
}

void ending_close(timelapse_ctx *l) {
    send(l, l->ending_oneframe ? TIMELAPSE_EVENT_ENDING_END : TIMELAPSE_EVENT_REALTIME_CAPTURE_END);
    log_printf_lvl(LOG_LEVEL_INFO, "[ timelapse ] encoder done. close and update it\n");
    {
        // `realtime_capture` writes under the same lock, so the file cannot close in the middle of
        // a frame.
        std::lock_guard<std::mutex> lock(l->fp_lock);
        if (l->fp) {
            errno = 0;
            if (io().fclose(l->fp) != 0) write_error_handle(l, "write", errno ? errno : EIO);
            l->fp = nullptr;
        }
    }
    // Keeps the exit path from closing a second time after STATE_DONE has done it.
    flags_update(l, 0, LAPSE_ENDING_ON);
}

// One-shot ending: a shot when the gap has passed, unless paused or still dropping.
void shot_rule(timelapse_ctx *l, std::unique_lock<std::mutex> &update) {
    if (l->ending_paused.load()) return;
    const uint32_t now = uint32_t(mono_ms());
    const uint32_t last = l->ending_last_shot.load();
    // Unsigned subtraction keeps the gap right when the 32-bit tick wraps.
    if (last != 0 && now - last < l->ending_shot_gap_ms.load()) return;
    // A tick of 0 is stored as 1, since 0 stands for no shot yet.
    l->ending_last_shot = now ? now : 1;
    // A dropped shot still uses up its gap: with 3 to drop and 100 ms, the turns at 0, 100 and 200
    // ms are dropped and the first shot comes at about 300 ms.
    if (l->ending_drop.load() > 0) {
        int left = --l->ending_drop;
        log_printf_lvl(LOG_LEVEL_DEBUG, "[ timelapse ] ending shot dropped (还剩 %d 张要丢)\n",
                       left);
        return;
    }
    flags_update(l, LAPSE_CAPTURING, 0);
    // Released before the callback, so `timelapse_update` need not wait for it.
    update.unlock();
    log_printf_lvl(LOG_LEVEL_DEBUG, "[ timelapse ] ending shot\n");
    l->of_iframe_count = 0;
    send(l, TIMELAPSE_EVENT_ENDING_FRAME);
    flags_update(l, 0, LAPSE_CAPTURING);
}

void ending_start(timelapse_ctx *l, std::unique_lock<std::mutex> &update) {
    if (l->ending_oneframe) {
        // Lets `shot_rule` below take its first shot at once, unless it is paused or dropping.
        l->ending_last_shot = 0;
        flags_update(l, LAPSE_ENDING_ON, 0);
        log_printf_lvl(LOG_LEVEL_INFO, "[ timelapse ] ending: one shot per %ums\n",
                       l->ending_shot_gap_ms.load());
        send(l, TIMELAPSE_EVENT_ENDING_START);
        shot_rule(l, update);
        return;
    }
    if (l->type == VIDEO_H264 || l->type == VIDEO_MJPEG) {
        std::lock_guard<std::mutex> lock(l->fp_lock);
        const std::string path = dev_path(l->video_path);
        errno = 0;
        l->fp = io().fopen(path.c_str(), "ab+");
        // A failed open is not tried again: LAPSE_ENDING_ON is set all the same and
        // `realtime_capture` drops frames while `fp` is null.
        if (!l->fp)
            log_printf_lvl(LOG_LEVEL_ERROR, "[ timelapse ] open %s for realtime failed: %s\n",
                           l->video_path, strerror(errno ? errno : EIO));
        l->rt_iframe_count = 0;
        l->rt_started = l->type == VIDEO_MJPEG;
    }
    flags_update(l, LAPSE_ENDING_ON, 0);
    send(l, TIMELAPSE_EVENT_REALTIME_CAPTURE_START);
}

void timelapse_handle(timelapse_ctx *l) {
    thread_name_set("timelapse");
    log_printf_lvl(LOG_LEVEL_INFO, "[ %s ] thread start\n", __func__);
    if (l->keep_stream) send(l, TIMELAPSE_EVENT_STREAM_KEEP_START);
    for (;;) {
        if (l->flags.load() & LAPSE_EXIT) {
            if (l->flags.load() & LAPSE_ENDING_ON) ending_close(l);
            if (l->keep_stream) send(l, TIMELAPSE_EVENT_STREAM_KEEP_END);
            log_printf_lvl(LOG_LEVEL_INFO, "[ %s ] thread end\n", __func__);
            return;
        }
        sleep_ms(10);
        std::unique_lock<std::mutex> update(l->update_lock);
        const uint32_t f = l->flags.load();
        switch (l->state) {
            case STATE_TRANSITION:
                // The gap is at least 1, so the remainder is defined. With a gap of 2, layers 4
                // and 6 are captured and 5 is passed over, its bit staying set until the next
                // layer. Of several updates within one poll, the last counts.
                if ((f & LAPSE_UPDATE) && l->layer_current % l->tran_gap == 0) {
                    log_printf_lvl(LOG_LEVEL_DEBUG,
                                   "[ STATE_TRANSITION ] flags & UPDATE. layer_current: %d\n",
                                   l->layer_current);
                    capture(l, update);
                }
                break;
            case STATE_MIDDLE:
                if ((f & LAPSE_UPDATE) && l->layer_current % l->capture_gap == 0)
                    capture(l, update);
                break;
            case STATE_ENDING:
                if (!(f & LAPSE_ENDING_ON))
                    ending_start(l, update);
                else if (l->ending_oneframe)
                    shot_rule(l, update);
                break;
            case STATE_DONE:
                // `timelapse_deinit` sets this state and then LAPSE_EXIT; whichever the thread
                // sees first closes the ending.
                if (f & LAPSE_ENDING_ON) ending_close(l);
                break;
            default:
                break;
        }
    }
}
}  // namespace

// Asks about the directory, since the file may not exist yet: "/mnt/a/b" gives "/mnt/a", "/b"
// gives "/", and a bare name or null gives ".". Returns -1 when the query fails.
long fs_avail_mb(const char *path) {
    std::string dir(path ? path : "");
    size_t slash = dir.rfind('/');
    if (slash == std::string::npos)
        dir = ".";
    else
        dir = slash == 0 ? "/" : dir.substr(0, slash);
    struct statvfs st {};
    const std::string real = dev_path(dir);
    if (io().statvfs(real.c_str(), &st) != 0) {
        log_printf_lvl(LOG_LEVEL_WARN, "[ timelapse ] statvfs %s failed: %s\n", dir.c_str(),
                       strerror(errno));
        return -1;
    }
    // Widened to 64 bits before multiplying; 76800 blocks of 4096 bytes make 300.
    return long((uint64_t(st.f_bavail) * uint64_t(st.f_frsize)) >> 20);
}

timelapse_gaps_t timelapse_gaps(int layer_total, int transition, int fps) {
    timelapse_gaps_t g{};
    if (fps <= 0) fps = 20;
    // One frame per this many transition layers: 40 layers at 20 fps give a gap of 2, fewer than
    // 20 give 1.
    g.tran_gap = transition / fps;
    if (g.tran_gap <= 0) g.tran_gap = 1;
    g.max_frames = fps * 8;
    if (g.max_frames < 8) {
        g.capture_gap = 1;
    } else {
        const int span = layer_total - transition;
        // Rounded up so the middle part stays within 8 seconds of video. At 20 fps the limit is
        // 160 frames: 960 layers give a gap of 6, 961 give 7.
        g.capture_gap = span > 0 ? (span + g.max_frames - 1) / g.max_frames : 1;
        if (g.capture_gap < 1) g.capture_gap = 1;
    }
    return g;
}

timelapse_ctx *timelapse_init(const timelapse_init_t *params, timelapse_cb_t cb, void *context) {
    if (!params) return nullptr;
    timelapse_ctx *l = new (std::nothrow) timelapse_ctx;
    if (!l) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ timelapse ] malloc failed: %s\n", strerror(ENOMEM));
        return nullptr;
    }
    log_printf_lvl(LOG_LEVEL_DEBUG, "[ timelapse init ] malloc\n");
    l->fps = params->fps ? params->fps : 20;
    l->frame_gap = 1000 / (l->fps > 0 ? l->fps : 20);
    l->type = params->type;
    l->layer_total = params->layer_total;
    l->layer_transition = params->transition;
    // Such a recorder is still created and sends its events, but the frame functions turn its
    // frames away.
    if (l->type != VIDEO_H264 && l->type != VIDEO_MJPEG)
        log_printf_lvl(LOG_LEVEL_ERROR,
                       "[ timelapse ] unsupported video type %d (H264=%d / MJPEG=%d), nothing will "
                       "be written\n",
                       l->type, VIDEO_H264, VIDEO_MJPEG);
    l->keep_stream = params->keep_stream;
    l->cb = cb;
    l->cbctxt = context;
    l->ending_oneframe = l->type == VIDEO_MJPEG;
    // Cuts a path longer than 255 characters.
    snprintf(l->video_path, sizeof l->video_path, "%s", params->video_path);
    // Sent on the caller's thread before the checks below, so the callback gets it even when null
    // is returned.
    send(l, TIMELAPSE_EVENT_INIT_CAM);
    if (l->layer_total < l->layer_transition) {
        log_printf_lvl(LOG_LEVEL_WARN,
                       "[ TIMELAPSE ] layer_total is less than transition, not gonna make video\n");
        delete l;
        return nullptr;
    }
    long mb = fs_avail_mb(l->video_path);
    // An unknown amount (-1) does not refuse the recording.
    if (mb >= 0 && mb < kStartFreeMb) {
        log_printf_lvl(LOG_LEVEL_WARN,
                       "[ TIMELAPSE ] skip: only %ldMB free at %s, need >= %dMB (%s 模式; 写满会让 "
                       "/mnt 转只读, 影响列印历史/缩图/列印档拷贝)\n",
                       mb, l->video_path, int(kStartFreeMb), mode_word(l->type));
        delete l;
        return nullptr;
    }
    timelapse_gaps_t g = timelapse_gaps(l->layer_total, l->layer_transition, l->fps);
    l->tran_gap = g.tran_gap;
    l->capture_gap = g.capture_gap;
    const int span = l->layer_total - l->layer_transition;
    const int est = span > 0 ? (span + l->capture_gap - 1) / l->capture_gap : 0;
    // Started last, because the thread reads the fields set above.
    l->lapse_hd = std::thread(timelapse_handle, l);
    log_printf_lvl(LOG_LEVEL_INFO,
                   "[ %s ] parameter:\n fps: %d, layer: total: %d, trans: %d\n max_frames: %d "
                   "(%ds*%dfps)\n gap: capture: %d, trans: %d -> est %d frames\n ending: %s (shot "
                   "gap %dms)\n",
                   __func__, l->fps, l->layer_total, l->layer_transition, g.max_frames, 8, l->fps,
                   l->capture_gap, l->tran_gap, est,
                   l->ending_oneframe ? "one-frame shots" : "realtime (every frame)",
                   l->ending_oneframe ? 100 : 0);
    return l;
}

void timelapse_update(timelapse_ctx *l, int layer) {
    if (!l) {
        log_printf_lvl(LOG_LEVEL_WARN, "[ %s ] module not malloc\n", __func__);
        return;
    }
    std::lock_guard<std::mutex> lock(l->update_lock);
    l->layer_current = layer;
    flags_update(l, LAPSE_UPDATE, 0);
    // With a transition of 5 and a total of 100, layers up to 4 are transition, 5 to 99 middle,
    // and 100 onwards ending.
    if (layer >= l->layer_total)
        l->state = STATE_ENDING;
    else if (layer < l->layer_transition)
        l->state = STATE_TRANSITION;
    else
        l->state = STATE_MIDDLE;
    log_printf_lvl(LOG_LEVEL_DEBUG, "[ LAYER ] %d update to timelapse\n", layer);
}

// `timelapse` must no longer point to this recorder when this is called. The thread is joined
// first, so no event follows; passing through the guard then waits out a frame call that had
// already loaded the pointer.
void timelapse_deinit(timelapse_ctx *l) {
    if (!l) return;
    {
        std::lock_guard<std::mutex> lock(l->update_lock);
        l->state = STATE_DONE;
    }
    flags_update(l, LAPSE_EXIT, 0);
    if (l->lapse_hd.joinable()) l->lapse_hd.join();
    // The router may still hold this recorder from before the owner cleared `timelapse`.
    { std::lock_guard<std::mutex> wait_router(s_router_guard); }
    log_printf_lvl(LOG_LEVEL_INFO, "[ timelapse ] closed: %d frames in %s\n",
                   l->frames_written.load(), l->video_path);
    delete l;
}

// Affects the single shots of an MJPEG ending; a realtime ending keeps writing.
void timelapse_ending_capture_pause(timelapse_ctx *l) {
    if (!l || l->ending_paused.exchange(1)) return;
    log_printf_lvl(LOG_LEVEL_INFO, "[ timelapse ] ending capture paused (档案保持开启)\n");
}

void timelapse_ending_capture_resume(timelapse_ctx *l) {
    if (!l || !l->ending_paused.load()) return;
    // Cleared before the pause is lifted, so the thread takes its next shot at once instead of
    // waiting out an old gap.
    l->ending_last_shot = 0;
    l->ending_paused = 0;
    log_printf_lvl(LOG_LEVEL_INFO, "[ timelapse ] ending capture resumed\n");
}

void timelapse_ending_shot_gap_set(timelapse_ctx *l, int ms) {
    if (!l) return;
    // Zero or less falls back to 100 ms; the new gap counts from the next poll.
    const uint32_t gap = ms <= 0 ? 100 : uint32_t(ms);
    l->ending_shot_gap_ms = gap;
    log_printf_lvl(LOG_LEVEL_INFO, "[ timelapse ] ending shot gap = %ums\n", gap);
}

void timelapse_ending_drop_next(timelapse_ctx *l, int frames) {
    if (!l) return;
    if (frames < 0) frames = 0;
    // Replaces what was left to drop instead of adding to it.
    l->ending_drop = frames;
    log_printf_lvl(LOG_LEVEL_INFO, "[ timelapse ] ending: 接下来丢掉 %d 张 (等自动曝光收敛)\n",
                   frames);
}

// Returns 1 when this frame settles the request, even if it was not written because writing is off
// or failed, so the request ends either way; 0 means the frame was passed over.
int one_frame_capture(timelapse_ctx *l, const void *data, int len) {
    if (!l || !data || len <= 0) return 0;
    if (l->type != VIDEO_H264 && l->type != VIDEO_MJPEG) return 0;
    if (l->type == VIDEO_H264) {
        if (!h264_has_idr(static_cast<const uint8_t *>(data), len)) return 0;
        // `fetch_add` gives the old count: the first key frame makes 0 + 1 and is passed over, the
        // second makes 2 and is taken.
        if (l->of_iframe_count.fetch_add(1) + 1 < 2) return 0;
    }
    if (!l->write_disabled.load()) append_frame(l, data, len);
    l->of_iframe_count = 0;
    return 1;
}

void realtime_capture(timelapse_ctx *l, const void *data, int len) {
    if (!l || !data || len <= 0) return;
    std::lock_guard<std::mutex> lock(l->fp_lock);
    if (!l->fp || (l->type != VIDEO_H264 && l->type != VIDEO_MJPEG) || l->write_disabled.load())
        return;
    // An H264 ending starts with the second key frame; from there each frame is written, key or
    // not. MJPEG would need no such wait.
    if (l->type == VIDEO_H264 && !l->rt_started) {
        if (h264_has_idr(static_cast<const uint8_t *>(data), len)) l->rt_iframe_count++;
        if (l->rt_iframe_count < 2) return;
        l->rt_started = 1;
    }
    if (write_frame(l, l->fp, data, len)) l->frames_written++;
    space_guard(l);
}

int timelapse_one_frame(const void *data, int len) {
    // The pointer is loaded under the guard, which keeps the recorder alive until the frame is
    // done; with none set the call returns 0.
    std::lock_guard<std::mutex> guard(s_router_guard);
    return one_frame_capture(timelapse.load(), data, len);
}

void timelapse_realtime(const void *data, int len) {
    std::lock_guard<std::mutex> guard(s_router_guard);
    realtime_capture(timelapse.load(), data, len);
}

// Null brings back the system calls. The pointer is kept, not the table, so the table must live as
// long as it is installed.
void timelapse_io_install(const timelapse_io_t *i) {
    s_io.store(i ? i : &k_io);
}

timelapse_stats_t timelapse_stats(timelapse_ctx *l) {
    if (!l) return {};
    std::lock_guard<std::mutex> lock(l->update_lock);
    return {l->frames_written.load(), l->write_disabled.load(), int(l->state), l->flags.load()};
}
