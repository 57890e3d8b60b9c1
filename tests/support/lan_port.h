// The LAN link's TCP port as the program logs it once it listens (a test that asks for a free
// port, PRINTER_SDCP_TCP_PORT=0, learns it here).
#pragma once
#include <cstdlib>
#include <string>

// The port in the first "listening on" line of `log`; 0 while there is none.
inline int lan_port_in_log(const std::string &log) {
    const std::string mark = "[sdcp/srv] listening on ";
    size_t at = log.find(mark);
    if (at == std::string::npos) return 0;
    size_t colon = log.find(':', at + mark.size());
    return colon == std::string::npos ? 0 : atoi(log.c_str() + colon + 1);
}
