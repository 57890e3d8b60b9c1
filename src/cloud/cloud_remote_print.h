// The cloud's remote print of a file already on the printer: the request is checked on the
// cloud's callback thread and answered at once; an accepted one is started on the UI thread (a
// start the UI's teardown drops gives the printer back).
#pragma once
#include "cloud/ota/ota.h"

// An accepted request on its way to the UI thread.
struct ota_remote_print_ctx_t {
    char path[256];
    int timelapse;
    int residue_detection;
    int print_risk_warning;
    int file_check;
    int preheat;
    int temperature_alert;
    int resin_stirring;
};

// Checks the request, answers it through ota_remote_print_ack (any `ctx`, none in tests) and
// hands an accepted one to the UI thread. Returns the code it answered: 200 accepted, 400 not a
// local print, 404 no such print file, 409 busy (the printer is held: by a print from its accepted
// start on, or by a screen action or the power-loss offer), 500 out of memory.
int cloud_remote_print_handle(ota_ctx_t *ctx, const ota_remote_print_params_t *params);

// The UI thread's start of an accepted request.
void ota_remote_print_async_cb(const ota_remote_print_ctx_t &rp);

// The print start (print_start_remote unless a test installs another).
extern void (*cloud_remote_print_start)();
