// Stand-in: an empty titled screen; the binding state is only logged.
#include "cloud/remote_control.h"

#include "base/log.h"
#include "ui/titled_screen.h"

// Puts up a screen with just a title and turns the binding calls into debug log lines. Those calls
// touch no screen object, so they work before the screen is built.
ui_remote_control_t g_ui_remote_control;

void setup_scr_screen_Remote_Control() {
    ui_titled_screen(g_ui_remote_control, "Remote_Control");
}

void ui_remote_set_connected(int bound, const char *) {
    log_printf_lvl(LOG_LEVEL_DEBUG, "[ REMOTE ] bound=%d (screen not built)\n", bound);
}
void ui_remote_show_success(const char *) {
    log_printf_lvl(LOG_LEVEL_DEBUG, "[ REMOTE ] bind success (screen not built)\n");
}
void ui_remote_show_notice(const char *) {
    log_printf_lvl(LOG_LEVEL_DEBUG, "[ REMOTE ] already bound (screen not built)\n");
}
