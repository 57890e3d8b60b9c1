// Frames of the board serial line: layout, checksum, building, a bounds-checked view of a
// received frame, and the parser that cuts frames out of the receive buffer and dispatches
// them. The parser runs on the receive thread only; its one state is the bad-checksum count.
#pragma once
#include <cstddef>
#include <cstdint>

typedef uint8_t BYTE;
typedef uint32_t UINT;

constexpr int FRAME_HEAD_LEN = 12;  // header bytes before the payload
constexpr int FRAME_OVERHEAD = 13;  // header and checksum
constexpr int FRAME_MAX_PAYLOAD = 1024;
constexpr int FRAME_MAX_LEN = FRAME_MAX_PAYLOAD + FRAME_OVERHEAD;

enum BoardChannel : uint8_t { CH_MCU = 0, CH_HEATER = 1 };
enum FrameKind : uint8_t {
    KIND_CMD = 0x00,
    KIND_SET = 0x01,
    KIND_QUERY = 0x02,
    KIND_ANSWER = 0xFF
};

// XOR of `count` bytes; 0 for a count <= 0.
uint8_t ProtocolParser_GetCheckSum(const BYTE *bytes, int count);

// Writes a whole frame (address 0) into `out`, which must hold len + 13 bytes. Returns the
// frame length, or -1 when len is outside 0..1024 (or payload is null with len > 0).
int board_frame_build(BYTE *out, uint8_t channel, uint8_t group, uint8_t sub, uint8_t kind,
                      const BYTE *payload, int len);

// A complete frame inside a buffer. Every read is checked against the payload length: bytes
// past its end read as 0, so a short frame never reads foreign memory.
struct FrameView {
    const BYTE *f = nullptr;  // frame start
    int n = 0;                // payload length

    static FrameView at(const BYTE *buffer, int offset);
    uint8_t addr() const { return f[4]; }
    uint8_t channel() const { return f[5]; }
    uint8_t group() const { return f[8]; }
    uint8_t sub() const { return f[9]; }
    uint8_t kind() const { return f[10]; }
    const BYTE *payload() const { return f + FRAME_HEAD_LEN; }
    uint8_t u8(int i) const { return i >= 0 && i < n ? f[FRAME_HEAD_LEN + i] : 0; }
    uint16_t be16(int i) const { return uint16_t(u8(i) << 8 | u8(i + 1)); }
    uint32_t be32(int i) const {
        return uint32_t(u8(i)) << 24 | uint32_t(u8(i + 1)) << 16 | uint32_t(u8(i + 2)) << 8 |
               u8(i + 3);
    }
    float bef(int i) const;
};

// Cuts every complete frame out of buffer[0..length) and dispatches it in order; returns how
// many leading bytes the caller may discard. A frame with a bad checksum, an unknown address
// or channel is counted/logged and consumed without being acted on; a length over 1024
// discards the whole buffer; an incomplete frame and a trailing EB are kept.
int ProtocolParser_ParseProtocol(const BYTE *buffer, int length);
// Offset of the first frame head (EB 90) at or after `from` in `length` bytes, or -1.
int board_frame_find_head(const BYTE *buffer, int from, int length);
// Frames received with a wrong checksum since start.
uint32_t ProtocolParser_bad_count();

// Big-endian field writers for payload building.
inline void put_be16(BYTE *p, uint16_t v) {
    p[0] = BYTE(v >> 8);
    p[1] = BYTE(v);
}
inline void put_be32(BYTE *p, uint32_t v) {
    p[0] = BYTE(v >> 24);
    p[1] = BYTE(v >> 16);
    p[2] = BYTE(v >> 8);
    p[3] = BYTE(v);
}
void put_bef(BYTE *p, float v);
