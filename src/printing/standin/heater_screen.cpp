// Stand-in: an empty titled screen; the switch only stores the configuration flag and the
// temperature views show nothing.
#include "printing/heater_screen.h"

#include "core/config.h"
#include "machine/board/board_replies.h"  // heater_alive
#include "ui/titled_screen.h"

ui_heater_t g_ui_heater;

void setup_scr_screen_Heater() {
    ui_titled_screen(g_ui_heater, "Heater");
}

bool ui_heater_set(int on) {
    if (on && !heater_alive.load()) return false;
    Config.Heater = on != 0;
    return true;
}
void ui_heater_enter_print_preheat_flow() {}
void update_heater_temperature(int) {}
void update_heater_ui() {}
