// libFuzzer target: a viewer's JSON request as the video kit hands it over (function name and
// argument text), through the request check and the handler with no viewer behind the index.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "base/log.h"
#include "cloud/stream/live_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    g_log_level = -1;
    const char *text = reinterpret_cast<const char *>(data);
    const void *split = memchr(text, '\n', size);
    const size_t func_len = split ? size_t(static_cast<const char *>(split) - text) : 0;
    const std::string func = split ? std::string(text, func_len) : std::string("startVideo");
    const std::string args =
        split ? std::string(text + func_len + 1, size - func_len - 1) : std::string(text, size);
    bool on = false;
    startvideo_request_parse(func.c_str(), args.c_str(), &on);
    ExJsonRequestFn(size ? data[0] - 1 : -1, func.c_str(), args.c_str());
    return 0;
}
