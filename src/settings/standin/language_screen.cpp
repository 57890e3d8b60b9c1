// Stand-in: an empty titled screen; no language buttons.
#include "settings/language_screen.h"

#include "base/log.h"
#include "ui/titled_screen.h"

ui_language_screen_t g_ui_language_screen;

void setup_scr_screen_Language() {
    ui_titled_screen(g_ui_language_screen, "Language");
}

void screen_language_text_update() {
    log_printf_lvl(LOG_LEVEL_DEBUG, "[ language ] screen_language_text_update\n");
}
