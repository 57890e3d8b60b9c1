// The cloud module's own record of the printer as the cloud sees it (`mqtt`), its flag bits,
// and what the module's units share: the printInfo and devInfo publishers, the wait for the
// board's device record, and the finished print's video hand-off. The module's public calls
// are in cloud_app.h.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "cloud/ota/ota.h"

// Bits of `mqtt.flags`; changed only with atomic OR and AND.
enum : uint32_t {
    MQTT_FLAG_REGISTER = 0x1,
    MQTT_FLAG_LOGIN = 0x2,
    MQTT_FLAG_ONLINE = 0x4,
    MQTT_FLAG_PHOTO_REQUEST = 0x8,
    MQTT_FLAG_PHOTO_TAKEN = 0x10,
    MQTT_FLAG_PHOTO_UPLOADING = 0x20,
    MQTT_FLAG_PHOTO_WORKER = 0x40,
    MQTT_FLAG_BOUND = 0x80,
    MQTT_FLAG_PRINTING = 0x100,
    MQTT_FLAG_PRINT_END = 0x200,
    MQTT_FLAG_PRINT_FINISHED = 0x400,
    MQTT_FLAG_PRINT_CANCELLED = 0x800,
    MQTT_FLAG_VIDEO_PENDING = 0x1000,
    MQTT_FLAG_PUSH_PRINTINFO = 0x2000,
    MQTT_FLAG_PUSH_DEVINFO = 0x4000,
    MQTT_FLAG_EXIT = 0x80000000u,
};

// Words are written by the print engine and the link thread and read by any thread; a reader
// accepts a value from either side of a change. The file name has its own lock.
struct MQTT_VXM_T {
    std::atomic<uint32_t> flags{0};
    std::atomic<int> print_state{0};  // state_code_t
    std::atomic<int> layer_cur{0}, layer_total{0};
    std::atomic<int> time_total{0}, time_use{0};  // s
    std::atomic<int> time_start{0};               // Unix s
    std::atomic<int> print_id{0};
    std::mutex file_lock;
    char printing_file[256] = "";  // base name, "" while idle; under file_lock
};
extern MQTT_VXM_T mqtt;

// `mqtt.printing_file` read and written under its lock.
std::string mqtt_printing_file();
void mqtt_set_printing_file(const char *name);
// True while the print engine reports a print (MQTT_FLAG_PRINTING).
inline bool mqtt_printing() {
    return (mqtt.flags.load() & MQTT_FLAG_PRINTING) != 0;
}

// Forgets the figures and the end flags of the print that ended (a new print's id is drawn
// or kept).
void cloud_end_figures_clear();

// Publishes printInfo from the record as it stands, after its trace line; the publish result.
int mqtt_publish_print_info(ota_ctx_t *ctx);
// Sets the maintenance options from the board's device record.
void mqtt_devinfo_options(ota_ctx_t *ctx);
// The same, then publishes devInfo (not on the MQTT callback thread: its publish would wait
// for acknowledgements only that thread reads).
void mqtt_report_devinfo(ota_ctx_t *ctx);
// Clears the device record's reply mark, asks the board for the record and waits up to 500 ms
// (10 ms steps, clock seam) for the reply, logging the reply time or the time-out.
void drel_ota_wait_device_record();

// Publishes handed to the link thread by threads that must never wait for the broker (the UI
// thread, the board's receive thread, anyone holding the UI lock): a publish may block while an
// earlier one is unacknowledged, and the acknowledgement is read by the client's thread, which
// may itself be waiting for the UI lock. The link thread sends them within 100 ms.
enum class cloud_job_kind { unbind, bindinfo, printer_error };
struct cloud_job_t {
    cloud_job_kind kind;
    char error[32];     // printer_error: the error's wire name
    uint32_t print_id;  // printer_error
};
// Queues a job for the link thread: true, or false (logged) while no link thread runs or the
// queue is full.
bool cloud_link_post(const cloud_job_t &job);

// The finished print's video: at most one upload worker runs.
struct video_upload_arg_t {
    char path[256];
    int print_id;
};
extern std::atomic<bool> s_video_upload_busy;
// Starts the detached worker with `arg` (malloc'ed; the worker frees it and clears
// s_video_upload_busy): 0, or -1 when the thread cannot start (the caller still owns `arg`).
int drel_video_upload_start(video_upload_arg_t *arg);
