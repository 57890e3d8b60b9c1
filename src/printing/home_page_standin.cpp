// Stand-in home-page refresh (see the header). UI thread.
#include "printing/home_page_standin.h"

#include "base/log.h"

void scr_screen_language_text_update() {
    log_printf_lvl(LOG_LEVEL_DEBUG, "[ home ] scr_screen_language_text_update\n");
}
