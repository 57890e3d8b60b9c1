// Stand-in: an empty titled screen; no lists.
#include "files/file_screen.h"

#include "ui/titled_screen.h"

ui_file_t g_ui_file;

void setup_scr_screen_File() {
    ui_titled_screen(g_ui_file, "Local_Storage");
}
