// The cloud module's one handler of the cloud library's events: every request of the cloud
// becomes an action of the printer, and the binding state follows the cloud.
#pragma once
#include "cloud/ota/ota.h"

// The library's event callback (registered by drel_ota_init). For control requests the result
// is the answer's code: OTA_ACK_DONE when the action was taken (a heater target, which the
// printer does not take from the cloud, is answered so too), OTA_ACK_BUSY when the printer must
// be idle and is not, OTA_ACK_UNSUPPORTED for a request it could not carry out (an unknown event
// too), or a refusal that names its reason (a move beyond the travel, a heater board that does
// not answer, a board command not sent). The library ignores the result of other events.
int ota_callback(ota_ctx_t *ctx, uintptr_t user_data, EVENT_CODE_T event, intptr_t data);
