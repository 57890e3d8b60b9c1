// The thumbnail jobs the file list and the running-print request hand to the upload worker,
// and its start. Each start takes the job: the worker frees it, and so does a start that fails.
// One worker runs at a time; a job given meanwhile waits for it, replacing a waiting one of its
// kind.
#pragma once
#include "cloud/ota/ota.h"

// Entries of one file-list page at most.
inline constexpr int FILE_LIST_PAGE_MAX = 50;

struct fl_thumb_item_t {
    char vxm[512];  // the print file's full logical path
    char key[600];  // the object key of its thumbnail
};

struct fl_thumb_job_t {
    ota_thumb_upload_policy_t pol;
    int n;
    fl_thumb_item_t items[FILE_LIST_PAGE_MAX];
};

struct ota_thumb_ctx_t {
    ota_thumb_upload_policy_t pol;
    char local[256];  // the PNG to send (logical path)
    char key[600];
};

// Starts the file-list thumbnail worker with `job` (calloc'ed), or queues the job behind the
// running one: 0, or -1 when the thread cannot start (the job is freed then).
int fl_thumb_upload_start(fl_thumb_job_t *job);
// The same for the running print's thumbnail.
int ota_thumb_upload_start(ota_thumb_ctx_t *rec);
// Thumbnail workers that have not finished yet: 0 or 1 (the worker counts until it has freed its
// last job).
int cloud_thumb_workers_running();
