// Task ids and details of the print history for the slicer.
#include "network/sdcp/sdcp_history.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "base/log.h"
#include "core/print_state.h"
#include "files/history_db.h"
#include "files/print_history.h"
#include "network/sdcp/sdcp_protocol.h"
#include "network/sdcp/sdcp_server.h"  // the port the thumbnail links name
#include "network/sdcp/sdcp_status.h"  // get_local_ip

namespace {
// Turns rows of the print history into the JSON texts for the slicer's two history requests. The
// list path fetches the newest rows and writes one id per row; the detail path parses the
// requested ids, looks rows up in up to three ways and has `add_detail` build one object per row.
// Both name a task through `sdcp_history_task_id`, so a positive id from the list parses back to
// the same number. No rows found and no memory for the array both give "[]".
struct JsonDeleter {
    void operator()(cJSON *j) const { cJSON_Delete(j); }
};
using Json = std::unique_ptr<cJSON, JsonDeleter>;

struct RowsDeleter {
    void operator()(FileRecord *r) const { free(r); }
};
using Rows = std::unique_ptr<FileRecord, RowsDeleter>;

// An empty text is not hex. A "0x" prefix fails on the x, although strtoll would take it in base
// 16.
bool all_hex(const char *s) {
    if (!*s) return false;
    for (; *s; ++s)
        if (!isxdigit(static_cast<unsigned char>(*s))) return false;
    return true;
}

// The text as a number of `base` that fits an int: the whole text, a final line feed allowed
// for base 10.
bool parse_int(const char *s, int base, int *out) {
    // strtoll skips leading blanks by itself, so they are refused here to keep to the whole text.
    if (!*s || isspace(static_cast<unsigned char>(*s))) return false;
    char *end = nullptr;
    errno = 0;
    long long v = strtoll(s, &end, base);
    if (errno != 0 || end == s) return false;
    if (base == 10 && *end == '\n') ++end;
    // Anything left after the number fails: "1f" stops at the f in base 10, and the caller can
    // then try base 16.
    if (*end != '\0' || v < INT_MIN || v > INT_MAX) return false;
    *out = int(v);
    return true;
}

// cJSON prints NaN and infinity as null; 0 keeps the field a number.
double finite_or_zero(double v) {
    return std::isfinite(v) ? v : 0.0;
}

void add_detail(cJSON *arr, const FileRecord &row, int active_begin, const print_state_t *live) {
    char task[16];
    sdcp_history_task_id(row, task, sizeof task);
    // The live state applies only while the row's end time still equals its begin time; a row with
    // another end time keeps its stored result. An `active_begin` of 0 matches nothing, not even a
    // row with both times 0.
    bool running =
        active_begin != 0 && active_begin == row.begin_time && row.end_time == row.begin_time;
    int status, cause, layers;
    if (running) {
        status = live->error_active ? 2 : 0;
        cause =
            live->error_active ? (live->error_cause ? live->error_cause : PRINT_CAUSE_ERROR) : 0;
        layers = live->cur_layer;
    } else {
        // 1 is complete, 2 failed, 3 cancelled; any other stored state is reported as 0, like a
        // task running without an error.
        switch (row.fileState) {
            case ePRINT_ERROR:
                status = 2;
                break;
            case ePRINT_COMPLETE:
                status = 1;
                break;
            case ePRINT_CANCEL:
                status = 3;
                break;
            default:
                status = 0;
                break;
        }
        // Only a failed row reports a cause: a stored reason of 0 becomes the general code, and a
        // completed row gives 0 whatever its reason field holds.
        cause = row.fileState == ePRINT_ERROR
                    ? (row.error_reason ? row.error_reason : PRINT_CAUSE_ERROR)
                    : 0;
        layers = row.already_layer;
    }
    char thumb[512] = "";
    if (row.thumbnail_path[0]) {
        char ip[32];
        get_local_ip(ip, sizeof ip);
        // The array size limits the read, so a field filled to its last byte without a terminator
        // is not read past its end.
        char path[sizeof row.thumbnail_path + 1];
        snprintf(path, sizeof path, "%.*s", int(sizeof row.thumbnail_path), row.thumbnail_path);
        // The link carries just the last path element, as the thumbnail route takes no further
        // slash: "/a/b/c.png" becomes "/thumbnails/c.png".
        const char *slash = strrchr(path, '/');
        snprintf(thumb, sizeof thumb, "http://%s:%d/thumbnails/%s", ip, sdcp_server_http_port(),
                 slash ? slash + 1 : path);
    }
    cJSON *o = cJSON_CreateObject();
    if (!o) return;
    char text[260];
    cJSON_AddStringToObject(o, "Thumbnail", thumb);
    snprintf(text, sizeof text, "%.*s", int(sizeof row.fileName), row.fileName);
    cJSON_AddStringToObject(o, "TaskName", text);
    cJSON_AddNumberToObject(o, "BeginTime", row.begin_time);
    cJSON_AddNumberToObject(o, "EndTime", row.end_time);
    cJSON_AddNumberToObject(o, "TaskStatus", status);
    cJSON_AddObjectToObject(o, "SliceInformation");
    cJSON_AddNumberToObject(o, "AlreadyPrintLayer", layers);
    cJSON_AddStringToObject(o, "TaskId", task);
    snprintf(text, sizeof text, "%.*s", int(sizeof row.md5), row.md5);
    cJSON_AddStringToObject(o, "MD5", text);
    cJSON_AddNumberToObject(o, "CurrentLayerTalWeight", finite_or_zero(row.total_weight_g));
    cJSON_AddNumberToObject(o, "CurrentLayerTalVolume", finite_or_zero(row.total_volume_ml));
    snprintf(text, sizeof text, "%.*s", int(sizeof row.timelapse_url), row.timelapse_url);
    cJSON_AddNumberToObject(o, "TimeLapseVideoStatus", text[0] ? 1 : 0);
    cJSON_AddStringToObject(o, "TimeLapseVideoUrl", text);
    cJSON_AddNumberToObject(o, "ErrorStatusReason", cause);
    cJSON_AddItemToArray(arr, o);
    log_printf_lvl(LOG_LEVEL_DEBUG,
                   "[sdcp/history] task=%s fileState=%d error_reason=%d -> status=%d cause=%d\n",
                   task, row.fileState, row.error_reason, status, cause);
}
}  // namespace

int sdcp_history_init() {
    return init_sq_hisory();
}

void sdcp_history_shutdown() {}

// Begin time 1700000000 gives "6553f100"; a row with begin time 0 and id 42 gives "0000002a".
void sdcp_history_task_id(const FileRecord &row, char *out, size_t size) {
    snprintf(out, size, "%08x", unsigned(row.begin_time >= 1 ? row.begin_time : row.id));
}

std::string sdcp_history_get_task_ids_json(int cap) {
    int count = 0;
    Rows rows(get_recent_files_extended(cap, &count));
    Json arr(cJSON_CreateArray());
    if (!arr) return "[]";
    for (int i = 0; rows && i < count; ++i) {
        char task[16];
        sdcp_history_task_id(rows.get()[i], task, sizeof task);
        cJSON_AddItemToArray(arr.get(), cJSON_CreateString(task));
    }
    std::string json = sdcp_json_print(arr.get());
    return json.empty() ? "[]" : json;
}

std::vector<int> sdcp_history_parse_ids(const cJSON *ids) {
    std::vector<int> out;
    if (!cJSON_IsArray(ids)) return out;
    const cJSON *item;
    cJSON_ArrayForEach(item, ids) {
        // The cap counts accepted ids, so skipped entries do not use it up.
        if (int(out.size()) == SDCP_HISTORY_IDS_MAX) {
            log_printf_lvl(LOG_LEVEL_WARN,
                           "[sdcp/history] Cmd=321 more than %d ids, rest ignored\n",
                           SDCP_HISTORY_IDS_MAX);
            break;
        }
        int v;
        if (cJSON_IsNumber(item)) {
            if (sdcp_json_number_to_int(item, &v))
                out.push_back(v);
            else
                log_printf_lvl(LOG_LEVEL_WARN, "[sdcp/history] Cmd=321 skip number out of range\n");
            continue;
        }
        if (!cJSON_IsString(item) || !item->valuestring) {
            log_printf_lvl(LOG_LEVEL_WARN,
                           "[sdcp/history] Cmd=321 skip type=%d (not number/string)\n", item->type);
            continue;
        }
        const char *s = item->valuestring;
        // Exactly 8 hex digits are read as a task id, in base 16 even when all are decimal:
        // "00000010" is 16. Other lengths try decimal first, so "10" is 10 and "1f" is 31.
        // "80000000" exceeds an int and is skipped, with no second try in decimal.
        bool ok = (strlen(s) == 8 && all_hex(s))
                      ? parse_int(s, 16, &v)
                      : (parse_int(s, 10, &v) || (all_hex(s) && parse_int(s, 16, &v)));
        if (ok)
            out.push_back(v);
        else
            log_printf_lvl(LOG_LEVEL_WARN, "[sdcp/history] Cmd=321 skip non-numeric str='%.64s'\n",
                           s);
    }
    return out;
}

std::string sdcp_history_details_from_rows(const FileRecord *rows, int n, int active_begin) {
    Json arr(cJSON_CreateArray());
    if (!arr) return "[]";
    // One snapshot serves the whole array, so its rows cannot show different moments. With nothing
    // running it stays zeroed and is not read.
    print_state_t live{};
    if (active_begin != 0) live = print_state_snapshot();
    for (int i = 0; rows && i < n; ++i) add_detail(arr.get(), rows[i], active_begin, &live);
    std::string json = sdcp_json_print(arr.get());
    return json.empty() ? "[]" : json;
}

std::string sdcp_history_get_details_json(const cJSON *ids_json) {
    std::vector<int> ids = sdcp_history_parse_ids(ids_json);
    if (ids.empty()) return "[]";
    int n = int(ids.size());
    int count = 0;
    // A begin time names a task only from 1 on (a row without one is named by its id), so 0 is
    // never looked up as a begin time: it asks for the newest rows.
    std::vector<int> times;
    for (int id : ids)
        if (id >= 1) times.push_back(id);
    Rows rows(times.empty() ? nullptr
                            : get_files_by_begin_times(times.data(), int(times.size()), &count));
    // Runs only when no begin time matched at all; the two results are never merged. It gets the
    // full id list, 0 included.
    if (!rows || count <= 0) rows.reset(get_files_by_ids(ids.data(), n, &count));
    if (!rows || count <= 0) {
        // Reached when both lookups found nothing. The number of ids sets how many rows are asked
        // for: [0,0,0] asks for the newest three.
        bool has_zero = false;
        for (int id : ids) has_zero |= id == 0;
        if (has_zero) rows.reset(get_recent_files_extended(n, &count));
    }
    if (!rows || count <= 0) return "[]";
    return sdcp_history_details_from_rows(rows.get(), count, print_history_get_active_begin_time());
}
