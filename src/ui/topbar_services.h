// The top bar's icon setters, as stand-ins until the top bar lands: each stores its value in
// a small model under the print-state lock, which tests and later the bar itself read back.
#pragma once

struct topbar_model_t {
    int wifi_on;
    int wifi_level;  // signal in dBm, 0 when unknown
    int lan_on;
    int usb_on;
    int remote_on;
};

void ui_topbar_set_wifi(int on, int level);
void ui_topbar_set_lan(int on);
void ui_topbar_set_usb(int on);
void ui_topbar_set_remote(int on);
// A copy of the model taken under the lock.
topbar_model_t topbar_model_snapshot();
