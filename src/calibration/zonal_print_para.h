// The zonal exposure test's resin presets kept across restarts: four job-parameter records in
// "/customer/zonal_print_para.dat" behind a 448-byte header. UI thread (screen build and delete).
#pragma once
#include "machine/board/board_commands.h"  // PrintParaSt

// The file, 880 bytes.
constexpr const char ZONAL_PRINT_PARA_FILE[] = "/customer/zonal_print_para.dat";  // logical path
constexpr int ZONAL_PRESET_COUNT = 4;

// Fills `para` (four records) from the file: 1, or 0 when the defaults were filled in.
int zonal_print_para_load(PrintParaSt *para);
// Writes the four records: 1 on success, 0 on failure (the old file then stays as it was).
int zonal_print_para_save(const PrintParaSt *para);
// Clears values a record must not hold; true when nothing needed a change.
bool zonal_print_para_validate(PrintParaSt *p);
// The defaults of record `index`.
void zonal_print_para_default(PrintParaSt *p, int index);
