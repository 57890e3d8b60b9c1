// Firmware information and package download: the query of the update check, the package
// written below the download folder under a checked name, and its MD5.
#include <cJSON.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/log.h"
#include "cloud/ota/ota.h"
#include "cloud/ota/ota_download_sink.h"
#include "cloud/ota/ota_internal.h"

namespace {
// One query fragment "name=value" + tail, at most 255 characters.
std::string fragment(const char *name, const char *value, const char *tail = "") {
    // The tail is the separator to the next fragment: "lan", "en" and "&" give "lan=en&". The cut
    // counts the tail too.
    std::string f = std::string(name) + "=" + value + tail;
    if (f.size() > 255) f.resize(255);
    return f;
}

std::string blanks_as_percent20(const std::string &s) {
    // A machine type "X 1" leaves as "machineType=X%201&". The caller applies this after the cut
    // to 255 characters, so an escape is not split there, though the result may grow past 255.
    std::string out;
    for (char c : s) out += c == ' ' ? std::string("%20") : std::string(1, c);
    return out;
}
}  // namespace

std::string ota_package_name_from_url(std::string_view url) {
    // The query goes first because it may hold slashes of its own: "host/p/fw.bin?x=a/b" becomes
    // "host/p/fw.bin" and then "fw.bin". A URL that ends in a slash gives an empty name, which
    // ota_package_name_ok refuses.
    url = url.substr(0, url.find_first_of("?#"));
    size_t slash = url.rfind('/');
    return std::string(slash == std::string_view::npos ? url : url.substr(slash + 1));
}

bool ota_package_name_ok(std::string_view name) {
    // "." and ".." consist of characters that the loop accepts but name directories, and an empty
    // name would pass the loop untested; all three need their own test.
    if (name.empty() || name == "." || name == "..") return false;
    // The cast is needed because isalnum is undefined for the negative values that a plain char
    // may have.
    for (char c : name)
        if (!isalnum(static_cast<unsigned char>(c)) && !strchr("._-+", c)) return false;
    return true;
}

int ota_parse_update_reply(ota_ctx_t *ctx, const char *text) {
    // Returns -1 without a "data" object, -2 when "update" is false and 0 otherwise, also when
    // "update" is absent. The fields are stored for -2 as well as for 0. The context must not be
    // null; ota_update_check tests it beforehand.
    cJSON *j = text ? cJSON_Parse(text) : nullptr;
    cJSON *data = cJSON_GetObjectItem(j, "data");
    if (!cJSON_IsObject(data)) {
        log_printf_lvl(LOG_LEVEL_WARN, "data not found\n");
        cJSON_Delete(j);
        return -1;
    }
    // Held until the return, so that a download copying URL, name, path and hash under the same
    // lock does not get a mixture of two replies.
    std::lock_guard<std::mutex> lk(ctx->lock);
    cJSON *url = cJSON_GetObjectItem(data, "packageUrl");
    if (cJSON_IsString(url)) {
        ota_copy_text(ctx->download_url, sizeof ctx->download_url, url->valuestring);
        // Derived from the stored URL, not from the reply, so that the name matches the URL that
        // the download will use.
        ota_copy_text(ctx->package_name, sizeof ctx->package_name,
                      ota_package_name_from_url(ctx->download_url));
    }
    cJSON *hash = cJSON_GetObjectItem(data, "packageHash");
    if (cJSON_IsString(hash)) {
        // Needs package_name from the step above, so the URL has to be handled first: the folder
        // "/d" and the name "fw.bin" give "/d/fw.bin". Without a "packageHash" text the path and
        // the hash keep their former values.
        std::string full = std::string(ctx->download_dir) + "/" + ctx->package_name;
        ota_copy_text(ctx->download_fullpath, sizeof ctx->download_fullpath, full);
        ota_copy_text(ctx->md5_hash, sizeof ctx->md5_hash, hash->valuestring);
        log_printf_lvl(LOG_LEVEL_DEBUG, "download_fullpath: %s\n", ctx->download_fullpath);
        log_printf_lvl(LOG_LEVEL_DEBUG, "packageHash: %s\n", ctx->md5_hash);
    }
    cJSON *strategy = cJSON_GetObjectItem(data, "updateStrategy");
    if (cJSON_IsNumber(strategy)) ctx->update_strategy = strategy->valueint;
    cJSON *version = cJSON_GetObjectItem(data, "version");
    if (cJSON_IsString(version)) {
        ota_copy_text(ctx->new_version, sizeof ctx->new_version, version->valuestring);
        log_printf_lvl(LOG_LEVEL_INFO, "version: %s\n", ctx->new_version);
    }
    cJSON *update = cJSON_GetObjectItem(data, "update");
    int ret = cJSON_IsFalse(update) ? -2 : 0;
    cJSON_Delete(j);
    return ret;
}

int ota_update_check(ota_ctx_t *ctx) {
    if (!ctx) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ %s-ERR ] ota context is NULL, quit.\n", __func__);
        return -1;
    }
    std::string url;
    {
        // The lock covers just the building of the URL; the request below runs without it, so a
        // slow server does not hold up other users of the context.
        std::lock_guard<std::mutex> lk(ctx->lock);
        url = ctx->get_url_head;
        if (ctx->firmwareType[0]) url += fragment("firmwareType", ctx->firmwareType, "&");
        if (ctx->lan[0]) url += fragment("lan", ctx->lan, "&");
        url += fragment("machineId", ctx->device_sn, "&");
        url += blanks_as_percent20(fragment("machineType", ctx->machineType, "&"));
        url += fragment("version", ctx->version);
        // "version" is added without a trailing "&", so this optional last part brings its own in
        // front: "version=1.0" and then "&nestedPath=a".
        if (ctx->nestedPath[0]) url += fragment("&nestedPath", ctx->nestedPath);
    }
    if (url.size() > 4095) url.resize(4095);
    char reply[4096] = "";
    int ret = curl_get_func(url.c_str(), reply, sizeof reply);
    if (ret != 0) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ %s-ERR ] HTTP-GET failed\n", __func__);
        return ret;
    }
    return ota_parse_update_reply(ctx, reply);
}

namespace {
int md5_matches(EVP_MD_CTX *md, const char *expected) {
    // Returns 0 on a match, 5 when the digest cannot be finished and 6 on a difference or without
    // an expected value. It ends the digest, so a context can be passed here once. The comparison
    // is exact: the expected text must be 32 hex digits in lower case.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_DigestFinal_ex(md, digest, &len) != 1) return 5;
    char hex[2 * EVP_MAX_MD_SIZE + 1];
    // Size 3 is two digits and a NUL, which the next byte's digits overwrite: the byte 0x0a is
    // written as "0a". The last NUL ends the string.
    for (unsigned i = 0; i < len; ++i) snprintf(hex + 2 * i, 3, "%02x", digest[i]);
    return expected && strcmp(hex, expected) == 0 ? 0 : 6;
}
}  // namespace

int calculate_file_md5(const char *path, const char *expected) {
    // Returns 1 when the file cannot be opened, 2 without a digest context, 3 when its start
    // fails, 4 on a failed read or update, and otherwise the result of md5_matches. Once ret is
    // set the later steps are skipped, so both clean-up calls run on one common path.
    FILE *f = path ? fopen(path, "rb") : nullptr;
    if (!f) return 1;
    int ret = 0;
    EVP_MD_CTX *md = EVP_MD_CTX_new();
    if (!md) ret = 2;
    if (!ret && EVP_DigestInit_ex(md, EVP_md5(), nullptr) != 1) ret = 3;
    std::vector<unsigned char> buf(64 * 1024);
    size_t n;
    while (!ret && (n = fread(buf.data(), 1, buf.size(), f)) > 0)
        if (EVP_DigestUpdate(md, buf.data(), n) != 1) ret = 4;
    // fread gives 0 at the end of the file and on an error alike; without this test a file read in
    // part would go on to the comparison.
    if (!ret && ferror(f)) ret = 4;
    if (!ret) ret = md5_matches(md, expected);
    EVP_MD_CTX_free(md);
    fclose(f);
    return ret;
}

int ota_download_package(ota_ctx_t *ctx, int verify) {
    if (!ctx) return 1;
    // The four texts are copied together under the lock, so an update check that runs during the
    // long transfer cannot change them.
    std::string url, name, full, md5;
    {
        std::lock_guard<std::mutex> lk(ctx->lock);
        url = ctx->download_url;
        name = ctx->package_name;
        full = ctx->download_fullpath;
        md5 = ctx->md5_hash;
    }
    if (url.size() < 10) return 2;
    // The name comes from the cloud: it must stay one plain file in the download folder.
    size_t slash = full.rfind('/');
    // The last part of the path must equal the checked name. They differ when a later reply
    // brought a new URL but no hash, since the path then still belongs to the earlier package.
    if (!ota_package_name_ok(name) || slash == std::string::npos ||
        full.substr(slash + 1) != name) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ vxm-ota ] package name refused: \"%s\"\n", name.c_str());
        return 2;
    }
    // From here on each way out has to call ota_xfer_end, as the failed open below does.
    ota_transfer_t xfer;
    ota_xfer_begin(ctx, &xfer, ota_xfer_kind::download);
    const int fd = open(full.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        log_printf_lvl(LOG_LEVEL_ERROR, "Failed to open file for writing\n");
        ota_xfer_end(ctx, &xfer, ota_xfer_kind::download);
        return 1;
    }
    // The hash is taken from the bytes as they arrive (reading the file back is another pass
    // over it), and the sink hashes and writes beside the transfer: on the receiving thread
    // the two took more CPU than receiving itself and held the transfer back.
    EVP_MD_CTX *md = verify ? EVP_MD_CTX_new() : nullptr;
    // A null md is no failure: the sink then gets no digest, and the check at the end reads the
    // finished file through calculate_file_md5.
    if (md && EVP_DigestInit_ex(md, EVP_md5(), nullptr) != 1) {
        EVP_MD_CTX_free(md);
        md = nullptr;
    }
    ota_download_sink sink(fd, md);
    ota_http_req req;
    req.tag = __func__;
    req.url = url;
    req.follow_redirects = true;
    req.connect_timeout_s = 15;
    req.low_speed = true;
    req.fail_on_error = true;
    req.json_content_type = true;
    req.token = true;
    req.out = &sink;
    req.ctx = ctx;
    req.xfer = &xfer;
    ota_http_res r = ota_http_perform(req);
    // The sink must be finished or abandoned before the descriptor is closed and the digest is
    // read, because it works on both beside the transfer.
    bool written = false;
    if (r.code == CURLE_OK)
        written = sink.finish();
    else
        sink.abandon();
    // Some file systems report a failed write as late as close, so its result counts. errno is
    // saved at once because the calls that follow may change it.
    const bool closed = close(fd) == 0;
    const int close_errno = closed ? 0 : errno;
    int ret = 0;
    if (r.code != CURLE_OK) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ %s ] curl_easy_perform() failed: %s\n", __func__,
                       r.error.c_str());
        if (sink.error())
            log_printf_lvl(LOG_LEVEL_ERROR, "[ %s ] writing %s failed: %s\n", __func__,
                           full.c_str(), strerror(sink.error()));
        // A stopped download removes its partial file and sets the progress back to 0. After
        // another transfer error the file stays and is emptied by O_TRUNC at the next attempt.
        if (xfer.stop.load()) {
            unlink(full.c_str());
            ota_xfer_progress(ctx, &xfer, 0);
        }
        ret = 1;
    } else if (!written || !closed) {
        // The sink's own error comes before that of close. With neither set, the digest update is
        // what failed.
        const int err = sink.error() ? sink.error() : close_errno;
        log_printf_lvl(LOG_LEVEL_ERROR, "[ %s ] writing %s failed: %s\n", __func__, full.c_str(),
                       err ? strerror(err) : "digest update failed");
        ret = 1;
    } else {
        log_printf_lvl(LOG_LEVEL_INFO, "Download completed successfully.\n");
    }
    ota_xfer_end(ctx, &xfer, ota_xfer_kind::download);
    // The check runs after the transfer has ended, so a stop request no longer affects it.
    if (ret == 0 && verify) {
        if ((md ? md5_matches(md, md5.c_str()) : calculate_file_md5(full.c_str(), md5.c_str())) ==
            0) {
            log_printf_lvl(LOG_LEVEL_INFO, "[ vxm-ota ] md5_verify successful \n");
        } else {
            log_printf_lvl(LOG_LEVEL_ERROR, "[ vxm-ota ] md5_verify failed\n");
            ret = 1;
        }
    }
    EVP_MD_CTX_free(md);
    return ret;
}
