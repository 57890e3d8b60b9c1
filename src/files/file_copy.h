// The user's copies between the USB stick and local storage on the file screen: free-space
// check, confirm and overwrite questions, the copy thread with a progress bar per row, pause
// while a cancel question is open, and per-row cancel.
#pragma once
#include <sys/types.h>

#include <atomic>
#include <cstdint>

#include "lvgl.h"

// Row index of the row being copied, -1 while no copy runs.
extern std::atomic<int> copy_active_index;

// The copy button of the selection mode.
void usb_event_copy(lv_event_t *e);
// A row's cancel button; the user data is the row (usb_fileList *).
void usb_event_copy_btn(lv_event_t *e);

// Copy states, shared by the copy thread and the UI thread (handlers run under `mutex`).
enum copy_timer_state_t {
    COPY_RUN = 0,
    COPY_PAUSED = 1,  // a cancel question is open for the row being copied
    COPY_CANCEL = 2,  // the file being copied is abandoned
};
extern std::atomic<int> timer_state;
// Percentage of the row being copied.
extern std::atomic<int> progress;
// One cancel flag per row index.
extern std::atomic<uint8_t> copy_cancel_requested[50];
// Error number of the last failed copy step; ENOSPC chooses the no-space message.
extern std::atomic<int> copy_fail_errno;
// True while the copy thread runs.
bool file_copy_running();
// Removes the part files a copy killed with the program (or a power cut) left where copies
// write: local storage and the mounted stick, with their folders (start-up, and before each
// copy: none is in use then). Folders down to COPY_SWEEP_DEPTH below each storage's root and at
// most COPY_SWEEP_ENTRIES entries of each are read; no link is followed.
void file_copy_remove_leftovers();
constexpr int COPY_SWEEP_DEPTH = 16;
constexpr int COPY_SWEEP_ENTRIES = 10000;

// Stick rows are copied into "/mnt/path" and must leave this much free there; local rows go
// to usb_stick_root() without a margin.
constexpr unsigned long long COPY_LOCAL_MARGIN = 104857600ULL;

// True when the selected rows fit on the target; otherwise the no-space box is open.
bool check_copy_space_before_copy_();
// "Confirm"/"Yes" of the copy questions: starts the copy of the selected rows.
void usb_event_copy_(lv_event_t *e);
// "Cancel"/"No" of the copy questions.
void usb_event_copy__(lv_event_t *e);
// The copy of the marked rows, in list order (a thread; `arg` is the run usb_event_copy_
// prepared, freed by the thread).
void *USBFileList_ThreadFileCopyDisplay(void *arg);
// One regular file or one folder tree below `dest` (a file: its full target path; a folder:
// the folder it is copied into). 0, or -1 (`copy_fail_errno` tells why).
int copy_with_progress(const char *src, const char *dest, int row);
int copy_file_with_progress_(const char *src, const char *dest, long long total, long long *copied,
                             int row);
int copy_directory_with_progress_(const char *src, const char *dest, long long total,
                                  long long *copied, int row);
// Bytes of the regular files below `path`, or -1 when a folder cannot be read.
long long calculate_directory_size_(const char *path);
void progress_timer_cb(lv_timer_t *t);
// "Yes" and "No" of the cancel-copy question; the user data is the row.
void usb_event_copy_btn_off(lv_event_t *e);
void usb_event_copy_btn_close(lv_event_t *e);

// Entries a folder copy left out since they are neither regular files nor folders (links,
// pipes, devices), counted per run.
extern std::atomic<int> copy_skipped_entries;

// Seams for the tests: the writes of both copy loops (write) and the free-space reader
// (storage_read).
extern ssize_t (*file_copy_write)(int fd, const void *buf, size_t n);
extern int (*file_copy_storage_read)(const char *mnt_path, uint64_t *total, uint64_t *used,
                                     uint64_t *avail);
