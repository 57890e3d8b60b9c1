// Stand-in: an empty titled screen; no test pattern.
#include "settings/lcd_test.h"

#include "ui/titled_screen.h"

ui_lcdtest_t g_ui_lcdtest;

void setup_scr_screen_1() {
    ui_titled_screen(g_ui_lcdtest, "LCD_Test");
}
