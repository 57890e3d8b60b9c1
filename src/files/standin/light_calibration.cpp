// Stand-in: nothing is imported.
#include "files/light_calibration.h"

#include "base/log.h"

void Light_uniformity_test() {
    log_printf_lvl(LOG_LEVEL_INFO, "[ light ] light-uniformity import not built yet\n");
}
