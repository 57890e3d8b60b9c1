// Fuzz target of the light calibration's energy-file reader on a memory file: it ends, and what
// it accepts is in range (times not negative, light power 0..100, no power without its key).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "files/light_calibration.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::vector<char> buf(data, data + size);
    buf.push_back('\0');  // fmemopen wants a non-empty buffer
    FILE *f = fmemopen(buf.data(), size ? size : 1, "r");
    if (!f) return 0;
    energy_calibration_t cal{};
    char why[96];
    bool ok = energy_file_read(f, &cal, why, sizeof why);
    fclose(f);
    if (!ok) {
        if (strnlen(why, sizeof why) == sizeof why) abort();
        return 0;
    }
    if (cal.gray_update_s < 0 || cal.exposure_s < 0 || cal.pwm < 0 || cal.pwm > 100) abort();
    if (!cal.has_pwm && cal.pwm != 0) abort();
    return 0;
}
