// Uploads to the cloud: presigned PUTs of videos, logs and photos, the photo form post and the
// S3-style thumbnail post. Each transfer has its own progress and stop record; only the video
// PUT is the context's upload with progress that "upload_stop" reaches.
#include <cJSON.h>
#include <strings.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "base/log.h"
#include "cloud/ota/ota.h"
#include "cloud/ota/ota_internal.h"

namespace {
constexpr const char *kVideoPath = "/prod-api/printer/public/request_upload_video";
constexpr const char *kLogPath = "/prod-api/printer/public/request_upload_log";
constexpr const char *kImagePath = "/prod-api/printer/public/device_image";

// False for a null path and for anything but a regular file, such as a directory.
bool file_exists(const char *path) {
    struct stat st {};
    return path && stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

std::string last_component(const char *path) {
    // "a/b.jpg" gives "b.jpg", and a path without a slash is returned whole.
    const char *slash = strrchr(path, '/');
    return slash ? slash + 1 : path;
}

const char *video_type(const char *path) {
    // The dot is searched in the last component alone: "/clips.h264/take1" has no extension and
    // falls back to mp4, while "/clips/TAKE1.MP4" matches because case is ignored.
    const char *name = strrchr(path, '/');
    name = name ? name + 1 : path;
    const char *dot = strrchr(name, '.');
    const char *ext = dot ? dot + 1 : "";
    if (strcasecmp(ext, "mjpeg") == 0) return "mjpeg";
    if (strcasecmp(ext, "h264") == 0) return "h264";
    if (strcasecmp(ext, "mp4") == 0) return "mp4";
    log_printf_lvl(LOG_LEVEL_WARN, "[ %s ] unknown video ext (%s), fallback videoType=mp4\n",
                   "mqtt_video_upload", dot ? ext : "none");
    return "mp4";
}

// Returns 0 for any 2xx answer and 1 for every failure, so callers cannot tell a transport error
// from a refusal; the log does. With both ctx and xfer the PUT reports progress and can be
// stopped.
int put_file(const char *tag, const char *url, const char *path, ota_ctx_t *ctx,
             ota_transfer_t *xfer) {
    FILE *f = fopen(path, "rb");
    if (!f) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ %s ] open failed: %s\n", tag, path);
        return 1;
    }
    // The size is taken by seeking to the end. The seek back is essential: the body is read from
    // the current position and would otherwise be empty.
    fseeko(f, 0, SEEK_END);
    off_t size = ftello(f);
    fseeko(f, 0, SEEK_SET);
    ota_http_req req;
    req.tag = tag;
    req.method = "PUT";
    req.url = url;
    req.expect_empty = true;
    req.put_file = f;
    req.put_size = size;
    std::string reply;
    req.reply = &reply;
    // An upload with progress gets a connect limit and the low-speed option in place of a limit on
    // the whole transfer, so a large video on a slow line may take longer than the 120 s that the
    // plain PUT is given.
    if (ctx && xfer) {
        req.ctx = ctx;
        req.xfer = xfer;
        req.progress_upload = true;
        req.log_upload_stop = true;
        req.connect_timeout_s = 15;
        req.low_speed = true;
    } else {
        req.timeout_s = 120;
    }
    ota_http_res r = ota_http_perform(req);
    // The request reads its body from f, so the file is closed after ota_http_perform has
    // returned.
    fclose(f);
    if (r.code != CURLE_OK) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ %s ] curl_easy_perform() failed: %s\n", tag,
                       r.error.c_str());
        return 1;
    }
    // The transfer itself may succeed although the store refuses the file, so the HTTP status
    // needs its own test: a 403 arrives with CURLE_OK.
    if (r.http < 200 || r.http > 299) {
        log_printf_lvl(LOG_LEVEL_WARN, "[ %s ] PUT failed, http=%ld\n", tag, r.http);
        return 1;
    }
    return 0;
}

// The values for photo_mime, gathered before the request. `path` is borrowed from the caller and
// must stay valid until the request is over.
struct photo_form_t {
    const char *path;
    std::string name, sn, user, password, start, current, total, ts;
};

// Handed to the request as build_mime, with the photo_form_t as `arg`. The form is returned
// without being freed here. libcurl copies the names and values but reads the photo from its path
// while sending.
curl_mime *photo_mime(CURL *h, void *arg) {
    auto *p = static_cast<photo_form_t *>(arg);
    curl_mime *m = curl_mime_init(h);
    curl_mimepart *part = curl_mime_addpart(m);
    curl_mime_name(part, "file");
    curl_mime_filedata(part, p->path);
    // Set explicitly so that the name in the form comes from the prepared p->name.
    curl_mime_filename(part, p->name.c_str());
    curl_mime_type(part, "image/jpeg");
    auto field = [&](const char *name, const std::string &value) {
        curl_mimepart *f = curl_mime_addpart(m);
        curl_mime_name(f, name);
        curl_mime_data(f, value.c_str(), CURL_ZERO_TERMINATED);
    };
    field("sn", p->sn);
    field("username", p->user);
    field("password", p->password);
    field("Mode", "auto");
    field("startTime", p->start);
    field("currentLay", p->current);
    field("totalLays", p->total);
    field("ts", p->ts);
    field("format", "jpg");
    return m;
}

// Holds the policy and the PNG path as borrowed pointers; both must outlive the request.
// `file_name` is the last part of the object key, not of the local path.
struct thumb_form_t {
    const ota_thumb_upload_policy_t *policy;
    const char *png;
    std::string key, file_name;
};

// Builds the S3 form post. The order matters: S3 ignores fields that follow the file, so the key,
// the policy and the signature fields come first and the file part stays last. A new field belongs
// above the file.
curl_mime *thumb_mime(CURL *h, void *arg) {
    auto *t = static_cast<thumb_form_t *>(arg);
    curl_mime *m = curl_mime_init(h);
    auto field = [&](const char *name, const char *value) {
        curl_mimepart *f = curl_mime_addpart(m);
        curl_mime_name(f, name);
        curl_mime_data(f, value, CURL_ZERO_TERMINATED);
    };
    field("key", t->key.c_str());
    field("policy", t->policy->policy);
    field("x-amz-algorithm", t->policy->x_amz_algorithm);
    field("x-amz-credential", t->policy->x_amz_credential);
    field("x-amz-date", t->policy->x_amz_date);
    field("x-amz-signature", t->policy->x_amz_signature);
    curl_mimepart *part = curl_mime_addpart(m);
    curl_mime_name(part, "file");
    curl_mime_filedata(part, t->png);
    curl_mime_filename(part, t->file_name.c_str());
    curl_mime_type(part, "image/png");
    return m;
}

// An object store's error answer echoes what it was given, the request's signature among it:
// only its error code goes to the log.
std::string store_reply_for_log(const std::string &text) {
    // For "<Error><Code>AccessDenied</Code>" open is 7 and close is 25; the tag has 6 characters,
    // so the 25 - 7 - 6 = 12 characters from position 13 are returned. With a tag missing or a
    // code above 64 characters just the size of the answer is logged.
    const size_t open = text.find("<Code>");
    const size_t close = open == std::string::npos ? open : text.find("</Code>", open);
    if (close != std::string::npos && close - open - 6 <= 64)
        return text.substr(open + 6, close - open - 6);
    return "(" + std::to_string(text.size()) + " bytes)";
}

std::string compact(cJSON *j) {
    // Takes over the object: j is deleted here, so the caller must not use it afterwards. The
    // result is empty when printing fails.
    char *text = cJSON_PrintUnformatted(j);
    std::string s = text ? text : "";
    cJSON_free(text);
    cJSON_Delete(j);
    return s;
}
}  // namespace

// Returns 0 when the upload may start and 1 otherwise. A null path is caught by file_exists, so
// callers need no test of their own before this call.
int ota_upload_precheck(ota_ctx_t *ctx, const char *path, const char *tag) {
    if (!ctx || !file_exists(path)) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ %s ] file not found: %s\n", tag, path ? path : "(null)");
        return 1;
    }
    std::lock_guard<std::mutex> lk(ctx->lock);
    // The serial number needs at least 16 characters: 15 are refused, 16 pass. The password is
    // filled in by the registration reply, so an empty one means that there is nothing to identify
    // the device with.
    if (strlen(ctx->device_sn) <= 15 || ctx->mqtt_password[0] == '\0') {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ %s ] device not registered (sn/password missing)\n",
                       tag);
        return 1;
    }
    return 0;
}

int ota_parse_upload_url_reply(const char *tag, const char *text, char *url, size_t url_size) {
    // Returns 0 just for a numeric code 200 together with a URL that is not empty, and 1 for all
    // else. `url` may be null when the caller wants no more than the verdict; it is left untouched
    // on failure.
    cJSON *j = text ? cJSON_Parse(text) : nullptr;
    if (!j) {
        log_printf_lvl(LOG_LEVEL_WARN, "[ %s ] invalid json response: %s\n", tag,
                       ota_json_for_log(text ? text : "").c_str());
        return 1;
    }
    cJSON *code = cJSON_GetObjectItem(j, "code");
    cJSON *data = cJSON_GetObjectItem(j, "data");
    // The lookup accepts a null data, so a reply without "data" ends in the rejected branch.
    cJSON *u = cJSON_GetObjectItem(data, "url");
    int ret = 1;
    if (cJSON_IsNumber(code) && code->valueint == 200 && cJSON_IsString(u) && u->valuestring[0]) {
        if (url && url_size) ota_copy_text(url, url_size, u->valuestring);
        ret = 0;
    } else {
        const char *msg = cJSON_GetStringValue(cJSON_GetObjectItem(j, "msg"));
        log_printf_lvl(LOG_LEVEL_WARN, "[ %s ] server rejected: code=%d msg=%s\n", tag,
                       cJSON_IsNumber(code) ? code->valueint : -1, msg ? msg : "?");
    }
    cJSON_Delete(j);
    return ret;
}

int ota_request_upload_url(const char *api_path, const char *body, char *url, size_t url_size,
                           char *reply, size_t reply_size) {
    // Returns 1 for missing arguments, the code of ota_post when the request fails, and otherwise
    // the verdict of ota_parse_upload_url_reply.
    if (!api_path || !body) return 1;
    char text[4096] = "";
    int ret = ota_post(ota_api_url(api_path).c_str(), body, strlen(body), text, sizeof text);
    // Copied before the result is tested, so that the caller gets what the server sent on failure
    // too.
    if (reply && reply_size) ota_copy_text(reply, reply_size, text);
    if (ret != 0) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ %s ] %s failed, ret=%d\n", __func__, api_path, ret);
        return ret;
    }
    return ota_parse_upload_url_reply(__func__, text, url, url_size);
}

int curl_put_file(const char *url, const char *path, ota_ctx_t *ctx) {
    // Without a context this is a plain PUT with no progress and no stop, and it leaves the
    // context's upload record alone.
    if (!url || !path) return 1;
    if (!ctx) return put_file(__func__, url, path, nullptr, nullptr);
    // A context's PUT with progress counts as its running upload.
    ota_transfer_t xfer;
    ota_xfer_begin(ctx, &xfer, ota_xfer_kind::upload);
    int ret = put_file(__func__, url, path, ctx, &xfer);
    ota_xfer_end(ctx, &xfer, ota_xfer_kind::upload);
    return ret;
}

int mqtt_video_upload(ota_ctx_t *ctx, const char *path, char *reply, size_t reply_size,
                      uint32_t print_id, ota_transfer_t *caller_xfer) {
    // The steps are precheck, request for a presigned URL, then the PUT. Once ota_xfer_begin has
    // run, each exit calls ota_xfer_end, so the transfer does not stay registered after the
    // return. The result is 0, 1, or the code of the URL request.
    const char *tag = __func__;
    if (ota_upload_precheck(ctx, path, tag) != 0) return 1;
    const char *type = video_type(path);
    ota_transfer_t own_xfer;
    // A caller that passes its own record can watch and stop the transfer from outside. That
    // record must live until this function returns; own_xfer serves the other callers.
    ota_transfer_t &xfer = caller_xfer ? *caller_xfer : own_xfer;
    ota_xfer_begin(ctx, &xfer, ota_xfer_kind::upload);
    if (xfer.stop.load()) {
        log_printf_lvl(LOG_LEVEL_INFO, "[ %s ] upload stopped before URL request\n", tag);
        ota_xfer_progress(ctx, &xfer, 0);
        ota_xfer_end(ctx, &xfer, ota_xfer_kind::upload);
        return 1;
    }
    std::string id = std::to_string(print_id);
    cJSON *j = cJSON_CreateObject();
    cJSON_AddStringToObject(j, "sn", ota_ctx_text(ctx, ctx->device_sn).c_str());
    cJSON_AddStringToObject(j, "password", ota_ctx_text(ctx, ctx->mqtt_password).c_str());
    cJSON_AddStringToObject(j, "printId", id.c_str());
    cJSON_AddStringToObject(j, "videoType", type);
    std::string body = compact(j);
    char url[2048] = "";
    int ret = ota_request_upload_url(kVideoPath, body.c_str(), url, sizeof url, reply, reply_size);
    if (ret != 0) {
        ota_xfer_end(ctx, &xfer, ota_xfer_kind::upload);
        return ret;
    }
    // The URL request is not given xfer, so a stop that comes during it has to be noticed here,
    // before the file is sent. The progress goes back to 0 as in the earlier test.
    if (xfer.stop.load()) {
        log_printf_lvl(LOG_LEVEL_INFO, "[ %s ] upload stopped before PUT\n", tag);
        ota_xfer_progress(ctx, &xfer, 0);
        ota_xfer_end(ctx, &xfer, ota_xfer_kind::upload);
        return 1;
    }
    // Calls put_file directly and not curl_put_file, which would begin a second transfer on the
    // same context.
    ret = put_file("curl_put_file", url, path, ctx, &xfer);
    ota_xfer_end(ctx, &xfer, ota_xfer_kind::upload);
    if (ret == 0)
        log_printf_lvl(LOG_LEVEL_INFO, "[ %s ] upload %s (printId=%s, %s) -> OK\n", tag, path,
                       id.c_str(), type);
    else
        log_printf_lvl(LOG_LEVEL_ERROR, "[ %s ] upload %s (printId=%s, %s) -> FAIL (%d)\n", tag,
                       path, id.c_str(), type, ret);
    return ret;
}

int ota_upload_log(ota_ctx_t *ctx, const char *path, char *reply, size_t reply_size) {
    // Works like the video upload but without a transfer record: the PUT has the 120 s limit,
    // reports no progress and is out of reach of "upload_stop".
    const char *tag = __func__;
    if (ota_upload_precheck(ctx, path, tag) != 0) return 1;
    cJSON *j = cJSON_CreateObject();
    cJSON_AddStringToObject(j, "sn", ota_ctx_text(ctx, ctx->device_sn).c_str());
    cJSON_AddStringToObject(j, "password", ota_ctx_text(ctx, ctx->mqtt_password).c_str());
    std::string body = compact(j);
    char url[2048] = "";
    int ret = ota_request_upload_url(kLogPath, body.c_str(), url, sizeof url, reply, reply_size);
    // Skipped when no URL was obtained; ret then still holds the code of the request, which is
    // logged and returned.
    if (ret == 0) ret = put_file("curl_put_file", url, path, nullptr, nullptr);
    if (ret == 0)
        log_printf_lvl(LOG_LEVEL_INFO, "[ %s ] upload %s -> OK\n", tag, path);
    else
        log_printf_lvl(LOG_LEVEL_ERROR, "[ %s ] upload %s -> FAIL (%d)\n", tag, path, ret);
    return ret;
}

int ota_photo_upload_url(ota_ctx_t *ctx, const char *path, const char *url) {
    const char *tag = __func__;
    // The caller brings a finished URL, so no request to the cloud precedes the PUT and the
    // registration data are not needed. The context is tested for null but not used further.
    if (!ctx || !path || !url || !*url) return 1;
    if (!file_exists(path)) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ %s ] file not found: %s\n", tag, path);
        return 1;
    }
    int ret = put_file("curl_put_file", url, path, nullptr, nullptr);
    if (ret == 0)
        log_printf_lvl(LOG_LEVEL_INFO, "[ %s ] upload %s -> OK\n", tag, path);
    else
        log_printf_lvl(LOG_LEVEL_ERROR, "[ %s ] upload %s -> FAIL (%d)\n", tag, path, ret);
    return ret;
}

int mqtt_photo_upload(ota_ctx_t *ctx, const char *path, char *reply, size_t reply_size,
                      long start_time, int current_layer, int total_layers) {
    // Returns 0 for HTTP 200 or 201, 1 for bad arguments, a missing file or a transport error, and
    // otherwise the HTTP status itself, so a 413 comes back as 413.
    if (!ctx || !path) return 1;
    if (!file_exists(path)) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ %s ] file not found: %s\n", __func__, path);
        return 1;
    }
    // The values are matched to photo_form_t by position. Eight of its nine fields are strings, so
    // a swapped pair would still compile and send, for example, the layer count as the current
    // layer.
    photo_form_t form{path,
                      last_component(path),
                      ota_ctx_text(ctx, ctx->device_sn),
                      ota_ctx_text(ctx, ctx->mqtt_username),
                      ota_ctx_text(ctx, ctx->mqtt_password),
                      std::to_string(start_time),
                      std::to_string(current_layer),
                      std::to_string(total_layers),
                      ota_ts_text()};
    // The photo post has no progress and no stop; it does not touch the running video upload.
    std::string text;
    ota_http_req req;
    req.tag = __func__;
    req.method = "POST";
    req.url = ota_api_url(kImagePath);
    req.expect_empty = true;
    req.token = true;
    req.connect_timeout_s = 15;
    req.low_speed = true;
    req.build_mime = photo_mime;
    req.mime_arg = &form;
    req.reply = &text;
    // Set by hand because this post has no transfer record that would do it.
    flags_update(&ctx->lock, ctx, FLAGS_UPLOADING, 0);
    ota_http_res r = ota_http_perform(req);
    {
        // FLAGS_UPLOADING stays while the context's upload with progress runs.
        std::lock_guard<std::mutex> lk(ctx->lock);
        // upload_xfer tells whether a video upload is registered. The test and the clearing share
        // one hold of ctx->lock, the lock that flags_update is given as well.
        if (!ctx->upload_xfer) ctx->flags.fetch_and(~FLAGS_UPLOADING);
    }
    // Stored before the checks, so the caller can read the server's text for a refused photo too.
    if (reply && reply_size) ota_copy_text(reply, reply_size, text);
    if (r.code != CURLE_OK) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ %s ] curl_easy_perform() failed: %s\n", __func__,
                       r.error.c_str());
        return 1;
    }
    if (r.http == 200 || r.http == 201) return 0;
    log_printf_lvl(LOG_LEVEL_WARN, "[MQTT-%s:%d] request failed, http=%d\n", __func__, __LINE__,
                   int(r.http));
    return int(r.http);
}

int ota_thumbnail_upload(ota_ctx_t * /*ctx*/, const ota_thumb_upload_policy_t *policy,
                         const char *png_path, const char *object_key) {
    // Authorised by the policy's signature fields alone: neither serial number nor password is
    // sent, and the context is not used. Returns 0 on success, 1 for bad arguments or a transport
    // error, and otherwise the HTTP status.
    const char *tag = __func__;
    if (!policy || !policy->postURL[0] || !png_path || !object_key) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ %s ] invalid args (postURL/local_file/object_key)\n",
                       tag);
        return 1;
    }
    // The key "thumbs/a.png" gives the form the file name "a.png", whatever the local file is
    // called.
    thumb_form_t form{policy, png_path, object_key, last_component(object_key)};
    log_printf_lvl(LOG_LEVEL_DEBUG, "[ %s ] POST %s key=%s file=%s\n", tag,
                   ota_url_for_log(policy->postURL).c_str(), object_key, png_path);
    std::string text;
    ota_http_req req;
    req.tag = tag;
    req.method = "POST";
    req.url = policy->postURL;
    req.timeout_s = 30;
    req.build_mime = thumb_mime;
    req.mime_arg = &form;
    req.reply = &text;
    req.verbose_headers = true;
    ota_http_res r = ota_http_perform(req);
    if (r.code != CURLE_OK) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ %s ] curl_easy_perform() failed: %s\n", tag,
                       r.error.c_str());
        return 1;
    }
    // S3 answers a form post with 204 unless the form asks for another success status, so 204 has
    // to count beside 200 and 201.
    if (r.http == 200 || r.http == 201 || r.http == 204) {
        log_printf_lvl(LOG_LEVEL_INFO, "[ %s ] S3 upload OK (http=%ld): %s\n", tag, r.http,
                       object_key);
        return 0;
    }
    log_printf_lvl(LOG_LEVEL_WARN, "[ %s ] S3 upload failed http=%ld resp=%s\n", tag, r.http,
                   store_reply_for_log(text).c_str());
    return int(r.http);
}
