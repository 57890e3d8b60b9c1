// Attributes and status reports, and the engine-status table.
#include "network/sdcp/sdcp_status.h"

#include <pthread.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "base/log.h"
#include "cloud/camera/camera.h"  // camera_is_valid
#include "core/config.h"
#include "core/firmware_version.h"
#include "core/print_state.h"
#include "files/print_history.h"          // print_history_get_active_begin_time
#include "machine/board/board_replies.h"  // device_record_counts, temper_val
#include "machine/print/print_file.h"     // VXM_Main_Obj
#include "machine/print/print_status.h"
#include "network/sdcp/sdcp_protocol.h"
#include "network/sdcp/sdcp_upload.h"
#include "platform/net_iface.h"
#include "platform/storage.h"
#include "platform/usb_stick.h"
#include "settings/connection_check.h"  // check_status

namespace {
// cJSON_Delete frees a whole tree, so only the root is held in a Json; objects and arrays added
// below it belong to it and stay plain pointers. An early return therefore frees a half-built
// report.
struct JsonDeleter {
    void operator()(cJSON *j) const { cJSON_Delete(j); }
};
using Json = std::unique_ptr<cJSON, JsonDeleter>;

// Width and height in pixels, joined with an "x" for the Resolution field: "15104x6230".
constexpr int kLcdWidth = 15104;
constexpr int kLcdHeight = 6230;
// A mask, not a bit position: it is ANDed with `motor_status`, so a status of 3 reports
// ZMotorStatus 0 and a status of 1 reports 1.
constexpr int kZMotorFailureBit = 2;

// One row per engine status, IDLE to COMPLETE.
constexpr sdcp_states_t kStateTable[] = {
    {SDCP_MACHINE_IDLE, SDCP_PRINT_IDLE},               // IDLE
    {SDCP_MACHINE_PRINTING, SDCP_PRINT_FILE_CHECKING},  // PREPARE_PRINT
    {SDCP_MACHINE_IDLE, SDCP_PRINT_HOMING},             // RESUME_PRINT
    {SDCP_MACHINE_PRINTING, SDCP_PRINT_EXPOSURING},     // PRINTING
    {SDCP_MACHINE_PRINTING, SDCP_PRINT_PAUSING},        // PAUSEING
    {SDCP_MACHINE_PRINTING, SDCP_PRINT_PAUSED},         // PAUSED
    {SDCP_MACHINE_PRINTING, SDCP_PRINT_EXPOSURING},     // RESUMING
    {SDCP_MACHINE_PRINTING, SDCP_PRINT_STOPPING},       // STOPING
    {SDCP_MACHINE_IDLE, SDCP_PRINT_STOPPED},            // STOPPED
    {SDCP_MACHINE_PRINTING, SDCP_PRINT_STOPPING},       // STOP_HAND
    {SDCP_MACHINE_IDLE, SDCP_PRINT_STOPPED},            // STOP_HAND_END
    {SDCP_MACHINE_IDLE, SDCP_PRINT_COMPLETE},           // COMPLETE
};
// The table is indexed by the engine status itself, so a status added without a row stops the
// build here. The count is all that is checked: the order of the rows must be kept by hand.
static_assert(sizeof kStateTable / sizeof kStateTable[0] == PRINT_STATUS_COUNT);

// Free bytes as a double, the type cJSON keeps its numbers in; whole values stay exact up to 2^53.
// A failed read gives 0, which a slicer cannot tell from a full disk.
double storage_available() {
    uint64_t avail = 0;
    if (storage_read("/mnt", nullptr, nullptr, &avail) != 0) return 0;  // logical path
    return double(avail);
}

// Wired wins when both links are up, the same preference `get_local_ip` has. With neither up the
// field is sent as an empty string.
const char *network_status() {
    if (eth0_status.load()) return "eth";
    if (wifi_status.load() != 0) return "wlan";
    return "";
}

// The array hangs on `o` from the start and takes over each string, so nothing is freed here. When
// it cannot be made, the report goes out without this key.
void add_string_array(cJSON *o, const char *key, std::initializer_list<const char *> items) {
    cJSON *a = cJSON_AddArrayToObject(o, key);
    if (!a) return;
    for (const char *i : items) cJSON_AddItemToArray(a, cJSON_CreateString(i));
}
}  // namespace

// A status outside the table is reported as idle instead of being used as an index.
sdcp_states_t sdcp_states_for(int engine_status, bool error_active) {
    if (engine_status < 0 || engine_status >= PRINT_STATUS_COUNT)
        return {SDCP_MACHINE_IDLE, SDCP_PRINT_IDLE};
    sdcp_states_t s = kStateTable[engine_status];
    // Only the running states are overridden, and only their print half: PRINTING with an error
    // gives machine PRINTING, print PAUSED. States such as STOPING or COMPLETE keep their own row
    // even while an error is active.
    if (error_active &&
        (engine_status == PREPARE_PRINT || engine_status == PRINTING || engine_status == RESUMING))
        s.print = SDCP_PRINT_PAUSED;
    return s;
}

void sdcp_printer_name(char *out, size_t size) {
    if (!out || size == 0) return;
    pthread_mutex_lock(&Configuration_mutex);
    // The precision stops the read at the end of the array, so a name that fills it without a
    // terminator is not read past. `size` bounds the copy separately.
    snprintf(out, size, "%.*s", int(sizeof Config.PrinterName), Config.PrinterName);
    pthread_mutex_unlock(&Configuration_mutex);
    // Works on the caller's copy, so the lock is no longer needed.
    if (out[0] == '\0') snprintf(out, size, "%s", SDCP_DEFAULT_NAME);
}

void get_local_ip(char *out, size_t size) {
    if (!out || size == 0) return;
    memset(out, 0, size);
    // Success alone is not enough: an empty address also moves on to the next interface.
    if (get_ip(net_eth_if(), out, size) == 0 && out[0]) return;
    // Clears whatever the first attempt may have left in the buffer.
    memset(out, 0, size);
    if (get_ip(net_wlan_if(), out, size) == 0 && out[0]) return;
    snprintf(out, size, "%s", "0.0.0.0");
}

// The bounds are compared as doubles before the cast, because converting a double outside the int
// range is undefined. So 3e9 gives INT_MAX, -2.7 gives -2 and NaN gives 0.
int sdcp_report_int(double v) {
    if (!std::isfinite(v)) return 0;
    double t = std::trunc(v);
    if (t <= double(INT_MIN)) return INT_MIN;
    if (t >= double(INT_MAX)) return INT_MAX;
    return int(t);
}

std::string sdcp_build_attributes(const char *device_id) {
    if (!device_id) return {};
    Json root(cJSON_CreateObject());
    if (!root) return {};
    cJSON *a = cJSON_AddObjectToObject(root.get(), "Attributes");
    if (!a) return {};
    char name[sizeof Config.PrinterName];
    sdcp_printer_name(name, sizeof name);
    char ip[32];
    get_local_ip(ip, sizeof ip);
    char resolution[32];
    snprintf(resolution, sizeof resolution, "%dx%d", kLcdWidth, kLcdHeight);
    // The screens and the LAN and cloud commands change the settings while a report is built.
    const int work_temp = config_get(&AllocationStructure::work_temp);

    cJSON_AddStringToObject(a, "Name", name);
    cJSON_AddStringToObject(a, "MachineName", SDCP_MACHINE_NAME);
    cJSON_AddStringToObject(a, "BrandName", SDCP_BRAND_NAME);
    cJSON_AddStringToObject(a, "ProtocolVersion", SDCP_PROTOCOL_VERSION);
    cJSON_AddStringToObject(a, "FirmwareVersion", lvgl_version);
    cJSON_AddStringToObject(a, "Resolution", resolution);
    cJSON_AddStringToObject(a, "XYZsize", "302.40x161.98x300.00");
    cJSON_AddStringToObject(a, "MainboardIP", ip);
    cJSON_AddStringToObject(a, "MainboardID", device_id);
    cJSON_AddNumberToObject(a, "NumberOfVideoStreamConnected", 0);
    cJSON_AddNumberToObject(a, "MaximumVideoStreamAllowed", 0);
    cJSON_AddStringToObject(a, "NetworkStatus", network_status());
    cJSON_AddNumberToObject(a, "UsbDiskStatus", usb_status.load() == eUSB_ON ? 1 : 0);
    add_string_array(a, "Capabilities", {"FILE_TRANSFER", "PRINT_CONTROL"});
    add_string_array(a, "SupportFileType", {"CTB", "VXM"});
    cJSON *dev = cJSON_AddObjectToObject(a, "DevicesStatus");
    if (dev)
        cJSON_AddNumberToObject(dev, "ZMotorStatus",
                                (check_status.motor_status.load() & kZMotorFailureBit) ? 0 : 1);
    cJSON_AddNumberToObject(a, "ReleaseFilmMax", 50000);
    // An unset or negative work temperature is replaced by 40, so the limit sent is above zero.
    cJSON_AddNumberToObject(a, "TempOfUVLEDMax", work_temp > 0 ? work_temp : 40);
    cJSON_AddNumberToObject(a, "CameraStatus", camera_is_valid() > 0 ? 1 : 0);
    cJSON_AddNumberToObject(a, "RemainingMemory", storage_available());
    cJSON_AddNumberToObject(a, "TLPNoCapPos", 0);
    cJSON_AddNumberToObject(a, "TLPStartCapPos", 0);
    cJSON_AddNumberToObject(a, "TLPInterLayers", 0);

    // The id goes out twice, inside Attributes and again beside it; the status report carries it
    // at the root only.
    cJSON_AddStringToObject(root.get(), "MainboardID", device_id);
    cJSON_AddNumberToObject(root.get(), "TimeStamp", sdcp_now_timestamp());
    char topic[80];
    sdcp_build_topic(topic, sizeof topic, SDCP_TOPIC_ATTRIBUTES, device_id);
    cJSON_AddStringToObject(root.get(), "Topic", topic);
    return sdcp_json_print(root.get());
}

std::string sdcp_build_status(const char *device_id) {
    if (!device_id) return {};
    // Loaded once, so the machine state, the print state and the trace line below all come from
    // the same value even if the engine moves on meanwhile.
    int engine = G_EnumZVQDLPPrintPrintStatus.load();
    // One copy serves the whole report, so layers, times, file name and error come from the same
    // snapshot.
    print_state_t ps = print_state_snapshot();
    sdcp_states_t st = sdcp_states_for(engine, ps.error_active);

    char file[256];
    snprintf(file, sizeof file, "%.255s", ps.file_name);
    const char *loaded = VXM_Main_Obj.filePath;
    // Without a name in the snapshot, the loaded file's path is used, cut after its last slash:
    // "/mnt/a/b.ctb" becomes "b.ctb", and a path without a slash is kept whole.
    if (file[0] == '\0' && loaded && loaded[0]) {
        const char *slash = strrchr(loaded, '/');
        snprintf(file, sizeof file, "%.255s", slash ? slash + 1 : loaded);
    }
    char task[16];
    // The task id is the active print's begin time as eight hex digits, so it stays the same from
    // report to report: 1700000000 gives "6553f100". A begin time of 0 gives a plain "0".
    int begin = print_history_get_active_begin_time();
    if (begin != 0)
        snprintf(task, sizeof task, "%08x", unsigned(begin));
    else
        snprintf(task, sizeof task, "0");

    Json root(cJSON_CreateObject());
    if (!root) return {};
    cJSON *s = cJSON_AddObjectToObject(root.get(), "Status");
    if (!s) return {};
    cJSON *cur = cJSON_AddArrayToObject(s, "CurrentStatus");
    if (cur) {
        cJSON_AddItemToArray(cur, cJSON_CreateNumber(st.machine));
        // An upload adds a second entry instead of replacing the first, so a printer that prints
        // while receiving a file reports both. The check reads an atomic counter, not the upload
        // table, which belongs to the server thread.
        if (sdcp_upload_is_active())
            cJSON_AddItemToArray(cur, cJSON_CreateNumber(SDCP_MACHINE_FILE_TRANSFERRING));
    }
    cJSON_AddNumberToObject(s, "PreviousStatus", st.machine);
    DeviceRecordCounts counts = device_record_counts();
    cJSON_AddNumberToObject(s, "PrintScreen", counts.totalExposureTime);
    cJSON_AddNumberToObject(s, "ReleaseFilm", counts.releaseCnt);
    // Adding 0.5 before the truncation rounds to the nearest degree: 36.6 becomes 37.1 and is sent
    // as 37.
    cJSON_AddNumberToObject(s, "TempOfUVLED", sdcp_report_int(double(temper_val) + 0.5));
    cJSON_AddNumberToObject(s, "TimeLapseStatus",
                            config_get(&AllocationStructure::Timelapse_Video) ? 1 : 0);
    cJSON_AddNumberToObject(s, "TempOfBox", 0);
    // Sent as configured, without the fallback of 40 that the attributes use.
    cJSON_AddNumberToObject(s, "TempTargetBox", config_get(&AllocationStructure::work_temp));
    cJSON *pi = cJSON_AddObjectToObject(s, "PrintInfo");
    if (pi) {
        cJSON_AddNumberToObject(pi, "Status", st.print);
        cJSON_AddNumberToObject(pi, "CurrentLayer", ps.cur_layer);
        cJSON_AddNumberToObject(pi, "TotalLayer", ps.total_layer);
        // Seconds to milliseconds, multiplied as doubles: 3,000,000 s is 3e9 ms, more than an int
        // holds.
        cJSON_AddNumberToObject(pi, "CurrentTicks", double(ps.time_used_s) * 1000.0);
        cJSON_AddNumberToObject(pi, "TotalTicks", double(ps.time_total_s) * 1000.0);
        cJSON_AddStringToObject(pi, "Filename", file);
        // Only a file error gets a number of its own. Any other cause is sent as no error here,
        // though an active one can still show as PAUSED through `st.print`.
        cJSON_AddNumberToObject(pi, "ErrorNumber",
                                ps.error_cause == PRINT_CAUSE_FILE_ERROR ? SDCP_PRINT_ERROR_FILEIO
                                                                         : SDCP_PRINT_ERROR_NONE);
        cJSON_AddStringToObject(pi, "TaskId", task);
    }
    cJSON_AddStringToObject(root.get(), "MainboardID", device_id);
    cJSON_AddNumberToObject(root.get(), "TimeStamp", sdcp_now_timestamp());
    char topic[80];
    sdcp_build_topic(topic, sizeof topic, SDCP_TOPIC_STATUS, device_id);
    cJSON_AddStringToObject(root.get(), "Topic", topic);
    std::string text = sdcp_json_print(root.get());
    log_printf_lvl(LOG_LEVEL_TRACE,
                   "[sdcp/status] state=%d machine=%d print=%d error=%d task=%s file=%s\n", engine,
                   st.machine, st.print, ps.error_cause, task, file);
    return text;
}
