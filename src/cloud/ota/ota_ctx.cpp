// The library context: creation and release, the option table, the flag word, the settings and
// the registration of running transfers.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <string>

#include "base/dev_path.h"
#include "base/log.h"
#include "cloud/ota/ota.h"
#include "cloud/ota/ota_internal.h"

namespace {
constexpr const char *kDefaultApiHost = "api.vexora-cloud.com";
constexpr const char *kDefaultToken = "Qm7tLx2WbN9cRz4KpV8hDs3FjY6gTe5A";
// Joined directly to the host, so the host setting must not end in a slash. The trailing question
// mark lets query parameters follow at once.
constexpr const char *kUrlHeadPath = "/mainboardVersionUpdate/getInfo.do7?";

// A variable that is set but empty counts as unset. The environment is read on each call, so
// nothing is cached between calls.
std::string env_or(const char *name, const std::string &fallback) {
    const char *v = getenv(name);
    return (v && *v) ? std::string(v) : fallback;
}

// Decides how an option is stored: text goes through ota_opt_set, the other kinds through
// ota_opt_set_int. The two stop kinds have no field and act on a running transfer instead.
enum class kind { text, integer, flag, download_stop, upload_stop };

struct option_t {
    const char *name;
    kind k;
    // A function instead of a member pointer, because char arrays of different sizes have
    // different member pointer types and could not share one table.
    char *(*text)(ota_ctx_t *);  // the text field
    size_t text_size;
    // Set for integer and flag options only; it is null for texts and stop commands and must not
    // be followed there.
    std::atomic<int> ota_ctx_t::*number;
};

// The option name is the field name turned into a string, so renaming a field in ota_ctx_t also
// renames the option its callers use.
#define OTA_TEXT(n)                                                                         \
    {                                                                                       \
#n, kind::text, [](ota_ctx_t * c) -> char * { return c->n; }, sizeof(ota_ctx_t::n), \
                                                                   nullptr                  \
    }
#define OTA_INT(n) \
    { #n, kind::integer, nullptr, 0, &ota_ctx_t::n }
// Differs from OTA_INT only when writing, where a value is reduced to 0 or 1. That is why kGet can
// list the same fields with OTA_INT.
#define OTA_FLAG(n) \
    { #n, kind::flag, nullptr, 0, &ota_ctx_t::n }

// Options of ota_opt_set. The size is the field's; texts keep size - 1 characters.
const option_t kSet[] = {
    OTA_TEXT(firmwareType),
    OTA_TEXT(lan),
    OTA_TEXT(machineType),
    OTA_TEXT(version),
    OTA_TEXT(nestedPath),
    OTA_TEXT(download_dir),
    OTA_TEXT(get_url_head),
    OTA_TEXT(hardware_version),
    OTA_TEXT(device_sn),
    OTA_TEXT(device_model),
    OTA_TEXT(device_supplier_code),
    OTA_TEXT(disp_area_wh),
    OTA_TEXT(local_ip),
    OTA_TEXT(printer_name),
    OTA_TEXT(mqtt_username),
    OTA_TEXT(mqtt_password),
    OTA_TEXT(mqtt_ip),
    OTA_TEXT(stream_udid),
    OTA_TEXT(mqtt_port),
    OTA_INT(lcd_used_time),
    OTA_INT(lcd_life_time),
    OTA_INT(film_used_time),
    OTA_INT(film_life_time),
    OTA_INT(status_light),
    OTA_INT(heater_temperature),
    OTA_INT(platform_position),
    OTA_FLAG(chamber_light),
    OTA_FLAG(heater),
    OTA_FLAG(residue_detection),
    OTA_FLAG(print_risk_warning),
    OTA_FLAG(temperature_warning),
    {"download_stop", kind::download_stop, nullptr, 0, nullptr},
    {"upload_stop", kind::upload_stop, nullptr, 0, nullptr},
};

// Options of ota_opt_get besides "progress", "update_strategy" and "mqtt_isconnect".
const option_t kGet[] = {
    OTA_TEXT(firmwareType),
    OTA_TEXT(lan),
    OTA_TEXT(machineType),
    OTA_TEXT(version),
    OTA_TEXT(hardware_version),
    OTA_TEXT(nestedPath),
    OTA_TEXT(download_dir),
    OTA_TEXT(get_url_head),
    OTA_TEXT(download_url),
    OTA_TEXT(md5_hash),
    OTA_TEXT(download_fullpath),
    OTA_TEXT(new_version),
    OTA_TEXT(device_sn),
    OTA_TEXT(mqtt_user),
    OTA_TEXT(mqtt_username),
    OTA_TEXT(mqtt_password),
    OTA_TEXT(stream_udid),
    OTA_TEXT(stream_region),
    OTA_TEXT(mqtt_ip),
    OTA_TEXT(mqtt_port),
    OTA_INT(lcd_used_time),
    OTA_INT(lcd_life_time),
    OTA_INT(film_used_time),
    OTA_INT(film_life_time),
    OTA_INT(chamber_light),
    OTA_INT(status_light),
    OTA_INT(heater),
    OTA_INT(heater_temperature),
    OTA_INT(platform_position),
    OTA_INT(residue_detection),
    OTA_INT(print_risk_warning),
    OTA_INT(temperature_warning),
};

// Exact, case-sensitive search from the front. A null name finds nothing, so the callers need no
// check of their own before it.
template <size_t N>
const option_t *find(const option_t (&table)[N], const char *name) {
    if (!name) return nullptr;
    for (const option_t &o : table)
        if (strcmp(o.name, name) == 0) return &o;
    return nullptr;
}

char *text_field(ota_ctx_t *ctx, const option_t &o) {
    return o.text(ctx);
}

// A stop command reaches the running transfer of its kind, and only while one runs.
void request_stop(ota_ctx_t *ctx, ota_xfer_kind k) {
    // The lock keeps ota_xfer_end from dropping the record between the null check and the store. A
    // stop that arrives while nothing runs is lost and does not affect the next transfer.
    std::lock_guard<std::mutex> lk(ctx->lock);
    ota_transfer_t *x = k == ota_xfer_kind::download ? ctx->download_xfer : ctx->upload_xfer;
    if (!x) return;
    x->stop = true;
    ctx->flags.fetch_or(k == ota_xfer_kind::download ? FLAGS_DOWNLOAD_STOP : FLAGS_UPLOAD_STOP);
}
}  // namespace

std::string ota_setting_api_host() {
    return env_or("PRINTER_CLOUD_HOST", kDefaultApiHost);
}
std::string ota_setting_ca_file() {
    return env_or("PRINTER_CLOUD_CA_FILE", dev_path("/etc/ssl/certs/ca-certificates.crt"));
}
std::string ota_setting_token() {
    return env_or("PRINTER_CLOUD_TOKEN", kDefaultToken);
}
std::string ota_setting_key_file() {
    return env_or("PRINTER_CLOUD_KEY_FILE", dev_path("/customer/cloud_key.pem"));
}

void ota_copy_text(char *dst, size_t size, std::string_view src) {
    if (!dst || size == 0) return;
    // One byte is kept for the terminator: a 40-character text put into device_sn[32] keeps its
    // first 31 characters.
    size_t n = std::min(src.size(), size - 1);
    memcpy(dst, src.data(), n);
    dst[n] = '\0';
}
void ota_copy_text(char *dst, size_t size, const char *src) {
    // A null source leaves the target as it was; an empty string clears it.
    if (src) ota_copy_text(dst, size, std::string_view(src));
}

// `field` must be a text field of `ctx`. The copy is made under the lock, so another thread's
// write cannot be seen half done. The mutex is not recursive, so the caller must not hold it
// already.
std::string ota_ctx_text(ota_ctx_t *ctx, const char *field) {
    std::lock_guard<std::mutex> lk(ctx->lock);
    return std::string(field);
}

void ota_ctx_set_text(ota_ctx_t *ctx, char *field, size_t size, std::string_view value) {
    std::lock_guard<std::mutex> lk(ctx->lock);
    ota_copy_text(field, size, value);
}

// Without a context or callback the answer is OTA_ACK_DONE. Call it without the context lock,
// because a handler that sets or reads options takes that lock itself.
int ota_raise(ota_ctx_t *ctx, EVENT_CODE_T event, intptr_t data) {
    if (ctx && ctx->callback) return ctx->callback(ctx, ctx->user_data, event, data);
    return OTA_ACK_DONE;
}

std::string ota_ts_text() {
    return std::to_string(static_cast<long>(time(nullptr)));
}

// Pair it with ota_xfer_end before `x` goes out of scope, since the context keeps the bare
// pointer. x->stop is left alone, so a stop the caller set beforehand still counts; only the stop
// bit of an earlier transfer is cleared.
void ota_xfer_begin(ota_ctx_t *ctx, ota_transfer_t *x, ota_xfer_kind k) {
    std::lock_guard<std::mutex> lk(ctx->lock);
    if (k == ota_xfer_kind::download) {
        ctx->download_xfer = x;
        ctx->flags.fetch_or(FLAGS_DOWNLOADING);
        ctx->flags.fetch_and(~FLAGS_DOWNLOAD_STOP);
    } else {
        ctx->upload_xfer = x;
        ctx->flags.fetch_or(FLAGS_UPLOADING);
        ctx->flags.fetch_and(~FLAGS_UPLOAD_STOP);
    }
    // The latest transfer to start takes over the reported progress, even while one of the other
    // kind is still running.
    ctx->progress_owner = x;
    ctx->progress = 0;
}

void ota_xfer_end(ota_ctx_t *ctx, ota_transfer_t *x, ota_xfer_kind k) {
    std::lock_guard<std::mutex> lk(ctx->lock);
    ota_transfer_t *&slot = k == ota_xfer_kind::download ? ctx->download_xfer : ctx->upload_xfer;
    // If upload B started after upload A, the slot holds B. The end of A then changes nothing, so
    // B keeps its flags and can still be stopped.
    if (slot != x) return;
    slot = nullptr;
    ctx->flags.fetch_and(k == ota_xfer_kind::download ? ~(FLAGS_DOWNLOADING | FLAGS_DOWNLOAD_STOP)
                                                      : ~(FLAGS_UPLOADING | FLAGS_UPLOAD_STOP));
    if (ctx->progress_owner == x) {
        // Keeps the final value readable after the last transfer. If one of the other kind still
        // runs it becomes the owner: with a download at 40 and an upload ending at 100, "progress"
        // reads 40 again.
        ctx->progress = x->progress.load();
        ctx->progress_owner = ctx->download_xfer ? ctx->download_xfer : ctx->upload_xfer;
    }
}

void ota_xfer_progress(ota_ctx_t *ctx, ota_transfer_t *x, int percent) {
    // The transfer's own record is updated even without a context, or when another transfer owns
    // the reported progress.
    x->progress = percent;
    if (!ctx) return;
    std::lock_guard<std::mutex> lk(ctx->lock);
    if (ctx->progress_owner == x) ctx->progress = percent;
}

const char *ota_lib_version() {
    return "1.1.9+1";
}

void flags_update(std::mutex *lock, ota_ctx_t *ctx, uint32_t set, uint32_t clear) {
    if (!ctx) return;
    std::unique_lock<std::mutex> lk;
    // A null `lock` skips the locking, for a caller that already holds it.
    if (lock) lk = std::unique_lock<std::mutex>(*lock);
    // Setting comes before clearing, so a bit given in both masks ends up clear.
    ctx->flags.fetch_or(set);
    ctx->flags.fetch_and(~clear);
}

ota_ctx_t *ota_init(const char *machineId, const char *machineType, const char *version,
                    void * /*reserved*/, ota_event_cb_t callback) {
    setvbuf(stdout, nullptr, _IOLBF, 0);
    // The parentheses zero the whole context before the member defaults apply, so every text field
    // starts as an empty string. Plain new without them would leave the char arrays undefined.
    ota_ctx_t *ctx = new (std::nothrow) ota_ctx_t();
    if (!ctx) {
        log_printf_lvl(LOG_LEVEL_ERROR, "malloc failed\n");
        return nullptr;
    }
    std::string head = ota_setting_api_host() + kUrlHeadPath;
    ota_copy_text(ctx->get_url_head, sizeof ctx->get_url_head, head);
    if (!machineId || !machineType || !version) {
        if (!machineId)
            log_printf_lvl(LOG_LEVEL_ERROR, "[ %s-ERR ] machineId needed, quit.\n", "ota_init");
        else if (!machineType)
            log_printf_lvl(LOG_LEVEL_ERROR, "[ %s-ERR ] machineType needed, quit.\n", "ota_init");
        else
            log_printf_lvl(LOG_LEVEL_ERROR, "[ %s-ERR ] version needed, quit.\n", "ota_init");
        // A plain delete is enough here, since neither the ring nor a thread has been set up yet.
        delete ctx;
        return nullptr;
    }
    ota_copy_text(ctx->device_sn, sizeof ctx->device_sn, machineId);
    ota_copy_text(ctx->machineType, sizeof ctx->machineType, machineType);
    ota_copy_text(ctx->version, sizeof ctx->version, version);
    ota_copy_text(ctx->download_dir, sizeof ctx->download_dir, dev_path("/tmp"));
    ctx->qos = 1;
    // The ring gets the address of the flag word inside the context, so it must be destroyed
    // before the context is.
    paq_init(&ctx->ack_ring, &ctx->flags, FLAGS_ACK_PENDING);
    if (callback) {
        ctx->callback = callback;
        // Comes last so that the handler finds a complete context and may set options, replacing
        // the defaults above. user_data is still 0 at this point.
        callback(ctx, 0, EVENT_PARAM_GET, 0);
    }
    return ctx;
}

void ota_exit(ota_ctx_t *ctx) {
    if (!ctx) return;
    // The stop bit must be set before the join, which otherwise waits for a thread that was never
    // told to end. Do not call this on the library thread, because it would join itself.
    flags_update(&ctx->lock, ctx, FLAGS_STOP, 0);
    if (ctx->thread.joinable()) {
        ctx->thread.join();
        log_printf_lvl(LOG_LEVEL_DEBUG, "mqtt thread joined\n");
    }
    // Only after the join, when the library thread can no longer use the ring. Queued texts are
    // freed first, then the ring, then the context that contains it.
    paq_drain_free(&ctx->ack_ring);
    paq_destroy(&ctx->ack_ring);
    delete ctx;
    log_printf_lvl(LOG_LEVEL_INFO, "[ OTA EXIT ] done\n");
}

int ota_opt_set(ota_ctx_t *ctx, const char *name, const char *text) {
    if (!ctx) return -1;
    const option_t *o = find(kSet, name);
    if (!o || o->k != kind::text) {
        log_printf_lvl(LOG_LEVEL_WARN, "[ vxm-ota ] unknown text option %s\n", name ? name : "");
        return -1;
    }
    // A known name with a null text is accepted and leaves the field unchanged, so callers can
    // pass a missing value straight on.
    if (!text) return 0;
    std::lock_guard<std::mutex> lk(ctx->lock);
    ota_copy_text(text_field(ctx, *o), o->text_size, text);
    return 0;
}

int ota_opt_set_int(ota_ctx_t *ctx, const char *name, long value) {
    if (!ctx) return -1;
    const option_t *o = find(kSet, name);
    if (!o || o->k == kind::text) {
        log_printf_lvl(LOG_LEVEL_WARN, "[ vxm-ota ] unknown integer option %s\n", name ? name : "");
        return -1;
    }
    switch (o->k) {
        case kind::integer:
            (ctx->*(o->number)) = int(value);
            break;
        case kind::flag:
            (ctx->*(o->number)) = value != 0;
            break;
        case kind::download_stop:
            // A value of 0 does nothing and does not withdraw an earlier stop, yet the call still
            // returns 0.
            if (value) request_stop(ctx, ota_xfer_kind::download);
            break;
        case kind::upload_stop:
            if (value) request_stop(ctx, ota_xfer_kind::upload);
            break;
        // Already refused above; the case is here so that the switch names every kind.
        case kind::text:
            break;
    }
    return 0;
}

intptr_t ota_opt_get(ota_ctx_t *ctx, const char *name) {
    if (!ctx) return -1;
    if (!name) return 0;
    if (strcmp(name, "progress") == 0) {
        std::lock_guard<std::mutex> lk(ctx->lock);
        // The owner's own counter is preferred because the context's copy may still hold the value
        // of a transfer that has just ended. The lock keeps the owner from being dropped during
        // the read.
        return ctx->progress_owner ? ctx->progress_owner->progress.load() : ctx->progress.load();
    }
    if (strcmp(name, "update_strategy") == 0) {
        std::lock_guard<std::mutex> lk(ctx->lock);
        return ctx->update_strategy;
    }
    if (strcmp(name, "mqtt_isconnect") == 0) return ota_mqtt_is_connected(ctx);
    const option_t *o = find(kGet, name);
    if (!o) return 0;
    // Returns the address of the live field, not a copy. It becomes invalid with ota_exit, and the
    // lock is not held while the caller reads it.
    if (o->k == kind::text) return reinterpret_cast<intptr_t>(text_field(ctx, *o));
    return (ctx->*(o->number)).load();
}

int ota_opt_get_text(ota_ctx_t *ctx, const char *name, char *buf, size_t size) {
    if (!ctx || !buf || size == 0) return -1;
    // Uses the read table, so fields that can only be set, such as printer_name or local_ip, give
    // -1 here and leave `buf` untouched.
    const option_t *o = find(kGet, name);
    if (!o || o->k != kind::text) return -1;
    std::lock_guard<std::mutex> lk(ctx->lock);
    ota_copy_text(buf, size, text_field(ctx, *o));
    return 0;
}
