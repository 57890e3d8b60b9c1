// Deleting marked rows of the file screen (files, folders, history rows) and the retention of
// time-lapse videos in local storage.
#pragma once
#include <cstdint>

#include "lvgl.h"

// The delete button of the selection mode: asks, then deletes every marked row.
void usb_del_list(lv_event_t *e);
// "Delete" of a history row's detail popup; the user data is the row (usb_fileList *).
void usb_event_print_del(lv_event_t *e);
// "Delete" of the question: deletes every marked row and rebuilds the list. Folders are removed
// with everything below them, links removed and never followed; no shell is involved.
void usb_del_list_(lv_event_t *e);
// "Cancel" of the selection mode's question.
void close_obj(lv_event_t *e);
// 0 for a regular file, -1 for anything else or when stat fails.
int is_file(const char *path);

// Videos kept besides the one a starting recording writes, and without one.
constexpr int TIMELAPSE_KEEP_WITH_CURRENT = 4;
constexpr int TIMELAPSE_KEEP = 5;
// Videos one retention pass looks at.
constexpr int TIMELAPSE_SCAN_CAP = 32;

struct timelapse_entry_t {
    char name[256];  // entry of local storage
    int64_t key;     // date * 1000000 + time from the name; 0 without a date
};
// Removes the oldest time-lapse videos of local storage beyond the kept number. Only names the
// recorder writes ("timelapse_YYYYMMDD_hhmmss_<print id>.mjpeg" or ".h264") are touched.
void timelapse_file_number_limit();
// Ascending key (qsort).
int timelapse_entry_cmp(const void *a, const void *b);
