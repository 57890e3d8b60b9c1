// The shapes every SDCP message shares: the device id, topics, time stamp, the request envelope
// as the link reads it, the response builders and two JSON accessors; and the enumerations of
// the commands and the reported states. Builders return compact JSON text (keys in a fixed
// order); they keep no state and may run on any thread.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <cjson/cJSON.h>

enum sdcp_topic_kind_t {
    SDCP_TOPIC_REQUEST = 0,
    SDCP_TOPIC_RESPONSE = 1,
    SDCP_TOPIC_STATUS = 2,
    SDCP_TOPIC_ATTRIBUTES = 3,
    SDCP_TOPIC_ERROR = 4,
    SDCP_TOPIC_NOTICE = 5,
};

enum sdcp_cmd_t {
    SDCP_CMD_REQ_STATUS = 0,
    SDCP_CMD_REQ_ATTRIBUTES = 1,
    SDCP_CMD_START_PRINT = 128,
    SDCP_CMD_PAUSE_PRINT = 129,
    SDCP_CMD_STOP_PRINT = 130,
    SDCP_CMD_RESUME_PRINT = 131,
    SDCP_CMD_STOP_FEED = 132,
    SDCP_CMD_SKIP_PREHEAT = 133,
    SDCP_CMD_SET_PRINTER_NAME = 192,
    SDCP_CMD_CANCEL_TRANSFER = 255,
    SDCP_CMD_GET_FILE_LIST = 258,
    SDCP_CMD_DELETE_FILES = 259,
    SDCP_CMD_GET_HISTORY = 320,
    SDCP_CMD_GET_HISTORY_DETAIL = 321,
    SDCP_CMD_VIDEO_STREAM = 386,
    SDCP_CMD_TIMELAPSE = 387,
};

enum sdcp_machine_status_t {
    SDCP_MACHINE_IDLE = 0,
    SDCP_MACHINE_PRINTING = 1,
    SDCP_MACHINE_FILE_TRANSFERRING = 2,
    SDCP_MACHINE_EXPOSURE_TESTING = 3,
    SDCP_MACHINE_DEVICES_TESTING = 4,
};

enum sdcp_print_status_t {
    SDCP_PRINT_IDLE = 0,
    SDCP_PRINT_HOMING = 1,
    SDCP_PRINT_DROPPING = 2,
    SDCP_PRINT_EXPOSURING = 3,
    SDCP_PRINT_LIFTING = 4,
    SDCP_PRINT_PAUSING = 5,
    SDCP_PRINT_PAUSED = 6,
    SDCP_PRINT_STOPPING = 7,
    SDCP_PRINT_STOPPED = 8,
    SDCP_PRINT_COMPLETE = 9,
    SDCP_PRINT_FILE_CHECKING = 10,
};

enum sdcp_print_error_t {
    SDCP_PRINT_ERROR_NONE = 0,
    SDCP_PRINT_ERROR_CHECK = 1,
    SDCP_PRINT_ERROR_FILEIO = 2,
    SDCP_PRINT_ERROR_INVALID_RESOLUTION = 3,
    SDCP_PRINT_ERROR_UNKNOWN_FORMAT = 4,
    SDCP_PRINT_ERROR_UNKNOWN_MODEL = 5,
};

// Ack codes of the command answers.
enum sdcp_ack_t {
    SDCP_ACK_OK = 0,
    SDCP_ACK_REFUSED = 1,
    SDCP_ACK_NO_FILE = 2,
};

// Fixed identity texts of the reports and the discovery reply.
inline constexpr const char *SDCP_DEFAULT_NAME = "Vexmora 3D Printer";
inline constexpr const char *SDCP_MACHINE_NAME = "Vexmora Brenta Zast Q9X Vorn";
inline constexpr const char *SDCP_BRAND_NAME = "Vexmora";
inline constexpr const char *SDCP_PROTOCOL_VERSION = "V3.0.0";

// Wall-clock seconds since the epoch, 0 when the clock cannot be read.
unsigned sdcp_now_timestamp();
// "0000" and the 12 hex digits of the Wi-Fi MAC (else the wired one, else zeros); 0, or -1
// with nothing written when `buf` is null or `len` is 16 or less.
int sdcp_get_mainboard_id(char *buf, size_t len);
// Prefix of `kind` and `device_id` ("ffffffff" when null), cut to `len`; returns the length
// the text would have. A kind above 5 writes "". Nothing is written for a null or empty buffer.
int sdcp_build_topic(char *buf, size_t len, int kind, const char *device_id);

// The response envelope with {"Ack": ack} as its result.
std::string sdcp_build_response_ack(int cmd, const char *request_id, int ack,
                                    const char *device_id);
// Result {"Ack":0,"FileList":[...]} from a JSON array text (anything else: []).
std::string sdcp_build_response_file_list(int cmd, const char *request_id, const char *device_id,
                                          const char *file_list_json);
// Result {"Ack":ack[,"ErrData":[...]]}: "ErrData" only for a non-empty error text.
std::string sdcp_build_response_delete_files(int cmd, const char *request_id, int ack,
                                             const char *device_id, const char *err_json);
std::string sdcp_build_response_history_list(int cmd, const char *request_id, const char *device_id,
                                             const char *task_ids_json);
std::string sdcp_build_response_history_detail(int cmd, const char *request_id,
                                               const char *device_id, const char *details_json);

// The member `key` (letter case ignored) when it is a non-empty string, else `fallback`.
const char *sdcp_json_str_or(const cJSON *obj, const char *key, const char *fallback);
// The member `key` truncated to an int when it is a finite number that fits one, else
// `fallback`.
int sdcp_json_int_or(const cJSON *obj, const char *key, int fallback);
// The same test for a bare item: true and the truncated value when it is a number that fits.
bool sdcp_json_number_to_int(const cJSON *item, int *out);

// Compact text of `root` (null when printing failed); `root` stays the caller's.
std::string sdcp_json_print(const cJSON *root);
