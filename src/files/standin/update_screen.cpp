// Stand-in: an empty titled screen; no check runs and the setters only log.
#include "files/update_screen.h"

#include "base/log.h"
#include "ui/titled_screen.h"

// Builds the update page with its title alone. Progress and the updating overlay go to the log
// instead of the screen, and starting the checker creates no thread, so nothing here moves
// update_state from 0.
ui_update_t g_ui_update;
int update_state = 0;

void setup_scr_screen_System_Update() {
    ui_titled_screen(g_ui_update, "System_Update");
}

void ui_update_set_progress(int percent) {
    log_printf_lvl(LOG_LEVEL_DEBUG, "[ update ] progress %d%%\n", percent);
}

void ui_update_set_label(int, const char *) {}

void ui_update_show_screen(bool) {}

void ui_update_show_updating_box(bool show) {
    log_printf_lvl(LOG_LEVEL_DEBUG, "[ update ] updating overlay %d\n", int(show));
}

void start_thread_update_checker() {
    log_printf_lvl(LOG_LEVEL_INFO, "[ update ] update check not built yet\n");
}

void *update_check_thread(void *) {
    return nullptr;
}
