// Fuzz target of the command dispatcher: the input is a request text as a WebSocket frame brings
// it. The device root is an empty folder of its own, so a delete or a name change touches
// nothing of the host; every JSON request must be answered with JSON.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <cjson/cJSON.h>

#include "base/dev_path.h"
#include "network/sdcp/sdcp_handlers.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    static char root[] = "/tmp/fuzz-sdcp-XXXXXX";  // the fuzzer's own scratch root
    if (!mkdtemp(root)) abort();
    dev_root_set(root);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string_view text(reinterpret_cast<const char *>(data), size);
    int refresh = 0;
    auto reply = sdcp_handle_request(text, &refresh);
    if (!reply) return 0;
    cJSON *r = cJSON_ParseWithLength(reply->data(), reply->size());
    if (!r) __builtin_trap();
    cJSON_Delete(r);
    return 0;
}
