// Stand-in: an empty titled screen; no tests.
#include "settings/engineering_test.h"

#include "ui/titled_screen.h"

ui_test_t g_ui_test;

void setup_scr_screen_test() {
    ui_titled_screen(g_ui_test, "Test");
}
