// Stand-in: only the remote print and the file list are served; other events are logged.
#include "cloud/cloud_callback.h"

#include "base/log.h"
#include "cloud/cloud_file_list.h"
#include "cloud/cloud_remote_print.h"

// Routes a cloud event by its code; `data` is an integer carrying a pointer, cast to the type that
// the event's handler takes.
int ota_callback(ota_ctx_t *ctx, uintptr_t, EVENT_CODE_T event, intptr_t data) {
    switch (event) {
        case EVENT_REMOTE_PRINT:
            cloud_remote_print_handle(ctx, reinterpret_cast<ota_remote_print_params_t *>(data));
            break;
        case EVENT_FILE_LIST_QUERY:
            cloud_file_list_handle(ctx, reinterpret_cast<ota_file_list_query_t *>(data));
            break;
        case EVENT_CONTROL_STATUS_PLATFORM_MOVE:
            // Nothing is moved, but this payload is the callback's to free and would otherwise
            // leak.
            free(reinterpret_cast<void *>(data));
            break;
        default:
            log_printf_lvl(LOG_LEVEL_DEBUG, "[ MQTT_OTA-CB ] event %d not handled\n", int(event));
    }
    // Events without a handler are acknowledged as done too.
    return OTA_ACK_DONE;
}
