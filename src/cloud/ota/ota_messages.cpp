// Builders of the outbound cloud messages (members in the cloud's order, formatted or compact
// as the cloud expects) and the dispatcher of inbound requests. Every reader of an inbound
// member checks its JSON type; display texts are cut to their fields, names and addresses that
// do not fit are refused.
#include "cloud/ota/ota_messages.h"

#include <cJSON.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "base/json_nul.h"
#include "base/log.h"
#include "cloud/ota/ota_internal.h"

// The row number is the numeric state: both name functions below index this table directly, so 0
// is "idle" and 5 is "done". Inserting a row in the middle renames every state after it in the
// messages and the log. An entry holds at most 31 characters plus its terminator.
const char state_str[STATE_MAX][32] = {
    "idle",
    "print",
    "pause",
    "cancel",
    "stop",
    "done",
    "error",
    "foreignObjectDetect",
    "highFailureDetect",
    "resinContainerFull",
    "resinContainerEmpty",
    "preparePrint",
    "resumePrint",
    "pausing",
    "resuming",
    "stopped",
    "stopHand",
    "stopHandEnd",
    "PrintInterruptedDetect",
};

// Gives a table row for every int, so a message has a state text whatever the caller passes.
const char *ota_state_wire_name(int state) {
    // The unsigned conversion keeps a negative state from giving a negative index; the modulo then
    // wraps it into the table, so STATE_MAX reads as row 0, "idle".
    unsigned s = unsigned(state);
    return state_str[s % STATE_MAX];
}

// Unlike the wire name, an out-of-range state is not wrapped but shown as "?", so the log does not
// present it as a real state.
const char *ota_state_log_name(int state) {
    return state >= 0 && state < STATE_MAX ? state_str[state] : "?";
}

namespace {
// The identity members every message carries, read once under the context lock.
struct ident_t {
    // Owned copies, so a builder can go on using them after the lock is released. ident() fills
    // them by position: the order here must match its initializer, and since all are strings a
    // swap would still compile.
    std::string sn, uid, supplier, model, hard, soft, ip, screen, printer_name, udid;
};

// Takes ctx->lock itself, and a std::mutex is not recursive, so neither the builders nor their
// callers may hold that lock when they get here.
ident_t ident(ota_ctx_t *ctx) {
    std::lock_guard<std::mutex> lk(ctx->lock);
    return {ctx->device_sn,    ctx->client_id,        ctx->device_supplier_code,
            ctx->device_model, ctx->hardware_version, ctx->version,
            ctx->local_ip,     ctx->disp_area_wh,     ctx->printer_name,
            ctx->stream_udid};
}

// Consumes the tree: `j` is deleted whether or not printing worked and must not be touched
// afterwards. The returned text belongs to the caller and is null when printing failed.
char *print(cJSON *j, bool formatted) {
    char *text = formatted ? cJSON_Print(j) : cJSON_PrintUnformatted(j);
    cJSON_Delete(j);
    return text;
}

// Id 0 stands for no print and becomes an empty string; 42 becomes "42". The id travels as text,
// not as a JSON number.
std::string id_text(uint32_t id) {
    return id ? std::to_string(id) : std::string();
}

// Appends the closing members in a fixed order, with the timestamp as a string. Builders that need
// another order, or another spelling of the user id, write these members themselves instead of
// calling this.
void add_tail(cJSON *j, const ident_t &id, long ts, bool uid) {
    cJSON_AddStringToObject(j, "sn", id.sn.c_str());
    if (uid) cJSON_AddStringToObject(j, "uId", id.uid.c_str());
    cJSON_AddStringToObject(j, "ts", std::to_string(ts).c_str());
    cJSON_AddStringToObject(j, "supplierCode", id.supplier.c_str());
}

// The object returned has no parent yet: the caller must attach it to a tree, or nothing will free
// it.
cJSON *enable(bool on) {
    cJSON *o = cJSON_CreateObject();
    cJSON_AddBoolToObject(o, "enable", on);
    return o;
}

// ---- inbound helpers ----

const char *text_of(const cJSON *obj, const char *name) {
    // The text returned stays inside the parsed tree and dies with the cJSON_Delete at the end of
    // ota_dispatch. A null `obj` is accepted and gives null, which lets callers chain lookups
    // without checking each parent.
    const cJSON *v = cJSON_GetObjectItemCaseSensitive(obj, name);
    return cJSON_IsString(v) ? v->valuestring : nullptr;
}

// A missing member, or one of another type, gives the fallback: the string "5" is not read as 5.
// cJSON's valueint drops the fraction, so 7.9 gives 7, and is clamped to the int range.
int int_of(const cJSON *obj, const char *name, int fallback) {
    const cJSON *v = cJSON_GetObjectItemCaseSensitive(obj, name);
    return cJSON_IsNumber(v) ? v->valueint : fallback;
}

// Only a JSON true switches on; a missing member, the number 1 and the string "true" all give 0.
int switch_of(const cJSON *obj, const char *name) {
    return cJSON_IsTrue(cJSON_GetObjectItemCaseSensitive(obj, name)) ? 1 : 0;
}

// Leaves `dst` as it was when the member is missing or is not a string, so the target must be
// initialized beforehand; the callers use calloc for that.
void copy_member(char *dst, size_t size, const cJSON *obj, const char *name) {
    if (const char *t = text_of(obj, name)) ota_copy_text(dst, size, t);
}

// A name, path or address cut to its field may name another file, folder or object: copied
// whole or not at all (false, `dst` untouched).
bool copy_whole(char *dst, size_t size, const cJSON *obj, const char *name) {
    const char *t = text_of(obj, name);
    // A missing member is no failure: `dst` keeps its content, and a caller that requires the
    // member must check for an empty field itself.
    if (!t) return true;
    // The terminator needs a byte too: an 8-byte field takes 7 characters, and a text of 8 is
    // refused.
    if (strlen(t) >= size) return false;
    ota_copy_text(dst, size, t);
    return true;
}

// False, with the policy left empty, when a member does not fit: a cut URL or key would send
// the picture elsewhere, a cut form field is refused by the bucket anyway.
bool fill_policy(ota_thumb_upload_policy_t *p, const cJSON *policy) {
    // Null when the policy or its "formData" is missing. Each copy below then succeeds without
    // writing, so an absent policy returns true with its fields untouched.
    const cJSON *form = cJSON_GetObjectItemCaseSensitive(policy, "formData");
    // The chain stops at the first member that does not fit, by which time earlier ones are
    // already copied.
    bool whole =
        copy_whole(p->postURL, sizeof p->postURL, policy, "postURL") &&
        copy_whole(p->key, sizeof p->key, form, "key") &&
        copy_whole(p->policy, sizeof p->policy, form, "policy") &&
        copy_whole(p->x_amz_algorithm, sizeof p->x_amz_algorithm, form, "x-amz-algorithm") &&
        copy_whole(p->x_amz_credential, sizeof p->x_amz_credential, form, "x-amz-credential") &&
        copy_whole(p->x_amz_date, sizeof p->x_amz_date, form, "x-amz-date") &&
        copy_whole(p->x_amz_signature, sizeof p->x_amz_signature, form, "x-amz-signature");
    // Wipes the members copied before the failure, so that no half-filled policy is left for the
    // caller.
    if (!whole) *p = ota_thumb_upload_policy_t{};
    return whole;
}

// A null `a`, meaning a missing member, never matches, not even an empty `b`.
bool same_text(const char *a, const std::string &b) {
    return a && b == a;
}

void ack(ota_ctx_t *ctx, int sequence, int code, const char *msg) {
    send_control_ack(ctx, sequence, code, msg);
}

// The handler's result as the answer: "success" only when it took the action; a refusal says
// why, under the code the app knows.
void ack_result(ota_ctx_t *ctx, int sequence, int result) {
    switch (result) {
        case OTA_ACK_DONE:
            return ack(ctx, sequence, 200, "success");
        case OTA_ACK_BUSY:
            return ack(ctx, sequence, 409, "printer busy");
        case OTA_ACK_BEYOND_TRAVEL:
            return ack(ctx, sequence, 400, "move beyond the platform travel");
        case OTA_ACK_NOT_SENT:
            return ack(ctx, sequence, 400, "board command not sent");
        case OTA_ACK_NO_HEATER:
            return ack(ctx, sequence, 400, "heater board not answering");
        // Any result without a case of its own ends here, so a new OTA_ACK_ code needs a case
        // above before the app is told its reason.
        default:
            return ack(ctx, sequence, 400, "unsupported target/action");
    }
}

// Runs one target/action command and answers it with one ack on every path, carrying the request's
// own sequence, or -1 when it has none. Pairs without a parameter are looked up in a table; those
// with one are checked branch by branch, and whatever matches nothing falls through to the final
// 400. A null `control` ends in the first refusal.
void printer_control(ota_ctx_t *ctx, const cJSON *control) {
    const char *target = text_of(control, "target");
    const char *action = text_of(control, "action");
    int sequence = int_of(control, "sequence", -1);
    if (!target || !action) {
        log_printf_lvl(LOG_LEVEL_WARN, "[ MQTT CONTROL ] invalid parameter!\n");
        ack(ctx, sequence, 400, "invalid parameter");
        return;
    }
    // Parameters normally come as an array. `first` and `second` are null when it is too short or
    // when "parms" is something else, and the type checks below rely on that.
    const cJSON *parms = cJSON_GetObjectItemCaseSensitive(control, "parms");
    const cJSON *first = cJSON_IsArray(parms) ? cJSON_GetArrayItem(parms, 0) : nullptr;
    const cJSON *second = cJSON_IsArray(parms) ? cJSON_GetArrayItem(parms, 1) : nullptr;
    // Compares without null checks, which is sound only because a missing target or action has
    // already returned above.
    auto is = [&](const char *t, const char *a) {
        return strcmp(target, t) == 0 && strcmp(action, a) == 0;
    };
    struct simple_t {
        const char *target, *action;
        EVENT_CODE_T event;
    };
    // Pairs that need no parameter; any "parms" sent with them is ignored. "status_light"/"enable"
    // is left out because it needs a style and has its own branch. A further command without a
    // parameter only needs a row here.
    static const simple_t kSimple[] = {
        {"heater", "enable", EVENT_CONTROL_HEATER_ENABLE},
        {"heater", "disable", EVENT_CONTROL_HEATER_DISABLE},
        {"chamber_light", "enable", EVENT_CONTROL_CHAMBER_LIGHT_ENABLE},
        {"chamber_light", "disable", EVENT_CONTROL_CHAMBER_LIGHT_DISABLE},
        {"status_light", "disable", EVENT_CONTROL_STATUS_LIGHT_DISABLE},
        {"platform", "home", EVENT_CONTROL_STATUS_PLATFORM_HOME},
        {"platform", "stop", EVENT_CONTROL_STATUS_PLATFORM_STOP},
        {"residue_detection", "enable", EVENT_CONTROL_RESIDUE_DETECTION_ENABLE},
        {"residue_detection", "disable", EVENT_CONTROL_RESIDUE_DETECTION_DISABLE},
        {"print_risk_warning", "enable", EVENT_CONTROL_PRINT_RISK_WARNING_ENABLE},
        {"print_risk_warning", "disable", EVENT_CONTROL_PRINT_RISK_WARNING_DISABLE},
        {"temperature_warning", "enable", EVENT_CONTROL_TEMPERATURE_WARNING_ENABLE},
        {"temperature_warning", "disable", EVENT_CONTROL_TEMPERATURE_WARNING_DISABLE},
    };
    // Searched before the branches below, so a pair listed in the table never reaches them.
    for (const simple_t &s : kSimple) {
        if (!is(s.target, s.action)) continue;
        ack_result(ctx, sequence, ota_raise(ctx, s.event));
        return;
    }
    if (is("heater", "temperature")) {
        // Takes both a bare number and an array: "parms": 60 and "parms": [60] each raise the
        // event with 60.
        const cJSON *n = cJSON_IsNumber(parms) ? parms : first;
        if (cJSON_IsNumber(n)) {
            ack_result(ctx, sequence,
                       ota_raise(ctx, EVENT_CONTROL_HEATER_TEMPERATURE, n->valueint));
            return;
        }
    } else if (is("status_light", "enable") && cJSON_IsString(first)) {
        // -1 marks that no style matched. It is not raised: an unknown style skips the return
        // below and ends in the 400 at the bottom.
        EVENT_CODE_T ev = EVENT_CODE_T(-1);
        if (strcmp(first->valuestring, "white") == 0) ev = EVENT_CONTROL_STATUS_LIGHT_WHITE;
        if (strcmp(first->valuestring, "rgb") == 0) ev = EVENT_CONTROL_STATUS_LIGHT_RGB;
        if (ev != EVENT_CODE_T(-1)) {
            ack_result(ctx, sequence, ota_raise(ctx, ev));
            return;
        }
    } else if (is("platform", "move") && cJSON_IsNumber(first) && cJSON_IsNumber(second)) {
        // Ownership moves with the event: after ota_raise this function does not free the block,
        // so the handler has to. The other parameter blocks in this file work the other way round
        // and are freed here once ota_raise returns.
        auto *p = static_cast<ota_platform_move_params_t *>(
            calloc(1, sizeof(ota_platform_move_params_t)));
        if (p) {
            // Position in "parms" decides the meaning: [5, 10] is a displacement of 5 at speed 10.
            // valueint keeps whole numbers only.
            p->displacement = first->valueint;
            p->speed = second->valueint;
            int result = OTA_ACK_DONE;
            // With no callback there is nobody to take over the block, so it is freed on the spot.
            if (ctx->callback)
                result = ota_raise(ctx, EVENT_CONTROL_STATUS_PLATFORM_MOVE,
                                   reinterpret_cast<intptr_t>(p));
            else
                free(p);
            ack_result(ctx, sequence, result);
            return;
        }
        log_printf_lvl(LOG_LEVEL_ERROR, "[ %s ] calloc failed\n", __func__);
        // Answered here with its own code; falling through would report a valid command as
        // unsupported.
        ack(ctx, sequence, 500, "device out of memory");
        return;
    }
    // Also reached by a known pair with unusable parameters, such as "platform"/"move" with a
    // single number.
    ack(ctx, sequence, 400, "unsupported target/action");
}

// Shared by the two wear counters. After the reset it makes the same flags_update call as an
// inbound "devInfo" request; the device info message is the one that carries these counters.
void reset_counter(ota_ctx_t *ctx, const char *what, std::atomic<int> &field, EVENT_CODE_T ev) {
    log_printf_lvl(LOG_LEVEL_INFO, "[ MQTT ] reset %s (was %d)\n", what, field.load());
    // Cleared before the event is raised, so a handler that reads the counter already finds 0.
    field = 0;
    ota_raise(ctx, ev);
    flags_update(&ctx->lock, ctx, FLAGS_MQTT_DEVINFO_QUERY, 0);
}

// Routes on "ac". `data` may be null, since ota_dispatch passes it on unchecked; text_of then
// returns null and the message is ignored with a warning.
void printer_message(ota_ctx_t *ctx, const cJSON *data) {
    const char *ac = text_of(data, "ac");
    if (!ac) {
        log_printf_lvl(LOG_LEVEL_WARN,
                       "[ MQTT ] printer message without a valid \"ac\" field, ignored\n");
        return;
    }
    struct plain_t {
        const char *ac;
        EVENT_CODE_T event;
    };
    // Actions that raise an event without an argument. Those that carry data or touch the context
    // first are handled in the chain below.
    static const plain_t kPlain[] = {
        {"stop", EVENT_PRINT_STOP},   {"image", EVENT_TAKE_PHOTO},    {"stopLive", EVENT_LIVE_STOP},
        {"pause", EVENT_PRINT_PAUSE}, {"resume", EVENT_PRINT_RESUME},
    };
    for (const plain_t &p : kPlain) {
        if (strcmp(ac, p.ac) == 0) {
            ota_raise(ctx, p.event);
            return;
        }
    }
    if (strcmp(ac, "state") == 0) {
        // No reply is built here: the request only updates the flag for the printer info message.
        flags_update(&ctx->lock, ctx, FLAGS_MQTT_PRINTERINFO_QUERY, 0);
    } else if (strcmp(ac, "photo") == 0) {
        // Points into the parsed tree, which ota_dispatch deletes when it is done, so the handler
        // must copy the address if it needs it after returning.
        const char *url = text_of(data, "url");
        if (url && *url)
            ota_raise(ctx, EVENT_TAKE_PHOTO_V2, reinterpret_cast<intptr_t>(url));
        else
            log_printf_lvl(LOG_LEVEL_WARN,
                           "[ MQTT ] printer ac=\"photo\" without a valid \"url\", ignored\n");
    } else if (strcmp(ac, "live") == 0) {
        // The stream texts are stored before EVENT_LIVE_START is raised, so its handler finds the
        // new values in the context. A missing member keeps the previous one. The udid goes back
        // out through ident() in the live info message.
        if (const char *udid = text_of(data, "udid"))
            ota_ctx_set_text(ctx, ctx->stream_udid, sizeof ctx->stream_udid, udid);
        if (const char *region = text_of(data, "region"))
            ota_ctx_set_text(ctx, ctx->stream_region, sizeof ctx->stream_region, region);
        ota_raise(ctx, EVENT_LIVE_START);
    } else if (strcmp(ac, "control") == 0) {
        printer_control(ctx, cJSON_GetObjectItemCaseSensitive(data, "control"));
    } else if (strcmp(ac, "resetLCD") == 0) {
        reset_counter(ctx, "LCD used time", ctx->lcd_used_time, EVENT_RESET_LCD);
    } else if (strcmp(ac, "resetReleaseFilm") == 0) {
        reset_counter(ctx, "release film used count", ctx->film_used_time,
                      EVENT_RESET_RELEASE_FILM);
    } else {
        log_printf_lvl(LOG_LEVEL_WARN, "[ MQTT ] unknown printer ac=\"%s\", ignored\n", ac);
    }
}

// Collects the job into a zeroed block and raises it as an event. Only refusals are answered here,
// with 500, 404 or 400; for an accepted job this function sends no ack, which is why the sequence
// travels in the block.
void printer_remote_print(ota_ctx_t *ctx, const cJSON *data) {
    int sequence = int_of(data, "sequence", -1);
    auto *p =
        static_cast<ota_remote_print_params_t *>(calloc(1, sizeof(ota_remote_print_params_t)));
    if (!p) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ %s ] calloc failed\n", __func__);
        ota_remote_print_ack(ctx, sequence, 500, "device out of memory");
        return;
    }
    p->sequence = sequence;
    copy_member(p->type, sizeof p->type, data, "type");
    if (!copy_whole(p->fileName, sizeof p->fileName, data, "fileName")) {
        // No file has a longer name; its cut may be the name of another one.
        log_printf_lvl(LOG_LEVEL_WARN, "[ %s ] fileName over %zu characters, refused\n", __func__,
                       sizeof p->fileName - 1);
        ota_remote_print_ack(ctx, sequence, 404, "file not found");
        free(p);
        return;
    }
    copy_member(p->url, sizeof p->url, data, "url");
    copy_member(p->checksum, sizeof p->checksum, data, "checksum");
    // Null when "params" is missing, which leaves each of the switches below at 0.
    const cJSON *params = cJSON_GetObjectItemCaseSensitive(data, "params");
    p->timelapse = switch_of(params, "timelapse");
    p->calibration = switch_of(params, "calibration");
    // The lookup is exact, so this spelling has to match the sender's; with any other the switch
    // would silently read as 0.
    p->residue_detection = switch_of(params, "residuceDetection");
    p->print_risk_warning = switch_of(params, "printRiskWarning");
    p->file_check = switch_of(params, "fileCheck");
    p->preheat = switch_of(params, "preheat");
    p->temperature_alert = switch_of(params, "temperatureAlert");
    p->resin_stirring = switch_of(params, "resinStirring");
    // The block came zeroed, so an empty first byte covers a missing name, one that is not a
    // string and an empty one alike.
    if (!p->fileName[0]) {
        log_printf_lvl(LOG_LEVEL_WARN, "[ %s ] missing fileName\n", __func__);
        ota_remote_print_ack(ctx, sequence, 400, "missing fileName");
    } else {
        ota_raise(ctx, EVENT_REMOTE_PRINT, reinterpret_cast<intptr_t>(p));
    }
    // Freed as soon as ota_raise returns, so the handler must copy what it keeps and must not free
    // the block itself.
    free(p);
}

// Turns a listing request into an event. The request has no sequence and gets no ack from here: a
// failed allocation is only logged. Page and page size are passed on as received, 0 when missing,
// so range checks are left to the handler.
void printer_file_list_query(ota_ctx_t *ctx, const cJSON *data) {
    auto *q = static_cast<ota_file_list_query_t *>(calloc(1, sizeof(ota_file_list_query_t)));
    if (!q) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ %s ] calloc failed\n", __func__);
        return;
    }
    q->page = int_of(data, "page", 0);
    q->itemsPerPage = int_of(data, "itemsPerPage", 0);
    if (!copy_whole(q->path, sizeof q->path, data, "path")) {
        // Marked as a U+0000 is, so the listing refuses the path whole instead of listing the
        // folder its cut names.
        log_printf_lvl(LOG_LEVEL_WARN, "[ %s ] path over %zu characters, refused\n", __func__,
                       sizeof q->path - 1);
        // The copy is told the field is one byte shorter, which keeps room for the mark. In an
        // 8-byte field the mark would go to index 6, while index 7 is still 0 from calloc and ends
        // the string. text_of cannot be null here, as copy_whole fails only on a text it found.
        ota_copy_text(q->path, sizeof q->path - 1, text_of(data, "path"));
        q->path[sizeof q->path - 2] = '\x1a';
    }
    // A policy that does not fit does not stop the listing: fill_policy has emptied it and the
    // query is raised all the same.
    if (!fill_policy(&q->policy,
                     cJSON_GetObjectItemCaseSensitive(data, "upload_thumbnails_policy")))
        log_printf_lvl(LOG_LEVEL_WARN,
                       "[ %s ] thumbnail policy member over its field, listed without thumbnails\n",
                       __func__);
    // The form policy is logged by length only and the address in the form ota_url_for_log gives
    // it; the credential and signature fields are not logged.
    log_printf_lvl(LOG_LEVEL_DEBUG,
                   "[ %s ] page=%d itemsPerPage=%d path=%s postURL=%s key=%s policy=(%zu chars)\n",
                   __func__, q->page, q->itemsPerPage, q->path,
                   ota_url_for_log(q->policy.postURL).c_str(), q->policy.key,
                   strlen(q->policy.policy));
    ota_raise(ctx, EVENT_FILE_LIST_QUERY, reinterpret_cast<intptr_t>(q));
    // The handler had the block only for the duration of the call; anything needed later must have
    // been copied.
    free(q);
}

// The policy is the whole content of this request, so one that does not fit drops it, whereas a
// file list goes on without thumbnails. A missing policy is not caught here and reaches the
// handler with empty fields.
void thumbnail_request(ota_ctx_t *ctx, const cJSON *data) {
    auto *p =
        static_cast<ota_thumb_upload_policy_t *>(calloc(1, sizeof(ota_thumb_upload_policy_t)));
    if (!p) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ %s ] calloc failed\n", __func__);
        return;
    }
    if (fill_policy(p, cJSON_GetObjectItemCaseSensitive(data, "upload_thumbnails_policy")))
        ota_raise(ctx, EVENT_THUMBNAIL_UPLOAD, reinterpret_cast<intptr_t>(p));
    else
        log_printf_lvl(LOG_LEVEL_WARN,
                       "[ %s ] thumbnail policy member over its field, request dropped\n",
                       __func__);
    free(p);
}

void bind_message(ota_ctx_t *ctx, const cJSON *data) {
    const char *msg = text_of(data, "msg");
    if (!msg) return;
    // A "success" counts only when it names this device's own serial number; for any other it
    // matches neither branch and is ignored. "alreadyBind" is accepted without that check.
    if (strcmp(msg, "success") == 0 &&
        same_text(text_of(data, "sn"), ota_ctx_text(ctx, ctx->device_sn))) {
        // Stored before EVENT_BIND_SUCCESS, so the handler sees the new user. Without a "user"
        // member the stored one stays.
        if (const char *user = text_of(data, "user"))
            ota_ctx_set_text(ctx, ctx->mqtt_user, sizeof ctx->mqtt_user, user);
        log_printf_lvl(LOG_LEVEL_INFO, "[MQTT] bind success\n");
        ota_raise(ctx, EVENT_BIND_SUCCESS);
    } else if (strcmp(msg, "alreadyBind") == 0) {
        ota_raise(ctx, EVENT_BIND_ALREADY);
    }
}

// Raises EVENT_BINDINFO_GET once on either path, with 1 for bound and 0 for not bound, so the
// handler hears about both outcomes.
void bindinfo_message(ota_ctx_t *ctx, const cJSON *data) {
    const char *uid = text_of(data, "uid");
    // An empty uid names no user: not bound.
    if (!uid || uid[0] == '\0' || uid[0] == '0') {
        ota_raise(ctx, EVENT_BINDINFO_GET, 0);
        return;
    }
    // The serial number decides only whether the user name is stored; the event below is raised
    // either way.
    if (same_text(text_of(data, "sn"), ota_ctx_text(ctx, ctx->device_sn))) {
        if (const char *user = text_of(data, "user"))
            ota_ctx_set_text(ctx, ctx->mqtt_user, sizeof ctx->mqtt_user, user);
    }
    ota_raise(ctx, EVENT_BINDINFO_GET, 1);
}
}  // namespace

// Parses one inbound message, routes it by "kind" and deletes the tree at the end. The handlers
// run inside this call, and every text they take from the message points into that tree. An
// unknown kind is ignored without a log line.
void ota_dispatch(ota_ctx_t *ctx, std::string_view payload) {
    if (!ctx) return;
    int nuls = 0;
    // Must come before parsing: cJSON strings end at the first NUL, so a U+0000 inside a name
    // would silently shorten it to another name. The marked text no longer has that effect.
    std::string text = json_text_mark_nul(payload, &nuls);
    if (nuls)
        log_printf_lvl(
            LOG_LEVEL_WARN,
            "[MQTT] U+0000 in %d string(s) of the message: names holding it are refused\n", nuls);
    cJSON *j = cJSON_ParseWithLength(text.data(), text.size());
    // Null for broken JSON, for a top level that is not an object and for a "kind" that is not a
    // string; all three are discarded below.
    const char *kind = cJSON_IsObject(j) ? text_of(j, "kind") : nullptr;
    if (!kind) {
        log_printf_lvl(LOG_LEVEL_WARN, "[MQTT] payload discarded (%zu bytes, %s)\n", payload.size(),
                       j ? "no \"kind\"" : "not JSON");
        // `j` may be null here, which cJSON_Delete accepts.
        cJSON_Delete(j);
        return;
    }
    const cJSON *data = cJSON_GetObjectItemCaseSensitive(j, "data");
    // From here on `data` is an object or null. The "unbind" and "printer" branches use it without
    // a check because their readers accept null.
    if (!cJSON_IsObject(data)) data = nullptr;
    if (strcmp(kind, "bind") == 0) {
        if (data) bind_message(ctx, data);
    } else if (strcmp(kind, "unbind") == 0) {
        // Only the number 200 confirms the unbinding; a missing code, or "200" as a string, reads
        // as 0 and nothing happens.
        if (int_of(data, "code", 0) == 200) {
            ota_raise(ctx, EVENT_UNBIND);
            log_printf_lvl(LOG_LEVEL_INFO, "[MQTT] unbind success\n");
        }
    } else if (strcmp(kind, "devInfo") == 0) {
        // Only updates the flag; the device info message itself is not built inside the
        // dispatcher.
        flags_update(&ctx->lock, ctx, FLAGS_MQTT_DEVINFO_QUERY, 0);
    } else if (strcmp(kind, "bindInfo") == 0) {
        if (data) bindinfo_message(ctx, data);
    } else if (strcmp(kind, "printer") == 0) {
        printer_message(ctx, data);
    } else if (strcmp(kind, "remotePrint") == 0) {
        if (data) printer_remote_print(ctx, data);
    } else if (strcmp(kind, "fileList") == 0) {
        if (data) printer_file_list_query(ctx, data);
    } else if (strcmp(kind, "thumbnail") == 0) {
        if (data) thumbnail_request(ctx, data);
    }
    cJSON_Delete(j);
}

// ---- builders ----

char *ota_build_devinfo(ota_ctx_t *ctx, long ts) {
    // The pattern of all the builders: copy the identity under the lock, build without it, let
    // print() free the tree. Child objects made with the cJSON_Add... calls belong to `j` and need
    // no deletion of their own.
    ident_t id = ident(ctx);
    cJSON *j = cJSON_CreateObject();
    cJSON *d = cJSON_AddObjectToObject(j, "data");
    cJSON_AddStringToObject(d, "model", id.model.c_str());
    cJSON_AddStringToObject(d, "hardVersion", id.hard.c_str());
    cJSON_AddStringToObject(d, "softVersion", id.soft.c_str());
    // The "wifi" member carries the local IP address, not a network name.
    cJSON_AddStringToObject(d, "wifi", id.ip.c_str());
    cJSON_AddStringToObject(d, "screenSize", id.screen.c_str());
    // The counters are atomics read one by one outside the lock, so a reset running at the same
    // time may show in one and not yet in another.
    cJSON_AddNumberToObject(d, "lcdUsedTime", ctx->lcd_used_time.load());
    cJSON_AddNumberToObject(d, "lcdLifeTime", ctx->lcd_life_time.load());
    cJSON_AddNumberToObject(d, "releaseFilmUsedTime", ctx->film_used_time.load());
    cJSON_AddNumberToObject(d, "releaseFilmLifeTime", ctx->film_life_time.load());
    cJSON_AddStringToObject(j, "kind", "devInfo");
    add_tail(j, id, ts, true);
    return print(j, true);
}

// The supplier code goes out twice, inside "data" and again at the top level through add_tail. The
// user id is left out, hence the false.
char *ota_build_bindinfo(ota_ctx_t *ctx, long ts) {
    ident_t id = ident(ctx);
    cJSON *j = cJSON_CreateObject();
    cJSON *d = cJSON_AddObjectToObject(j, "data");
    cJSON_AddStringToObject(d, "supplierCode", id.supplier.c_str());
    cJSON_AddStringToObject(j, "kind", "bindInfo");
    add_tail(j, id, ts, false);
    return print(j, true);
}

// `info` is dereferenced without a check; ota_mqtt_send_printerinfo filters out null before
// calling. The outer members are written by hand because their order differs from add_tail's.
char *ota_build_printerinfo(ota_ctx_t *ctx, const ota_print_info_t *info, long ts) {
    ident_t id = ident(ctx);
    cJSON *j = cJSON_CreateObject();
    cJSON_AddStringToObject(j, "kind", "printer");
    cJSON_AddStringToObject(j, "supplierCode", id.supplier.c_str());
    cJSON *d = cJSON_AddObjectToObject(j, "data");
    cJSON_AddStringToObject(d, "ac", "printInfo");
    // Uses the wrapping name function, so even a state outside the table yields one of its texts.
    cJSON_AddStringToObject(d, "state", ota_state_wire_name(info->state));
    cJSON_AddStringToObject(d, "exception", "0");
    cJSON *pd = cJSON_AddObjectToObject(d, "printData");
    cJSON_AddStringToObject(pd, "file", info->file ? info->file : "");
    cJSON_AddStringToObject(pd, "name", id.printer_name.c_str());
    cJSON *prog = cJSON_AddObjectToObject(pd, "progData");
    cJSON_AddNumberToObject(prog, "currentNum", info->current_layer);
    cJSON_AddNumberToObject(prog, "totalNum", info->total_layers);
    cJSON_AddNumberToObject(prog, "currentTime", info->time_used);
    cJSON_AddNumberToObject(prog, "totalTime", info->time_total);
    cJSON_AddNumberToObject(prog, "startTime", double(info->start_time));
    cJSON_AddStringToObject(prog, "printId", id_text(info->print_id).c_str());
    cJSON *m = cJSON_AddObjectToObject(d, "mslaStatus");
    cJSON_AddItemToObject(m, "chamber_light", enable(ctx->chamber_light.load()));
    // Read once, so that "enable" and "style" agree even if the light changes meanwhile: 0 gives
    // enable false and no style, 1 gives "white", any other value "rgb".
    int light = ctx->status_light.load();
    cJSON *sl = enable(light != 0);
    if (light) cJSON_AddStringToObject(sl, "style", light == 1 ? "white" : "rgb");
    cJSON_AddItemToObject(m, "status_light", sl);
    cJSON *heater = enable(ctx->heater.load());
    cJSON_AddNumberToObject(heater, "temperature", ctx->heater_temperature.load());
    cJSON_AddItemToObject(m, "heater", heater);
    cJSON *platform = cJSON_AddObjectToObject(m, "platform");
    cJSON_AddNumberToObject(platform, "position", ctx->platform_position.load());
    cJSON_AddItemToObject(m, "residue_detection", enable(ctx->residue_detection.load()));
    cJSON_AddItemToObject(m, "print_risk_warning", enable(ctx->print_risk_warning.load()));
    cJSON_AddItemToObject(m, "temperature_warning", enable(ctx->temperature_warning.load()));
    cJSON_AddStringToObject(j, "sn", id.sn.c_str());
    cJSON_AddStringToObject(j, "ts", std::to_string(ts).c_str());
    cJSON_AddStringToObject(j, "uId", id.uid.c_str());
    return print(j, false);
}

// A null `errors` or a count of 0 still produces a message, with an empty "errors" array.
char *ota_build_printer_error(ota_ctx_t *ctx, const char *const *errors, int count,
                              uint32_t print_id, long ts) {
    ident_t id = ident(ctx);
    cJSON *j = cJSON_CreateObject();
    cJSON_AddStringToObject(j, "kind", "printer_error");
    add_tail(j, id, ts, true);
    cJSON *d = cJSON_AddObjectToObject(j, "data");
    cJSON *list = cJSON_AddArrayToObject(d, "errors");
    // A null entry becomes an empty string, because cJSON would make no item from null and the
    // array would come out shorter than `count`.
    for (int i = 0; errors && i < count; ++i)
        cJSON_AddItemToArray(list, cJSON_CreateString(errors[i] ? errors[i] : ""));
    cJSON_AddStringToObject(d, "printId", id_text(print_id).c_str());
    return print(j, false);
}

// `sequence` is the number read from the request, which lets the app pair the answer with its
// command; -1 means the request had none.
char *ota_build_control_ack(ota_ctx_t *ctx, int sequence, int code, const char *msg, long ts) {
    ident_t id = ident(ctx);
    cJSON *j = cJSON_CreateObject();
    cJSON_AddStringToObject(j, "kind", "control_ack");
    cJSON *d = cJSON_AddObjectToObject(j, "data");
    cJSON_AddNumberToObject(d, "code", code);
    cJSON_AddStringToObject(d, "msg", msg ? msg : "");
    cJSON_AddNumberToObject(d, "sequence", sequence);
    add_tail(j, id, ts, true);
    return print(j, false);
}

// Same content as the control ack, but "msg" precedes "code" and the kind repeats that of the
// request.
char *ota_build_remote_print_ack(ota_ctx_t *ctx, int sequence, int code, const char *msg, long ts) {
    ident_t id = ident(ctx);
    cJSON *j = cJSON_CreateObject();
    cJSON_AddStringToObject(j, "kind", "remotePrint");
    cJSON *d = cJSON_AddObjectToObject(j, "data");
    cJSON_AddStringToObject(d, "msg", msg ? msg : "");
    cJSON_AddNumberToObject(d, "code", code);
    cJSON_AddNumberToObject(d, "sequence", sequence);
    add_tail(j, id, ts, true);
    return print(j, false);
}

// `count` is the number of entries passed in, while `total_items` is sent as the caller gives it,
// so one page can report a larger total. Null `entries` yields an empty list.
char *ota_build_file_list(ota_ctx_t *ctx, int page, int items_per_page, const char *path,
                          int total_items, const ota_file_info_t *entries, int count, long ts) {
    ident_t id = ident(ctx);
    cJSON *j = cJSON_CreateObject();
    cJSON_AddStringToObject(j, "kind", "fileList");
    cJSON *d = cJSON_AddObjectToObject(j, "data");
    cJSON *list = cJSON_AddArrayToObject(d, "list");
    for (int i = 0; entries && i < count; ++i) {
        const ota_file_info_t &e = entries[i];
        cJSON *o = cJSON_CreateObject();
        cJSON_AddStringToObject(o, "name", e.name);
        cJSON_AddNumberToObject(o, "estimated_printing_time", e.estimated_printing_time);
        // A negative weight means there is none to report and drops the member; 0 is a value and
        // is sent. The resin weight follows the same rule.
        if (e.filament_weight_total >= 0)
            cJSON_AddNumberToObject(o, "filament_weight_total", e.filament_weight_total);
        if (e.resin_weight_total >= 0)
            cJSON_AddNumberToObject(o, "resin_weight_total", e.resin_weight_total);
        cJSON_AddNumberToObject(o, "layer_count", e.layer_count);
        cJSON_AddStringToObject(o, "thumbnail_url", e.thumbnail_url);
        cJSON_AddItemToArray(list, o);
    }
    cJSON_AddNumberToObject(d, "page", page);
    cJSON_AddNumberToObject(d, "itemsPerPage", items_per_page);
    cJSON_AddNumberToObject(d, "totalItems", total_items);
    cJSON_AddStringToObject(d, "path", path ? path : "");
    add_tail(j, id, ts, true);
    return print(j, false);
}

// Two details differ from the other messages: the user id member is "uid" in lower case, and
// "code" is the string "200" rather than a number. Sharing add_tail here would change the first.
char *ota_build_live_info(ota_ctx_t *ctx, const char *pin_code, long ts) {
    ident_t id = ident(ctx);
    cJSON *j = cJSON_CreateObject();
    cJSON_AddStringToObject(j, "kind", "liveInfo");
    cJSON *d = cJSON_AddObjectToObject(j, "data");
    cJSON_AddStringToObject(d, "msg", "success");
    cJSON_AddStringToObject(d, "code", "200");
    cJSON_AddStringToObject(d, "pinCode", pin_code ? pin_code : "");
    cJSON_AddStringToObject(d, "udid", id.udid.c_str());
    cJSON_AddStringToObject(j, "sn", id.sn.c_str());
    cJSON_AddStringToObject(j, "uid", id.uid.c_str());
    cJSON_AddStringToObject(j, "ts", std::to_string(ts).c_str());
    cJSON_AddStringToObject(j, "supplierCode", id.supplier.c_str());
    return print(j, true);
}

// Carries the supplier code at both levels, like the bind info message, and no user id.
char *ota_build_unbind(ota_ctx_t *ctx, long ts) {
    ident_t id = ident(ctx);
    cJSON *j = cJSON_CreateObject();
    cJSON_AddStringToObject(j, "kind", "unbind");
    cJSON_AddStringToObject(j, "supplierCode", id.supplier.c_str());
    cJSON *d = cJSON_AddObjectToObject(j, "data");
    cJSON_AddStringToObject(d, "supplierCode", id.supplier.c_str());
    cJSON_AddStringToObject(j, "sn", id.sn.c_str());
    cJSON_AddStringToObject(j, "ts", std::to_string(ts).c_str());
    return print(j, true);
}

// ---- senders ----

namespace {
long now_s() {
    return long(time(nullptr));
}

// Takes ownership of the text and frees it whether or not publishing worked. A null text, from a
// failed build, gives -1 without a publish; otherwise the result is that of ota_mqtt_publish.
int publish_free(ota_ctx_t *ctx, char *text) {
    if (!text) return -1;
    int rc = ota_mqtt_publish(ctx, text);
    free(text);
    return rc;
}
}  // namespace

int ota_mqtt_send_devinfo(ota_ctx_t *ctx) {
    return ctx ? publish_free(ctx, ota_build_devinfo(ctx, now_s())) : -1;
}
int ota_mqtt_send_bindinfo(ota_ctx_t *ctx) {
    return ctx ? publish_free(ctx, ota_build_bindinfo(ctx, now_s())) : -1;
}
// A null `info` is refused here because the builder reads through it at once.
int ota_mqtt_send_printerinfo(ota_ctx_t *ctx, const ota_print_info_t *info) {
    return ctx && info ? publish_free(ctx, ota_build_printerinfo(ctx, info, now_s())) : -1;
}
int ota_mqtt_send_printer_error(ota_ctx_t *ctx, const char *const *errors, int count,
                                uint32_t print_id) {
    return ctx ? publish_free(ctx, ota_build_printer_error(ctx, errors, count, print_id, now_s()))
               : -1;
}
// Goes through the queue instead of publish_free: the text is handed to ota_mqtt_queue and not
// freed here, and no result comes back. The dispatcher's command answers take this route.
void send_control_ack(ota_ctx_t *ctx, int sequence, int code, const char *msg) {
    if (ctx) ota_mqtt_queue(ctx, ota_build_control_ack(ctx, sequence, code, msg, now_s()));
}
void ota_remote_print_ack(ota_ctx_t *ctx, int sequence, int code, const char *msg) {
    if (ctx) ota_mqtt_queue(ctx, ota_build_remote_print_ack(ctx, sequence, code, msg, now_s()));
}
// Handed to the queue like the two acks above. The entries are copied into the text before this
// returns, so the caller may release them afterwards.
void ota_send_file_list(ota_ctx_t *ctx, int page, int items_per_page, const char *path,
                        int total_items, const ota_file_info_t *entries, int count) {
    if (ctx)
        ota_mqtt_queue(ctx, ota_build_file_list(ctx, page, items_per_page, path, total_items,
                                                entries, count, now_s()));
}
int stream_live_info_update(ota_ctx_t *ctx, const char *pin_code) {
    return ctx ? publish_free(ctx, ota_build_live_info(ctx, pin_code, now_s())) : -1;
}
int mqtt_unbind(ota_ctx_t *ctx) {
    return ctx ? publish_free(ctx, ota_build_unbind(ctx, now_s())) : -1;
}

// Only fills the caller's buffer with the text for the code; nothing is published. It returns -1
// for a null argument, a zero size or a failed build, and then leaves `buf` untouched.
int mqtt_get_bind_qrcode(ota_ctx_t *ctx, char *buf, size_t size) {
    if (!ctx || !buf || size == 0) return -1;
    ident_t id = ident(ctx);
    cJSON *j = cJSON_CreateObject();
    cJSON_AddStringToObject(j, "kind", "bind");
    cJSON *d = cJSON_AddObjectToObject(j, "data");
    cJSON_AddStringToObject(d, "sn", id.sn.c_str());
    cJSON_AddStringToObject(d, "supplierCode", id.supplier.c_str());
    char *text = print(j, true);
    if (!text) return -1;
    ota_copy_text(buf, size, text);
    free(text);
    return 0;
}
