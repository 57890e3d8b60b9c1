// Stand-in top-bar model (see the header); guarded by the print-state lock, held only for copies.
#include "ui/topbar_services.h"

#include "core/print_state.h"

namespace {
topbar_model_t s_model{};

struct Guard {
    Guard() { print_state_lock(); }
    ~Guard() { print_state_unlock(); }
};
}  // namespace

void ui_topbar_set_wifi(int on, int level) {
    Guard g;
    s_model.wifi_on = on;
    s_model.wifi_level = level;
}

void ui_topbar_set_lan(int on) {
    Guard g;
    s_model.lan_on = on;
}

void ui_topbar_set_usb(int on) {
    Guard g;
    s_model.usb_on = on;
}

void ui_topbar_set_remote(int on) {
    Guard g;
    s_model.remote_on = on;
}

topbar_model_t topbar_model_snapshot() {
    Guard g;
    return s_model;
}
