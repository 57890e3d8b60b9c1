// Stand-in firmware-download overlay refresh (see the header). UI thread.
#include "cloud/firmware_download_standin.h"

#include "base/log.h"

void drel_obj_update() {
    log_printf_lvl(LOG_LEVEL_DEBUG, "[ download ] drel_obj_update\n");
}
