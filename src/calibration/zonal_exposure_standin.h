// The zonal exposure test's data and flag as the print engine reads them, until the zonal
// exposure screen lands. Owns `zonal_exposure_data` and `g_zonal_exposure_test`.
#pragma once
#include "machine/board/board_commands.h"  // PrintParaSt

struct ui_zonal_exposure_data_t {
    int number_select_index;  // 0..3: 2, 4, 6, 8 zones
    float time_data[8];       // s, zone 0 first
    int resin_select_index;
    PrintParaSt resin_printPara[4];
};

extern ui_zonal_exposure_data_t zonal_exposure_data;
// 1 while the running print is the zonal exposure test.
extern int g_zonal_exposure_test;
