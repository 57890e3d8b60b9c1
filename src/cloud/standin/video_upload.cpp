// Stand-in: no upload is made; the file screen's questions do nothing.
#include "cloud/video_upload.h"

#include "base/log.h"

void video_upload_event_handler(lv_event_t *) {
    log_printf_lvl(LOG_LEVEL_INFO, "[ upload ] video upload not built yet\n");
}
void video_upload_cancel_event_handler(lv_event_t *) {}
void video_upload_cancel_current_event_handler(lv_event_t *) {}
void *video_upload_thread(void *) {
    return nullptr;
}
void drel_ota_upload_stop() {}
