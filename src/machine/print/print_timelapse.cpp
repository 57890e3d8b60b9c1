// Time-lapse hooks of a print. The start runs on the UI thread, print-done and finish on the
// printing thread, the callback on the recorder's thread and the tail on its own worker thread;
// exactly one of the next print's start, the tail and the shutdown closes a tail recorder.
#include "machine/print/print_timelapse.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>

#include "lvgl.h"
#include "base/clock.h"
#include "base/dev_path.h"
#include "base/log.h"
#include "base/thread_name.h"
#include "base/worker_threads.h"
#include "core/config.h"
#include "machine/board/board_commands.h"
#include "machine/board/board_replies.h"
#include "machine/print/print_events.h"
#include "machine/print/print_file.h"
#include "machine/print/print_job.h"
#include "machine/print/print_zonal.h"  // g_zonal_exposure_test

std::atomic<timelapse_ctx *> timelapse{nullptr};
std::atomic<uint32_t> capture_flags{0};
std::atomic<uint32_t> capture_timeout{0};
char timelapse_video_path[256];

namespace {
std::mutex s_dripping_lock;
timelapse_ctx *s_dripping_tl;
std::atomic<int> s_dripping_lift_req{0};
std::atomic<uint32_t> s_lift_move_seq0{0};
std::atomic<bool> s_tail_pending{false};
// The chamber light as the recorder found it when it switched the light on.
std::atomic<bool> s_light_was_on{false};
// The open recorder goes on in the video of the print before its power cut: not this start's to
// remove.
std::atomic<bool> s_video_goes_on{false};

constexpr int TAIL_PHASE1_S = 2;
constexpr int TAIL_PHASE2_S = 390;
constexpr int TAIL_LIFT_S = 90;

const char *cam_text() {
    return print_events.camera_is_valid() ? "valid" : "invalid";
}

bool tail_alive() {
    std::lock_guard<std::mutex> lock(s_dripping_lock);
    return s_dripping_tl != nullptr;
}

// Runs `fn` on the tail's recorder while the tail still owns it.
template <class Fn>
bool with_tail(Fn fn) {
    std::lock_guard<std::mutex> lock(s_dripping_lock);
    if (!s_dripping_tl) return false;
    fn(s_dripping_tl);
    return true;
}

void gone(const char *phase) {
    log_printf_lvl(LOG_LEVEL_INFO, "[ dripping ] timelapse already closed by next print (%s)\n",
                   phase);
}

bool exiting() {
    return print_exit_requested();
}

// Waits up to `seconds`, 1 s at a time, until `done` holds, the tail is gone or the program
// exits. True when done.
template <class Pred>
bool wait_seconds(int seconds, Pred done, int *waited) {
    for (*waited = 0; *waited < seconds; ++*waited) {
        if (done() || !tail_alive() || exiting()) return done();
        sleep_ms(1000);
    }
    return done();
}

// Records on for `seconds`, looking at the exit flag every 100 ms.
void record_seconds(int seconds) {
    for (int i = 0; i < seconds * 10 && !exiting(); ++i) sleep_ms(100);
}

const char *tail_lift() {
    log_printf_lvl(LOG_LEVEL_INFO,
                   "[ dripping ] phase3: 滴液结束抬升, 恢复拍摄录到移动完成 (上限 %ds)\n",
                   TAIL_LIFT_S);
    print_events.ui_light_set(true);
    with_tail([](timelapse_ctx *r) {
        print_events.timelapse_ending_shot_gap_set(r, 300);
        print_events.timelapse_ending_drop_next(r, 1);
        print_events.timelapse_ending_capture_resume(r);
    });
    int waited = 0;
    if (!wait_seconds(
            TAIL_LIFT_S, [] { return motor_move_done_seq() != s_lift_move_seq0.load(); },
            &waited)) {
        if (exiting()) return "program exiting";
        log_printf_lvl(LOG_LEVEL_WARN, "[ dripping ] 等「轴移动完成」逾时 (%ds), 直接收档\n",
                       TAIL_LIFT_S);
        return "lift timeout";
    }
    log_printf_lvl(LOG_LEVEL_INFO, "[ dripping ] 抬升完成 (耗时 %ds), 再录 %ds 收尾\n", waited,
                   TAIL_PHASE1_S);
    record_seconds(TAIL_PHASE1_S);
    return "lift captured";
}

void tail_close(const char *outcome) {
    timelapse_ctx *r;
    {
        std::lock_guard<std::mutex> lock(s_dripping_lock);
        r = s_dripping_tl;
        s_dripping_tl = nullptr;
    }
    if (!r) {
        gone(outcome);
        return;
    }
    timelapse = nullptr;
    print_events.timelapse_deinit(r);
    s_tail_pending = false;
    log_printf_lvl(LOG_LEVEL_INFO, "[ dripping ] timelapse closed (%s)\n", outcome);
    print_events.ui_light_set(false);
}

void *tail_thread(void *) {
    thread_name_set("lapse-tail");
    log_printf_lvl(LOG_LEVEL_INFO, "[ dripping ] phase1: 抬离料槽后再录 %ds\n", TAIL_PHASE1_S);
    record_seconds(TAIL_PHASE1_S);
    if (exiting()) {
        tail_close("program exiting");
        return nullptr;
    }
    if (!with_tail([](timelapse_ctx *r) { print_events.timelapse_ending_capture_pause(r); })) {
        gone("phase1");
        return nullptr;
    }
    log_printf_lvl(LOG_LEVEL_INFO, "[ dripping ] phase2: 等滴液倒数结束 (最多 %ds), 期间暂停拍摄\n",
                   TAIL_PHASE2_S);
    int waited = 0;
    wait_seconds(
        TAIL_PHASE2_S, [] { return s_dripping_lift_req.load() != 0; }, &waited);
    if (!tail_alive()) {
        gone("phase2");
        return nullptr;
    }
    const char *outcome;
    int req = s_dripping_lift_req.load();
    if (exiting()) {
        outcome = "program exiting";
    } else if (req == 1) {
        outcome = tail_lift();
    } else if (req == -1) {
        outcome = "user skipped dripping";
    } else {
        log_printf_lvl(LOG_LEVEL_WARN, "[ dripping ] 等抬升通知逾时 (%ds), 直接收档\n",
                       TAIL_PHASE2_S);
        outcome = "wait timeout";
    }
    tail_close(outcome);
    return nullptr;
}

}  // namespace

bool timelapse_video_holds_frames(const char *logical) {
    struct stat st;
    return logical[0] && stat(dev_path(logical).c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           st.st_size > 0;
}

namespace {
// A power cut while a frame was being written leaves it cut short at the video's end. The video
// goes on after its last whole frame (a JPEG's end marker), so no broken frame sits in its middle.
void video_cut_to_whole_frames(const char *logical) {
    int fd = open(dev_path(logical).c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st;
    const off_t size = fstat(fd, &st) == 0 ? st.st_size : 0;
    constexpr off_t kChunk = 65536;
    static thread_local unsigned char buf[kChunk + 1];
    off_t keep = 0;
    bool read_all = true;
    for (off_t hi = size; hi > 0 && keep == 0;) {
        const off_t lo = hi > kChunk ? hi - kChunk : 0;
        // A byte of the chunk after, for a marker across the two.
        const off_t to = hi < size ? hi + 1 : hi;
        if (pread(fd, buf, size_t(to - lo), lo) != ssize_t(to - lo)) {
            read_all = false;
            break;
        }
        for (off_t i = to - lo - 2; i >= 0 && keep == 0; --i)
            if (buf[i] == 0xFF && buf[i + 1] == 0xD9) keep = lo + i + 2;
        hi = lo;
    }
    if (read_all && keep < size) {
        log_printf_lvl(LOG_LEVEL_WARN,
                       "[timelapse] %s: %lld bytes of a frame the cut left unfinished dropped\n",
                       logical, static_cast<long long>(size - keep));
        if (ftruncate(fd, keep) != 0)
            log_printf_lvl(LOG_LEVEL_ERROR, "[timelapse] %s not cut to its whole frames: %s\n",
                           logical, strerror(errno));
    }
    close(fd);
}

// `goes_on`: the print's video from before a power cut, recorded on; otherwise a new one.
void open_recorder(const char *goes_on) {
    timelapse_capture_folder_clear();
    timelapse_init_t p{};
    p.layer_total = int(ZVQDLPMain_GetTotalLayer());
    p.transition = 0;
    p.fps = 30;
    p.type = 2;
    p.keep_stream = 1;
    s_video_goes_on = goes_on != nullptr;
    if (goes_on) {
        // MJPEG is its frames one after the other: the resumed print's frames follow the cut's.
        snprintf(p.video_path, sizeof p.video_path, "%s", goes_on);
        video_cut_to_whole_frames(p.video_path);
        log_printf_lvl(LOG_LEVEL_INFO, "[timelapse] the resumed print records on in %s\n",
                       p.video_path);
    } else {
        time_t now = time(nullptr);
        tm lt{};
        localtime_r(&now, &lt);
        snprintf(p.video_path, sizeof p.video_path,
                 "/mnt/path/timelapse_%04d%02d%02d_%02d%02d%02d_%d.mjpeg",  // logical path
                 lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday, lt.tm_hour, lt.tm_min, lt.tm_sec,
                 int(print_events.drel_ota_get_print_id()));
        std::error_code ec;
        std::filesystem::remove(dev_path(p.video_path), ec);
    }
    snprintf(timelapse_video_path, sizeof timelapse_video_path, "%s", p.video_path);
    log_printf_lvl(LOG_LEVEL_INFO,
                   "[timelapse] init: layer_total=%d transition=%d fps=%d type=%d path=%s\n",
                   p.layer_total, p.transition, p.fps, p.type, p.video_path);
    // The retention trims only once this video holds a frame: a start that fails before then
    // must not have deleted a kept video for nothing.
    timelapse_ctx *r = print_events.timelapse_init(&p, timelapse_cb, nullptr);
    if (!r) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[timelapse] recorder could not be opened for %s\n",
                       p.video_path);
        timelapse_video_path[0] = '\0';
        return;
    }
    timelapse = r;
    s_light_was_on = light_state != 0;
    print_events.ui_printing_set_light_button(1);
    print_events.ui_light_set(true);
}
}  // namespace

int timelapse_capture_folder_clear() {
    namespace fs = std::filesystem;
    std::error_code ec;
    int removed = 0;
    std::string dir = dev_path("/mnt/capture");
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code rm;
        removed += int(fs::remove_all(it->path(), rm) > 0);
        if (rm)
            log_printf_lvl(LOG_LEVEL_WARN, "[timelapse] remove %s failed: %s\n", it->path().c_str(),
                           rm.message().c_str());
    }
    sync();
    return removed;
}

bool print_timelapse_wanted() {
    return Config.Timelapse_Video && !g_zonal_exposure_test.load();
}

void print_timelapse_start() {
    timelapse_open = print_timelapse_wanted() ? 1 : 0;
    timelapse_ctx *old;
    {
        std::lock_guard<std::mutex> lock(s_dripping_lock);
        old = s_dripping_tl;
        s_dripping_tl = nullptr;
    }
    if (old) {
        log_printf_lvl(
            LOG_LEVEL_INFO,
            "[timelapse] previous dripping capture still open, close it before new print\n");
        timelapse = nullptr;
        print_events.timelapse_deinit(old);
    }
    s_tail_pending = false;
    log_printf_lvl(LOG_LEVEL_INFO,
                   "[timelapse] enter: Timelapse_Video=%d timelapse_open=%d timelapse=%p cam=%s\n",
                   int(Config.Timelapse_Video), timelapse_open,
                   static_cast<void *>(timelapse.load()), cam_text());
    s_dripping_lift_req = 0;
    // The last print's video is not this one's: a print without a recorder has none.
    timelapse_video_path[0] = '\0';
    // A power-loss resume is the print the cut left: its video, when it had one, goes on.
    const bool goes_on =
        resume_print_need.load() && !resume_print_from_file.load() && resume_print_video[0];
    if (Config.Timelapse_Video && timelapse_open && !timelapse && print_events.camera_is_valid())
        open_recorder(goes_on ? resume_print_video : nullptr);
    // Without a recorder now, what it recorded before the cut is still the print's video.
    if (goes_on && !timelapse_video_path[0])
        snprintf(timelapse_video_path, sizeof timelapse_video_path, "%s", resume_print_video);
    log_printf_lvl(LOG_LEVEL_INFO, "[ %s : %d ] timelapse: %p, cam : %s\n", __func__, __LINE__,
                   static_cast<void *>(timelapse.load()), cam_text());
    s_dripping_lift_req = 0;
}

void timelapse_cb(void *, int event) {
    switch (event) {
        case TIMELAPSE_EVENT_FRAME_CAPTURE: {
            PrintParaSt para = print_para_copy();
            capture_timeout = Main_GetTime0() +
                              uint32_t((para.exposureTime + para.restTimeAfterRetract) * 1000.0f);
            capture_flags.fetch_or(0x04);
            print_events.camera_ask_frame();
            log_printf_lvl(LOG_LEVEL_INFO, "[ %s : %d ] video frame capture. timeout_tick: %u\n",
                           "timelapse_cb", __LINE__, capture_timeout.load());
            break;
        }
        case TIMELAPSE_EVENT_REALTIME_CAPTURE_START:
            log_printf_lvl(LOG_LEVEL_INFO, "[ %s : %d ] realtime capture start\n", "timelapse_cb",
                           __LINE__);
            capture_flags.fetch_or(0x08);
            print_events.camera_ask_frame();
            break;
        case TIMELAPSE_EVENT_REALTIME_CAPTURE_END:
            log_printf_lvl(LOG_LEVEL_INFO, "[ %s : %d ] realtime capture end\n", "timelapse_cb",
                           __LINE__);
            capture_flags.fetch_and(~uint32_t(0x08 | 0x10));
            break;
        case TIMELAPSE_EVENT_STREAM_KEEP_START:
            log_printf_lvl(LOG_LEVEL_INFO, "[ %s : %d ] keep camera stream alive + auto exposure\n",
                           "timelapse_cb", __LINE__);
            capture_flags.fetch_or(0x80);
            print_events.camera_ask_frame();
            print_events.camera_set_auto_exposure(1);
            break;
        case TIMELAPSE_EVENT_STREAM_KEEP_END:
            log_printf_lvl(LOG_LEVEL_INFO,
                           "[ %s : %d ] release camera stream keep-alive (keep auto exposure)\n",
                           "timelapse_cb", __LINE__);
            capture_flags.fetch_and(~uint32_t(0x80));
            // At the exit the recorder's close does not wait on the camera's controls.
            if (!exiting()) print_events.camera_set_auto_exposure(1);
            break;
        case TIMELAPSE_EVENT_ENDING_START:
            log_printf_lvl(LOG_LEVEL_INFO, "[ %s : %d ] ending capture start (one shot / %dms)\n",
                           "timelapse_cb", __LINE__, 100);
            print_events.camera_ask_frame();
            break;
        case TIMELAPSE_EVENT_ENDING_FRAME:
            capture_timeout = Main_GetTime0() + 1000;
            capture_flags.fetch_or(0x04);
            print_events.camera_ask_frame();
            log_printf_lvl(LOG_LEVEL_DEBUG, "[ %s : %d ] ending shot. timeout_tick: %u\n",
                           "timelapse_cb", __LINE__, capture_timeout.load());
            break;
        case TIMELAPSE_EVENT_FIRST_FRAME:
            print_events.timelapse_file_number_limit();
            break;
        case TIMELAPSE_EVENT_ENDING_END:
            log_printf_lvl(LOG_LEVEL_INFO, "[ %s : %d ] ending capture end\n", "timelapse_cb",
                           __LINE__);
            capture_flags.fetch_and(~uint32_t(0x04));
            break;
        default:
            break;
    }
}

void print_timelapse_on_print_done() {
    if (!Config.Timelapse_Video || !timelapse) return;
    s_tail_pending = true;
    int total = int(ZVQDLPMain_GetTotalLayer());
    log_printf_lvl(LOG_LEVEL_INFO, "[ timelapse update ][ Print DONE ] %d\n", total);
    print_events.timelapse_update(timelapse.load(), total);
    for (int i = 0; i < 1000; ++i) {
        if (print_events.camera_timelapse_stream_on()) {
            log_printf_lvl(LOG_LEVEL_INFO, "[ timelapse ] stream start\n");
            return;
        }
        if (exiting()) {
            log_printf_lvl(LOG_LEVEL_INFO,
                           "[ timelapse ] program exiting, no wait for the stream\n");
            return;
        }
        sleep_ms(10);
    }
    log_printf_lvl(LOG_LEVEL_WARN, "[ timelapse ] wait camera stream timeout (10s), stop anyway\n");
}

void print_timelapse_finish(bool completed) {
    if (!Config.Timelapse_Video || !timelapse) {
        s_tail_pending = false;
        return;
    }
    if (completed) {
        {
            std::lock_guard<std::mutex> lock(s_dripping_lock);
            s_dripping_tl = timelapse.load();
        }
        if (worker_thread_start("timelapse tail", tail_thread) == 0) return;
        log_printf_lvl(LOG_LEVEL_WARN,
                       "[ StopPrint ] dripping timelapse thread create failed, close now\n");
        {
            std::lock_guard<std::mutex> lock(s_dripping_lock);
            s_dripping_tl = nullptr;
        }
    } else {
        log_printf_lvl(LOG_LEVEL_INFO, "[ StopPrint ] timelapse_deinit (收尾录影/关档)\n");
    }
    timelapse_ctx *r = timelapse.load();
    timelapse = nullptr;
    print_events.timelapse_deinit(r);
    s_tail_pending = false;
}

void print_timelapse_start_failed() {
    timelapse_ctx *r;
    {
        std::lock_guard<std::mutex> lock(s_dripping_lock);
        // The last print's tail: this start ended before it opened a recorder of its own.
        if (timelapse.load() && timelapse.load() == s_dripping_tl) return;
        r = timelapse.exchange(nullptr);
    }
    s_tail_pending = false;
    if (!r) return;
    log_printf_lvl(LOG_LEVEL_INFO,
                   "[timelapse] print did not start: recorder closed, no video %s\n",
                   timelapse_video_path);
    print_events.timelapse_deinit(r);
    // The video a resume went on in holds the print's frames from before the cut: it stays.
    if (timelapse_video_path[0] && !s_video_goes_on.load()) {
        std::error_code ec;
        std::filesystem::remove(dev_path(timelapse_video_path), ec);
    }
    timelapse_video_path[0] = '\0';
    if (!s_light_was_on.load()) print_events.ui_light_set(false);
}

void print_timelapse_shutdown() {
    timelapse_ctx *open = timelapse.exchange(nullptr);
    timelapse_ctx *tail;
    {
        std::lock_guard<std::mutex> lock(s_dripping_lock);
        tail = s_dripping_tl;
        s_dripping_tl = nullptr;
    }
    s_tail_pending = false;
    for (timelapse_ctx *r : {open, tail != open ? tail : nullptr}) {
        if (!r) continue;
        log_printf_lvl(LOG_LEVEL_INFO, "[ exit ] timelapse closed: %s\n", timelapse_video_path);
        print_events.timelapse_deinit(r);
    }
}

bool timelapse_dripping_pending() {
    if (s_tail_pending.load()) return true;
    return tail_alive();
}

void timelapse_dripping_lift_notify(int with_lift) {
    if (!tail_alive()) return;
    log_printf_lvl(LOG_LEVEL_INFO, "[ dripping ] 收到通知: %s\n",
                   with_lift ? "滴液结束, 平台抬升" : "使用者 Skip");
    s_lift_move_seq0 = motor_move_done_seq();
    s_dripping_lift_req = with_lift ? 1 : -1;
}
