// The command table and what is derived from it: encoding, sending, describing frames.
#include "machine/board/board_protocol.h"

#include <cstdio>

#include "base/log.h"
#include "machine/board/board_dispatch.h"
#include "machine/board/board_uart.h"

// Rows and BoardCmdId values expand from the same list in the same order, so a row's index equals
// its id and lookups can index directly.
const BoardCommandDef kBoardCommands[BC_COUNT] = {
#define BOARD_COMMAND_DEF(id, name, ch, group, sub, kind, len, answer) \
    {BC_##id, name, ch, group, sub, kind, len, answer},
    BOARD_COMMANDS(BOARD_COMMAND_DEF)
#undef BOARD_COMMAND_DEF
};

// Indexes without a range check: `id` must be a real command, below BC_COUNT.
const BoardCommandDef &board_command_def(BoardCmdId id) {
    return kBoardCommands[id];
}

// The first matching row wins. A SUB_FROM_ARG row matches whatever `sub` is, so CH_MCU, 0x63, 0x07
// finds SELF_TEST.
const BoardCommandDef *board_command_find(uint8_t channel, uint8_t group, uint8_t sub) {
    for (const BoardCommandDef &d : kBoardCommands)
        if (d.channel == channel && d.group == group && (d.sub == SUB_FROM_ARG || d.sub == sub))
            return &d;
    return nullptr;
}

int board_command_encode(BoardCmdId id, const BYTE *payload, int len, BYTE *out, uint8_t sub) {
    if (id < 0 || id >= BC_COUNT) return -1;
    const BoardCommandDef &d = kBoardCommands[id];
    // A fixed row takes its exact length only: MOVE needs 12 bytes, while IAP_PACKET takes 0 to
    // 1024.
    bool fits = d.payload_len == PAYLOAD_VARIABLE ? (len >= 0 && len <= FRAME_MAX_PAYLOAD)
                                                  : len == d.payload_len;
    if (!fits) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ UART ] %s: payload %d bytes, table says %d\n", d.name,
                       len, d.payload_len);
        return -1;
    }
    // The caller's `sub` counts only for SUB_FROM_ARG rows; for the others it is ignored.
    return board_frame_build(out, d.channel, d.group, d.sub == SUB_FROM_ARG ? sub : d.sub, d.kind,
                             payload, len);
}

bool board_command_send(BoardCmdId id, const BYTE *payload, int len, uint8_t sub) {
    BYTE frame[FRAME_MAX_LEN];
    int n = board_command_encode(id, payload, len, frame, sub);
    if (n < 0 || !sUC.UartContext_Send) return false;
    return sUC.UartContext_Send(frame, UINT(n));
}

bool board_answer_send(uint8_t channel, uint8_t group, uint8_t sub) {
    BYTE frame[FRAME_OVERHEAD];
    // An empty payload is within the builder's limits, so the result needs no check and the frame
    // is exactly 13 bytes.
    board_frame_build(frame, channel, group, sub, KIND_ANSWER, nullptr, 0);
    return sUC.UartContext_Send && sUC.UartContext_Send(frame, FRAME_OVERHEAD);
}

int board_frame_describe(const BYTE *frame, int len, char *out, size_t cap) {
    if (!out || cap == 0) return 0;
    if (!frame || len < FRAME_OVERHEAD || frame[0] != 0xEB || frame[1] != 0x90)
        return snprintf(out, cap, "not a frame (%d bytes)", len);
    FrameView v = FrameView::at(frame, 0);
    const char *name = nullptr;
    bool from_host = v.addr() == 0;
    // Kind is tested first because an answer repeats the group and sub-command of what it answers,
    // and would otherwise be named as that command.
    if (v.kind() == KIND_ANSWER) {
        name = "answer";
    } else if (from_host) {
        for (const auto &d : kBoardCommands)
            if (d.channel == v.channel() && d.group == v.group() &&
                (d.sub == SUB_FROM_ARG || d.sub == v.sub())) {
                name = d.name;
                break;
            }
    } else {
        name = board_reply_name(v.channel(), v.group(), v.sub());
    }
    // Checked before the checksum so that a cut frame is not read past `len`. With n = 4 the frame
    // needs 17 bytes: the sum covers bytes 0 to 15 and is compared with byte 16.
    bool whole = len >= v.n + FRAME_OVERHEAD;
    bool sum_ok = whole && ProtocolParser_GetCheckSum(frame, v.n + FRAME_HEAD_LEN) ==
                               frame[v.n + FRAME_HEAD_LEN];
    int w = snprintf(out, cap, "%s %s %s %02X %02X k%02X n%d%s", from_host ? "host->" : "board->",
                     v.channel() == CH_HEATER ? "heater"
                     : v.channel() == CH_MCU  ? "mcu"
                                              : "ch?",
                     name ? name : "unknown", v.group(), v.sub(), v.kind(), v.n,
                     !whole   ? " (cut)"
                     : sum_ok ? ""
                              : " (bad checksum)");
    // snprintf returns the length the full text would need, so a cut text is reported as cap - 1,
    // and an error as 0.
    return w < 0 ? 0 : (size_t(w) >= cap ? int(cap - 1) : w);
}
