// The live video stream through the peer-to-peer video kit: a service thread that brings the
// kit up once the cloud gave an identity and the network is up, logs the device in, binds it,
// listens for viewers while a stream is requested, runs one AV server thread per viewer (at most
// 10) and sends them the frames the camera's router gives it. Owns `g_live` (one read-write
// lock per viewer slot), the kit's device context and the service, login and bind threads.
#pragma once
#include <atomic>
#include <cstdint>

#include "base/retry_pace.h"

// `g_stream_flag`.
enum : uint32_t { STREAM_ACTIVE = 0x1, STREAM_START_REQ = 0x2, STREAM_STOP_REQ = 0x4 };
extern std::atomic<uint32_t> g_stream_flag;
// A viewer asked for video (the router starts sending on it).
extern std::atomic<int> stream_start;
// Viewers with a running AV server.
extern std::atomic<int> gOnlineNum;

// Starts the service thread; the thread-creation result.
int tutk_run();
// Ends the service and joins its thread (the kit is not torn down on this path).
void tutk_stop_running();
// The app unbound the printer: the service tears the kit down and forgets the identity.
void tutk_deinit();
// Stores the identity and region the cloud sent with a live-start request (any thread).
void tutk_set_identity(const char *udid, const char *region);
// Sends one frame to every viewer that asked for video (codec 1 MJPEG, 0 H264); capture thread.
void tutk_send_frame_codec(int key, const uint8_t *data, int size, int codec);

// A viewer's request ("startVideo" with a boolean "value"): 200, or 400 for anything else.
int ExJsonRequestFn(int av_index, const char *func, const char *args_json);
// The request's own check: "startVideo" with a boolean "value" (stored in *on): 200, else 400.
int startvideo_request_parse(const char *func, const char *args_json, bool *on);

// The chamber light as the stream uses it: switched on while a stream is active and restored
// after it. Replaceable by tests (nullptr restores the program's light).
struct tutk_light_t {
    int (*state)();
    void (*set)(bool on);
};
void tutk_light_install(const tutk_light_t *light);

// What the service thread does next, decided from what it sees. The kit is brought up once the
// identity and the network are there; a failed bring-up is retried at the retry pace only while
// a live start is pending (a live stop ends the retries). Without a video kit a live start is
// told once and dropped, and the service stays idle until the next one.
enum class live_step {
    deinit,       // an unbind: tear the kit down, forget the identity
    restart_gap,  // a start within 5 s of the last stop: wait a little
    no_kit,       // a start without a video kit: tell it, drop the request
    bring_up,     // bring the kit up
    session,      // run a live session
    wait,         // nothing to do now
};
struct live_view {
    bool deinit_req;      // `tutk_deinit` was called
    bool start_req;       // STREAM_START_REQ
    bool in_restart_gap;  // the start came within 5 s of the last stop
    bool kit_present;     // a video kit is installed
    bool kit_up;          // it is brought up
    bool net_up;
    bool identity;  // the cloud gave the stream's identity
};
// A failed bring-up is tried again after this long at the earliest.
constexpr uint64_t LIVE_BRINGUP_RETRY_MS = 60'000;
live_step live_next_step(const live_view &v, const retry_pace_t &pace, uint64_t now_ms);

// The kit is up; viewer threads still running (tests wait for them).
bool tutk_inited();
int tutk_viewer_threads();
