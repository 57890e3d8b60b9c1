// Fuzz target of the upload parameter readers: the input is a list of "name: value" lines; those
// before an empty line are headers, the rest multipart fields. Whatever is read must be
// terminated and within its field's size.
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "network/sdcp/sdcp_upload.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string_view in(reinterpret_cast<const char *>(data), size);
    sdcp_http_request req;
    std::vector<sdcp_multipart_part> parts;
    bool fields = false;
    while (!in.empty()) {
        size_t nl = in.find('\n');
        std::string_view line = in.substr(0, nl);
        in = nl == std::string_view::npos ? std::string_view{} : in.substr(nl + 1);
        if (line.empty()) {
            fields = true;
            continue;
        }
        size_t colon = line.find(':');
        std::string_view name = line.substr(0, colon);
        std::string_view value =
            colon == std::string_view::npos ? std::string_view{} : line.substr(colon + 1);
        if (fields)
            parts.push_back({name, {}, false, value});
        else
            req.headers.push_back({name, value});
    }
    upload_headers_t h;
    if (sdcp_upload_read_headers(req, parts, &h) == 0) {
        if (strnlen(h.uuid, sizeof h.uuid) == sizeof h.uuid || strlen(h.uuid) == 0)
            __builtin_trap();
        if (strnlen(h.md5, sizeof h.md5) != 32) __builtin_trap();
    }
    return 0;
}
