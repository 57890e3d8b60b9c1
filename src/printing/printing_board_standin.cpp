// Stand-ins of the printing-screen calls: a debug line each.
#include "printing/printing_board_standin.h"

#include "base/log.h"

void ui_printing_set_status(int status) {
    log_printf_lvl(LOG_LEVEL_DEBUG, "[ printing ] status %d\n", status);
}
void pressure_sensor_error_btn_event(lv_event_t *) {}
