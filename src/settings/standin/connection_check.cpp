// Stand-in: no factory test file is read.
#include "settings/connection_check.h"

#include "base/log.h"

int test_ini_parse() {
    log_printf_lvl(LOG_LEVEL_DEBUG, "[ factory ] factory test file reader not built yet\n");
    return 0;
}
