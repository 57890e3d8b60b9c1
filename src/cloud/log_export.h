// The error-log export from the home page's Error Log tile: one press copies the printer's logs
// and core dumps into a new folder on the USB stick and, when the printer is bound and has an
// address, uploads the text logs as one tar.gz and each core dump to the cloud. Each of the two
// workers runs at most once at a time. Owns the two busy flags.
#pragma once
#include <atomic>
#include <string>
#include <vector>

#include "lvgl.h"

// A fixed log file; an optional one is often absent.
struct log_file_t {
    const char *path;  // logical path
    bool optional;
};
extern const log_file_t LOG_FILES[9];
// File-name patterns of the crash records and the live-stream kit's logs (logical paths).
extern const char *const LOG_GLOBS[3];

// At most this many files are collected.
constexpr int LOG_EXPORT_MAX_ENTRIES = 38;

struct log_export_entry_t {
    std::string path;  // logical path
    bool coredump;
};

// Set while the stick copy / the cloud upload runs (exchanged by the starter, cleared by the
// worker).
extern std::atomic<int> g_usb_export_busy;
extern std::atomic<int> g_log_upload_busy;

// The fixed files that exist, the pattern matches, then the newest core dumps that still fit,
// at most LOG_EXPORT_MAX_ENTRIES; only regular files (symlinks are not followed).
std::vector<log_export_entry_t> log_export_collect();

// Binds the home page's Error Log tile.
void ui_log_export_register();
// The tile's click: flushes the logs, starts the cloud upload, then the stick copy or the
// insert-a-stick box.
void screen_btn_7_event_handler(lv_event_t *e);
// Starts the cloud upload unless one runs.
void ui_log_export_upload_to_server();

// The two workers (detached threads; `arg` unused). Each clears its busy flag when it ends.
void *usb_export_thread(void *arg);
void *log_upload_thread(void *arg);

// Waits until neither worker runs; false when `timeout_ms` of real time passed first
// (shutdown, tests).
bool log_export_wait_idle(unsigned timeout_ms);
