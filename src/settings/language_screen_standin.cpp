// Stand-in Language screen record and refresh (see the header). UI thread.
#include "settings/language_screen_standin.h"

#include "base/log.h"

ui_language_t g_ui_language;

void screen_language_text_update() {
    log_printf_lvl(LOG_LEVEL_DEBUG, "[ language ] screen_language_text_update\n");
}
