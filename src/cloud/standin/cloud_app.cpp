// Stand-in: no cloud client; the state, flags and print id are kept, errors are logged, and the
// module logs once that it is absent. Atomics only, so any thread may call.
#include "cloud/cloud_app.h"

#include <atomic>

#include "base/log.h"

vxm_ota_ctx *vxm_ota = nullptr;
char device_sn[32];

namespace {
std::atomic<bool> s_cloud_logged{false};
std::atomic<int> s_print_state{0};
std::atomic<uint32_t> s_flags{0};
std::atomic<uint32_t> s_print_id{0};
}  // namespace

int drel_ota_init_module() {
    if (!s_cloud_logged.exchange(true))
        log_printf_lvl(LOG_LEVEL_INFO, "[ MQTT_OTA ] cloud module not built yet\n");
    return 0;
}

void drel_ota_deinit_module() {
    log_printf_lvl(LOG_LEVEL_DEBUG, "[ MQTT_OTA ] cloud module not running\n");
}

void drel_ota_send_bindinfo() {
    if (!vxm_ota)
        log_printf_lvl(LOG_LEVEL_DEBUG, "[ MQTT_OTA ] no cloud context, binding query skipped\n");
}

void drel_ota_set_print_state(int state) {
    s_print_state = state;
}
void drel_ota_set_flag(uint32_t set_mask, uint32_t clear_mask) {
    s_flags.fetch_or(set_mask);
    s_flags.fetch_and(~clear_mask);
}
int drel_ota_mark_cancel(int arg) {
    s_flags.fetch_or(0x800);
    s_print_state = 4;
    return arg;
}
void drel_ota_send_printer_error(int state, const char *code) {
    s_print_state = state;
    log_printf_lvl(LOG_LEVEL_INFO, "[ MQTT ] printer error: %s (state=%d, print_id=%u)\n",
                   code ? code : "", state, s_print_id.load());
}
void mqtt_report_print_status(int) {}
void drel_ota_new_print_id() {
    s_print_id.fetch_add(1);
}
uint32_t drel_ota_get_print_id() {
    return s_print_id.load();
}
void drel_ota_stream_live_info_update(const char *pin_code) {
    // The pin code is a credential: only whether there is one.
    log_printf_lvl(LOG_LEVEL_INFO, "[ MQTT ] liveInfo not sent, no cloud client (pin %s)\n",
                   pin_code && *pin_code ? "set" : "empty");
}
const char *drel_ota_get_mqtt_user() {
    return nullptr;
}
