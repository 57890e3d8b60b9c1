// Fuzz target of the network readers of outside text: the first byte picks the reader (iwlist
// scan table and level lookup, the daemon's escape notation, the STATUS reply, the route table,
// resolv.conf), the rest is its input. Each must stay in bounds and keep its output limits.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "network/wifi.h"
#include "network/wifi_manager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    std::string_view text(reinterpret_cast<const char *>(data + 1), size - 1);
    switch (data[0] % 5) {
        case 0: {
            static Wifi_Name_Set table;
            int n = iwlist_scan_parse(text, &table);
            if (n < 0 || n > WIFI_TABLE_MAX) abort();
            for (int i = 0; i < n; ++i)
                if (strnlen(table.wifi_info[i].name, sizeof table.wifi_info[i].name) > 63) abort();
            int level = 0;
            iwlist_signal_level(text, "home", &level);
            break;
        }
        case 1: {
            std::string in(text);  // NUL-terminated; an inner NUL just ends it early
            char out[40];
            utils_printf_decode(out, sizeof out, in.c_str());
            if (strnlen(out, sizeof out) >= sizeof out) abort();
            break;
        }
        case 2: {
            WifiStatus st = wifi_status_parse(text);
            if (st.ssid.size() > 1023 || st.state.size() > 63) abort();
            break;
        }
        case 3:
            route_default_gateway(text, "eth0");
            break;
        default:
            if (resolv_nameservers(text).size() > 1023) abort();
            break;
    }
    return 0;
}
