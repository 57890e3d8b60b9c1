// The stop of a print asked for from outside the engine (see the header). Holds the history
// lock across the change: the print loop reads the end state under it once it sees STOP_HAND,
// and the cause after it.
#include "machine/print/print_stop.h"

#include <mutex>

#include "base/log.h"
#include "machine/print/print_job.h"  // G_PrintingCancel, print_start_stop
#include "machine/print/print_record.h"
#include "machine/print/print_status.h"

bool print_stop_request(int history_state, print_error_cause_t cause) {
    std::lock_guard<std::mutex> lock(his_file_mutex);
    if (print_start_stop()) {
        // A start before its print proper: the hand-over, the copy, the file check or the
        // preparation. Its preparation's status goes to STOP_HAND as a print's would.
        log_printf_lvl(LOG_LEVEL_INFO, "[ print ] stop of the start under way (status %s)\n",
                       zvq_dlp_print_status_name(G_EnumZVQDLPPrintPrintStatus.load()));
        G_PrintingCancel = 1;
        for (int s = G_EnumZVQDLPPrintPrintStatus.load();
             s >= PREPARE_PRINT && s <= RESUMING && !zvq_dlp_print_set_status(s, STOP_HAND);)
            s = G_EnumZVQDLPPrintPrintStatus.load();
    } else {
        if (!zvq_dlp_print_is_active()) return false;
        // The flag first: a pre-print stage that ends meanwhile must not start the print.
        G_PrintingCancel = 1;
        for (;;) {
            int s = G_EnumZVQDLPPrintPrintStatus.load();
            if (s < PREPARE_PRINT || s > RESUMING) return false;  // it ended meanwhile on its own
            if (zvq_dlp_print_set_status(s, STOP_HAND)) break;
        }
    }
    his_file.fileState = history_state;
    if (cause != PRINT_CAUSE_OK) print_state_set_error_cause(cause);
    return true;
}
