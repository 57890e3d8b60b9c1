// Stand-in: an empty titled screen; no information.
#include "settings/printer_info.h"

#include "ui/titled_screen.h"

ui_printer_info_t g_ui_printer_info;

void setup_scr_screen_Printer_Info() {
    ui_titled_screen(g_ui_printer_info, "Printer_Info");
}
