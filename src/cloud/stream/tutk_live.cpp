// The live-stream service (see the header). Threads: the service thread (joined by
// `tutk_stop_running`), the Nebula and IOTC login threads (joined by the service), the bind
// thread (joined by the teardown) and one detached thread per viewer, counted so that the
// teardown and tests can wait for them. Waits and ticks go through the clock seam. A failed
// bring-up is retried at the retry pace while its live start is pending; a repeat that fails
// again logs quietly.
#include <sys/stat.h>
#include <sys/time.h>

#include <cJSON.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <system_error>
#include <thread>

#include "base/clock.h"
#include "base/dev_path.h"
#include "base/log.h"
#include "base/retry_pace.h"
#include "base/thread_name.h"
#include "calibration/chamber_light.h"
#include "cloud/camera/camera.h"  // CAPTURE_LIVE_REQ, CAPTURE_LIVE_ON
#include "cloud/cloud_app.h"
#include "cloud/stream/live_stream.h"
#include "cloud/stream/stream_credentials.h"
#include "machine/board/board_commands.h"   // light_state
#include "machine/print/print_timelapse.h"  // capture_flags
#include "platform/net_iface.h"
#include "platform/video_kit.h"

// Keeps one video-kit device logged in and sends camera frames to the viewers who ask for them.
// The service thread loops: current_view takes a snapshot, live_next_step picks one step from it,
// and the thread carries that step out, be it bring-up, listening, unbind or a wait. While
// listening, each accepted session gets a viewer thread that holds the slot g_live[sid] until the
// viewer leaves; ExJsonRequestFn turns video on in a slot, and tutk_send_frame_codec sends to the
// slots that have it on. Calls from outside mostly leave a flag or an identity behind, which the
// service thread picks up between steps.
std::atomic<uint32_t> g_stream_flag{0};
// One flag for all slots, not a count: a startVideo request sets it, and a viewer that stops,
// fails or leaves clears it. gOnlineNum is the number to use for viewers.
std::atomic<int> stream_start{0};
// Counts viewers whose AV server has started. s_viewer_threads also covers threads still in that
// start, so it can be the higher of the two.
std::atomic<int> gOnlineNum{0};

namespace {
// Session ids index g_live directly, so this one number sizes the array and is also given to
// iotc_set_max_sessions and av_init.
constexpr int kSlots = 10;
constexpr int kWaitSteps = 50;  // 100 ms steps while viewers leave
// Measured from the last tutk_stop_running; a live start that falls inside this gap is held back,
// not dropped.
constexpr uint32_t kRestartGapMs = 5000;
// Limits MJPEG to about five frames a second; H.264 frames are not held back by it.
constexpr uint32_t kMjpegGapMs = 200;
constexpr const char *kKitLogDir = "/customer/logs";  // logical path

// Why a bring-up failed (tutk_init_once's result).
enum : int {
    BRINGUP_OK = 0,
    BRINGUP_REGION = -1,
    BRINGUP_PARAMS = -2,
    BRINGUP_NEBULA_INIT = -3,
    BRINGUP_IOTC_INIT = -4,
    BRINGUP_PROFILE = -5,
    BRINGUP_DEVICE_NEW = -6,
    BRINGUP_LOGIN_THREAD = -7,
    BRINGUP_IOTC_THREAD = -8,
    BRINGUP_STOPPED = -9,  // the logins were ended (live stop, unbind, shutdown)
};

// The state of one viewer, found by session id; av_index -1 marks a free slot. The viewer's thread
// fills and resets it, the request callback switches enable_video, and the frame sender reads both
// from yet another thread, hence the atomics.
struct tutk_live_t {
    std::atomic<int> av_index{-1};
    std::shared_mutex lock;  // taken for reading by the sender
    std::atomic<bool> enable_video{false};
    std::atomic<bool> enable_audio{false};
    std::atomic<bool> two_way_stream{false};
    std::atomic<bool> enable_record_video{false};
    std::atomic<bool> enable_speaker{false};
    std::atomic<bool> enable_speaker_thread{false};
};
tutk_live_t g_live[kSlots];

std::mutex s_ident_lock;  // g_tutk_udid, g_tutk_region
char g_tutk_udid[256];
char g_tutk_region[32];
char gUdid[107];
// The sizes here and for gSecretId are the limits used by disposable_params_parse plus one byte
// for the terminator: 9 + 1 and 128 + 1.
char gPinCode[10];
char gSecretId[129];
char gAdminPsk[1025];
// Made by device_new and deleted in tutk_deinit_all. The bind thread uses it too, so that thread
// has to be joined before the device is deleted.
void *g_device_ctx;
std::string gProfileJsonObj;  // the profile as the kit got it
// Written by the kit's login callback and polled by the listen loop, which runs only while this is
// VK_LOGIN_CONNECTED.
std::atomic<int> loginState{-1};

// Set as the last act of a complete bring-up and cleared by the teardown. live_next_step chooses
// between a bring-up and a session by it.
std::atomic<bool> g_tutk_inited{false};
// Keeps the login loops and the listen loop going; clearing it ends them at their next check
// without taking the kit down.
std::atomic<bool> gProgressRun{false};
std::atomic<bool> g_bind_run{false};
// Its address is handed to device_bind, so the teardown can end a bind in progress. It must be 0
// again before the next bind starts.
std::atomic<uint32_t> gBindAbort{0};
std::atomic<bool> g_deinit_req{false};
std::atomic<bool> tutk_end{false};
// 0 means that no stop has happened yet, so tutk_stop_running stores a real tick of 0 as 1.
std::atomic<uint32_t> g_last_stop_tick{0};
std::atomic<int> s_viewer_threads{0};
retry_pace_t s_pace;  // the service thread's only

// Tells whether s_pre_light_state holds a state that still has to be put back.
bool s_live_light_saved;
int s_pre_light_state;

std::thread tutk_main_thread;
std::thread g_nebula_bind_thread;

const char *REGION_STRING_US = "us";

int program_light_state() {
    return light_state;
}
const tutk_light_t k_program_light = {program_light_state, ui_light_set};
// Only the pointer is kept, so an installed light object must live for as long as it is installed.
std::atomic<const tutk_light_t *> s_light{&k_program_light};

const video_kit &kit() {
    return video_kit_get();
}

// Wraps after about 49.7 days. Unsigned subtraction still gives the right distance: from
// 0xFFFFFF00 to 0x00000100 is 512 ms. Compare differences, not the ticks themselves.
uint32_t tick_ms() {
    return uint32_t(mono_ms());
}

void slot_reset(tutk_live_t &s) {
    s.av_index = -1;
    s.enable_video = false;
    s.enable_audio = false;
    s.two_way_stream = false;
    s.enable_record_video = false;
    s.enable_speaker = false;
    s.enable_speaker_thread = false;
}

void slots_reset() {
    for (tutk_live_t &s : g_live) slot_reset(s);
}

// The UDID alone decides; an empty region is allowed and makes the bring-up skip set_region.
bool have_identity() {
    std::lock_guard<std::mutex> lock(s_ident_lock);
    return g_tutk_udid[0] != '\0';
}

const char *mode_name(uint8_t mode) {
    switch (mode) {
        case 0:
            return "P2P";
        case 1:
            return "RLY";
        case 2:
            return "LAN";
        default:
            return "?";
    }
}

void log_client(const video_kit_session_info &i) {
    log_printf_lvl(LOG_LEVEL_INFO,
                   "[ STREAM ] Client is from[IP:%s, Port:%d] Mode[%s] VPG[%d:%d:%d] VER[%X] "
                   "NAT[%d] AES[%d]\n",
                   i.remote_ip, i.remote_port, mode_name(i.mode), i.vendor_id, i.product_id,
                   i.group_id, i.version, i.nat_type, i.is_secure);
}

// ---- callbacks the kit calls -------------------------------------------------------------
int DeviceLoginStateHandle(void *, int state) {
    log_printf_lvl(LOG_LEVEL_DEBUG, "[%s] login state[%d]\n", __func__, state);
    loginState = state;
    return 0;
}

// Refuses every command sent this way; the startVideo request is served by ExJsonRequestFn, which
// StartAvServer registers for each viewer.
int CommandHandle(void *, const char *, const char *func, const char *) {
    log_printf_lvl(LOG_LEVEL_DEBUG, "[%s] %s\n", __func__, func ? func : "");
    return 400;
}

// Only looks up: an unknown identity gets no new PSK here. On failure `psk` is not written, and
// the log is the only trace since the callback returns nothing.
void IdentityHandle(void *, const char *identity, char *psk, unsigned size) {
    std::string file = stream_identities_file();
    if (file.empty() || GetPskFromFile(identity, file.c_str(), psk, size) != PSK_OK)
        log_printf_lvl(LOG_LEVEL_ERROR, "[%s] get psk fail\n", __func__);
}

int SettingsChangeHandle(void *, const char *settings) {
    tutk_settings_save(settings);
    return 0;
}

const video_kit_device_callbacks k_device_cbs = {CommandHandle, IdentityHandle,
                                                 SettingsChangeHandle, DeviceLoginStateHandle};

// ---- listen errors ------------------------------------------------------------------------
void PrintErrHandling(int code) {
    struct Row {
        int code;
        int level;
        const char *text;
    };
    // Each text brings its own newline because the line is printed with "[%d] %s". A code without
    // a row is logged as unknown.
    static const Row rows[] = {
        {-60, LOG_LEVEL_WARN, "Master server doesn't respond; check Internet connectivity\n"},
        {-43, LOG_LEVEL_ERROR, "Server doesn't support UDP relay mode\n"},
        {-42, LOG_LEVEL_ERROR, "Can't connect via LAN, P2P or Relay\n"},
        {-41, LOG_LEVEL_WARN, "Network unreachable; retry...\n"},
        {-33, LOG_LEVEL_WARN, "Device can't connect to server by TCP; retry...\n"},
        {-32, LOG_LEVEL_WARN, "Device can't connect to Master (proxy/firewall/TCP ports)\n"},
        {-31, LOG_LEVEL_WARN, "All channels occupied; release one\n"},
        {-26, LOG_LEVEL_WARN, "Channel isn't on; retry...\n"},
        {-24, LOG_LEVEL_WARN, "Device not listening or sessions at maximum\n"},
        {-23, LOG_LEVEL_WARN, "Remote timeout disconnect; check network\n"},
        {-22, LOG_LEVEL_WARN, "Session closed by remote\n"},
        {-19, LOG_LEVEL_WARN, "Device not registered on server; retry...\n"},
        {-18, LOG_LEVEL_WARN, "Session count reached maximum; release a session to connect\n"},
        {-14, LOG_LEVEL_ERROR, "Invalid SID\n"},
        {-12, LOG_LEVEL_ERROR, "IOTCAPI not initialized\n"},
        {-5, LOG_LEVEL_ERROR, "Can't create thread\n"},
        {-4, LOG_LEVEL_ERROR, "Can't create mutex\n"},
        {-3, LOG_LEVEL_INFO, "Already initialized\n"},
        {-2, LOG_LEVEL_WARN, "Can't resolve hostname\n"},
        {-1, LOG_LEVEL_WARN, "P2P server doesn't respond; check Internet connectivity\n"},
    };
    for (const Row &r : rows)
        if (r.code == code) {
            log_printf_lvl(r.level, "[%d] %s", code, r.text);
            return;
        }
    log_printf_lvl(LOG_LEVEL_ERROR, "[Unknown error code : %d]\n", code);
}

// ---- light and requests -------------------------------------------------------------------
void tutk_handle_live_req() {
    // Both requests are judged on one snapshot. If start and stop are both pending, the start is
    // handled first and the stop then ends it; a request that arrives after this load keeps its
    // bit and is handled on the next call.
    const uint32_t f = g_stream_flag.load();
    const tutk_light_t *light = s_light.load();
    if (f & STREAM_START_REQ) {
        g_stream_flag.fetch_or(STREAM_ACTIVE);
        g_stream_flag.fetch_and(~uint32_t(STREAM_START_REQ));
        log_printf_lvl(LOG_LEVEL_INFO, "[ STREAM ] live start (listen 常驻中, 不需重新 listen)\n");
        // The pin is loaded by now, because this runs only in a live session, which needs a
        // completed bring-up.
        drel_ota_stream_live_info_update(gPinCode);
        // A second start while already live must not save again: the light is on by then, and the
        // state from before the stream would be lost.
        if (!s_live_light_saved) {
            s_pre_light_state = light->state();
            s_live_light_saved = true;
        }
        light->set(true);
    }
    if (f & STREAM_STOP_REQ) {
        g_stream_flag.fetch_and(~uint32_t(STREAM_ACTIVE | STREAM_STOP_REQ));
        log_printf_lvl(LOG_LEVEL_INFO, "[ STREAM ] live stop (保持 listen, 仅停送画面)\n");
        if (s_live_light_saved) {
            light->set(s_pre_light_state != 0);
            s_live_light_saved = false;
        }
    }
}

// Covers sessions that end without a stop request, such as a lost login or a shutdown. After a
// normal stop the saved flag is already clear and nothing happens.
void restore_light() {
    if (!s_live_light_saved) return;
    s_light.load()->set(s_pre_light_state != 0);
    s_live_light_saved = false;
}

// ---- viewers ------------------------------------------------------------------------------
int StartAvServer(int sid, int channel, int timeout_sec, int resend_kb, int *two_way) {
    video_kit_av_config in{};
    in.sid = sid;
    in.channel = channel;
    in.timeout_sec = timeout_sec;
    in.server_type = 0;
    in.resend = 1;
    in.security_mode = VK_SECURITY_DTLS;
    in.fec = 1;
    in.refuse_empty_password = 1;
    // Nothing is sent on connect; a viewer gets frames only after its startVideo request has come
    // in through json_request.
    in.video_on_connect = 0;
    in.audio_on_connect = 0;
    in.json_request = ExJsonRequestFn;
    video_kit_av_answer out{};
    int av = kit().av_server_start(&in, &out);
    if (av < 0) {
        log_printf_lvl(LOG_LEVEL_ERROR, "avServStartEx failed!! SID[%d] code[%d]\n", sid, av);
        return -1;
    }
    video_kit_session_info info{};
    if (kit().session_check(sid, &info) >= 0) log_client(info);
    log_printf_lvl(LOG_LEVEL_INFO,
                   "avServStartEx OK, SID[%d] avIndex[%d], resend[%d] two_way_streaming[%d] "
                   "auth_type[%d]\n",
                   sid, av, out.resend, out.two_way_streaming, out.auth_type);
    kit().av_set_resend_size(av, resend_kb);
    *two_way = out.two_way_streaming;
    return av;
}

// Runs one viewer from start to finish: start the AV server, publish its index in the slot, poll
// the session until it is gone, then undo all of it. `sid` must be below kSlots, which
// start_viewer has checked.
void ThreadForAVServerStart(int sid) {
    thread_name_set("live-av");
    log_printf_lvl(LOG_LEVEL_INFO, "%s SID[%d]\n", __func__, sid);
    int two_way = 0;
    int av = StartAvServer(sid, 0, 30, 1024, &two_way);
    tutk_live_t &slot = g_live[sid];
    if (av < 0) {
        log_printf_lvl(LOG_LEVEL_ERROR, "StartAvServer SID[%d] ret[%d]\n", sid, av);
        stream_start = 0;
        slot_reset(slot);
    } else {
        gOnlineNum++;
        slot.av_index = av;
        slot.two_way_stream = two_way != 0;
        video_kit_session_info info{};
        while (kit().session_check(sid, &info) >= 0) sleep_ms(1000);
        stream_start = 0;
        // The slot is freed before the AV server stops, so the sender's next frame no longer picks
        // this index.
        slot_reset(slot);
        log_printf_lvl(LOG_LEVEL_DEBUG, "avServStop[%d]\n", av);
        kit().av_server_stop(av);
        gOnlineNum--;
    }
    log_printf_lvl(LOG_LEVEL_DEBUG, "IOTC_Session_Close[%d]\n", sid);
    kit().session_close(sid);
    stream_start = 0;
    log_printf_lvl(LOG_LEVEL_INFO, "SID[%d], avIndex[%d], %s exit\n", sid, av, __func__);
    // Comes after the last kit call, so a count of zero means that no viewer thread still needs
    // the kit.
    s_viewer_threads--;
}

void start_viewer(int sid) {
    // The kit allows ten sessions; a session id outside the slots is closed, never indexed.
    if (sid >= kSlots) {
        log_printf_lvl(LOG_LEVEL_WARN, "[ STREAM ] Session[%d] beyond %d slots, closed\n", sid,
                       kSlots);
        kit().session_close(sid);
        return;
    }
    // Counted before the thread exists; if the thread counted itself, a waiter could read zero
    // between its creation and its first line. A failed creation takes the count back.
    s_viewer_threads++;
    try {
        std::thread(ThreadForAVServerStart, sid).detach();
    } catch (const std::system_error &e) {
        s_viewer_threads--;
        log_printf_lvl(LOG_LEVEL_ERROR,
                       "[ STREAM ] pthread_create ThreadForAVServerStart failed ret[%d]\n",
                       e.code().value());
    }
}

// Waits in 100 ms steps, at most five seconds, for the viewers to leave; true when they did.
bool wait_viewers_gone() {
    for (int i = 0; i < kWaitSteps && gOnlineNum.load() > 0; ++i) sleep_ms(100);
    return gOnlineNum.load() <= 0;
}

// ---- bring-up and teardown ----------------------------------------------------------------
void ThreadNebulaBind() {
    thread_name_set("live-bind");
    // A timeout only means that nobody bound within 30 seconds, so the call is repeated. Any other
    // result, good or bad, ends the thread, which stays joinable until the teardown joins it.
    while (g_bind_run.load()) {
        int r = kit().device_bind(g_device_ctx, gPinCode, gAdminPsk, 30000, &gBindAbort);
        if (r == VK_BIND_TIMEOUT) {
            log_printf_lvl(LOG_LEVEL_DEBUG, "Nebula bind waiting for client (timeout, retry)\n");
            continue;
        }
        log_printf_lvl(LOG_LEVEL_INFO, "Nebula_Device_Bind ret[%d]\n", r);
        break;
    }
}

// Also undoes a bring-up that stopped halfway: the bind thread is joined only if it was started,
// and the device is deleted only if it exists. The order matters, since the bind thread uses the
// device and has to be gone before the kit's parts are shut down.
void tutk_deinit_all() {
    log_printf_lvl(LOG_LEVEL_INFO, "[ STREAM deinit ] > TUTK_Json_Obj_Release\n");
    gProfileJsonObj.clear();
    log_printf_lvl(LOG_LEVEL_INFO, "[ STREAM deinit ] > join bind thread\n");
    if (g_nebula_bind_thread.joinable()) {
        // Both are needed: g_bind_run stops another round, and gBindAbort ends the call that may
        // be waiting right now.
        g_bind_run = false;
        gBindAbort = 1;
        g_nebula_bind_thread.join();
    }
    log_printf_lvl(LOG_LEVEL_INFO, "[ STREAM deinit ] > avDeInitialize\n");
    kit().av_deinit();
    log_printf_lvl(LOG_LEVEL_INFO, "[ STREAM deinit ] > IOTC_DeInitialize\n");
    kit().iotc_deinit();
    log_printf_lvl(LOG_LEVEL_INFO, "[ STREAM deinit ] > settle 300ms\n");
    sleep_ms(300);
    log_printf_lvl(LOG_LEVEL_INFO, "[ STREAM deinit ] > Nebula_Device_Delete\n");
    if (g_device_ctx) kit().device_delete(g_device_ctx);
    g_device_ctx = nullptr;
    log_printf_lvl(LOG_LEVEL_INFO, "[ STREAM deinit ] > Nebula_DeInitialize\n");
    kit().nebula_deinit();
    log_printf_lvl(LOG_LEVEL_INFO, "[ STREAM deinit ] > deinit_live_info\n");
    slots_reset();
    g_tutk_inited = false;
    loginState = -1;
    log_printf_lvl(LOG_LEVEL_INFO, "[ STREAM deinit ] done\n");
}

// The position in `names` is the module number given to log_attr, so the order of the names must
// not change. The values 3, 1024 and 2 are repeated in the log line below as level, KB per file
// and number of files; change them together.
void tutk_apply_log_attr() {
    const std::string dir = dev_path(kKitLogDir);
    static const char *names[4] = {"log_global.txt", "log_iotc.txt", "log_avapi.txt",
                                   "log_nebula.txt"};
    int r[4];
    for (int m = 0; m < 4; ++m)
        r[m] = kit().log_attr(m, (dir + "/" + names[m]).c_str(), 3, 1024, 2);
    log_printf_lvl(
        LOG_LEVEL_INFO,
        "[ STREAM ] log -> %s/log_{global,iotc,avapi,nebula}.txt (單檔 %d KB x %d, level "
        "%d); global=%d iotc=%d avapi=%d nebula=%d\n",
        kKitLogDir, 1024, 2, 3, r[0], r[1], r[2], r[3]);
    if (r[0] < 0 || r[1] < 0 || r[2] < 0 || r[3] < 0)
        log_printf_lvl(LOG_LEVEL_WARN,
                       "[ STREAM ] 有模組的 log 設定失敗, 該模組會寫回預設位置 (行程 CWD)\n");
}

// Runs `body` on a thread of its own and waits for it; false when the thread cannot start.
template <class Fn>
bool run_and_join(Fn body) {
    try {
        std::thread t(body);
        t.join();
        return true;
    } catch (const std::system_error &) {
        return false;
    }
}

// Can be called from any point after the region is set, because tutk_deinit_all copes with parts
// that were never started. The code is handed back so that bring_up can record it for the retry
// pace.
int fail_with_teardown(int why, const char *line) {
    log_printf_lvl(LOG_LEVEL_ERROR, "%s", line);
    gProfileJsonObj.clear();
    tutk_deinit_all();
    return why;
}

// The logins keep trying until a live stop, an unbind or the shutdown ends them.
bool logins_wanted() {
    return gProgressRun.load() && !(g_stream_flag.load() & STREAM_STOP_REQ) && !tutk_end.load();
}

// Has a result code of its own so that bring_up does not report a wanted stop as a failure.
int stopped_during_logins() {
    log_printf_lvl(LOG_LEVEL_INFO,
                   "[ STREAM ] kit login ended early (live stop, unbind or shutdown): kit left "
                   "down until the next live start\n");
    gProfileJsonObj.clear();
    tutk_deinit_all();
    return BRINGUP_STOPPED;
}

// 0 when the kit is up, else why not (BRINGUP_*).
int tutk_init_once() {
    log_printf_lvl(LOG_LEVEL_INFO, "[ STREAM ] online: init tutk once (udid known)\n");
    const std::string logs = dev_path(kKitLogDir);
    if (mkdir(logs.c_str(), 0755) != 0 && errno != EEXIST)
        log_printf_lvl(LOG_LEVEL_WARN, "[ STREAM ] mkdir %s 失敗: %s\n", kKitLogDir,
                       strerror(errno));
    tutk_apply_log_attr();
    char region[sizeof g_tutk_region], udid[sizeof g_tutk_udid];
    {
        // The identity is copied out so that the lock is not held during the kit calls, which
        // would make tutk_set_identity wait for them.
        std::lock_guard<std::mutex> lock(s_ident_lock);
        memcpy(region, g_tutk_region, sizeof region);
        memcpy(udid, g_tutk_udid, sizeof udid);
    }
    if (region[0]) {
        int r = kit().set_region(region);
        log_printf_lvl(LOG_LEVEL_INFO, "[ STREAM ] Region_Code: %d. %s\n", r, region);
        // Returns without a teardown because neither the kit's modules nor a thread has been
        // started yet.
        if (r < 0) return BRINGUP_REGION;
    } else {
        log_printf_lvl(LOG_LEVEL_INFO, "[ STREAM ] Region_Code: %d. %s\n", 0, REGION_STRING_US);
    }
    gBindAbort = 0;
    // Must be set before the logins: logins_wanted tests it first, and the loops would otherwise
    // end without a single try.
    gProgressRun = true;
    // A failure here gives an empty string, which shows up only at cJSON_Parse below and ends in
    // BRINGUP_PROFILE.
    std::string profile = tutk_profile_write_and_read();

    // The PSK buffer is null because only the pin and the secret are used from this file; the
    // admin PSK comes from the identities file further down.
    int r = loadDisposableParams(gPinCode, gSecretId, nullptr);
    if (r < 0) {
        char line[64];
        snprintf(line, sizeof line, "loadDisposableParams()=%d, exit\n", r);
        return fail_with_teardown(BRINGUP_PARAMS, line);
    }
    log_printf_lvl(LOG_LEVEL_INFO, "IOTCAPI version[%s] AVAPI version[%s]\n", kit().iotc_version(),
                   kit().av_version());
    slots_reset();
    r = kit().nebula_init();
    log_printf_lvl(LOG_LEVEL_INFO, "[ Nebula_Initialize ] ret %d\n", r);
    // Nebula that is already initialized counts as success, unlike IOTC below, where only 0 is
    // accepted.
    if (r != 0 && r != VK_NEBULA_ALREADY_INIT)
        return fail_with_teardown(BRINGUP_NEBULA_INIT, "Nebula_Initialize failed. Exit\n");
    kit().iotc_set_max_sessions(kSlots);
    r = kit().iotc_init(0);
    log_printf_lvl(LOG_LEVEL_INFO, "[ IOTC_Initialize2 ] ret %d\n", r);
    if (r != 0) return fail_with_teardown(BRINGUP_IOTC_INIT, "IOTC_Initialize2 failed. Exit\n");
    // Parsing and printing again checks the text and strips its white space, so the kit gets
    // compact JSON.
    cJSON *obj = cJSON_Parse(profile.c_str());
    if (!obj) return fail_with_teardown(BRINGUP_PROFILE, "profile format error exit\n");
    char *text = cJSON_PrintUnformatted(obj);
    cJSON_Delete(obj);
    gProfileJsonObj = text ? text : "";
    cJSON_free(text);
    // The precision limits the UDID to 106 characters, the buffer less its terminator. The
    // temporary string from tutk_default_udid lives until the end of this statement, so its
    // c_str() stays valid for the call.
    snprintf(gUdid, sizeof gUdid, "%.*s", int(sizeof gUdid - 1),
             udid[0] ? udid : tutk_default_udid().c_str());
    r = kit().device_new(gUdid, gSecretId, gProfileJsonObj.c_str(), &k_device_cbs, &g_device_ctx);
    log_printf_lvl(LOG_LEVEL_INFO, "Nebula_Device_New ret[%d]\n", r);
    if (r != 0) return fail_with_teardown(BRINGUP_DEVICE_NEW, "Nebula_Device_New error exit\n");
    profile.clear();
    kit().av_init(kSlots);

    // The service thread waits here until the loop ends. Success, an expired UDID and an invalid
    // UDID end it, since trying the same UDID again would not help the last two; other results are
    // tried again after a second.
    bool started = run_and_join([] {
        while (logins_wanted()) {
            int lr = kit().device_login(g_device_ctx);
            if (lr == 0) {
                log_printf_lvl(LOG_LEVEL_INFO, "Nebula_Device_Login success\n");
                break;
            }
            if (lr == VK_UDID_EXPIRED) {
                log_printf_lvl(LOG_LEVEL_ERROR,
                               "Nebula_Device_Login: UDID EXPIRED (%d) — server issued a one-time "
                               "UDID, need a fresh one\n",
                               lr);
                break;
            }
            if (lr == VK_UDID_INVALID) {
                log_printf_lvl(LOG_LEVEL_ERROR, "Nebula_Device_Login: INVALID UDID (%d)\n", lr);
                break;
            }
            sleep_ms(1000);
        }
    });
    if (!started)
        return fail_with_teardown(BRINGUP_LOGIN_THREAD, "create ThreadNebulaLogin failed, exit\n");
    // The loop ends on a stop as well as on a result, so the reason is checked again here. A stop
    // that arrives just after a good login also takes the kit down.
    if (!logins_wanted()) return stopped_during_logins();
    const std::string identities = stream_identities_file();
    // The PSK is drawn once and found again in the file on later starts. It has to be in gAdminPsk
    // before the bind thread starts, because that thread passes it to the kit.
    if (GetPskFromFile("admin", identities.c_str(), gAdminPsk, sizeof gAdminPsk) != PSK_OK)
        AppendPskToFile("admin", identities.c_str(), gAdminPsk, sizeof gAdminPsk);

    // Set before the thread starts, since the thread tests it first and would otherwise leave at
    // once.
    g_bind_run = true;
    try {
        // Assigning to a std::thread that is still joinable would terminate the program. The
        // teardown joins the earlier thread, and a new bring-up comes only after a teardown or as
        // the first one.
        g_nebula_bind_thread = std::thread(ThreadNebulaBind);
    } catch (const std::system_error &) {
        g_bind_run = false;
        log_printf_lvl(LOG_LEVEL_WARN,
                       "create ThreadNebulaBind failed, continue without background bind\n");
    }
    started = run_and_join([] {
        // A login that keeps failing the same way is told once, not every second.
        int last = RETRY_NONE;
        while (logins_wanted()) {
            {
                log_quiet_scope repeat(last != RETRY_NONE);
                log_printf_lvl(LOG_LEVEL_INFO, "IOTC_Device_Login_By_Nebula() start\n");
            }
            int lr = kit().iotc_login(g_device_ctx);
            {
                // Quiet only when the code equals the one before: for results -1, -1, -2 the first
                // and the third are told in full.
                log_quiet_scope repeat(lr == last);
                log_printf_lvl(LOG_LEVEL_INFO, "IOTC_Device_Login_By_Nebula() ret = %d\n", lr);
            }
            last = lr;
            if (lr == 0) {
                log_printf_lvl(LOG_LEVEL_INFO, "IOTC_Device_Login_By_Nebula success\n");
                break;
            }
            sleep_ms(1000);
        }
    });
    if (!started)
        return fail_with_teardown(BRINGUP_IOTC_THREAD,
                                  "create ThreadIotcDeviceLogin failed, exit\n");
    if (!logins_wanted()) return stopped_during_logins();
    // Comes last, so that live_next_step offers a session only when all the steps above are done.
    g_tutk_inited = true;
    log_printf_lvl(LOG_LEVEL_INFO, "[ STREAM ] tutk_init_once done\n");
    return BRINGUP_OK;
}

// ---- live session ---------------------------------------------------------------------------
void tutk_listen_session() {
    int quiet = 0;
    int last_error = 0;  // a listen error that repeats is told once
    // A live stop does not end this loop; it only clears STREAM_ACTIVE and restores the light. The
    // loop ends when the login is lost, gProgressRun is cleared or the kit answers VK_LISTEN_EXIT.
    while (loginState.load() == VK_LOGIN_CONNECTED && gProgressRun.load()) {
        // Requests are looked at once a round, so a start or stop waits for at most about one
        // listen call of 1000 ms.
        tutk_handle_live_req();
        int sid = kit().listen(g_device_ctx, 1000);
        if (sid >= 0) {
            quiet = 0;
            log_printf_lvl(LOG_LEVEL_INFO, "[ STREAM ] Session[%d] connect!\n", sid);
            video_kit_session_info info{};
            if (kit().session_check(sid, &info) >= 0) {
                if (isdigit(static_cast<unsigned char>(info.remote_ip[0]))) log_client(info);
                start_viewer(sid);
            }
        } else if (sid == VK_LISTEN_TIMEOUT) {
            // Each timeout stands for about one second, so `quiet` serves as a count of seconds
            // and a line is logged every 15 of them.
            if (++quiet % 15 == 0)
                log_printf_lvl(LOG_LEVEL_DEBUG,
                               "[ STREAM ] listening for client... (%ds, login=%d, online=%d)\n",
                               quiet, loginState.load(), gOnlineNum.load());
        } else if (sid == VK_LISTEN_EXIT) {
            break;
        } else {
            log_quiet_scope repeat(sid == last_error);
            log_printf_lvl(LOG_LEVEL_WARN, "[ STREAM ] listen ret[%d]\n", sid);
            PrintErrHandling(sid);
        }
        // A timeout or a new session resets this to 0, so the same error is told again once
        // listening has worked in between.
        last_error = sid < 0 && sid != VK_LISTEN_TIMEOUT ? sid : 0;
        if (loginState.load() != VK_LOGIN_CONNECTED) break;
    }
}

void tutk_run_live_session() {
    log_printf_lvl(LOG_LEVEL_INFO, "restart tutk (reuse device)\n");
    // Set again because an earlier tutk_stop_running may have cleared gProgressRun while the kit
    // stayed up.
    gBindAbort = 0;
    gProgressRun = true;
    tutk_handle_live_req();
    log_printf_lvl(LOG_LEVEL_INFO, "[ STREAM ] start listening for clients (login=%d)\n",
                   loginState.load());
    tutk_listen_session();
    stream_start = 0;
    log_printf_lvl(LOG_LEVEL_INFO, "[ STREAM ] listen session ended (nebula kept alive)\n");
    // Covers a session that ended without a stop request. The kit itself stays up, so the next
    // start needs no new login.
    g_stream_flag.fetch_and(~uint32_t(STREAM_ACTIVE));
    restore_light();
    // On shutdown the wait is skipped so that tutk_stop_running, which joins this thread, is not
    // held up for five more seconds.
    if (gOnlineNum.load() > 0 && !tutk_end.load() && !wait_viewers_gone()) {
        log_printf_lvl(LOG_LEVEL_WARN,
                       "[ STREAM ] prev session still %d online after wait, proceed anyway\n",
                       gOnlineNum.load());
        return;
    }
    if (gOnlineNum.load() <= 0)
        log_printf_lvl(LOG_LEVEL_INFO, "[ STREAM ] prev live session fully torn down\n");
}

// ---- the service thread ---------------------------------------------------------------------
live_view current_view() {
    // Collects all the changing state in one place, so that live_next_step can decide from its
    // arguments alone.
    live_view v{};
    v.deinit_req = g_deinit_req.load();
    const uint32_t f = g_stream_flag.load();
    v.start_req = (f & STREAM_START_REQ) != 0;
    const uint32_t last = g_last_stop_tick.load();
    // With a stop at tick 10000, a start at 12000 is inside the gap (2000 < 5000) and is let
    // through from 15000 on.
    v.in_restart_gap = last != 0 && tick_ms() - last < kRestartGapMs;
    v.kit_present = video_kit_present();
    v.kit_up = g_tutk_inited.load();
    v.net_up = net_connected() != 0;
    v.identity = have_identity();
    return v;
}

void take_deinit() {
    // Cleared before the work, so an unbind asked for during the teardown is seen on the next
    // round.
    g_deinit_req = false;
    if (g_tutk_inited.load()) {
        log_printf_lvl(LOG_LEVEL_INFO, "[ STREAM ] unbind -> deinit tutk\n");
        gProgressRun = false;
        // The viewer threads still call the kit, so they get up to five seconds to leave before it
        // is shut down.
        wait_viewers_gone();
        tutk_deinit_all();
    }
    // Taken only after the teardown, so the lock is not held through slow kit calls. With the UDID
    // erased, no bring-up starts until tutk_set_identity supplies one.
    std::lock_guard<std::mutex> lock(s_ident_lock);
    memset(g_tutk_udid, 0, sizeof g_tutk_udid);
    s_pace = retry_pace_t{};  // a new identity is tried at once
}

// No kit will ever stream: the request is dropped, and the camera is no longer held for it.
void drop_start_without_kit() {
    // The bit must go, because the no_kit step does not sleep: left set, it would make the service
    // loop spin.
    g_stream_flag.fetch_and(~uint32_t(STREAM_START_REQ));
    capture_flags.fetch_and(~uint32_t(CAPTURE_LIVE_REQ | CAPTURE_LIVE_ON));
    log_printf_lvl(LOG_LEVEL_WARN,
                   "[ STREAM ] live start: no video kit on this system, live video off\n");
}

void bring_up() {
    int r;
    {
        // While the previous try counts as failed, the whole bring-up logs quietly; the scope ends
        // before the result is judged below.
        log_quiet_scope repeat(retry_failing(s_pace));
        r = tutk_init_once();
    }
    const bool changed = retry_record(&s_pace, r, mono_ms(), LIVE_BRINGUP_RETRY_MS);
    // BRINGUP_STOPPED is recorded too but not reported here, since stopped_during_logins has
    // already logged it.
    if (changed && r != BRINGUP_OK && r != BRINGUP_STOPPED)
        log_printf_lvl(LOG_LEVEL_ERROR, "[ STREAM ] tutk_init_once failed (%d), retry in %ds\n", r,
                       int(LIVE_BRINGUP_RETRY_MS / 1000));
}

// tutk_end is tested only between steps, so a step that can last long has to watch it or
// gProgressRun itself. Leaving the loop does not take the kit down, and after a new tutk_run a
// live start can go straight to a session.
void tutk_thread() {
    thread_name_set("live-stream");
    if (tutk_end.load()) return;
    while (!tutk_end.load()) {
        switch (live_next_step(current_view(), s_pace, mono_ms())) {
            case live_step::deinit:
                take_deinit();
                break;
            case live_step::restart_gap:
                sleep_ms(100);
                break;
            case live_step::no_kit:
                drop_start_without_kit();
                break;
            case live_step::bring_up:
                bring_up();
                break;
            case live_step::session:
                tutk_run_live_session();
                break;
            case live_step::wait:
                sleep_ms(500);
                break;
        }
    }
}
}  // namespace

// The order of the tests is the priority: an unbind beats everything, and the restart gap holds
// back only a requested start. It reads no globals, so a decision can be checked with made-up
// values.
live_step live_next_step(const live_view &v, const retry_pace_t &pace, uint64_t now_ms) {
    if (v.deinit_req) return live_step::deinit;
    if (v.start_req && v.in_restart_gap) return live_step::restart_gap;
    if (v.kit_up) return v.start_req ? live_step::session : live_step::wait;
    if (v.start_req && !v.kit_present) return live_step::no_kit;
    // The first try for an identity needs no request; a retry needs a live start pending.
    const bool wanted = v.start_req || pace.last == RETRY_NONE;
    // With network and identity but no request, the first bring-up goes ahead. Once a failure is
    // recorded in pace.last, the same state gives wait until a live start is pending and retry_due
    // agrees.
    if (v.kit_present && wanted && v.net_up && v.identity && retry_due(pace, now_ms))
        return live_step::bring_up;
    return live_step::wait;
}

// A second call while the thread object is joinable returns 0 and changes nothing;
// tutk_stop_running has to join the old thread before a new one can start.
int tutk_run() {
    if (tutk_main_thread.joinable()) return 0;
    // Reset before the thread starts, because the thread returns at once when it finds this set.
    tutk_end = false;
    s_pace = retry_pace_t{};
    try {
        tutk_main_thread = std::thread(tutk_thread);
    } catch (const std::system_error &e) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ STREAM ] create tutk thread failed: %s\n", e.what());
        // An error code of 0 is turned into -1, so a caller never takes the failure for success.
        return e.code().value() ? e.code().value() : -1;
    }
    return 0;
}

// Blocks until the service thread has finished its current step, so it must not be called from
// that thread. Both flags are cleared or set before the join; without them the loops would run on
// and the join would not return.
void tutk_stop_running() {
    tutk_end = true;
    log_printf_lvl(LOG_LEVEL_INFO, "[ %s : %d ]%s", __func__, __LINE__, "\n");
    if (gProgressRun.exchange(false)) log_printf_lvl(LOG_LEVEL_INFO, "[ STREAM ] stop listening\n");
    uint32_t now = tick_ms();
    g_last_stop_tick = now ? now : 1;
    if (tutk_main_thread.joinable()) tutk_main_thread.join();
}

// Only leaves a request: the teardown is done later by take_deinit on the service thread. Clearing
// gProgressRun ends a login or listen loop early, so the request is reached sooner.
void tutk_deinit() {
    log_printf_lvl(LOG_LEVEL_INFO, "[ STREAM ] %s: unbind requested\n", __func__);
    gProgressRun = false;
    g_deinit_req = true;
}

// Does not touch a kit that is already up; the next bring-up copies these values. Null becomes
// empty, and longer text is cut to 255 and 31 characters.
void tutk_set_identity(const char *udid, const char *region) {
    std::lock_guard<std::mutex> lock(s_ident_lock);
    snprintf(g_tutk_udid, sizeof g_tutk_udid, "%s", udid ? udid : "");
    snprintf(g_tutk_region, sizeof g_tutk_region, "%s", region ? region : "");
}

void tutk_send_frame_codec(int key, const uint8_t *data, int size, int codec) {
    static int s_last_codec = -1;      // the capture thread is the only sender
    static uint32_t s_last_mjpeg = 0;  // 0: nothing sent since the codec changed
    if (!data || size <= 0) return;
    if (codec != s_last_codec) {
        log_printf_lvl(LOG_LEVEL_INFO, "[ tutk ] live video codec -> %s%s\n",
                       codec == 1 ? "MJPEG" : "H264", codec == 1 ? " (每帧 I 帧, 送出节流)" : "");
        s_last_codec = codec;
        // Forgets the last send time, so the first MJPEG frame after a codec change goes out at
        // once.
        s_last_mjpeg = 0;
    }
    if (codec == 1) {
        const uint32_t now = tick_ms();
        // After a frame at tick 1000, one at 1150 is dropped and one at 1200 is sent. The time is
        // noted even when no viewer has video on.
        if (s_last_mjpeg != 0 && now - s_last_mjpeg < kMjpegGapMs) return;
        s_last_mjpeg = now ? now : 1;
    }
    timeval tv{};
    gettimeofday(&tv, nullptr);
    video_kit_frame_info info{};
    info.codec_id = codec == 1 ? VK_CODEC_MJPEG : VK_CODEC_H264;
    // Each MJPEG frame is a complete picture, so it is marked as a key frame whatever `key` says.
    info.flags = (codec == 1 || key) ? 1 : 0;
    info.cam_index = 0;
    info.online_num = uint8_t(gOnlineNum.load());
    // Computed in 64 bits and then cut to 32, so it wraps about every 49.7 days and works only for
    // distances between frames.
    info.timestamp = uint32_t(uint64_t(tv.tv_sec) * 1000 + uint64_t(tv.tv_usec) / 1000);
    for (int sid = 0; sid < kSlots; ++sid) {
        tutk_live_t &slot = g_live[sid];
        int av;
        bool video;
        {
            // The values are copied and the lock is released before the send, so a slow viewer
            // does not hold its slot's lock.
            std::shared_lock<std::shared_mutex> lock(slot.lock);
            av = slot.av_index.load();
            video = slot.enable_video.load();
        }
        if (!video || av < 0) continue;
        int r = kit().av_send_frame(av, data, size, &info, int(sizeof info));
        if (r >= 0) continue;
        // The frame is lost for this viewer only, and its video stays on. The pause delays the
        // capture thread too, by up to 50 ms if all ten slots are full.
        if (r == VK_AV_BUFFER_FULL) {
            sleep_ms(5);
            continue;
        }
        if (r == VK_AV_SESSION_CLOSED)
            log_printf_lvl(LOG_LEVEL_WARN, "%s AV_ER_SESSION_CLOSE_BY_REMOTE SID[%d] avIndex[%d]\n",
                           __func__, sid, av);
        else if (r == VK_AV_REMOTE_TIMEOUT)
            log_printf_lvl(LOG_LEVEL_WARN,
                           "%s AV_ER_REMOTE_TIMEOUT_DISCONNECT SID[%d] avIndex[%d]\n", __func__,
                           sid, av);
        else if (r == VK_INVALID_SID)
            log_printf_lvl(LOG_LEVEL_WARN, "%s Session cant be used anymore SID[%d] avIndex[%d]\n",
                           __func__, sid, av);
        else
            log_printf_lvl(LOG_LEVEL_ERROR, "%s SID[%d] avIndex[%d] error[%d]\n", __func__, sid, av,
                           r);
        // Other errors switch off video for this slot only. The slot itself is freed by the
        // viewer's own thread once session_check fails.
        slot.enable_video = false;
        stream_start = 0;
    }
}

// {"value":true} gives 200 and sets `on`; {"value":1} gives 400, because only a JSON boolean is
// accepted. `on` is written only when the answer is 200.
int startvideo_request_parse(const char *func, const char *args_json, bool *on) {
    if (!func || strcmp(func, "startVideo") != 0) return 400;
    cJSON *args = args_json ? cJSON_Parse(args_json) : nullptr;
    const cJSON *value = args ? cJSON_GetObjectItemCaseSensitive(args, "value") : nullptr;
    // Null arguments, text that is not JSON and a missing key all end up here; cJSON_Delete
    // accepts the null `args` of the first two.
    if (!value) {
        cJSON_Delete(args);
        log_printf_lvl(LOG_LEVEL_WARN, "Unable to get value object\n");
        return 400;
    }
    if (!cJSON_IsBool(value)) {
        cJSON_Delete(args);
        log_printf_lvl(LOG_LEVEL_WARN, "Unable to get correct value\n");
        return 400;
    }
    // `value` points into `args`, so it has to be read before the tree is deleted.
    if (on) *on = cJSON_IsTrue(value);
    cJSON_Delete(args);
    return 200;
}

// The kit names a viewer by AV index, so the slot is found by the index that
// ThreadForAVServerStart stored there. Switching video on here only sets the flag; the frames
// start with the next call of tutk_send_frame_codec.
int ExJsonRequestFn(int av_index, const char *func, const char *args_json) {
    log_printf_lvl(LOG_LEVEL_DEBUG, "ExJsonRequestFn %s\n", func ? func : "");
    int sid = -1;
    // A free slot holds -1: it is nobody's.
    for (int i = 0; av_index >= 0 && i < kSlots && sid < 0; ++i)
        if (g_live[i].av_index.load() == av_index) sid = i;
    if (sid < 0) {
        log_printf_lvl(LOG_LEVEL_WARN, "No coresponding SID for index:%d !!\n", av_index);
        return 400;
    }
    if (!func || strcmp(func, "startVideo") != 0) {
        log_printf_lvl(LOG_LEVEL_WARN, "avIndex[%d], recv unknown function request[%s]\n", av_index,
                       func ? func : "");
        return 400;
    }
    bool on = false;
    if (startvideo_request_parse(func, args_json, &on) != 200) return 400;
    log_printf_lvl(LOG_LEVEL_INFO, "func is [%s] value is [%d]\n", func, on ? 1 : 0);
    if (on) {
        stream_start = 1;
        g_live[sid].av_index = av_index;
        g_live[sid].enable_video = true;
    } else {
        stream_start = 0;
        g_live[sid].enable_video = false;
    }
    return 200;
}

// Null brings back the program's own light, so s_light never becomes null and its users need no
// check.
void tutk_light_install(const tutk_light_t *light) {
    s_light.store(light ? light : &k_program_light);
}

// Stays true between live sessions, because a live stop keeps the kit logged in; only a teardown
// makes it false.
bool tutk_inited() {
    return g_tutk_inited.load();
}

int tutk_viewer_threads() {
    return s_viewer_threads.load();
}
