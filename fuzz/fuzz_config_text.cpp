// Fuzz target of the settings file's parser: any bytes leave every text field terminated within
// its size and every number within the range the screens and the record offer.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "base/log.h"
#include "core/config.h"

namespace {
template <size_t N>
void terminated(const char (&s)[N]) {
    if (memchr(s, '\0', N) == nullptr) abort();
}

void within(int v, int lo, int hi) {
    if (v < lo || v > hi) abort();
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    g_log_level = -1;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    DefaultConfiguration();
    int applied = config_parse_text(std::string_view(reinterpret_cast<const char *>(data), size));
    if (applied < 0) abort();
    const AllocationStructure &c = Config;
    terminated(c.UserName);
    terminated(c.Password);
    terminated(c.PrinterName);
    terminated(c.mqtt_ip);
    terminated(c.mqtt_port);
    terminated(c.wifi_ssid);
    terminated(c.wifi_psw);
    within(c.PWM_value, 1, 100);
    within(c.Standby_Time, 10, 60);
    within(c.Status_Light, 0, 2);
    within(c.cfg_version, 0, INT32_MAX);
    within(c.Preheat, 0, 1);
    within(c.first_use, 0, 4);
    within(c.temp_unit, 0, 1);
    within(c.language, 0, 9);
    within(c.Total_Runtime, 0, INT32_MAX);
    within(c.work_temp, 15, 50);
    return 0;
}
