// Stand-in: no copy; the printing screen is loaded and its loaded event starts the print.
#include "files/print_handoff.h"

#include "base/log.h"
#include "core/config.h"
#include "machine/print/print_job.h"
#include "ui/screen_registry.h"

int first_print_test;
lv_obj_t *cont_file_updata;

void print_start() {
    log_printf_lvl(LOG_LEVEL_INFO, "[ print ] start %s (source %d)\n", printFilePath, g_print_type);
    first_print_test = Config.first_use ? 1 : 0;
    ui_LoadScreen(SCREEN_PRINTING, true, LV_SCR_LOAD_ANIM_FADE_ON, 0, 0);
}

void print_start_remote() {
    print_start();
}
void print_prepare() {
    print_start();
}
void usb_event_print(lv_event_t *) {}
void file_updata_overlay_create(lv_obj_t *) {}
