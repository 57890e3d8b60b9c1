// Stand-in: an empty titled screen; no test is started.
#include "calibration/zonal_exposure.h"

#include "ui/titled_screen.h"

ui_zonal_exposure_t zonal_exposure;

void zonal_exposure_create() {
    ui_titled_screen(zonal_exposure, "Zonal_Exposure");
}
