// The HTTPS transfer core of the cloud library and its two plain requests (GET and JSON POST):
// every transfer verifies the peer against the CA file, speaks https only (redirects are
// followed here, hop by hop, so each hop is checked), and carries the access token only to the
// API host. URLs and bodies are logged without their secrets.
#include <cJSON.h>
#include <curl/curl.h>
#include <strings.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>

#include "base/clock.h"
#include "base/log.h"
#include "base/utils.h"  // G_ThreadExitFlag
#include "cloud/ota/ota.h"
#include "cloud/ota/ota_download_sink.h"
#include "cloud/ota/ota_internal.h"

namespace {
constexpr size_t kReplyMax = 4095;
// Bounds the requests sent: with 5, hops 0 to 4 run, and a redirect answered at hop 4 is not
// followed.
constexpr int kMaxRedirects = 5;
constexpr uint64_t kLowSpeedWindowNs = 60ull * 1'000'000'000ull;
constexpr uint64_t kLowSpeedBytesPerS = 1024;

// Transfers may start on several threads at once; call_once makes the late ones wait until
// libcurl's global setup is complete.
void curl_global_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The handle is kept beside the request because write_callback needs the status code while the
// body is still arriving.
struct sink_t {
    const ota_http_req *req;
    CURL *h;
};

// Bodies of redirect answers are not the reply: only the last hop's body is kept.
size_t write_callback(char *data, size_t size, size_t n, void *user) {
    auto *s = static_cast<sink_t *>(user);
    size_t len = size * n;
    long code = 0;
    curl_easy_getinfo(s->h, CURLINFO_RESPONSE_CODE, &code);
    if (s->req->follow_redirects && code >= 300 && code < 400) return len;
    // Returning a count other than len makes libcurl fail the transfer, which is how a failed file
    // write or digest update ends the download.
    if (s->req->out) return s->req->out->put(data, len) ? len : 0;
    if (s->req->reply) {
        std::string &r = *s->req->reply;
        // Text past the limit is dropped, yet the full len is returned below, so a long reply is
        // cut and does not fail the transfer.
        if (r.size() < kReplyMax) r.append(data, std::min(len, kReplyMax - r.size()));
    }
    return len;
}

// One instance serves all hops of a request. stopped tells ota_http_perform that the abort was
// asked for, since libcurl reports the same code for every abort from the callback.
struct progress_t {
    const ota_http_req *req;
    ota_low_speed_t low;
    bool stopped = false;
    bool slow = false;
};

// libcurl calls this repeatedly during a transfer, also while no data moves; a nonzero return
// aborts it. That makes it the place for the exit flag, the stop request and the low-speed rule.
int xferinfo_callback(void *user, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal,
                      curl_off_t ulnow) {
    auto *p = static_cast<progress_t *>(user);
    const ota_http_req &r = *p->req;
    // The program's exit ends every transfer: the shutdown joins the threads that run them.
    if (G_ThreadExitFlag.load()) {
        p->stopped = true;
        return 1;
    }
    if (r.xfer && r.xfer->stop.load()) {
        ota_xfer_progress(r.ctx, r.xfer, 0);
        if (r.log_upload_stop) log_printf_lvl(LOG_LEVEL_INFO, "[ UPLOAD ] upload stop!\n");
        p->stopped = true;
        return 1;
    }
    curl_off_t total = r.progress_upload ? ultotal : dltotal;
    curl_off_t now = r.progress_upload ? ulnow : dlnow;
    // The total is 0 while the size is unknown, so the test also prevents a division by zero.
    // Example: 150 of 600 bytes gives 25.
    if (r.xfer && total > 0) ota_xfer_progress(r.ctx, r.xfer, int(now * 100 / total));
    // Both directions are added, so an upload that receives nothing still counts as moving.
    if (r.low_speed && ota_low_speed_abort(&p->low, mono_ns(), uint64_t(dlnow + ulnow))) {
        log_printf_lvl(LOG_LEVEL_WARN, "[ %s ] transfer below %llu B/s for 60 s, aborted\n", r.tag,
                       static_cast<unsigned long long>(kLowSpeedBytesPerS));
        p->slow = true;
        return 1;
    }
    return 0;
}

// The item size is 1, so fread returns a byte count also for a short last piece; 0 at the end of
// the file tells libcurl the body is complete.
size_t read_callback(char *buf, size_t size, size_t n, void *user) {
    return fread(buf, 1, size * n, static_cast<FILE *>(user));
}

void trim_line_end(const char *&data, size_t &len) {
    while (len && (data[len - 1] == '\n' || data[len - 1] == '\r')) --len;
}

// Only header blocks are traced; body and TLS data are left out. The data carries no terminating
// NUL, so it is handled through a view with its size.
int debug_callback(CURL *, curl_infotype type, char *data, size_t size, void *) {
    if (type != CURLINFO_HEADER_IN && type != CURLINFO_HEADER_OUT) return 0;
    // Sent headers come as one block: one trace line per header line, the request line
    // without its query.
    const char *dir = type == CURLINFO_HEADER_IN ? "<<" : ">>";
    std::string_view all(data, size);
    while (!all.empty()) {
        size_t nl = all.find('\n');
        std::string_view line = all.substr(0, nl);
        // A last line without a newline leaves an empty rest, which ends the loop.
        all = nl == std::string_view::npos ? std::string_view() : all.substr(nl + 1);
        const char *p = line.data();
        size_t len = line.size();
        trim_line_end(p, len);
        // The blank line that closes a header block is not worth a trace line.
        if (len == 0) continue;
        std::string shown(p, len);
        // " HTTP/" marks the request line. Example: "PUT /a/b?k=1 HTTP/1.1" is split before "
        // HTTP/", the first part is cut at the "?", and "PUT /a/b HTTP/1.1" is logged.
        if (type == CURLINFO_HEADER_OUT && shown.find(" HTTP/") != std::string::npos)
            shown = ota_url_for_log(shown.substr(0, shown.find(" HTTP/"))) +
                    shown.substr(shown.find(" HTTP/"));
        log_printf_lvl(LOG_LEVEL_TRACE, "[ thumbnail-hdr ] %s %.*s\n", dir, int(shown.size()),
                       shown.c_str());
    }
    return 0;
}

bool is_redirect(long code) {
    return code == 301 || code == 302 || code == 303 || code == 307 || code == 308;
}

// Rewrites the parsed tree in place, descending into nested objects and arrays, so the caller must
// pass a tree used for logging only. Key names are compared without regard to case.
void redact_json(cJSON *item) {
    for (cJSON *c = item ? item->child : nullptr; c; c = c->next) {
        if (c->child) {
            redact_json(c);
            continue;
        }
        if (!cJSON_IsString(c) || !c->string) continue;
        const char *k = c->string;
        if (strcasecmp(k, "password") == 0 || strcasecmp(k, "policy") == 0 ||
            strcasecmp(k, "x-amz-signature") == 0 || strcasecmp(k, "x_amz_signature") == 0 ||
            strcasecmp(k, "udid") == 0) {
            char shown[32];
            // The length is kept because it still shows whether a value was present: a password of
            // six characters becomes "(6 chars)".
            snprintf(shown, sizeof shown, "(%zu chars)", strlen(c->valuestring));
            cJSON_SetValuestring(c, shown);
        } else if (strcasestr(k, "url")) {
            cJSON_SetValuestring(c, ota_url_for_log(c->valuestring).c_str());
        }
    }
}
}  // namespace

// Judges whole windows, not single moments. Example: a window opened at 10 s with 0 bytes is first
// judged at 70 s. With 50000 bytes moved it aborts, as 60 x 1024 = 61440 are needed; with 100000 a
// new window starts there. A stall after a fast start is therefore caught in the following window.
bool ota_low_speed_abort(ota_low_speed_t *s, uint64_t now_ns, uint64_t bytes) {
    // A start of 0 means no window is open yet, so the first call only records where counting
    // begins.
    if (s->window_start_ns == 0) {
        s->window_start_ns = now_ns;
        s->window_bytes = bytes;
        return false;
    }
    if (now_ns - s->window_start_ns < kLowSpeedWindowNs) return false;
    if (bytes - s->window_bytes < kLowSpeedBytesPerS * 60) return true;
    s->window_start_ns = now_ns;
    s->window_bytes = bytes;
    return false;
}

std::string ota_url_for_log(std::string_view url) {
    // Without "?" or "#" the search gives npos, and substr then keeps the whole text.
    size_t cut = url.find_first_of("?#");
    return std::string(url.substr(0, cut));
}

std::string ota_json_for_log(std::string_view text) {
    cJSON *j = cJSON_ParseWithLength(text.data(), text.size());
    // Text that does not parse cannot be redacted by key, so only its size is logged. This
    // includes a JSON reply that was cut at kReplyMax.
    if (!j) {
        char shown[48];
        snprintf(shown, sizeof shown, "(%zu bytes, not JSON)", text.size());
        return shown;
    }
    redact_json(j);
    char *out = cJSON_PrintUnformatted(j);
    std::string s = out ? out : "";
    cJSON_free(out);
    cJSON_Delete(j);
    return s;
}

std::optional<ota_url_t> ota_url_parse(const char *url) {
    if (!url || !*url) return std::nullopt;
    CURLU *u = curl_url();
    if (!u) return std::nullopt;
    std::optional<ota_url_t> out;
    // Schemes unknown to libcurl are accepted by the parser here; it is up to the caller to
    // compare the scheme, as ota_http_perform does.
    if (curl_url_set(u, CURLUPART_URL, url, CURLU_DEFAULT_SCHEME | CURLU_NON_SUPPORT_SCHEME) ==
        CURLUE_OK) {
        char *scheme = nullptr, *host = nullptr, *port = nullptr;
        if (curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
            curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
            curl_url_get(u, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
            // The parts are copied into strings here, before the libcurl buffers are freed below.
            out = ota_url_t{scheme, host, atol(port)};
            for (char &c : out->scheme) c = char(tolower(c));
        }
        curl_free(scheme);
        curl_free(host);
        curl_free(port);
    }
    curl_url_cleanup(u);
    return out;
}

bool ota_url_is_api_host(const ota_url_t &u) {
    // The setting goes through the same parser as the URL, so an optional ":port" in it is
    // compared as a number and a missing one counts as 443.
    auto api = ota_url_parse(("https://" + ota_setting_api_host()).c_str());
    return api && u.scheme == "https" && strcasecmp(api->host.c_str(), u.host.c_str()) == 0 &&
           api->port == u.port;
}

// The parts are joined as they are, so path must begin with a slash.
std::string ota_api_url(const char *path) {
    return "https://" + ota_setting_api_host() + path;
}

// Each pass of the loop is one complete request to one URL. It ends on a refused URL, a failed
// transfer, an answer that is not to be followed, or the hop limit. A code of CURLE_OK says only
// that an answer came: callers must look at http as well, which may still be a redirect or an
// error status.
ota_http_res ota_http_perform(const ota_http_req &req) {
    curl_global_once();
    ota_http_res res;
    CURL *h = curl_easy_init();
    if (!h) {
        res.code = CURLE_FAILED_INIT;
        res.error = "curl_easy_init failed";
        return res;
    }
    const std::string ca = ota_setting_ca_file();
    const std::string token_line = "token:" + ota_setting_token();
    sink_t sink{&req, h};
    progress_t prog{&req, {}};
    std::string url = req.url;
    curl_mime *mime = nullptr;
    for (int hop = 0;; ++hop) {
        // The check runs on every pass, so a redirect target meets the same https test as the
        // first URL.
        auto parsed = ota_url_parse(url.c_str());
        if (!parsed || parsed->scheme != "https") {
            log_printf_lvl(LOG_LEVEL_ERROR, "[ %s ] refused, not an https URL: %s\n", req.tag,
                           ota_url_for_log(url).c_str());
            res.code = CURLE_UNSUPPORTED_PROTOCOL;
            res.error = "not an https URL";
            break;
        }
        // Clears the options of the previous hop, its header list included, but keeps live
        // connections for reuse. Everything needed must therefore be set again below.
        curl_easy_reset(h);
        curl_easy_setopt(h, CURLOPT_URL, url.c_str());
        curl_easy_setopt(h, CURLOPT_DEFAULT_PROTOCOL, "https");
        curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
        curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
        // With following off, libcurl only reports the target, and the loop decides about it.
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
        // Keeps libcurl from using signals for timeouts, which do not mix with several threads.
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
        curl_easy_setopt(h, CURLOPT_CAINFO, ca.c_str());
        // Turns off libcurl's built-in CA directory, so that ca alone decides which peers verify.
        curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, write_callback);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
        // The limit applies to each hop, as each is a transfer of its own: with 10 s, two hops may
        // take up to 20 s.
        if (req.timeout_s) curl_easy_setopt(h, CURLOPT_TIMEOUT, req.timeout_s);
        if (req.connect_timeout_s)
            curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, req.connect_timeout_s);
        if (req.fail_on_error) curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);
        // libcurl calls the progress callback only when NOPROGRESS is 0; without this line neither
        // stop requests nor the low-speed rule would work.
        curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, xferinfo_callback);
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, &prog);
        if (req.verbose_headers) {
            curl_easy_setopt(h, CURLOPT_VERBOSE, 1L);
            curl_easy_setopt(h, CURLOPT_DEBUGFUNCTION, debug_callback);
        }
        struct curl_slist *headers = nullptr;
        if (req.json_content_type)
            headers = curl_slist_append(headers, "Content-Type: application/json");
        if (req.expect_empty) headers = curl_slist_append(headers, "Expect:");
        // Decided anew from this hop's URL, so a redirect away from the API host goes out without
        // the token line.
        if (req.token && ota_url_is_api_host(*parsed))
            headers = curl_slist_append(headers, token_line.c_str());
        if (headers) curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
        if (strcmp(req.method, "POST") == 0) {
            if (req.build_mime) {
                // The form is built once and used again on later hops; it must outlive every
                // transfer and is freed after the loop.
                if (!mime) mime = req.build_mime(h, req.mime_arg);
                curl_easy_setopt(h, CURLOPT_MIMEPOST, mime);
            } else {
                curl_easy_setopt(h, CURLOPT_POST, 1L);
                // libcurl keeps this pointer without copying, so the body must stay valid until
                // the transfer ends. An empty string replaces null, since a null would make
                // libcurl ask a read callback for the data.
                curl_easy_setopt(h, CURLOPT_POSTFIELDS, req.body ? req.body : "");
                curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(req.body_len));
            }
        } else if (strcmp(req.method, "PUT") == 0) {
            curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
            curl_easy_setopt(h, CURLOPT_READFUNCTION, read_callback);
            curl_easy_setopt(h, CURLOPT_READDATA, req.put_file);
            curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, req.put_size);
        } else {
            curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
        }
        res.code = curl_easy_perform(h);
        // libcurl does not copy the header list either, so it can be freed only after the
        // transfer.
        curl_slist_free_all(headers);
        // Read before the result is checked, so that a transfer failed by fail_on_error still
        // reports its HTTP status.
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &res.http);
        if (res.code != CURLE_OK) {
            res.error = curl_easy_strerror(res.code);
            res.stopped = prog.stopped;
            break;
        }
        if (!req.follow_redirects || !is_redirect(res.http)) break;
        char *next = nullptr;
        curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &next);
        // Leaving here keeps CURLE_OK and the 3xx status in the result, which the caller sees as
        // an ordinary unsuccessful status.
        if (!next || hop + 1 >= kMaxRedirects) {
            log_printf_lvl(LOG_LEVEL_WARN, "[ %s ] redirect not followed (hop %d)\n", req.tag,
                           hop + 1);
            break;
        }
        log_printf_lvl(LOG_LEVEL_DEBUG, "[ %s ] redirected to %s\n", req.tag,
                       ota_url_for_log(next).c_str());
        // next belongs to the handle, so it is copied before the next pass resets it.
        url = next;
        if (req.reply) req.reply->clear();
    }
    if (mime) curl_mime_free(mime);
    curl_easy_cleanup(h);
    return res;
}

// Returns 0 for HTTP 200 or 201, 1 for a null URL or a failed transfer, and otherwise the HTTP
// status.
int curl_get_func(const char *url, char *reply, size_t size) {
    if (!url) return 1;
    log_printf_lvl(LOG_LEVEL_DEBUG, "[ %s:%d ] url: %s \n", __func__, __LINE__,
                   ota_url_for_log(url).c_str());
    std::string body;
    ota_http_req req;
    req.tag = __func__;
    req.url = url;
    req.follow_redirects = true;
    req.timeout_s = 10;
    req.token = true;
    req.reply = &body;
    ota_http_res r = ota_http_perform(req);
    // Copied before the result is checked, so the caller also gets the text of an error answer, or
    // what arrived before a failure.
    if (reply && size) ota_copy_text(reply, size, body);
    if (r.code != CURLE_OK) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ %s ] curl_easy_perform() failed: %s\n", __func__,
                       r.error.c_str());
        return 1;
    }
    if (r.http == 200 || r.http == 201) {
        log_printf_lvl(LOG_LEVEL_DEBUG, "Response data: %s\n", ota_json_for_log(body).c_str());
        return 0;
    }
    log_printf_lvl(LOG_LEVEL_WARN, "[ MQTT GET URL ] %s\n", ota_url_for_log(url).c_str());
    log_printf_lvl(LOG_LEVEL_WARN, "[ MQTT-%s:%d ] request failed, http=%ld\n", __func__, __LINE__,
                   r.http);
    return int(r.http);
}

// Returns 0 for HTTP 200 or 201, otherwise 1, a libcurl code or the HTTP status. The last two
// share one int without clashing, as libcurl's codes are below 100: 28 is a timeout, 404 a status.
// Redirects are not followed, so a 3xx comes back as the result.
int ota_post(const char *url, const char *body, size_t body_len, char *reply, size_t size) {
    if (!url) return 1;
    // The redacted text is made once and serves both the debug line and the warning for a failed
    // request.
    std::string shown = ota_json_for_log(std::string_view(body ? body : "", body ? body_len : 0));
    log_printf_lvl(LOG_LEVEL_DEBUG, "[ %s:%d ] postdata: %s\n", __func__, __LINE__, shown.c_str());
    std::string text;
    ota_http_req req;
    req.tag = __func__;
    req.method = "POST";
    req.url = url;
    req.timeout_s = 20;
    req.json_content_type = true;
    req.token = true;
    req.body = body;
    req.body_len = body ? body_len : 0;
    req.reply = &text;
    ota_http_res r = ota_http_perform(req);
    if (reply && size) ota_copy_text(reply, size, text);
    if (r.code == CURLE_FAILED_INIT) return 1;
    if (r.code != CURLE_OK) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ %s ] curl_easy_perform() failed: %s\n", __func__,
                       r.error.c_str());
        return int(r.code);
    }
    if (r.http == 200 || r.http == 201) return 0;
    log_printf_lvl(LOG_LEVEL_WARN, "[ MQTT ] post[%s]\n", shown.c_str());
    log_printf_lvl(LOG_LEVEL_WARN, "[MQTT-%s:%d] request failed, http=%d\n", __func__, __LINE__,
                   int(r.http));
    return int(r.http);
}
