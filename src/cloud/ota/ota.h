// libvxmota: the cloud client library. One context per process holds the options, the flag
// word, the broker connection, its library thread and the acknowledgement ring; the application
// sets and reads named options, calls the requests and receives the cloud's requests through one
// event callback. Locks: the context lock (flag word changes, text options, transfer records),
// the client lock (the broker client handle), the ring's lock; none is held while an event runs.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "cloud/ota/pending_ack_queue.h"  // paq_t, the acknowledgement ring

// Flag word bits.
enum : uint32_t {
    FLAGS_STOP = 0x1,
    FLAGS_DOWNLOADING = 0x2,
    FLAGS_DOWNLOAD_STOP = 0x4,
    FLAGS_MQTT_DEVINFO_QUERY = 0x8,
    FLAGS_MQTT_BINDINFO_QUERY = 0x10,
    FLAGS_MQTT_PRINTERINFO_QUERY = 0x40,
    FLAGS_MQTT_SERVING = 0x200,
    FLAGS_MQTT_CHECKBIND = 0x400,
    FLAGS_UPLOADING = 0x4000,
    FLAGS_UPLOAD_STOP = 0x8000,
    FLAGS_ACK_PENDING = 0x10000,
    FLAGS_THREAD_RUNNING = 0x40000000,
};

typedef enum {
    EVENT_PARAM_GET = 0,
    EVENT_MQTT_CONNECT = 1,
    EVENT_MQTT_DISCONNECT = 2,
    EVENT_PRINT_STOP = 3,
    EVENT_TAKE_PHOTO = 4,
    EVENT_BIND_SUCCESS = 5,
    EVENT_BINDINFO_GET = 6,
    EVENT_PRINTERINFO_QUERY = 7,
    EVENT_UNBIND = 8,
    EVENT_BIND_ALREADY = 9,
    EVENT_LIVE_START = 10,
    EVENT_LIVE_STOP = 11,
    EVENT_CONTROL_HEATER_ENABLE = 12,
    EVENT_CONTROL_HEATER_DISABLE = 13,
    EVENT_CONTROL_HEATER_TEMPERATURE = 14,
    EVENT_CONTROL_CHAMBER_LIGHT_ENABLE = 15,
    EVENT_CONTROL_CHAMBER_LIGHT_DISABLE = 16,
    EVENT_CONTROL_STATUS_LIGHT_WHITE = 17,
    EVENT_CONTROL_STATUS_LIGHT_RGB = 18,
    EVENT_CONTROL_STATUS_LIGHT_DISABLE = 19,
    EVENT_CONTROL_STATUS_PLATFORM_MOVE = 20,
    EVENT_CONTROL_STATUS_PLATFORM_HOME = 21,
    EVENT_CONTROL_STATUS_PLATFORM_STOP = 22,
    EVENT_PRINT_PAUSE = 23,
    EVENT_PRINT_RESUME = 24,
    EVENT_CONTROL_RESIDUE_DETECTION_ENABLE = 25,
    EVENT_CONTROL_RESIDUE_DETECTION_DISABLE = 26,
    EVENT_CONTROL_PRINT_RISK_WARNING_ENABLE = 27,
    EVENT_CONTROL_PRINT_RISK_WARNING_DISABLE = 28,
    EVENT_CONTROL_TEMPERATURE_WARNING_ENABLE = 29,
    EVENT_CONTROL_TEMPERATURE_WARNING_DISABLE = 30,
    EVENT_REMOTE_PRINT = 31,
    EVENT_FILE_LIST_QUERY = 32,
    EVENT_THUMBNAIL_UPLOAD = 33,
    EVENT_RESET_LCD = 34,
    EVENT_RESET_RELEASE_FILM = 35,
    EVENT_TAKE_PHOTO_V2 = 36,
} EVENT_CODE_T;
constexpr int EVENT_CODE_COUNT = 37;

struct ota_ctx_t;
// (context, user data, event, event data): the data is a word (EVENT_BINDINFO_GET,
// EVENT_CONTROL_HEATER_TEMPERATURE) or a pointer to the event's record or text, 0 for none.
// The result answers a control request (its control_ack code: OTA_ACK_DONE when the action was
// taken, OTA_ACK_UNSUPPORTED, OTA_ACK_BUSY, or a refusal answered 400 with its own reason);
// other events ignore it.
typedef int (*ota_event_cb_t)(ota_ctx_t *ctx, uintptr_t user_data, EVENT_CODE_T event,
                              intptr_t data);
enum : int {
    OTA_ACK_DONE = 200,
    OTA_ACK_UNSUPPORTED = 400,
    OTA_ACK_BUSY = 409,
    OTA_ACK_BEYOND_TRAVEL = 4001,  // a platform move that would leave the travel
    OTA_ACK_NOT_SENT = 4002,       // the board command could not be sent
    OTA_ACK_NO_HEATER = 4003,      // the heater board does not answer
};

struct ota_remote_print_params_t {
    char type[16];
    char fileName[256];
    char url[512];
    char checksum[128];
    int timelapse;
    int calibration;
    int residue_detection;
    int print_risk_warning;
    int file_check;
    int preheat;
    int temperature_alert;
    int resin_stirring;
    int sequence;  // -1 when the request had none
};

struct ota_thumb_upload_policy_t {
    char postURL[256];
    char key[256];
    char policy[2048];
    char x_amz_algorithm[32];
    char x_amz_credential[256];
    char x_amz_date[32];
    char x_amz_signature[256];
};

struct ota_file_list_query_t {
    int page;
    int itemsPerPage;
    char path[256];
    ota_thumb_upload_policy_t policy;
};

struct ota_file_info_t {
    char name[256];
    int estimated_printing_time;  // s
    int filament_weight_total;    // below 0: not sent
    int resin_weight_total;       // g; below 0: not sent
    int layer_count;
    char thumbnail_url[512];
};

// Allocated by the library with the move event; the handler frees it (free()).
struct ota_platform_move_params_t {
    int displacement;
    int speed;
};

// One transfer with its own progress and stop request; the context points at the running
// download and upload with progress so that the options reach them.
struct ota_transfer_t {
    std::atomic<int> progress{0};
    std::atomic<bool> stop{false};
};

struct ota_ctx_t {
    std::atomic<uint32_t> flags{0};
    ota_event_cb_t callback = nullptr;
    uintptr_t user_data = 0;

    char download_dir[128];
    char get_url_head[256];
    char download_url[256];
    char md5_hash[33];
    char download_fullpath[256];
    char package_name[128];
    int update_strategy;
    char new_version[128];

    char firmwareType[128];
    char lan[128];
    char machineType[128];
    char version[128];
    char nestedPath[128];

    char device_sn[32];
    char device_model[32];
    char device_supplier_code[16];
    char local_ip[16];
    char hardware_version[32];
    char disp_area_wh[16];

    std::atomic<int> lcd_used_time{0}, lcd_life_time{0}, film_used_time{0}, film_life_time{0};
    std::atomic<int> chamber_light{0}, status_light{0}, heater{0}, heater_temperature{0};
    std::atomic<int> platform_position{0}, residue_detection{0}, print_risk_warning{0};
    std::atomic<int> temperature_warning{0};

    char stream_udid[256];
    char stream_region[64];

    char mqtt_ip[256];
    char mqtt_port[17];
    char client_id[17];
    char mqtt_username[64];
    char mqtt_password[64];
    char sub_topic[64];
    char pub_topic[64];
    char mqtt_user[64];
    char printer_name[64];

    void *client = nullptr;  // MQTTClient, under client_lock
    std::mutex client_lock;
    std::thread thread;
    int qos = 1;

    // Guards the flag word's read-modify-writes, every text field and the transfer pointers.
    std::mutex lock;
    paq_t ack_ring;

    // The last progress of a transfer with progress; `progress_owner` is the one that runs.
    std::atomic<int> progress{0};
    ota_transfer_t *download_xfer = nullptr;
    ota_transfer_t *upload_xfer = nullptr;
    ota_transfer_t *progress_owner = nullptr;
};

// Creates the context (all three texts required; `reserved` ignored) and raises
// EVENT_PARAM_GET through `callback`; none on failure.
ota_ctx_t *ota_init(const char *machineId, const char *machineType, const char *version,
                    void *reserved, ota_event_cb_t callback);
// Stops the library thread, drops queued answers and frees the context; accepts none.
void ota_exit(ota_ctx_t *ctx);

// Sets an option: texts (cut to the field size minus one; none leaves the field), integers,
// switches (1 for non-zero) and the stop commands. 0 for a known name, -1 otherwise.
// ota_opt_set takes the text options, ota_opt_set_int the integers, switches and commands; a
// name of the other kind is refused with -1.
int ota_opt_set(ota_ctx_t *ctx, const char *name, const char *text);
int ota_opt_set_int(ota_ctx_t *ctx, const char *name, long value);
// Reads an option: an integer option's value, or the address of a text field (as intptr_t);
// -1 without a context, 0 for an unknown name. Text fields may change under another thread:
// prefer ota_opt_get_text.
intptr_t ota_opt_get(ota_ctx_t *ctx, const char *name);
// Copies a text option into buf (cut to size) under the context lock: 0, or -1 for no
// context, no buffer or not a text option.
int ota_opt_get_text(ota_ctx_t *ctx, const char *name, char *buf, size_t size);

const char *ota_lib_version();

// JSON text for a log: "password", "policy", "x-amz-signature" and "udid" values replaced by
// their length, URL values without their query; text that is not JSON becomes its length only.
std::string ota_json_for_log(std::string_view text);

// Under `lock`, sets the bits `set` and then clears the bits `clear` of the flag word.
void flags_update(std::mutex *lock, ota_ctx_t *ctx, uint32_t set, uint32_t clear);

// ---- HTTPS requests ----

// GET: 0 on HTTP 200 or 201, 1 when the transfer fails, otherwise the HTTP status.
int curl_get_func(const char *url, char *reply, size_t size);
// JSON POST: 0 on 200 or 201, 1 without a URL or set-up, the libcurl error code when the
// transfer fails, otherwise the HTTP status.
int ota_post(const char *url, const char *body, size_t body_len, char *reply, size_t size);
// Registration: 0 with the broker fields stored; a non-200 "code"; -2 for a reply without one.
int ota_mqtt_register(ota_ctx_t *ctx, const char *sn, const char *model, const char *supplier);
// 0 when the bind check's reply has "code" 200, else -1.
int mqtt_http_checkBind(ota_ctx_t *ctx);
// 0 package information stored, -2 no update, -1 no context or no "data", else the GET result.
int ota_update_check(ota_ctx_t *ctx);
// 0 success, 1 failure (a stopped download leaves no file), 2 no usable URL or package name.
int ota_download_package(ota_ctx_t *ctx, int verify);
// 0 when the file's lower-case hex MD5 equals `expected`; 1 cannot open, 2..5 digest failures.
int calculate_file_md5(const char *path, const char *expected);

// ---- MQTT ----

// Connects and starts the library thread: 0 (also when a client exists), -1 no context, -2 an
// empty connection field, 3 connection failed, else the client creation's error.
int mqtt_login(ota_ctx_t *ctx);
// Publishes on the device's client topic; -1 without context, text or connection.
int ota_mqtt_publish(ota_ctx_t *ctx, const char *text);
// Hands a malloc'ed text to the acknowledgement ring (the ring frees it).
void ota_mqtt_queue(ota_ctx_t *ctx, char *text);

// ---- Messages (builders in ota_messages.h) ----

struct ota_print_info_t {
    int state;  // state_code_t
    const char *file;
    int current_layer, total_layers;
    int time_used, time_total;  // s
    long start_time;            // Unix s
    uint32_t print_id;
};

int ota_mqtt_send_devinfo(ota_ctx_t *ctx);
int ota_mqtt_send_bindinfo(ota_ctx_t *ctx);
int ota_mqtt_send_printerinfo(ota_ctx_t *ctx, const ota_print_info_t *info);
int ota_mqtt_send_printer_error(ota_ctx_t *ctx, const char *const *errors, int count,
                                uint32_t print_id);
void send_control_ack(ota_ctx_t *ctx, int sequence, int code, const char *msg);
void ota_remote_print_ack(ota_ctx_t *ctx, int sequence, int code, const char *msg);
void ota_send_file_list(ota_ctx_t *ctx, int page, int items_per_page, const char *path,
                        int total_items, const ota_file_info_t *entries, int count);
int stream_live_info_update(ota_ctx_t *ctx, const char *pin_code);
int mqtt_unbind(ota_ctx_t *ctx);
// The binding QR text (formatted JSON) into buf, cut to size; 0, or -1 without ctx or buffer.
int mqtt_get_bind_qrcode(ota_ctx_t *ctx, char *buf, size_t size);

// ---- Uploads ----

int ota_upload_precheck(ota_ctx_t *ctx, const char *path, const char *tag);
int ota_request_upload_url(const char *api_path, const char *body, char *url, size_t url_size,
                           char *reply, size_t reply_size);
int curl_put_file(const char *url, const char *path, ota_ctx_t *ctx);
// `xfer`, when given, is the caller's record of this upload: a stop set on it before or while
// the upload runs ends it (before the URL request, before the PUT, or during the PUT).
int mqtt_video_upload(ota_ctx_t *ctx, const char *path, char *reply, size_t reply_size,
                      uint32_t print_id, ota_transfer_t *xfer = nullptr);
int ota_upload_log(ota_ctx_t *ctx, const char *path, char *reply, size_t reply_size);
int ota_photo_upload_url(ota_ctx_t *ctx, const char *path, const char *url);
int mqtt_photo_upload(ota_ctx_t *ctx, const char *path, char *reply, size_t reply_size,
                      long start_time, int current_layer, int total_layers);
int ota_thumbnail_upload(ota_ctx_t *ctx, const ota_thumb_upload_policy_t *policy,
                         const char *png_path, const char *object_key);
