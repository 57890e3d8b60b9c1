// The remote starts' refusal during the first-use guide (see the header).
#include "machine/print/print_setup_gate.h"

#include "base/log.h"
#include "core/config.h"

bool print_start_refused_during_setup(const char *by) {
    const int step = config_get(&AllocationStructure::first_use);
    if (step == 0) return false;
    log_printf_lvl(LOG_LEVEL_WARN,
                   "[ print ] start from %s refused: the printer is being set up (first-use guide "
                   "at step %d)\n",
                   by, step);
    return true;
}
