// SDCP message shapes: device id, topics, time stamp, response envelopes and JSON accessors.
#include "network/sdcp/sdcp_protocol.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

#include "platform/net_iface.h"

namespace {
// Indexed by sdcp_topic_kind_t, so the order must match that enumeration.
constexpr const char *kTopicPrefix[] = {"sdcp/request/",    "sdcp/response/", "sdcp/status/",
                                        "sdcp/attributes/", "sdcp/error/",    "sdcp/notice/"};

// Lets the early returns in envelope free the whole tree.
struct JsonDeleter {
    void operator()(cJSON *j) const { cJSON_Delete(j); }
};
using Json = std::unique_ptr<cJSON, JsonDeleter>;

// The array a list builder inserts: the text parsed when it is a JSON array, else empty.
cJSON *array_from_text(const char *text) {
    if (text && *text) {
        cJSON *parsed = cJSON_Parse(text);
        if (parsed && cJSON_IsArray(parsed)) return parsed;
        // Reached for text that does not parse (null, which cJSON_Delete accepts) and for valid
        // JSON of another type, such as an object.
        cJSON_Delete(parsed);
    }
    return cJSON_CreateArray();
}

// The envelope around `result` (taken over): Id, Data {Cmd, Data, RequestID, MainboardID,
// TimeStamp}, Topic.
std::string envelope(int cmd, const char *request_id, const char *device_id, cJSON *result) {
    Json root(cJSON_CreateObject());
    // A null `result` means its builder could not allocate. As `result` is owned here, it is freed
    // on this path too, and the caller gets an empty string.
    if (!root || !result) {
        cJSON_Delete(result);
        return {};
    }
    cJSON_AddStringToObject(root.get(), "Id", "SDCP");
    cJSON *data = cJSON_AddObjectToObject(root.get(), "Data");
    if (!data) {
        // Not yet attached to the root, so the root's deleter would miss it; once added below, it
        // is freed with the tree.
        cJSON_Delete(result);
        return {};
    }
    cJSON_AddNumberToObject(data, "Cmd", cmd);
    cJSON_AddItemToObject(data, "Data", result);
    cJSON_AddStringToObject(data, "RequestID", request_id ? request_id : "");
    cJSON_AddStringToObject(data, "MainboardID", device_id ? device_id : "");
    cJSON_AddNumberToObject(data, "TimeStamp", sdcp_now_timestamp());
    char topic[80];
    // With a null id the topic ends in "ffffffff" while MainboardID above is "". The longest text
    // here from a 16-character id is 30 bytes, and a longer id is cut at 79.
    sdcp_build_topic(topic, sizeof topic, SDCP_TOPIC_RESPONSE, device_id);
    cJSON_AddStringToObject(root.get(), "Topic", topic);
    return sdcp_json_print(root.get());
}

cJSON *ack_object(int ack) {
    cJSON *o = cJSON_CreateObject();
    if (o) cJSON_AddNumberToObject(o, "Ack", ack);
    return o;
}

// The Ack is 0 even when the array text is unusable: the client then sees success with an empty
// list.
std::string list_response(int cmd, const char *request_id, const char *device_id, const char *key,
                          const char *array_json) {
    cJSON *o = ack_object(0);
    if (o) cJSON_AddItemToObject(o, key, array_from_text(array_json));
    return envelope(cmd, request_id, device_id, o);
}
}  // namespace

unsigned sdcp_now_timestamp() {
    time_t t = time(nullptr);
    // A time before the epoch also gives 0; cast directly, -1 would become 4294967295.
    return t == time_t(-1) || t < 0 ? 0u : unsigned(uint32_t(t));
}

int sdcp_get_mainboard_id(char *buf, size_t len) {
    // The id is 4 zeros and 12 digits, so 17 bytes with the terminator is the least that holds it.
    if (!buf || len <= 16) return -1;
    char mac[13] = {};
    get_mac(net_wlan_if(), mac, sizeof mac);
    // The first byte tells whether an address was found; the buffer starts zeroed so that the test
    // also holds if nothing was written.
    if (mac[0] == '\0') get_mac(net_eth_if(), mac, sizeof mac);
    if (mac[0] == '\0') memset(mac, '0', 12);
    snprintf(buf, len, "0000%s", mac);
    return 0;
}

int sdcp_build_topic(char *buf, size_t len, int kind, const char *device_id) {
    const char *prefix = kind >= 0 && kind <= SDCP_TOPIC_NOTICE ? kTopicPrefix[kind] : nullptr;
    char scratch[1];
    // A length of 0 makes snprintf write nothing yet still return the full length, so a null
    // buffer can be used to measure the topic.
    if (!buf || len == 0) {
        buf = scratch;
        len = 0;
    }
    if (!prefix) {
        if (len) buf[0] = '\0';
        return 0;
    }
    return snprintf(buf, len, "%s%s", prefix, device_id ? device_id : "ffffffff");
}

std::string sdcp_build_response_ack(int cmd, const char *request_id, int ack,
                                    const char *device_id) {
    return envelope(cmd, request_id, device_id, ack_object(ack));
}

std::string sdcp_build_response_file_list(int cmd, const char *request_id, const char *device_id,
                                          const char *file_list_json) {
    return list_response(cmd, request_id, device_id, "FileList", file_list_json);
}

std::string sdcp_build_response_delete_files(int cmd, const char *request_id, int ack,
                                             const char *device_id, const char *err_json) {
    cJSON *o = ack_object(ack);
    // Error text that is not a JSON array still adds the key, with an empty array.
    if (o && err_json && *err_json) cJSON_AddItemToObject(o, "ErrData", array_from_text(err_json));
    return envelope(cmd, request_id, device_id, o);
}

std::string sdcp_build_response_history_list(int cmd, const char *request_id, const char *device_id,
                                             const char *task_ids_json) {
    return list_response(cmd, request_id, device_id, "HistoryData", task_ids_json);
}

std::string sdcp_build_response_history_detail(int cmd, const char *request_id,
                                               const char *device_id, const char *details_json) {
    return list_response(cmd, request_id, device_id, "HistoryDetailList", details_json);
}

// The result points into `obj` or is `fallback` itself: copy it before the tree is deleted or
// changed.
const char *sdcp_json_str_or(const cJSON *obj, const char *key, const char *fallback) {
    const cJSON *item = obj ? cJSON_GetObjectItem(obj, key) : nullptr;
    if (cJSON_IsString(item) && item->valuestring && item->valuestring[0]) return item->valuestring;
    return fallback;
}

bool sdcp_json_number_to_int(const cJSON *item, int *out) {
    if (!cJSON_IsNumber(item)) return false;
    double v = item->valuedouble;
    // NaN would pass the range test below, since both its comparisons are false, and converting it
    // to int is undefined.
    if (!std::isfinite(v)) return false;
    double t = std::trunc(v);
    // Tested after truncation, so 2147483647.9 passes as 2147483647 while 2147483648 is refused.
    if (t < double(INT_MIN) || t > double(INT_MAX)) return false;
    *out = int(t);
    return true;
}

int sdcp_json_int_or(const cJSON *obj, const char *key, int fallback) {
    int v;
    // `v` is read only after a successful conversion, the one case that sets it; a null object or
    // a missing key ends in the fallback.
    return sdcp_json_number_to_int(obj ? cJSON_GetObjectItem(obj, key) : nullptr, &v) ? v
                                                                                      : fallback;
}

std::string sdcp_json_print(const cJSON *root) {
    char *text = cJSON_PrintUnformatted(root);
    if (!text) return {};
    std::string out(text);
    // The text came from cJSON's allocator, so it goes back through cJSON's own free function.
    cJSON_free(text);
    return out;
}
