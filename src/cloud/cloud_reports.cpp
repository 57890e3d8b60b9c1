// What the print engine, the screens and the cloud units report to the cloud and ask of it:
// the print state and flags, errors, the print id, setting changes, and thin wrappers over the
// library for the cloud screens. Without the library context each is a no-op unless it keeps
// the record (the state, flags and print id work without it).
#include <ctime>
#include <mutex>

#include "base/dev_path.h"
#include "base/log.h"
#include "cloud/cloud_app.h"
#include "cloud/cloud_link.h"
#include "cloud/ota/ota_messages.h"
#include "cloud/video_upload.h"
#include "core/config.h"
#include "machine/board/board_commands.h"
#include "machine/print/print_status.h"

namespace {
// Guards s_print_id. It is not recursive, so the helper that draws an id under it takes no lock
// itself.
std::mutex s_pid_lock;
// 0 means no id yet. draw_print_id never returns 0, so the value cannot be mistaken for a drawn
// id.
uint32_t s_print_id = 0;  // under s_pid_lock
// Held for a whole video upload, so a second one waits until the first has returned.
std::mutex s_video_upload_lock;

// Ten digits beginning with 1.
uint32_t draw_print_id() {
    // Stays 0 when the device cannot be opened or gives a short read, which selects the clock
    // fallback below.
    uint32_t value = 0;
    FILE *f = fopen("/dev/urandom", "rb");
    if (f) {
        if (fread(&value, sizeof value, 1, f) != 1) value = 0;
        fclose(f);
    }
    if (value == 0) value = uint32_t(time(nullptr)) ^ uint32_t(clock());
    // The remainder is at most 999999999, so ids run from 1000000000 to 1999999999: a draw of
    // 4294967295 gives 1294967295. All of them fit a signed int, which the int casts in the logs
    // and the int print_id of drel_ota_video_upload rely on.
    return value % 1000000000u + 1000000000u;
}

// The caller must hold s_pid_lock.
uint32_t new_print_id_locked() {
    s_print_id = draw_print_id();
    log_printf_lvl(LOG_LEVEL_INFO, "[ PRINT ] new print_id = %d\n", int(s_print_id));
    return s_print_id;
}

// The option is stored before the push flag goes up, so whoever acts on the flag finds the new
// value. Without a context neither happens.
void push_option(const char *name, long value) {
    log_printf_lvl(LOG_LEVEL_DEBUG, "[ MQTT_OTA ] option %s=%ld\n", name, value);
    ota_ctx_use use;
    ota_ctx_t *ctx = use.get();
    if (!ctx) return;
    ota_opt_set_int(ctx, name, value);
    mqtt.flags.fetch_or(MQTT_FLAG_PUSH_PRINTINFO);
}

// -1 marks a status that must not touch the cloud's state; such states are set through the other
// setters.
int cloud_state_of(int status) {
    switch (status) {
        case PREPARE_PRINT:
            return STATE_PREPARE_PRINT;
        case RESUME_PRINT:
            return STATE_RESUME_PRINT;
        case PRINTING:
            return STATE_PRINT;
        case PAUSEING:
            return STATE_PAUSEING;
        case PAUSED:
            return STATE_PAUSE;
        case RESUMING:
            return STATE_RESUMING;
        default:
            return -1;
    }
}
}  // namespace

// A status without a cloud counterpart leaves both the state and the push flag alone and is logged
// as "protected".
void mqtt_report_print_status(int status) {
    int state = cloud_state_of(status);
    if (state >= 0) {
        mqtt.print_state = state;
        mqtt.flags.fetch_or(MQTT_FLAG_PUSH_PRINTINFO);
    }
    int now = mqtt.print_state;
    log_printf_lvl(LOG_LEVEL_DEBUG, "[ PRINT STATE ] ui=%s(%d) | mqtt=%s(%d) [%s]\n",
                   zvq_dlp_print_status_name(status), status, ota_state_log_name(now), now,
                   state >= 0 ? "driven" : "protected");
}

// Raises no push flag, unlike mqtt_report_print_status; a caller that wants a push sets the flag
// itself.
void drel_ota_set_print_state(int state) {
    mqtt.print_state = state;
}

// Set comes before clear, so a bit in both masks ends cleared: set 0x3 with clear 0x1 leaves 0x2
// up. The two steps are separate atomics, and another thread can see the state between them.
void drel_ota_set_flag(uint32_t set_mask, uint32_t clear_mask) {
    mqtt.flags.fetch_or(set_mask);
    mqtt.flags.fetch_and(~clear_mask);
}

// The flag goes up first, so a thread that sees STATE_STOP from here also finds the cancel mark.
// `arg` is handed back unchanged.
int drel_ota_mark_cancel(int arg) {
    mqtt.flags.fetch_or(MQTT_FLAG_PRINT_CANCELLED);
    mqtt.print_state = STATE_STOP;
    return arg;
}

// The state changes even without a context; only the report is skipped. The id is read in its own
// scope to let the lock go before the post, and it stays 0 if none was drawn.
void drel_ota_send_printer_error(int state, const char *code) {
    uint32_t id;
    {
        std::lock_guard<std::mutex> lk(s_pid_lock);
        id = s_print_id;
    }
    mqtt.print_state = state;
    ota_ctx_use use;
    ota_ctx_t *ctx = use.get();
    if (!ctx) return;
    const char *text = code ? code : "";
    log_printf_lvl(LOG_LEVEL_INFO, "[ MQTT ] printer error: %s (state=%d, print_id=%u)\n", text,
                   state, id);
    // The board's receive thread calls this, some paths with the UI lock held: the link thread
    // publishes, then asks for the photo.
    cloud_job_t job{cloud_job_kind::printer_error, "", id};
    snprintf(job.error, sizeof job.error, "%s", text);
    cloud_link_post(job);
}

uint32_t drel_ota_new_print_id() {
    cloud_end_figures_clear();
    std::lock_guard<std::mutex> lk(s_pid_lock);
    return new_print_id_locked();
}

// Continues under a known id instead of drawing one. Passing 0 makes the next
// drel_ota_get_print_id draw a fresh id.
void drel_ota_keep_print_id(uint32_t id) {
    cloud_end_figures_clear();
    std::lock_guard<std::mutex> lk(s_pid_lock);
    s_print_id = id;
    log_printf_lvl(LOG_LEVEL_INFO, "[ PRINT ] print_id = %d goes on\n", int(id));
}

uint32_t drel_ota_get_print_id() {
    std::lock_guard<std::mutex> lk(s_pid_lock);
    // Test and draw share one hold of the lock, so two threads asking at once get the same id.
    if (s_print_id != 0) return s_print_id;
    uint32_t id = new_print_id_locked();
    log_printf_lvl(LOG_LEVEL_WARN,
                   "[ PRINT ] print_id requested before print start, generated %d\n", int(id));
    return id;
}

void drel_ota_maintenance_reset(int which) {
    // The pointer is only tested, not used, so no ota_ctx_use is needed.
    if (!vxm_ota.load()) return;
    mqtt.flags.fetch_or(MQTT_FLAG_PUSH_DEVINFO);
    log_printf_lvl(LOG_LEVEL_INFO, "[ MQTT_OTA ] maintenance reset (%s) -> devInfo queued\n",
                   which == 1 ? "LCD" : "release film");
}

void drel_ota_set_chamber_light(int on) {
    push_option("chamber_light", on);
}

void drel_ota_set_status_light(int mode) {
    push_option("status_light", mode);
}

// push_option raises the flag only after both values are stored. It opens its own ota_ctx_use
// while this one is alive, so nesting on one thread must stay possible.
void drel_ota_set_heater(bool on, int temperature) {
    ota_ctx_use use;
    ota_ctx_t *ctx = use.get();
    if (!ctx) return;
    ota_opt_set_int(ctx, "heater", on ? 1 : 0);
    push_option("heater_temperature", temperature);
}

void function_highrisk_report_state() {
    push_option("print_risk_warning", Config.Failure_Detection);
}

void function_residue_detection_report_state() {
    push_option("residue_detection", Config.Residue_Detection);
}

void function_temperature_warning_report_state() {
    push_option("temperature_warning", Config.LowTemp_Alert);
}

// While the cloud state is idle the switch is not sent to the board.
void drel_ota_report_failure_detection_sw(bool on) {
    if (mqtt.print_state != STATE_IDLE) Failure_Detection_Sw(on ? 1 : 0);
}

void drel_ota_report_foreign_matter_sw(bool on) {
    if (mqtt.print_state != STATE_IDLE) ForeignMatter_Detection_Sw(on ? 1 : 0);
}

// nullptr means no context, "" a name that could not be read. The text is overwritten by the same
// thread's next call.
const char *drel_ota_get_mqtt_user() {
    ota_ctx_use use;
    ota_ctx_t *ctx = use.get();
    if (!ctx) return nullptr;
    // A copy per calling thread: the library may change the name meanwhile.
    thread_local char user[64];
    if (ota_opt_get_text(ctx, "mqtt_user", user, sizeof user) != 0) user[0] = '\0';
    return user;
}

int drel_ota_is_bound() {
    return (mqtt.flags.load() & MQTT_FLAG_BOUND) ? 1 : 0;
}

// 0 says only that the arguments were usable: without a context `buf` is left untouched, so fill
// it beforehand.
int drel_ota_get_bind_qrcode(char *buf, int size) {
    if (!buf || size <= 0) return -1;
    ota_ctx_use use;
    if (ota_ctx_t *ctx = use.get()) mqtt_get_bind_qrcode(ctx, buf, size_t(size));
    return 0;
}

// 0 means the job was queued, not that the unbinding has happened.
int drel_ota_unbind() {
    ota_ctx_use use;
    if (!use.get()) return -1;
    return cloud_link_post({cloud_job_kind::unbind, "", 0}) ? 0 : -1;
}

void drel_ota_send_bindinfo() {
    ota_ctx_use use;
    if (use.get()) cloud_link_post({cloud_job_kind::bindinfo, "", 0});
}

int drel_ota_update_check() {
    ota_ctx_use use;
    ota_ctx_t *ctx = use.get();
    return ctx ? ota_update_check(ctx) : -1;
}

// Without a context this is 0, the same as a transfer that has not advanced.
int drel_ota_get_progress() {
    ota_ctx_use use;
    ota_ctx_t *ctx = use.get();
    return ctx ? int(ota_opt_get(ctx, "progress")) : 0;
}

int drel_ota_upload_log(const char *path, char *reply, size_t size) {
    ota_ctx_use use;
    ota_ctx_t *ctx = use.get();
    return ctx ? ota_upload_log(ctx, path, reply, size) : -1;
}

// Returns -1 without a context, 1 when stopped before the start, else the library's result. The
// context is taken before the lock, so a waiting caller holds it too.
int drel_ota_video_upload(const char *path, int print_id, ota_transfer_t *xfer) {
    ota_ctx_use use;
    ota_ctx_t *ctx = use.get();
    if (!ctx) return -1;
    std::lock_guard<std::mutex> lk(s_video_upload_lock);
    // Stopped while it waited for the lock: the cloud is not asked at all.
    if (xfer && xfer->stop.load()) {
        log_printf_lvl(LOG_LEVEL_INFO, "[ VIDEO UPLOAD ] stopped before start: %s\n", path);
        return 1;
    }
    char reply[256] = "";
    // The temporary string from dev_path lives until the full call ends, so its c_str() stays
    // valid throughout the upload.
    int ret = mqtt_video_upload(ctx, path ? dev_path(path).c_str() : nullptr, reply, sizeof reply,
                                uint32_t(print_id), xfer);
    log_printf_lvl(LOG_LEVEL_INFO, "[ VIDEO UPLOAD RECV ] %s\n", ota_json_for_log(reply).c_str());
    return ret;
}

void drel_ota_stream_live_info_update(const char *pin_code) {
    ota_ctx_use use;
    if (ota_ctx_t *ctx = use.get()) stream_live_info_update(ctx, pin_code);
}
