// Fuzz target of the cloud library's REST reply parsers: registration, update check and upload
// URL. The first input byte picks the parser; the rest makes the reply text. Whatever the cloud
// sends, the fields stay terminated within their sizes.
#include <cstdint>
#include <cstring>
#include <string>

#include "base/log.h"
#include "cloud/ota/ota.h"
#include "cloud/ota/ota_internal.h"
#include "ota_json_gen.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    g_log_level = -1;
    static ota_ctx_t *ctx = ota_init("0000a1b2c3d4e5f6", "Model", "V1.0.0", nullptr, nullptr);
    if (!ctx || size == 0) return 0;
    std::string text = fuzz_json_text(data + 1, size - 1);
    switch (data[0] % 3) {
        case 0:
            ota_parse_register_reply(ctx, text.c_str());
            break;
        case 1:
            ota_parse_update_reply(ctx, text.c_str());
            break;
        default: {
            char url[64];
            if (ota_parse_upload_url_reply("fuzz", text.c_str(), url, sizeof url) == 0 &&
                strnlen(url, sizeof url) == sizeof url)
                __builtin_trap();
            break;
        }
    }
    char buf[512];
    for (const char *name : {"mqtt_port", "mqtt_password", "download_fullpath", "new_version"})
        if (ota_opt_get_text(ctx, name, buf, sizeof buf) == 0 &&
            strnlen(buf, sizeof buf) == sizeof buf)
            __builtin_trap();
    return 0;
}
