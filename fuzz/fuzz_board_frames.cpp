// libFuzzer target: board bytes as the receive thread sees them, in chunks of varying size,
// through the resync, the frame parser and every dispatched handler; plus the frame
// description and the traffic-log reader on the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "base/log.h"
#include "machine/board/board_frames.h"
#include "machine/board/board_protocol.h"
#include "machine/board/board_traffic_log.h"
#include "machine/board/board_uart.h"
#include "base/clock.h"

namespace {
bool swallow(const BYTE *, UINT) {
    return true;
}

struct Setup {
    TestClock clock;
    Setup() {
        g_log_level = -1;  // handlers log a lot; the fuzzer wants speed
        clock_install(&clock);
        UartContext_init();
        sUC.UartContext_Send = swallow;
    }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static Setup setup;
    BYTE buf[UART_RX_BUF_LEN];
    int len = 0;
    size_t at = 0;
    while (at < size) {
        // The first byte of each chunk says how many bytes the "read" returns.
        size_t chunk = size_t(data[at++]) * 9 + 1;
        if (chunk > size - at) chunk = size - at;
        if (len >= UART_RX_BUF_LEN) len = uart_rx_resync(buf, len);
        size_t room = size_t(UART_RX_BUF_LEN - len);
        if (chunk > room) chunk = room;
        memcpy(buf + len, data + at, chunk);
        at += chunk;
        len += int(chunk);
        int consumed = ProtocolParser_ParseProtocol(buf, len);
        if (consumed < 0 || consumed > len) __builtin_trap();
        memmove(buf, buf + consumed, size_t(len - consumed));
        len -= consumed;
    }
    char text[200];
    board_frame_describe(data, int(size), text, sizeof text);
    std::string line("[2024-01-01 00:00:00.000] R: ");
    line.append(reinterpret_cast<const char *>(data), size < 4096 ? size : 4096);
    mcu_log_describe_line(line);
    return 0;
}
