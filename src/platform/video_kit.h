// The peer-to-peer video kit the live stream talks to (device login and binding, listening for
// viewers, one AV server per viewer, frame sending), as an interface of our own written from
// what the program needs of it. No kit ships with this system: the null kit answers every call
// with an error and logs once that no kit is present; tests install a scripted fake.
#pragma once
#include <atomic>
#include <cstdint>

// Result codes the program acts on.
enum {
    VK_OK = 0,
    VK_ER_NOT_PRESENT = -1,
    VK_LISTEN_TIMEOUT = -13,
    VK_INVALID_SID = -14,
    VK_LISTEN_EXIT = -39,
    VK_NEBULA_ALREADY_INIT = -40032,
    VK_BIND_TIMEOUT = -40001,
    VK_UDID_INVALID = -40003,
    VK_UDID_EXPIRED = -40045,
    VK_AV_BUFFER_FULL = -20006,
    VK_AV_SESSION_CLOSED = -20015,
    VK_AV_REMOTE_TIMEOUT = -20016,
};

enum { VK_LOG_GLOBAL = 0, VK_LOG_IOTC, VK_LOG_AV, VK_LOG_NEBULA };
enum { VK_LOGIN_CONNECTED = 1, VK_LOGIN_DISCONNECTED = 2, VK_LOGIN_RETRY = 4 };
enum { VK_CODEC_H264 = 78, VK_CODEC_MJPEG = 79 };
enum { VK_SECURITY_DTLS = 2 };

// What the kit tells of a session.
struct video_kit_session_info {
    char remote_ip[47];
    uint16_t remote_port;
    uint8_t mode;  // 0 P2P, 1 relay, 2 LAN
    uint16_t vendor_id, product_id, group_id;
    uint32_t version;
    uint8_t nat_type;
    uint8_t is_secure;
};

// Sent with every frame (16 bytes).
struct video_kit_frame_info {
    uint16_t codec_id;
    uint8_t flags;  // 1 key frame
    uint8_t cam_index;
    uint8_t online_num;
    uint8_t tags;
    uint8_t reserved[6];
    uint32_t timestamp;  // wall-clock milliseconds, truncated
};
static_assert(sizeof(video_kit_frame_info) == 16, "the kit's frame information is 16 bytes");

// The program's answers to the kit about its device.
struct video_kit_device_callbacks {
    // A device command; the answer code.
    int (*command)(void *device, const char *identity, const char *func, const char *args_json);
    // The PSK of `identity` into `psk` (left as it is when unknown).
    void (*identity)(void *device, const char *identity, char *psk, unsigned size);
    // Settings text the kit pushes; 0.
    int (*settings)(void *device, const char *settings);
    // The login state changed.
    int (*login_state)(void *device, int state);
};

// The start configuration of one viewer's AV server.
struct video_kit_av_config {
    int sid;
    int channel;
    int timeout_sec;
    int server_type;
    int resend;
    int security_mode;
    int fec;
    int refuse_empty_password;
    int video_on_connect, audio_on_connect;
    // A viewer's JSON request (function name, arguments as JSON text); the answer code.
    int (*json_request)(int av_index, const char *func, const char *args_json);
};
struct video_kit_av_answer {
    int resend;
    int two_way_streaming;
    int auth_type;
};

struct video_kit {
    const char *name;
    int (*log_attr)(int module, const char *path, int level, int file_max_kb, int file_count);
    int (*set_region)(const char *region);
    const char *(*iotc_version)();
    const char *(*av_version)();
    int (*nebula_init)();
    void (*nebula_deinit)();
    int (*iotc_set_max_sessions)(int count);
    int (*iotc_init)(int udp_port);
    void (*iotc_deinit)();
    int (*device_new)(const char *udid, const char *secret_id, const char *profile,
                      const video_kit_device_callbacks *cbs, void **device);
    void (*device_delete)(void *device);
    int (*av_init)(int channels);
    void (*av_deinit)();
    int (*device_login)(void *device);
    int (*device_bind)(void *device, const char *pin, const char *psk, int timeout_ms,
                       std::atomic<uint32_t> *abort);
    int (*iotc_login)(void *device);
    // A session id (>= 0) or an error (VK_LISTEN_TIMEOUT when no viewer came).
    int (*listen)(void *device, int timeout_ms);
    // 0 while the session lives (filling `info`), negative when it is gone.
    int (*session_check)(int sid, video_kit_session_info *info);
    void (*session_close)(int sid);
    // The AV index (>= 0) or an error.
    int (*av_server_start)(const video_kit_av_config *in, video_kit_av_answer *out);
    int (*av_set_resend_size)(int av_index, int kb);
    void (*av_server_stop)(int av_index);
    int (*av_send_frame)(int av_index, const void *data, int size, const video_kit_frame_info *info,
                         int info_size);
};

// The kit in use (the null kit unless one was installed).
const video_kit &video_kit_get();
// Installs `kit` (nullptr restores the null kit); before the live stream starts.
void video_kit_install(const video_kit *kit);
// A real kit is installed (not the null kit).
bool video_kit_present();
extern const video_kit video_kit_null;
