// Stand-in: the cloud module's record without the link thread; nothing is published.
#include <cstdio>

#include "base/log.h"
#include "cloud/cloud_link.h"

MQTT_VXM_T mqtt;
std::atomic<bool> s_video_upload_busy{false};

std::string mqtt_printing_file() {
    std::lock_guard<std::mutex> lk(mqtt.file_lock);
    return mqtt.printing_file;
}
void mqtt_set_printing_file(const char *name) {
    std::lock_guard<std::mutex> lk(mqtt.file_lock);
    snprintf(mqtt.printing_file, sizeof mqtt.printing_file, "%s", name ? name : "");
}
int mqtt_publish_print_info(ota_ctx_t *) {
    return -1;
}
void mqtt_report_devinfo(ota_ctx_t *) {}
void drel_ota_wait_device_record() {}
