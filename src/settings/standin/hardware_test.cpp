// Stand-in: an empty titled screen; no tests.
#include "settings/hardware_test.h"
#include "ui/screen_registry.h"
#include "printing/ui_mainpage.h"

#include "ui/titled_screen.h"

// Opens a titled hardware-testing screen from the home page: one function binds the home button to
// the screen id, another builds the screen, then its events.
ui_hardware_test_t g_ui_hardware_test;

void setup_scr_screen_Hardware_Testing() {
    ui_titled_screen(g_ui_hardware_test, "Hardware_Testing");
    events_init_screen_Hardware_Testing();
}

void ui_hardware_test_register() {}

void ui_hardware_test_entry_register() {
    home_bind_screen(g_ui_mainpage.screen_btn_Hardware_Testing, SCREEN_HARDWARE_TESTING);
}
