// The acknowledgement watch: 24 pending-command slots and their counters under `s_mutex`.
#include "machine/board/board_ack_watch.h"

#include <algorithm>
#include <cstdint>
#include <mutex>

#include "base/clock.h"
#include "base/log.h"
#include "machine/board/board_protocol.h"  // what answers each command

namespace {
// Guards the slots and the three counters together; every access below is made under it. Warnings
// are written from copies after it is released, so a slow log does not hold up a thread that is
// sending or receiving.
std::mutex s_mutex;
ack_slot_t s_slots[ACK_SLOT_COUNT];
// s_sent can exceed acked, lost and pending together: repeating a command that still waits counts
// as a second send but reuses the slot of the first.
uint32_t s_sent, s_acked, s_lost;

uint32_t now_ms() {
    return uint32_t(mono_ms());
}
}  // namespace

void uart_ack_watch_sent(const uint8_t *frame, int len) {
    // The length test stands before the read of byte 10, so a short frame is never read past its
    // end.
    if (!frame || len <= 12 || frame[10] == 0xFF) return;
    uint8_t ch = frame[5], cmd = frame[8], param = frame[9];
    uint8_t old_cmd = 0, old_param = 0;
    bool overwrote = false;
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        s_sent++;
        ack_slot_t *slot = nullptr;
        // A repeated command restarts the clock of its own slot. No key is therefore held twice,
        // and the receiving side can stop at its first match.
        for (auto &s : s_slots)
            if (s.used && s.channel == ch && s.cmd == cmd && s.param == param) {
                slot = &s;
                break;
            }
        if (!slot)
            for (auto &s : s_slots)
                if (!s.used) {
                    slot = &s;
                    break;
                }
        if (!slot) {
            // Every slot is in use here. The one with the smallest sent_ms gives way and counts as
            // lost, since its answer can no longer be matched.
            slot = &s_slots[0];
            for (auto &s : s_slots)
                if (s.sent_ms < slot->sent_ms) slot = &s;
            old_cmd = slot->cmd;
            old_param = slot->param;
            overwrote = true;
            s_lost++;
        }
        *slot = ack_slot_t{1, ch, cmd, param, now_ms()};
    }
    if (overwrote)
        log_printf_lvl(LOG_LEVEL_WARN, "[ uart ack ] pending 表已满, 覆盖最旧的 0x%02X 0x%02X\n",
                       old_cmd, old_param);
}

// Precondition: the frame has at least 11 bytes, because no length is passed and byte 10 is read.
// An answer that finds no slot, being repeated or later than the sweep, changes no counter.
void uart_ack_watch_recv(const uint8_t *frame) {
    if (!frame) return;
    if (frame[10] != KIND_ANSWER) {
        // Some commands are answered by the board's report instead (the stop of the axes by its
        // 70 07): any other report is news, not an answer.
        const BoardCommandDef *d = board_command_find(frame[5], frame[8], frame[9]);
        if (!d || d->answer != ANSWER_REPORT) return;
    }
    std::lock_guard<std::mutex> lock(s_mutex);
    for (auto &s : s_slots)
        if (s.used && s.channel == frame[5] && s.cmd == frame[8] && s.param == frame[9]) {
            s.used = 0;
            s_acked++;
            return;
        }
}

uint32_t uart_ack_watch_next_due_ms() {
    std::lock_guard<std::mutex> lock(s_mutex);
    const uint32_t now = now_ms();
    uint32_t next = UINT32_MAX;
    for (const auto &s : s_slots) {
        if (!s.used) continue;
        // Unsigned subtraction stays right when the millisecond counter wraps: sent at 0xFFFFFF00
        // and read at 0x00000100 gives 512.
        const uint32_t age = now - s.sent_ms;
        // A slot aged 120 ms yields 380; one aged 500 ms or more yields 0, where the plain
        // subtraction would wrap to a huge wait.
        next = std::min(next, age >= ACK_TIMEOUT_MS ? 0 : ACK_TIMEOUT_MS - age);
    }
    return next;
}

void uart_ack_watch_sweep() {
    // One entry per slot is enough room, as a pass takes each slot at most once.
    struct Expired {
        ack_slot_t slot;
        uint32_t age;
    } expired[ACK_SLOT_COUNT];
    int count = 0;
    uint32_t lost, sent;
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        uint32_t now = now_ms();
        for (auto &s : s_slots) {
            if (!s.used) continue;
            uint32_t age = now - s.sent_ms;
            if (age < ACK_TIMEOUT_MS) continue;
            expired[count++] = {s, age};
            s.used = 0;
            s_lost++;
        }
        // Read after the loop, so each warning of this sweep shows the same totals, its own losses
        // included.
        lost = s_lost;
        sent = s_sent;
    }
    for (int i = 0; i < count; ++i)
        log_printf_lvl(LOG_LEVEL_WARN,
                       "[ uart ack ] %s 0x%02X 0x%02X 送出后 %ums 未收到应答 (累计遗失 %u/%u)\n",
                       expired[i].slot.channel == 1 ? "加热器" : "MCU", expired[i].slot.cmd,
                       expired[i].slot.param, expired[i].age, lost, sent);
}

ack_watch_counters uart_ack_watch_counters() {
    std::lock_guard<std::mutex> lock(s_mutex);
    int pending = 0;
    for (auto &s : s_slots) pending += s.used;
    return {s_sent, s_acked, s_lost, pending};
}

void uart_ack_watch_reset() {
    std::lock_guard<std::mutex> lock(s_mutex);
    for (auto &s : s_slots) s = ack_slot_t{};
    s_sent = s_acked = s_lost = 0;
}
