// Storage of the zonal exposure test's data, the end of its flag and its zone times.
#include "machine/print/print_zonal.h"

#include "base/log.h"

ui_zonal_exposure_data_t zonal_exposure_data;
std::atomic<int> g_zonal_exposure_test{0};

void zonal_test_end(const char *why) {
    if (g_zonal_exposure_test.exchange(0) != 0)
        log_printf_lvl(LOG_LEVEL_INFO, "[ zonal ] test print over (%s), flag cleared\n", why);
}

int zonal_zone_ms(const float *time_data, int i) {
    float s = i == 0 ? time_data[0] : time_data[i] - time_data[i - 1];
    float ms = s * 1000.0f;
    if (!(ms >= 0.0f)) return 0;
    if (ms >= 65535.0f) return 65535;
    return int(ms);
}
