// Stand-in: no cloud client; the state, flags and print id are kept, errors and setting reports
// are logged, and the module logs once that it is absent. The detection switches reach the
// board while the engine's print is under way. Atomics only, so any thread may call.
#include "cloud/cloud_app.h"

#include <atomic>

#include "base/log.h"
#include "core/config.h"
#include "machine/board/board_commands.h"
#include "machine/print/print_status.h"

// Answers the cloud module's calls from local state: setters update the atomics for print state,
// flags and print id, and getters read them back. Setting reports all pass through one helper that
// logs the value and raises a push flag. The two detection switches go to the board, but only
// after a look at the print engine's status. Binding, upload and update calls return fixed
// results.
ota_ctx_t *vxm_ota = nullptr;
char device_sn[17];

namespace {
std::atomic<bool> s_cloud_logged{false};
std::atomic<int> s_print_state{0};
std::atomic<uint32_t> s_flags{0};
std::atomic<uint32_t> s_print_id{0};
}  // namespace

int drel_ota_init_module() {
    // `exchange` returns the old value, so just one caller logs, even when two threads arrive
    // together.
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
// Sets before it clears, so a bit in both masks ends up clear: from 0, set 0x3 and clear 0x1 leave
// 0x2. These are two atomic steps, and another thread may see the value in between.
void drel_ota_set_flag(uint32_t set_mask, uint32_t clear_mask) {
    s_flags.fetch_or(set_mask);
    s_flags.fetch_and(~clear_mask);
}
// Records a cancel as flag 0x800 and print state 4, and returns `arg` unchanged.
int drel_ota_mark_cancel(int arg) {
    s_flags.fetch_or(0x800);
    s_print_state = 4;
    return arg;
}
// Stores the state even when `code` is null, which is logged as empty text. The id logged is the
// last one issued, or 0 before the first.
void drel_ota_send_printer_error(int state, const char *code) {
    s_print_state = state;
    log_printf_lvl(LOG_LEVEL_INFO, "[ MQTT ] printer error: %s (state=%d, print_id=%u)\n",
                   code ? code : "", state, s_print_id.load());
}
void mqtt_report_print_status(int) {}
uint32_t drel_ota_new_print_id() {
    // `fetch_add` returns the old value, so adding 1 gives the new id: the first call returns 1,
    // and callers racing each other get different ids.
    return s_print_id.fetch_add(1) + 1;
}
uint32_t drel_ota_get_print_id() {
    return s_print_id.load();
}
void drel_ota_stream_live_info_update(const char *pin_code) {
    // The pin code is a credential: only whether there is one.
    log_printf_lvl(LOG_LEVEL_INFO, "[ MQTT ] liveInfo not sent, no cloud client (pin %s)\n",
                   pin_code && *pin_code ? "set" : "empty");
}
// The result is null on every call, so a caller must test it before using it as a string.
const char *drel_ota_get_mqtt_user() {
    return nullptr;
}

namespace {
constexpr uint32_t kPushPrintInfo = 0x2000;
constexpr uint32_t kPushDevInfo = 0x4000;

// The value is only logged, not kept. Several reports before the flag is cleared merge into the
// one bit.
void report_option(const char *option, int value) {
    log_printf_lvl(LOG_LEVEL_DEBUG, "[ MQTT_OTA ] option %s=%d (no cloud client)\n", option, value);
    s_flags.fetch_or(kPushPrintInfo);
}

// The engine's own status stands in for the cloud link's view of the print.
bool print_under_way() {
    // One load serves both comparisons, so a status change in between cannot mix two states.
    int status = G_EnumZVQDLPPrintPrintStatus.load();
    return status != IDLE && status != COMPLETE;
}
}  // namespace

void function_highrisk_report_state() {
    report_option("print_risk_warning", Config.Failure_Detection);
}
void function_residue_detection_report_state() {
    report_option("residue_detection", Config.Residue_Detection);
}
void function_temperature_warning_report_state() {
    report_option("temperature_warning", Config.LowTemp_Alert);
}
void drel_ota_set_status_light(int mode) {
    report_option("status_light", mode);
}
// Any non-zero value is reported as 1.
void drel_ota_set_chamber_light(int on) {
    report_option("chamber_light", on ? 1 : 0);
}
void drel_ota_set_heater(bool on, int temperature) {
    report_option("heater", on ? 1 : 0);
    report_option("heater_temperature", temperature);
}
// 1 is logged as the LCD and every other value as the release film.
void drel_ota_maintenance_reset(int which) {
    s_flags.fetch_or(kPushDevInfo);
    log_printf_lvl(LOG_LEVEL_INFO, "[ MQTT_OTA ] maintenance reset (%s) -> devInfo queued\n",
                   which == 1 ? "LCD" : "release film");
}
// Outside a print the request is dropped without a log line.
void drel_ota_report_failure_detection_sw(bool on) {
    if (print_under_way()) Failure_Detection_Sw(on ? 1 : 0);
}
void drel_ota_report_foreign_matter_sw(bool on) {
    if (print_under_way()) ForeignMatter_Detection_Sw(on ? 1 : 0);
}

int drel_ota_is_bound() {
    return 0;
}
// Only checks its arguments: 0 for a usable buffer, -1 for a null one or a size below 1. `buf` is
// not written, so the caller should initialise it.
int drel_ota_get_bind_qrcode(char *buf, int size) {
    return buf && size > 0 ? 0 : -1;
}
int drel_ota_unbind() {
    return -1;
}
int drel_ota_get_progress() {
    return 0;
}
int drel_ota_upload_log(const char *, char *, size_t) {
    return -1;
}
int drel_ota_video_upload(const char *, int) {
    return -1;
}
int drel_ota_update_check() {
    return -2;
}
