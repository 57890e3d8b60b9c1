// The top bar's connection setters under their older include name; `topbar_model_snapshot`
// gives the connection icons' part of the bar's value model.
#pragma once
#include "ui/topbar.h"

struct topbar_model_t {
    int wifi_on;
    int wifi_level;  // signal in dBm
    int lan_on;
    int usb_on;
    int remote_on;
};

topbar_model_t topbar_model_snapshot();
