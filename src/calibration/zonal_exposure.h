// The zonal exposure test screen with its preset file; the data it prints with is the
// engine's (`zonal_exposure_data`). Owns `zonal_exposure`.
#pragma once
#include "lvgl.h"

struct ui_zonal_exposure_t {
    lv_obj_t *screen;
};
extern ui_zonal_exposure_t zonal_exposure;

void zonal_exposure_create();
