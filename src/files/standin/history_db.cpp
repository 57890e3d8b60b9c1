// Stand-in: no database is opened or created; the call is only logged.
#include "files/history_db.h"

#include "base/log.h"

int init_sq_hisory() {
    log_printf_lvl(LOG_LEVEL_INFO, "[sq_history] history database not built yet\n");
    return 0;
}
