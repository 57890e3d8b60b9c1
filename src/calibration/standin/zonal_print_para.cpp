// Stand-in: no file; the records always take their defaults and saving does nothing.
#include "calibration/zonal_print_para.h"

#include <cstring>

// Fills the caller's array with built-in presets, so para must have room for ZONAL_PRESET_COUNT
// records. Loading, saving and validating report success whatever the records hold.
int zonal_print_para_load(PrintParaSt *para) {
    for (int i = 0; i < ZONAL_PRESET_COUNT; ++i) zonal_print_para_default(&para[i], i);
    return 0;
}

int zonal_print_para_save(const PrintParaSt *) {
    return 0;
}

bool zonal_print_para_validate(PrintParaSt *) {
    return true;
}

void zonal_print_para_default(PrintParaSt *p, int index) {
    // Clearing first leaves the fields not assigned below at zero instead of stale data.
    memset(p, 0, sizeof *p);
    p->transitionLayerCount = 10;
    p->bottomExposureTime = index == 2 ? 18.0f : 15.0f;
    p->restTimeAfterRetract = 2.5f;
    p->bottomLiftDistance[0] = 12.0f;
    p->liftingDistance[0] = 8.0f;
    p->bottomRetractDistance[0] = 12.0f;
    p->retractDistance[0] = 8.0f;
    p->bottomLiftSpeed[0] = 60.0f;
    p->bottomRetractSpeed[0] = 150.0f;
}
