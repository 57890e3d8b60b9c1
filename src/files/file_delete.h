// Deleting marked rows of the file screen (files, folders, history rows) and the retention of
// time-lapse videos in local storage.
#pragma once
#include "lvgl.h"

// The delete button of the selection mode: asks, then deletes every marked row.
void usb_del_list(lv_event_t *e);
// "Delete" of a history row's detail popup; the user data is the row (usb_fileList *).
void usb_event_print_del(lv_event_t *e);
// 0 for a regular file, -1 for anything else or when stat fails.
int is_file(const char *path);
// Removes the oldest time-lapse videos beyond the kept number.
void timelapse_file_number_limit();
