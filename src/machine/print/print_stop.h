// A stop asked for from outside the print engine: the printing screen and its alarm boxes, the
// LAN link, the cloud and the board's over-pressure report. It is made only on a print under
// way, with the history end state and the cancel flag, so a print that is already ending keeps
// its own end and no stop is left without a print loop to carry it out.
#pragma once
#include "core/print_state.h"

// Any thread. Moves a print under way (PREPARE_PRINT ... RESUMING) to STOP_HAND, atomically with
// that check, with `G_PrintingCancel` set, the history end `history_state` and, unless it is
// PRINT_CAUSE_OK, the error `cause`; true when the stop was made. A start that has not reached
// its print proper (print_start_under_way) is stopped too, in whatever status its step has: each
// step ends it at its next look. In any other case nothing changes but, when the print ended
// just then, the cancel flag (the next start clears it).
bool print_stop_request(int history_state, print_error_cause_t cause = PRINT_CAUSE_OK);
