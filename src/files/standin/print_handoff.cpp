// Stand-in: no printing screen and no copy; the print engine starts at once.
#include "files/print_handoff.h"

#include "base/log.h"
#include "machine/print/print_job.h"

std::atomic<int> copy_active_index{-1};

// The printing screen's loaded event would call Print_start_event on the UI thread, so the
// hand-off calls it here directly (callers run on the UI thread).
void print_start() {
    log_printf_lvl(LOG_LEVEL_INFO, "[ print ] start %s (source %d)\n", printFilePath, g_print_type);
    Print_start_event();
}
