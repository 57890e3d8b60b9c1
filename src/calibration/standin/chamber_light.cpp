// Stand-in: the switch is only logged; no light command and no auto-off timer.
#include "calibration/chamber_light.h"

#include "base/log.h"
#include "core/ui_thread.h"

lv_timer_t *light_on_timer = nullptr;

void ui_light_set(bool on) {
    log_printf_lvl(LOG_LEVEL_INFO, "[ CHAMBER LIGHT ] ui_light_set(on=%d) from %s thread\n",
                   on ? 1 : 0, lv_is_on_ui_thread() ? "UI" : "worker");
}
