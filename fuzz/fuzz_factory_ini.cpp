// Fuzz target of the factory ini reader: any bytes leave every text field terminated within its
// size, the loaded bit set only by an `lvgl_version` line, and a heater target that is either
// unset or within the heater's range, sent at most once.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/log.h"
#include "machine/board/board_uart.h"
#include "settings/factory_panel.h"
#include "settings/factory_test.h"

namespace {
int g_heat_sends;

template <size_t N>
void terminated(const char (&s)[N]) {
    if (memchr(s, '\0', N) == nullptr) abort();
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    g_log_level = -1;
    UartContext_init();
    sUC.UartContext_Send = [](const BYTE *d, UINT n) {
        if (n > 9 && d[8] == 0x64 && d[9] == 0x00) ++g_heat_sends;
        return true;
    };
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string bytes(reinterpret_cast<const char *>(data), size);
    FILE *f = fmemopen(bytes.data(), bytes.size() ? bytes.size() : 1, "r");
    if (!f) return 0;
    if (bytes.empty()) fseek(f, 0, SEEK_END);
    // Full of text before: a field the reader shortens must still end inside its size.
    for (char *s : {check_status.lvgl_version, check_status.mcu_version, check_status.fpga_version,
                    check_status.heater_version}) {
        memset(s, 'x', 31);
        s[31] = '\0';
    }
    for (char *s : {check_status.wifi_ssid, check_status.wifi_psw}) {
        memset(s, 'x', 63);
        s[63] = '\0';
    }
    check_status.heat_work_temp = 0;
    factory_test_flag = 0;
    g_heat_sends = 0;
    factory_ini_read(f);
    fclose(f);
    terminated(check_status.lvgl_version);
    terminated(check_status.mcu_version);
    terminated(check_status.fpga_version);
    terminated(check_status.heater_version);
    terminated(check_status.wifi_ssid);
    terminated(check_status.wifi_psw);
    bool loaded = factory_test_flag.load() & FACTORY_INI_LOADED;
    if (loaded && bytes.find("lvgl_version") == std::string::npos) abort();
    int t = check_status.heat_work_temp;
    if (t > 0 && (t < FACTORY_HEAT_TARGET_MIN_C || t > FACTORY_HEAT_TARGET_MAX_C)) abort();
    if (g_heat_sends != (t > 0 ? 1 : 0)) abort();
    return 0;
}
