// Stand-in: no upload workers; requests are logged and dropped.
#include "cloud/cloud_workers.h"

#include "base/log.h"
#include "cloud/cloud_link.h"

void photo_request(ota_ctx_t *, const char *url) {
    log_printf_lvl(LOG_LEVEL_INFO, "[ camera ] photo worker absent, request dropped (%s)\n",
                   url && *url ? "V2" : "V1");
}

int drel_video_upload_start(video_upload_arg_t *) {
    return -1;
}
