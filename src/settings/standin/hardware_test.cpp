// Stand-in: an empty titled screen; no tests.
#include "settings/hardware_test.h"

#include "ui/titled_screen.h"

ui_hardware_test_t g_ui_hardware_test;

void setup_scr_screen_Hardware_Testing() {
    ui_titled_screen(g_ui_hardware_test, "Hardware_Testing");
}
