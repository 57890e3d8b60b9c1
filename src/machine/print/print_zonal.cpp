// Storage of the zonal exposure test's data.
#include "machine/print/print_zonal.h"

ui_zonal_exposure_data_t zonal_exposure_data;
std::atomic<int> g_zonal_exposure_test{0};
