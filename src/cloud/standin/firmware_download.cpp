// Stand-in: there is no overlay to translate.
#include "cloud/firmware_download.h"

#include "base/log.h"

void drel_obj_update() {
    log_printf_lvl(LOG_LEVEL_DEBUG, "[ download ] drel_obj_update\n");
}
