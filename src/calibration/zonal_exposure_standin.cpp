// Storage of the zonal exposure test's data until its screen lands.
#include "calibration/zonal_exposure_standin.h"

ui_zonal_exposure_data_t zonal_exposure_data;
int g_zonal_exposure_test;
