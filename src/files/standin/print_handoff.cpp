// Stand-in: no copy; the printing screen is loaded and its loaded event starts the print.
#include "files/print_handoff.h"

#include "base/log.h"
#include "core/config.h"
#include "machine/print/print_job.h"
#include "ui/screen_registry.h"

int first_print_test;

std::atomic<int> copy_active_index{-1};

void print_start() {
    log_printf_lvl(LOG_LEVEL_INFO, "[ print ] start %s (source %d)\n", printFilePath, g_print_type);
    first_print_test = Config.first_use ? 1 : 0;
    ui_LoadScreen(SCREEN_PRINTING, true, LV_SCR_LOAD_ANIM_FADE_ON, 0, 0);
}
