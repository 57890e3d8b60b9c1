// The zonal exposure test as the engine prints it: the zone count and times and the resin
// preset the test screen chose, read when the job parameters are made and when the zone times
// go to the FPGA. Owns `zonal_exposure_data` and `g_zonal_exposure_test`; the test screen
// writes them before it starts the print.
#pragma once
#include <atomic>

#include "machine/board/board_commands.h"  // PrintParaSt

struct ui_zonal_exposure_data_t {
    int number_select_index;  // 0..3: 2, 4, 6, 8 zones
    float time_data[8];       // s, zone 0 first
    float base_exposure;      // s, zone 0's time in the increment mode
    float increment;          // s added per zone in the increment mode
    int resin_select_index;
    PrintParaSt resin_printPara[4];
};

extern ui_zonal_exposure_data_t zonal_exposure_data;
// 1 while the running print is the zonal exposure test.
extern std::atomic<int> g_zonal_exposure_test;

// The end of a job, whichever way it ends (the print loop's end, or a start that failed before
// the loop ran): a test print's flag must not carry over to the next print. `why` is logged.
void zonal_test_end(const char *why);
// What zone `i` (0-based) is lit for in whole ms, as the FPGA takes it: zone 0 its own time,
// every later zone its increase over the one before, in single precision and truncated (1.0 s
// after 0.8 s gives 199), within 0..65535 (two bytes; a decrease or a time that is not a
// number sends 0).
int zonal_zone_ms(const float *time_data, int i);
