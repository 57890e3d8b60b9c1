// Stand-in: the thumbnail upload workers are not built yet; a started job is logged and freed,
// nothing is uploaded.
#include <cstdlib>

#include "base/log.h"
#include "cloud/cloud_thumb_jobs.h"

int fl_thumb_upload_start(fl_thumb_job_t *job) {
    if (!job) return -1;
    log_printf_lvl(LOG_LEVEL_INFO, "[ FILE LIST ] thumb upload worker absent, %d files dropped\n",
                   job->n);
    free(job);
    return 0;
}

int ota_thumb_upload_start(ota_thumb_ctx_t *rec) {
    if (!rec) return -1;
    log_printf_lvl(LOG_LEVEL_INFO, "[ THUMB ] upload worker absent, %s dropped\n", rec->local);
    free(rec);
    return 0;
}
