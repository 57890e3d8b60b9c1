// The display controller and the panel: brought up for the UI's video layer and shut down in
// reverse. Runs on the UI thread during bring-up and tear-down only.
#pragma once
#include <cstdint>

#include "platform/mi_sdk.h"

// Public attributes of the controller for the panel's timing (user-defined LCD timing).
MI_DISP_PubAttr_t sstar_disp_pub_attr(const MI_PANEL_ParamConfig_t &panel);
// Device `dev`, interface "mipi" or "ttl", a width x height video layer and input port, then
// the panel. 0, or -1 after undoing what was done (the failing step is logged).
int sstar_disp_init(MI_DISP_DEV dev, const char *interface, uint32_t width, uint32_t height);
// Panel de-initialised (for "ttl" and "mipi"), input port and video layer disabled, layer
// unbound, device disabled.
void sstar_disp_deinit(MI_DISP_DEV dev, const char *interface);
