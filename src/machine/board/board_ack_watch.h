// Acknowledgement watch of the board line: remembers the commands sent (24 slots), frees a
// slot when its answer arrives (an answer frame, kind FF, or for a command the table says the
// board answers with a report, that report) and reports commands left unanswered for 500 ms.
// It only reports; it never re-sends. Owns its own lock, taken inside the send lock.
#pragma once
#include <cstdint>

constexpr int ACK_SLOT_COUNT = 24;
constexpr uint32_t ACK_TIMEOUT_MS = 500;

struct ack_slot_t {
    uint8_t used;
    uint8_t channel;
    uint8_t cmd;
    uint8_t param;
    uint32_t sent_ms;
};

struct ack_watch_counters {
    uint32_t sent, acked, lost;
    int pending;
};

// Registers a frame just written; frames of 12 bytes or less and answers (kind FF) are ignored.
void uart_ack_watch_sent(const uint8_t *frame, int len);
// Frees the first slot a board frame answers: an answer frame (kind FF) of the same channel,
// group and sub-command, or a report of them when the command table says a report answers it.
void uart_ack_watch_recv(const uint8_t *frame);
// Frees and reports every slot waiting 500 ms or more (logged after the lock is released).
void uart_ack_watch_sweep();
// Milliseconds until the oldest waiting slot is due for the sweep: 0 when one is due now,
// UINT32_MAX when none waits.
uint32_t uart_ack_watch_next_due_ms();
ack_watch_counters uart_ack_watch_counters();
// Empties the table and zeroes the counters (start of a run, tests).
void uart_ack_watch_reset();
