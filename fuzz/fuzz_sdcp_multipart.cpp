// Fuzz target of the upload body reader: the first line is the Content-Type value, the rest the
// body. Every part found must lie inside the body.
#include <cstdint>
#include <string_view>
#include <vector>

#include "network/sdcp/sdcp_multipart.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string_view in(reinterpret_cast<const char *>(data), size);
    size_t nl = in.find('\n');
    std::string_view type = nl == std::string_view::npos ? in : in.substr(0, nl);
    std::string_view body = nl == std::string_view::npos ? std::string_view{} : in.substr(nl + 1);
    std::string_view boundary = sdcp_multipart_boundary(type);
    std::vector<sdcp_multipart_part> parts;
    sdcp_multipart_parse(body, boundary, &parts);
    if (parts.size() > SDCP_MULTIPART_MAX_PARTS) __builtin_trap();
    for (const auto &p : parts)
        for (std::string_view v : {p.body, p.name, p.filename})
            if (!v.empty() &&
                (v.data() < body.data() || v.data() + v.size() > body.data() + body.size()))
                __builtin_trap();
    return 0;
}
