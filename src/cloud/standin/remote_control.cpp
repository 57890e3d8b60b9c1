// Stand-in: an empty titled screen; no binding.
#include "cloud/remote_control.h"

#include "ui/titled_screen.h"

ui_remote_control_t g_ui_remote_control;

void setup_scr_screen_Remote_Control() {
    ui_titled_screen(g_ui_remote_control, "Remote_Control");
}
