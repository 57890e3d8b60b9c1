// Stand-in: the cloud never offers an update and there is no download overlay.
#include "cloud/firmware_download.h"

#include "base/log.h"

void drel_ota_show_download(int start) {
    log_printf_lvl(LOG_LEVEL_INFO, "[ download ] no cloud download yet (start=%d)\n", start);
}

void drel_ota_init_update_screen(lv_obj_t *) {}

void drel_ota_deinit_screen() {}

void drel_ota_hide_system_update_shade() {}

void drel_obj_update() {
    log_printf_lvl(LOG_LEVEL_DEBUG, "[ download ] drel_obj_update\n");
}
