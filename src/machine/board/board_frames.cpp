// Frame layout, checksum and the receive-side parser of the board line. Runs on the receive
// thread; the only state is the bad-checksum counter.
#include "machine/board/board_frames.h"

#include <atomic>
#include <cstring>

#include "base/log.h"
#include "machine/board/board_ack_watch.h"
#include "machine/board/board_dispatch.h"

namespace {
std::atomic<uint32_t> bad{0};

void report_bad_checksum(const FrameView &v, uint8_t expected, uint8_t got) {
    uint32_t count = bad.fetch_add(1) + 1;
    // The first ten and every hundredth: a noisy line must not flood the log.
    if (count <= 10 || count % 100 == 0)
        log_printf_lvl(LOG_LEVEL_WARN,
                       "[ parse ] 校验和不符: 期望 0x%02X 实收 0x%02X (cmd 0x%02X 0x%02X, len %u, "
                       "累计 %u 笔) —— 跳过这个帧头\n",
                       expected, got, v.group(), v.sub(), unsigned(v.n), count);
}

// The frame at `i`, whose bytes have all come, is whole: its checksum holds.
bool checksum_ok(const BYTE *buffer, int i) {
    FrameView v = FrameView::at(buffer, i);
    return ProtocolParser_GetCheckSum(v.f, v.n + FRAME_HEAD_LEN) == v.f[v.n + FRAME_HEAD_LEN];
}

// Whether a whole frame with a good checksum starts after `i` in `length` bytes.
bool good_frame_after(const BYTE *buffer, int i, int length) {
    for (int h = board_frame_find_head(buffer, i + 1, length); h >= 0;
         h = board_frame_find_head(buffer, h + 1, length)) {
        if (h + 3 >= length) return false;
        int n = buffer[h + 2] << 8 | buffer[h + 3];
        if (n <= FRAME_MAX_PAYLOAD && n + FRAME_OVERHEAD <= length - h && checksum_ok(buffer, h))
            return true;
    }
    return false;
}

void report_false_head(const char *why, int at, unsigned claimed) {
    uint32_t count = bad.fetch_add(1) + 1;
    if (count <= 10 || count % 100 == 0)
        log_printf_lvl(LOG_LEVEL_WARN,
                       "[ parse ] 第 %d byte 的帧头不成立 (%s, 长度 %u, 累计 %u 笔) —— 跳过 1 byte "
                       "找下一个帧头\n",
                       at, why, claimed, count);
}

// Acts on one whole frame at `i` whose checksum holds.
void handle_frame(const BYTE *buffer, int i) {
    FrameView v = FrameView::at(buffer, i);
    if (v.addr() != 1 && v.addr() != 2) {
        log_printf_lvl(LOG_LEVEL_WARN,
                       "[ parse ] 未知来源位址 0x%02X (cmd 0x%02X 0x%02X), 跳过这一帧\n", v.addr(),
                       v.group(), v.sub());
        return;
    }
    uart_ack_watch_recv(v.f);
    switch (v.channel()) {
        case CH_MCU:
            Parsing_mcu(buffer, i);
            break;
        case CH_HEATER:
            Parsing_heater(buffer, i);
            break;
        default:
            log_printf_lvl(LOG_LEVEL_WARN,
                           "[ parse ] 未知通道 0x%02X (cmd 0x%02X 0x%02X), 跳过这一帧\n",
                           v.channel(), v.group(), v.sub());
    }
}
}  // namespace

uint8_t ProtocolParser_GetCheckSum(const BYTE *bytes, int count) {
    uint8_t sum = 0;
    for (int i = 0; i < count; ++i) sum ^= bytes[i];
    return sum;
}

void put_bef(BYTE *p, float v) {
    uint32_t bits;
    memcpy(&bits, &v, 4);
    put_be32(p, bits);
}

float FrameView::bef(int i) const {
    uint32_t bits = be32(i);
    float v;
    memcpy(&v, &bits, 4);
    return v;
}

FrameView FrameView::at(const BYTE *buffer, int offset) {
    FrameView v;
    v.f = buffer + offset;
    v.n = v.f[2] << 8 | v.f[3];
    return v;
}

int board_frame_build(BYTE *out, uint8_t channel, uint8_t group, uint8_t sub, uint8_t kind,
                      const BYTE *payload, int len) {
    if (len < 0 || len > FRAME_MAX_PAYLOAD || (len > 0 && !payload)) return -1;
    memset(out, 0, FRAME_HEAD_LEN);
    out[0] = 0xEB;
    out[1] = 0x90;
    put_be16(out + 2, uint16_t(len));
    out[5] = channel;
    out[8] = group;
    out[9] = sub;
    out[10] = kind;
    if (len > 0) memcpy(out + FRAME_HEAD_LEN, payload, size_t(len));
    out[FRAME_HEAD_LEN + len] = ProtocolParser_GetCheckSum(out, FRAME_HEAD_LEN + len);
    return len + FRAME_OVERHEAD;
}

int board_frame_find_head(const BYTE *buffer, int from, int length) {
    for (int i = from < 0 ? 0 : from; i + 1 < length; ++i)
        if (buffer[i] == 0xEB && buffer[i + 1] == 0x90) return i;
    return -1;
}

int ProtocolParser_ParseProtocol(const BYTE *buffer, int length) {
    if (length <= 0 || !buffer) return 0;
    int i = 0;
    while (i + 1 < length) {
        int head = board_frame_find_head(buffer, i, length);
        if (head < 0) {
            i = length - 1;
            break;
        }
        i = head;
        if (i + 3 >= length) return i;  // length field incomplete: keep from the header on
        unsigned n = unsigned(buffer[i + 2]) << 8 | buffer[i + 3];
        // A head that cannot be one is noise: only its first byte goes, so the frames behind it
        // are still found.
        if (n > unsigned(FRAME_MAX_PAYLOAD)) {
            report_false_head("长度超过上限", i, n);
            ++i;
            continue;
        }
        if (int(n) + FRAME_HEAD_LEN >= length - i) {
            // Still coming, unless a good frame behind it shows that these bytes were noise.
            if (!good_frame_after(buffer, i, length)) return i;
            report_false_head("后面已有完整的帧", i, n);
            ++i;
            continue;
        }
        if (!checksum_ok(buffer, i)) {
            FrameView v = FrameView::at(buffer, i);
            report_bad_checksum(v, ProtocolParser_GetCheckSum(v.f, v.n + FRAME_HEAD_LEN),
                                v.f[v.n + FRAME_HEAD_LEN]);
            ++i;
            continue;
        }
        handle_frame(buffer, i);
        i += int(n) + FRAME_OVERHEAD;
    }
    // No further head: everything is consumed except a trailing EB that may start one.
    if (i >= length) return length;
    return buffer[length - 1] == 0xEB ? length - 1 : length;
}

uint32_t ProtocolParser_bad_count() {
    return bad.load();
}
