// Fuzz target of the cloud library's inbound dispatcher: any payload from the broker must be
// parsed, dispatched or discarded without reading or writing out of bounds or leaking; answers
// queued on the way are dropped with the context.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/log.h"
#include "cloud/ota/ota.h"
#include "cloud/ota/ota_messages.h"
#include "ota_json_gen.h"

namespace {
// Frees the record the handler owns, as the application does.
int on_event(ota_ctx_t *, uintptr_t, EVENT_CODE_T event, intptr_t data) {
    if (event == EVENT_CONTROL_STATUS_PLATFORM_MOVE) free(reinterpret_cast<void *>(data));
    return OTA_ACK_DONE;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    g_log_level = -1;
    static ota_ctx_t *ctx = [] {
        ota_ctx_t *c = ota_init("0000a1b2c3d4e5f6", "Model", "V1.0.0", nullptr, on_event);
        return c;
    }();
    if (!ctx) return 0;
    std::string payload = fuzz_json_text(data, size);
    ota_dispatch(ctx, payload);
    return 0;
}
