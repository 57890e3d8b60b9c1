// Device registration (signed with the registration key read from its PEM file) and the bind
// check. The registration reply carries the broker password: it is never logged.
#include <cJSON.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <sys/stat.h>

#include <cstdio>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "base/log.h"
#include "cloud/ota/ota.h"
#include "cloud/ota/ota_internal.h"

namespace {
constexpr const char *kRegisterPath = "/prod-api/printer/public/device_register";
constexpr const char *kCheckBindPath = "/prod-api/printer/public/checkBind";

// A key that is missing or refused stays so until someone puts it right: its report is written
// when it changes, not at every registration attempt.
std::mutex s_key_report_lock;
// Starts empty, which is also the report for a key that was read: a first successful read
// therefore logs nothing, and "registration key read" appears after an earlier failure.
std::string s_key_report;

// True when `report` ("" once a key was read) differs from the last one; remembers it.
bool key_report_changed(const std::string &report) {
    // Comparing and storing under one hold of the lock lets two attempts that fail alike at the
    // same moment log once.
    std::lock_guard<std::mutex> lock(s_key_report_lock);
    if (report == s_key_report) return false;
    s_key_report = report;
    return true;
}

// The key must be a regular file that only its owner may read. `problem` tells why not.
EVP_PKEY *read_key(const std::string &path, std::string &problem) {
    // Returns a key that the caller frees with EVP_PKEY_free, or null with `problem` set.
    // key_report_changed compares these texts, so they must hold nothing that differs between
    // attempts, such as a time; otherwise every attempt would log again.
    char text[512];
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        snprintf(text, sizeof text, "[ vxm-ota ] registration key %s: %s\n", path.c_str(),
                 strerror(errno));
        problem = text;
        return nullptr;
    }
    // The mask 077 covers the rights of group and others: 0600 & 077 is 0 and passes, 0640 & 077
    // is 040 and is refused.
    if (!S_ISREG(st.st_mode) || (st.st_mode & 077) != 0) {
        snprintf(text, sizeof text,
                 "[ vxm-ota ] registration key %s refused: mode %03o, must be 0600\n", path.c_str(),
                 unsigned(st.st_mode & 0777));
        problem = text;
        return nullptr;
    }
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) {
        snprintf(text, sizeof text, "[ vxm-ota ] registration key %s: %s\n", path.c_str(),
                 strerror(errno));
        problem = text;
        return nullptr;
    }
    EVP_PKEY *key = PEM_read_PrivateKey(f, nullptr, nullptr, nullptr);
    fclose(f);
    // Other key types are refused here because the signer sets RSA padding. EVP_PKEY_free accepts
    // null, so one branch serves both cases.
    if (!key || !EVP_PKEY_is_a(key, "RSA")) {
        snprintf(text, sizeof text, "[ vxm-ota ] registration key %s: no RSA private key\n",
                 path.c_str());
        problem = text;
        EVP_PKEY_free(key);
        return nullptr;
    }
    return key;
}
}  // namespace

// RSA PKCS#1 v1.5 over the SHA-256 of `text`, in one line of base64; "" when the key cannot be
// read or signing fails.
std::string vxm_easy_rsa_sign(const std::string &text) {
    // The key file is read again at each call, so a replaced key takes effect at the next
    // registration without a restart.
    std::string problem;
    EVP_PKEY *key = read_key(ota_setting_key_file(), problem);
    if (!key) {
        if (key_report_changed(problem)) {
            log_printf_lvl(LOG_LEVEL_ERROR, "%s", problem.c_str());
            log_printf_lvl(LOG_LEVEL_ERROR, "RSA_sign failed\n");
        }
        return "";
    }
    if (key_report_changed(""))
        log_printf_lvl(LOG_LEVEL_INFO, "[ vxm-ota ] registration key read\n");
    std::string out;
    EVP_MD_CTX *md = EVP_MD_CTX_new();
    EVP_PKEY_CTX *pctx = nullptr;
    size_t len = 0;
    // The first EVP_DigestSign gets no buffer and yields the largest signature length; the second
    // signs and sets len to the real one. pctx belongs to md and must not be freed separately.
    if (md && EVP_DigestSignInit(md, &pctx, EVP_sha256(), nullptr, key) == 1 &&
        EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PADDING) == 1 &&
        EVP_DigestSign(md, nullptr, &len, reinterpret_cast<const unsigned char *>(text.data()),
                       text.size()) == 1) {
        std::vector<unsigned char> sig(len);
        if (EVP_DigestSign(md, sig.data(), &len,
                           reinterpret_cast<const unsigned char *>(text.data()),
                           text.size()) == 1) {
            // Base64 turns 3 bytes into 4 characters, rounded up: a 2048-bit key signs with 256
            // bytes, which gives 4 * ((256 + 2) / 3) = 344 characters, and one more for the NUL
            // that EVP_EncodeBlock writes. Its result, 344, leaves the NUL out, so `out` gets just
            // the text.
            std::string b64(4 * ((len + 2) / 3) + 1, '\0');
            int n = EVP_EncodeBlock(reinterpret_cast<unsigned char *>(b64.data()), sig.data(),
                                    int(len));
            out.assign(b64.data(), size_t(n));
        }
    }
    if (out.empty()) log_printf_lvl(LOG_LEVEL_ERROR, "RSA_sign failed\n");
    EVP_MD_CTX_free(md);
    EVP_PKEY_free(key);
    return out;
}

int ota_parse_register_reply(ota_ctx_t *ctx, const char *text) {
    // Returns -2 for text that is not JSON or has no numeric code, and the server's own code when
    // that is not 200, so 401 comes back as 401.
    cJSON *j = text ? cJSON_Parse(text) : nullptr;
    if (!j) return -2;
    cJSON *code = cJSON_GetObjectItem(j, "code");
    int ret;
    if (!code) {
        log_printf_lvl(LOG_LEVEL_WARN, "don't have code\n");
        ret = -2;
    } else if (!cJSON_IsNumber(code)) {
        ret = -2;
    } else if (code->valueint != 200) {
        ret = code->valueint;
    } else {
        ret = 0;
        cJSON *data = cJSON_GetObjectItem(j, "data");
        // A field that is absent or not a string keeps its former value in the context. The cJSON
        // lookups accept null, so a reply without "data" changes no field.
        auto take = [&](const char *name, char *field, size_t size) {
            cJSON *v = cJSON_GetObjectItem(data, name);
            if (cJSON_IsString(v)) ota_ctx_set_text(ctx, field, size, v->valuestring);
        };
        take("mqttIp", ctx->mqtt_ip, sizeof ctx->mqtt_ip);
        take("clientId", ctx->client_id, sizeof ctx->client_id);
        take("userName", ctx->mqtt_username, sizeof ctx->mqtt_username);
        take("password", ctx->mqtt_password, sizeof ctx->mqtt_password);
        // A port sent as a number is kept as its decimal text when it is a real port, so that
        // the next login can use it.
        cJSON *port = cJSON_GetObjectItem(data, "mqttPort");
        if (cJSON_IsString(port)) {
            ota_ctx_set_text(ctx, ctx->mqtt_port, sizeof ctx->mqtt_port, port->valuestring);
        } else if (cJSON_IsNumber(port)) {
            double p = port->valuedouble;
            // The range test stands first so that the conversion to int cannot overflow. 8883 is
            // stored as "8883"; 8883.5 converts to 8883, differs and is refused; 70000 fails the
            // range.
            if (p >= 1 && p <= 65535 && p == double(int(p)))
                ota_ctx_set_text(ctx, ctx->mqtt_port, sizeof ctx->mqtt_port,
                                 std::to_string(int(p)));
            else
                log_printf_lvl(LOG_LEVEL_WARN, "[ vxm-ota ] mqttPort %g is not a port\n", p);
        }
    }
    cJSON_Delete(j);
    return ret;
}

int ota_mqtt_register(ota_ctx_t *ctx, const char *sn, const char *model, const char *supplier) {
    if (!ctx || !sn || !model || !supplier) return -1;
    // Taken once, because the signed text and the body must carry the same time.
    std::string ts = ota_ts_text();
    ota_ctx_set_text(ctx, ctx->device_sn, sizeof ctx->device_sn, sn);
    ota_ctx_set_text(ctx, ctx->device_model, sizeof ctx->device_model, model);
    ota_ctx_set_text(ctx, ctx->device_supplier_code, sizeof ctx->device_supplier_code, supplier);
    // The values are read back from the context, as they are for the body, so that both use what
    // was stored even if a field had to be shortened. The parts are joined without a separator:
    // "S1", "M2" and "C3" sign as S1M2C3 followed by ts. A change of order here changes the
    // signature.
    std::string to_sign = ota_ctx_text(ctx, ctx->device_sn) + ota_ctx_text(ctx, ctx->device_model) +
                          ota_ctx_text(ctx, ctx->device_supplier_code) + ts;
    if (to_sign.size() > 1023) to_sign.resize(1023);
    std::string sig = vxm_easy_rsa_sign(to_sign);

    cJSON *body = cJSON_CreateObject();
    cJSON_AddStringToObject(body, "sn", ota_ctx_text(ctx, ctx->device_sn).c_str());
    cJSON_AddStringToObject(body, "model", ota_ctx_text(ctx, ctx->device_model).c_str());
    cJSON_AddStringToObject(body, "supplierCode",
                            ota_ctx_text(ctx, ctx->device_supplier_code).c_str());
    cJSON_AddStringToObject(body, "ts", ts.c_str());
    cJSON_AddStringToObject(body, "sig", sig.c_str());
    char *text = cJSON_Print(body);
    cJSON_Delete(body);
    // Null also covers a failed cJSON_CreateObject, since the cJSON calls above pass a null object
    // through.
    if (!text) return -1;
    char reply[4096] = "";
    int ret = ota_post(ota_api_url(kRegisterPath).c_str(), text, strlen(text), reply, sizeof reply);
    cJSON_free(text);
    // On a failed request its code is passed on and the login data in the context stay as they
    // were.
    if (ret != 0) return ret;
    return ota_parse_register_reply(ctx, reply);
}

int mqtt_http_checkBind(ota_ctx_t *ctx) {
    // Returns 0 when the server answers code 200 and -1 for all else, so the service thread treats
    // a lost network, a malformed reply and an unbound device alike: it waits and asks again. The
    // password sent is the one the registration reply stored, so registration has to come first.
    if (!ctx) return -1;
    cJSON *body = cJSON_CreateObject();
    cJSON_AddStringToObject(body, "sn", ota_ctx_text(ctx, ctx->device_sn).c_str());
    cJSON_AddStringToObject(body, "password", ota_ctx_text(ctx, ctx->mqtt_password).c_str());
    cJSON_AddStringToObject(body, "supplierCode",
                            ota_ctx_text(ctx, ctx->device_supplier_code).c_str());
    char *text = cJSON_Print(body);
    cJSON_Delete(body);
    if (!text) return -1;
    char reply[512] = "";
    int ret =
        ota_post(ota_api_url(kCheckBindPath).c_str(), text, strlen(text), reply, sizeof reply);
    cJSON_free(text);
    if (ret != 0) return -1;
    cJSON *j = cJSON_Parse(reply);
    // For a reply that is not JSON, j is null; the lookup, the number test and the delete accept
    // that, and the result is -1.
    cJSON *code = cJSON_GetObjectItem(j, "code");
    int out = cJSON_IsNumber(code) && code->valueint == 200 ? 0 : -1;
    cJSON_Delete(j);
    return out;
}
