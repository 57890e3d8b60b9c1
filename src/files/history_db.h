// The print history: table `fileList` of "/mnt/file_history.db", its migration, the cap of
// 100 rows and every query on it. Each operation opens its own connection (with a busy wait, so
// a writer meets a reader's lock without failing), ensures the table and index, and closes it;
// any thread. Result arrays are malloc'd and freed by the caller. A database SQLite cannot read
// as one (cut short, overwritten: checked once a run, and again when an operation meets such
// damage) is renamed "file_history.db.damaged-<n>" with its journal, its rows' pictures are
// removed and a new one is made; an insert or update that met the damage goes to the new one.
#pragma once
#include <cstddef>

#include "machine/print/print_record.h"  // FileRecord

// Rows kept after an insert.
constexpr int HISTORY_MAX_ROWS = 100;
// Time a connection waits for another one's lock before it gives up.
constexpr int HISTORY_BUSY_MS = 2000;
// Set-aside damaged databases kept, the newest; older ones are removed.
constexpr size_t HISTORY_DAMAGED_KEPT = 3;

// Sets a damaged database aside (see above), adds the columns an older table lacks, back-fills
// `begin_time`, lists the table. 0, or -1 when the database cannot be opened or the table
// cannot be created.
int init_sq_hisory();
// Inserts every field but `id`, then trims the table to the cap (never the new row). The new
// row id, or -1.
int insert_file(const FileRecord *rec);
// Writes every field but `id` into row `id`. 0 (also when no row matched), 21 for id <= 0, 1
// when the database cannot be opened, else SQLite's code of the prepare or the step.
int update_file_record(int id, FileRecord rec);
// Deletes a row and its thumbnail. 0, 1 when the database cannot be opened, else SQLite's code.
int delete_file_by_id(int id);
// Every row by ascending id; `count` set. NULL (count 0) on failure; an empty table gives a
// valid array with count 0.
FileRecord *get_all_files(int *count);
// The `cap` newest rows (by begin_time, then id; all when cap <= 0). NULL when there is none.
FileRecord *get_recent_files_extended(int cap, int *count);
// Rows whose id, or begin_time, is one of the `n` values. NULL when n <= 0, the list is NULL,
// nothing matches or the statement would not fit its buffer.
FileRecord *get_files_by_ids(const int *ids, int n, int *count);
FileRecord *get_files_by_begin_times(const int *times, int n, int *count);
// Today's local date "%04d/%02d/%02d". 0, or -1 when the clock fails or it does not fit.
int get_date(char *buf, size_t size);
// The date shown for a row: its begin time's local date when begin_time > 999999999, else the
// stored fileDate; `year` gets that date's year. 0, or -1 (buffer emptied) when the record or
// buffer is missing, the buffer holds 10 bytes or fewer, or the date is empty.
int history_date_display(const FileRecord *rec, char *buf, size_t size, int *year);
