// Fuzz target of the zonal test's preset loader: any bytes read as the preset file give four
// records that need no further correction (numbers only, used fields in their ranges), and
// the defaults exactly whenever the loader reports it did not take the file.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/log.h"
#include "calibration/zonal_print_para.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    g_log_level = -1;  // the loader logs each refusal; a line per input costs most of the time
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string bytes(reinterpret_cast<const char *>(data), size);
    // fmemopen refuses a zero-sized buffer: an empty file is a buffer opened at its end.
    FILE *f = fmemopen(bytes.data(), bytes.size() ? bytes.size() : 1, "r");
    if (!f) return 0;
    if (bytes.empty()) fseek(f, 0, SEEK_END);
    PrintParaSt para[ZONAL_PRESET_COUNT];
    memset(para, 0xA5, sizeof para);
    int rc = zonal_print_para_read(f, para);
    fclose(f);
    if (rc != 0 && rc != 1) abort();
    for (int i = 0; i < ZONAL_PRESET_COUNT; ++i) {
        PrintParaSt again = para[i];
        if (!zonal_print_para_validate(&again, i)) abort();
        if (memcmp(&again, &para[i], sizeof again) != 0) abort();
        if (rc == 0) {
            PrintParaSt def;
            zonal_print_para_default(&def, i);
            if (memcmp(&def, &para[i], sizeof def) != 0) abort();
        }
    }
    // Records are taken only from a file that holds them whole.
    if (rc == 1 && size < ZONAL_PRINT_PARA_FILE_SIZE) abort();
    return 0;
}
