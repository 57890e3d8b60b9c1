// The cloud message set: one builder per outbound message (the caller frees the text with
// free()), the cloud print states and their wire names, and the inbound dispatcher.
#pragma once
#include <cstdint>
#include <string_view>

#include "cloud/ota/ota.h"

typedef enum {
    STATE_IDLE = 0,
    STATE_PRINT,
    STATE_PAUSE,
    STATE_CANCEL,
    STATE_STOP,
    STATE_DONE,
    STATE_ERROR,
    STATE_FOREIGNOBJECT_DETECT,
    STATE_HIGHFAILURE_DETECT,
    STATE_RESIN_CONTAINER_FULL,
    STATE_RESIN_CONTAINER_EMPTY,
    STATE_PREPARE_PRINT,
    STATE_RESUME_PRINT,
    STATE_PAUSEING,
    STATE_RESUMING,
    STATE_STOPPED,
    STATE_STOP_HAND,
    STATE_STOP_HAND_END,
    STATE_PRINT_INTERRUPTED_DETECT,
    STATE_MAX,
} state_code_t;

extern const char state_str[STATE_MAX][32];
// The wire name of a state (a value of 19 or more wraps modulo 19).
const char *ota_state_wire_name(int state);
// The state's name for logs: "?" from 19 on.
const char *ota_state_log_name(int state);

// Builders; `ts` is the Unix time written as "ts".
char *ota_build_devinfo(ota_ctx_t *ctx, long ts);
char *ota_build_bindinfo(ota_ctx_t *ctx, long ts);
char *ota_build_printerinfo(ota_ctx_t *ctx, const ota_print_info_t *info, long ts);
char *ota_build_printer_error(ota_ctx_t *ctx, const char *const *errors, int count,
                              uint32_t print_id, long ts);
char *ota_build_control_ack(ota_ctx_t *ctx, int sequence, int code, const char *msg, long ts);
char *ota_build_remote_print_ack(ota_ctx_t *ctx, int sequence, int code, const char *msg, long ts);
char *ota_build_file_list(ota_ctx_t *ctx, int page, int items_per_page, const char *path,
                          int total_items, const ota_file_info_t *entries, int count, long ts);
char *ota_build_live_info(ota_ctx_t *ctx, const char *pin_code, long ts);
char *ota_build_unbind(ota_ctx_t *ctx, long ts);

// Acts on one inbound payload: raises its events on the calling thread and queues the answers.
// Any bytes are accepted; what is not a JSON object with a text "kind" is dropped.
void ota_dispatch(ota_ctx_t *ctx, std::string_view payload);
