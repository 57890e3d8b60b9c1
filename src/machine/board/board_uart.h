// The board serial transport: the port object `sUC`, the board reset pulse, the receive thread
// (reads, parses, watches both boards' heartbeats, reopens a lost port) and the one send path
// (send lock, 20 ms spacing, stall limit, one reopen). Owns the receive thread and its buffer,
// the send lock `send_mutex` (lock order: the UI lock may be held when taking it, never the
// reverse) and the heartbeat flags.
#pragma once
#include <atomic>
#include <cstdint>

#include "machine/board/board_frames.h"

constexpr int UART_RX_BUF_LEN = 2048;
constexpr uint32_t UART_SEND_SPACING_MS = 20;
constexpr uint32_t UART_WRITE_STALL_MS = 500;
constexpr uint32_t UART_HEARTBEAT_MS = 15000;
// The main board's silence is looked for every second: unheard for UART_MCU_SILENT_MS it is found
// silent, so a silence is found within 13 s of its last frame, wherever it falls between the
// looks. Unheard for more than UART_MCU_QUIET_PERIODS of its report periods (its 1 s heartbeat,
// or the longer gaps it has been seen to leave lately) it takes no start already.
constexpr uint32_t UART_MCU_LOOK_MS = 1000;
constexpr uint32_t UART_MCU_PERIOD_MS = 1000;
constexpr uint32_t UART_MCU_QUIET_PERIODS = 3;
constexpr uint32_t UART_MCU_SILENT_MS = 12000;
constexpr uint32_t UART_ALIVE_LOG_MS = 60000;
constexpr uint32_t UART_IDLE_REPORT_MS = 60000;
constexpr uint32_t UART_IDLE_DOWN_MS = 300000;
constexpr uint32_t UART_REOPEN_MS = 2000;

struct UartContext {
    bool (*openUart)(const char *pFileName, UINT baudRate);
    void (*UartContext_Close)();  // left empty; callers call UartContext_Close directly
    bool (*isOpen)();
    bool (*UartContext_Send)(const BYTE *data, UINT len);
    bool (*readyToRun)();
    std::atomic<bool> mIsOpen;
    std::atomic<int> mUartID{-1};       // -1 while closed
    BYTE mDataBufPtr[UART_RX_BUF_LEN];  // receive thread only
    int mDataBufLen;                    // receive thread only
    char mFileName[64];                 // logical path (below the device root at open time)
    UINT mBaudRate;
};

extern UartContext sUC;
// Set by every main-board frame, cleared by each heartbeat check.
extern std::atomic<bool> mcu_alive;
// When the main board was last heard (monotonic ms): set by each of its frames and by the link's
// opening, from which its silence is counted; 0 while no link is open.
extern std::atomic<uint64_t> mcu_heard_ms;
// The main board's report period as its frames show it (mcu_period_after), in ms.
extern std::atomic<uint64_t> mcu_period_ms;
// A main-board frame came at `now_ms` (the receive thread): the time heard and the period, while
// the link runs.
void mcu_heard_note(uint64_t now_ms);
// Set by a silence look that found the main board unheard past its limit, cleared by the next
// main-board frame: the main board is known not to answer, so no print may start.
extern std::atomic<bool> mcu_silent;
// The main board's silence box is open: set when a silence asks for it, cleared when it goes
// (answered, or never shown). A silence while it stands is told by it; each one after its answer
// gets a box of its own.
extern std::atomic<bool> mcu_error_show;
extern std::atomic<int> uart_pthread_stop;

// Pulses the board reset line (GPIO 43 low for 50 ms). wait_for_done 0: in a detached thread.
void mcu_reset(int wait_for_done);
// Fills the operation slots of `sUC`.
void UartContext_init();
// Opens and configures the port and starts the receive thread. A port that cannot be opened
// returns false, but the receive thread still starts and retries it every 2 s.
bool openUart(const char *pFileName, UINT baudRate);
bool isOpen();
// Sends one whole frame from any thread; true when every byte was written.
bool UartContext_Send(const BYTE *data, UINT len);
// Marks the calling thread's frames as part of the print cycle (the receive thread's answers,
// the printing thread's commands): they take the next free slot on the line ahead of routine
// frames (temperature polls, queries), so a layer never waits behind a poll.
void UartContext_SetPrintCycleThread();
// Stops and joins the receive thread, then closes the port.
void UartContext_Close();
bool readyToRun();

// The exit's put-back for a process that must end at once (the quit alarm): the UV off, the plate
// stopped, the fans and the chamber light off and both heaters off. The frames are built by
// `uart_exit_put_back_prepare` before any signal can come; `uart_exit_put_back_send` writes them
// with write(2) to the port as it is open now, 20 ms apart, taking no lock and allocating nothing
// (async-signal-safe). Returns the frames written whole; 0 when the port is closed.
void uart_exit_put_back_prepare();
int uart_exit_put_back_send();

enum mcu_heard_t { MCU_HEARD, MCU_QUIET, MCU_SILENT };
// What the main board's last frame at `heard_ms` says at `now_ms`, with its report period
// `period_ms`: quiet once unheard for more than UART_MCU_QUIET_PERIODS periods, silent from
// UART_MCU_SILENT_MS on; heard while no link is open (0).
mcu_heard_t mcu_heard_judge(uint64_t now_ms, uint64_t heard_ms, uint64_t period_ms);
// The report period after a frame that came `gap_ms` after the one before: the longest gap seen
// lately, fading by an eighth a frame, never below the heartbeat's UART_MCU_PERIOD_MS.
uint64_t mcu_period_after(uint64_t period_ms, uint64_t gap_ms);
// No start may count on the main board: it was found silent, or it has not been heard for longer
// than a few of its heartbeats. Any thread.
bool mcu_unheard();
// Silence look (every second on the receive thread): a main board unheard past its limit is
// silent: the missing-board box at the start of each silence (unless its box from before is still
// open), the end of a screen action that drives the hardware, and the printing thread's stop
// request at every look while it lasts.
void uart_mcu_look();
// Heartbeat check (every 15 s on the receive thread): a main board with no frame in the whole
// period is silent as the look finds it; the error line while it is, and the heater board's
// warning when none of its frames came.
void uart_heartbeat_check();
// The buffer is full and the parser cannot move: keeps the bytes from the next EB 90 at
// position 1 or later, or none. Returns the new length.
int uart_rx_resync(BYTE *buf, int len);
// Log text level of an idle line after `idle_ms` without bytes: 0 none, 1 warning, 2 error.
int uart_idle_report_level(uint64_t idle_ms);
// How long the receive thread may wait for bytes: until the first of its duties is due (the
// acknowledgement sweep, the heartbeat check and alive log, the next idle report), each given
// in milliseconds from now; at most the heartbeat period.
uint32_t uart_rx_wait_ms(uint32_t ack_due_ms, uint32_t checks_due_ms, uint32_t report_due_ms);
