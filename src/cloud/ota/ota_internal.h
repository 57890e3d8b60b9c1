// What the units of the cloud library share and the application does not see: the settings,
// locked text copies, the HTTPS transfer core, log redaction and the low-speed rule.
#pragma once
#include <curl/curl.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "cloud/ota/ota.h"

class ota_download_sink;

// ---- Settings (environment, with the built-in values as defaults) ----

// Cloud API host, with an optional ":port" (PRINTER_CLOUD_HOST).
std::string ota_setting_api_host();
// CA file every TLS peer is verified against (PRINTER_CLOUD_CA_FILE).
std::string ota_setting_ca_file();
// Access token sent to the API host (PRINTER_CLOUD_TOKEN).
std::string ota_setting_token();
// PEM file of the registration key, mode 0600 (PRINTER_CLOUD_KEY_FILE).
std::string ota_setting_key_file();

// ---- Context helpers ----

// Copies src into dst, cut to size - 1 characters; nothing for a null src.
void ota_copy_text(char *dst, size_t size, const char *src);
void ota_copy_text(char *dst, size_t size, std::string_view src);
// A text field of the context read under the context lock.
std::string ota_ctx_text(ota_ctx_t *ctx, const char *field);
// A text field written under the context lock.
void ota_ctx_set_text(ota_ctx_t *ctx, char *field, size_t size, std::string_view value);
// Raises an event when a callback is set: the callback's result, OTA_ACK_DONE without one.
int ota_raise(ota_ctx_t *ctx, EVENT_CODE_T event, intptr_t data = 0);
// The current Unix time as decimal text.
std::string ota_ts_text();

// The running transfer with progress of one kind: registered on entry, so a stop asked before
// the bytes flow is kept; released on the way out.
enum class ota_xfer_kind { download, upload };
void ota_xfer_begin(ota_ctx_t *ctx, ota_transfer_t *x, ota_xfer_kind kind);
void ota_xfer_end(ota_ctx_t *ctx, ota_transfer_t *x, ota_xfer_kind kind);
// Records a progress percentage of `x` (and of the context while `x` owns it).
void ota_xfer_progress(ota_ctx_t *ctx, ota_transfer_t *x, int percent);

// ---- URLs ----

struct ota_url_t {
    std::string scheme, host;
    long port = 443;
};
// Parses a URL written with or without a scheme (https by default); none when unparsable.
std::optional<ota_url_t> ota_url_parse(const char *url);
// True when the URL is on the configured API host (host and port equal).
bool ota_url_is_api_host(const ota_url_t &u);
// "https://" + API host + path.
std::string ota_api_url(const char *path);

// ---- Log redaction ----

// The URL without its query string and fragment.
std::string ota_url_for_log(std::string_view url);

// ---- Low-speed rule: abort when fewer than 1024 bytes a second moved over 60 s ----

struct ota_low_speed_t {
    uint64_t window_start_ns = 0;
    uint64_t window_bytes = 0;
};
// True when the transfer is to be aborted; `bytes` is the running total moved.
bool ota_low_speed_abort(ota_low_speed_t *s, uint64_t now_ns, uint64_t bytes);

// ---- HTTPS transfer core ----

struct ota_http_req {
    const char *tag = "ota";  // for log lines
    const char *method = "GET";
    std::string url;
    bool follow_redirects = false;
    long timeout_s = 0;          // whole transfer, 0: none
    long connect_timeout_s = 0;  // 0: libcurl's
    bool low_speed = false;      // abort below 1 KiB/s for 60 s
    bool fail_on_error = false;  // HTTP 400 and above fail the transfer
    bool json_content_type = false;
    bool expect_empty = false;  // "Expect:" (no 100-continue round trip)
    bool token = false;         // the token line, only ever sent to the API host
    // Body: a POST text, a PUT file, or a multipart form built on the handle.
    const char *body = nullptr;
    size_t body_len = 0;
    FILE *put_file = nullptr;
    curl_off_t put_size = 0;
    curl_mime *(*build_mime)(CURL *h, void *arg) = nullptr;
    void *mime_arg = nullptr;
    // Sinks: the reply text (at most 4095 characters) or a package file.
    std::string *reply = nullptr;
    ota_download_sink *out = nullptr;
    // A transfer with progress and stop (its context), and which direction counts.
    ota_ctx_t *ctx = nullptr;
    ota_transfer_t *xfer = nullptr;
    bool progress_upload = false;
    bool log_upload_stop = false;
    bool verbose_headers = false;  // "[ thumbnail-hdr ]" trace lines
};

struct ota_http_res {
    CURLcode code = CURLE_OK;
    long http = 0;
    bool stopped = false;  // aborted by a stop request
    std::string error;     // libcurl's text for a failed transfer
};

// Runs the request: TLS verified against the CA file, https only (also for every redirect),
// the token only to the API host. Never logs secrets.
ota_http_res ota_http_perform(const ota_http_req &req);

// ---- Reply parsers (separate for the fuzzers) ----

// Registration reply: 0 (broker fields stored), the non-200 code, or -2.
int ota_parse_register_reply(ota_ctx_t *ctx, const char *text);
// Firmware information reply: 0, -2 no update, -1 no "data".
int ota_parse_update_reply(ota_ctx_t *ctx, const char *text);
// Upload-URL reply: 0 with the URL copied (cut to url_size), 1 otherwise (logged with `tag`).
int ota_parse_upload_url_reply(const char *tag, const char *text, char *url, size_t url_size);
// The package name taken from a URL: its last path component without the query.
std::string ota_package_name_from_url(std::string_view url);
// A package name that may be written below the download folder.
bool ota_package_name_ok(std::string_view name);
// The library thread's body.
void ota_mqtt_thread(ota_ctx_t *ctx);
// 1 when a broker client exists and is connected, else 0.
int ota_mqtt_is_connected(ota_ctx_t *ctx);
