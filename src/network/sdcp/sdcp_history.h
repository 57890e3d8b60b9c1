// The print history for the slicer (commands 320 and 321): task ids (a row's begin time, else
// its id, as 8 hex digits) and task details from the history store's rows, with the running
// task's live state. Runs on the LAN server thread; each query opens the store itself.
#pragma once
#include <string>
#include <vector>

#include <cjson/cJSON.h>

#include "machine/print/print_record.h"

// Ids a detail request may name; further ones are ignored.
inline constexpr int SDCP_HISTORY_IDS_MAX = 100;

// Opens or prepares the history store: 0 or -1.
int sdcp_history_init();
void sdcp_history_shutdown();
// The JSON array of the newest `cap` task ids ("[]" when none).
std::string sdcp_history_get_task_ids_json(int cap);
// The JSON array of the details of the tasks named in `ids` ("[]" when none is found).
std::string sdcp_history_get_details_json(const cJSON *ids);

// A row's task id ("%08x" of its begin time, else of its id) into `out` (at least 9 bytes).
void sdcp_history_task_id(const FileRecord &row, char *out, size_t size);
// The ids of a detail request in order (at most 100): numbers that fit an int, strings of 8 hex
// digits, decimal or hexadecimal texts that fit; the rest skipped and logged.
std::vector<int> sdcp_history_parse_ids(const cJSON *ids);
// The detail array for these rows, with `active_begin` the running row's begin time (0: none).
std::string sdcp_history_details_from_rows(const FileRecord *rows, int n, int active_begin);
