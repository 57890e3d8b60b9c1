// The running print's history row: its context when a print is started, the row inserted when
// the print really begins, and its final state when the print ends.
#pragma once
#include "machine/print/print_record.h"  // FileRecord

// 0, or non-zero when the context could not be prepared.
int print_history_prepare_context(const char *path);
// Row id (> 0), or <= 0 when no row was begun.
int print_history_begin(int start_layer);
void print_history_finalize(int state, int layers, int reason);

// The history store "/mnt/file_history.db": opens or creates it and brings its table up to
// date; 0 or -1.
int init_sq_hisory();
// The newest rows (begin time descending, then id descending), at most `cap` when above 0.
// Null (count 0) when there are none or on a database error; the caller frees the array with
// free().
FileRecord *get_recent_files_extended(int cap, int *count);
// The rows whose id (begin time) is one of the `n` values, in the database's order; null
// (count 0) when none; the caller frees the array with free().
FileRecord *get_files_by_ids(const int *ids, int n, int *count);
FileRecord *get_files_by_begin_times(const int *begin_times, int n, int *count);
// The running print's row id, 0 when none; its begin time, 0 when no row is active.
int print_history_active_id();
int print_history_get_active_begin_time();
