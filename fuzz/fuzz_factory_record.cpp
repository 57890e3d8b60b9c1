// Fuzz target of the factory result-file reader: any bytes only add OK and NG bits, the four
// pressure sensors move together, and what is read writes back as 27 well-formed lines.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/log.h"
#include "settings/factory_panel.h"
#include "settings/factory_test.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    g_log_level = -1;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string bytes(reinterpret_cast<const char *>(data), size);
    FILE *f = fmemopen(bytes.data(), bytes.size() ? bytes.size() : 1, "r");
    if (!f) return 0;
    if (bytes.empty()) fseek(f, 0, SEEK_END);
    check_status_clear_results();
    factorytest_record_read(f);
    fclose(f);
    const status_byte_t *p = check_status.pressure_sensor_status;
    for (int i = 1; i < 4; ++i)
        if (p[i].load() != p[0].load()) abort();
    if (p[0].load() & ~(STATUS_OK | STATUS_NG)) abort();
    std::string text = factorytest_record_text();
    size_t lines = 0;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) abort();
        std::string line = text.substr(at, end - at);
        size_t colon = line.find(':');
        if (colon == std::string::npos) abort();
        std::string v = line.substr(colon + 1);
        if (v != "OK" && v != "NG") abort();
        ++lines;
        at = end + 1;
    }
    if (lines != 27) abort();
    return 0;
}
