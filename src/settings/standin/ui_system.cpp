// Stand-in: an empty titled screen; no panels.
#include "settings/ui_system.h"

#include "ui/titled_screen.h"

ui_system_t g_ui_system;

void setup_scr_screen_System() {
    ui_titled_screen(g_ui_system, "System");
}
