// Storage of the zonal exposure test's data.
#include "machine/print/print_zonal.h"

ui_zonal_exposure_data_t zonal_exposure_data;
int g_zonal_exposure_test;
