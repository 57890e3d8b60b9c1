// The zonal exposure test's resin presets kept across restarts: four job-parameter records in
// "/customer/zonal_print_para.dat" behind a 448-byte header. UI thread (screen build and delete).
#pragma once
#include <cstdint>
#include <cstdio>

#include "machine/board/board_commands.h"  // PrintParaSt

// The file, 880 bytes.
constexpr const char ZONAL_PRINT_PARA_FILE[] = "/customer/zonal_print_para.dat";  // logical path
// Written whole first, then renamed over the file, so a cut never leaves half a file.
constexpr const char ZONAL_PRINT_PARA_TMP[] = "/customer/zonal_print_para.dat.tmp";  // logical path
constexpr int ZONAL_PRESET_COUNT = 4;

constexpr uint32_t ZONAL_PRINT_PARA_MAGIC = 0x5A4F4E31;  // bytes "1NOZ"
constexpr uint32_t ZONAL_PRINT_PARA_VERSION = 1;

// The file's header. Its own copy of the records is written zero and never read: the records
// follow the header as the payload.
struct zonal_print_para_file_t {
    uint32_t magic;
    uint32_t version;
    uint32_t struct_size;
    uint32_t payload_size;
    PrintParaSt resin_printPara[ZONAL_PRESET_COUNT];
};
constexpr size_t ZONAL_PRINT_PARA_HEADER_SIZE = 448;
constexpr size_t ZONAL_PRINT_PARA_PAYLOAD_SIZE = ZONAL_PRESET_COUNT * sizeof(PrintParaSt);
constexpr size_t ZONAL_PRINT_PARA_FILE_SIZE =
    ZONAL_PRINT_PARA_HEADER_SIZE + ZONAL_PRINT_PARA_PAYLOAD_SIZE;

// What the loader keeps of the fields the test print uses; a value outside takes the field's
// default. The three resin presets step their bottom exposure in whole seconds within 1..45;
// the others follow the board's limits of a print file.
constexpr float ZONAL_PRESET_BOTTOM_MIN_S = 1.0f;
constexpr float ZONAL_PRESET_BOTTOM_MAX_S = 45.0f;
constexpr uint32_t ZONAL_TRANSITION_MAX = 1000;

// Fills `para` (four records) from the file: 1, or 0 when the defaults were filled in.
int zonal_print_para_load(PrintParaSt *para);
// The same from an open stream (the loader's reading, for the fuzz target).
int zonal_print_para_read(FILE *f, PrintParaSt *para);
// Writes the four records: 1 on success, 0 on failure (the old file then stays as it was).
int zonal_print_para_save(const PrintParaSt *para);
// Clears values a record must not hold; true when nothing needed a change. A value that is not
// a number takes 0, a negative transition count 0, and a used field outside its range (see
// above; a 0 left by the first step included) the default of record `index`.
bool zonal_print_para_validate(PrintParaSt *p, int index);
// The same with the rules of the "Custom" record.
bool zonal_print_para_validate(PrintParaSt *p);
// The defaults of record `index`.
void zonal_print_para_default(PrintParaSt *p, int index);
