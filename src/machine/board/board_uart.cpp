// Board serial transport. The receive thread owns the receive buffer and the descriptor swaps:
// a sender whose write failed asks the thread to reopen (and waits, holding the send lock)
// instead of reopening under it. Owns `send_mutex`, the receive thread and `sUC`.
#include "machine/board/board_uart.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <condition_variable>
#include <mutex>
#include <string>

#include "base/clock.h"
#include "base/dev_path.h"
#include "base/log.h"
#include "base/thread_name.h"
#include "base/thread_state.h"
#include "base/worker_threads.h"
#include "core/ui_thread.h"
#include "machine/board/board_ack_watch.h"
#include "machine/board/board_events.h"
#include "machine/board/board_protocol.h"
#include "machine/board/board_replies.h"
#include "machine/board/board_traffic_log.h"
#include "machine/print/hardware_owner.h"
#include "machine/print/print_events.h"
#include "machine/print/print_job.h"
#include "machine/print/print_status.h"
#include "platform/gpio.h"
#include "platform/serial_port.h"

UartContext sUC{};
std::atomic<bool> mcu_alive{false};
std::atomic<uint64_t> mcu_heard_ms{0};
std::atomic<uint64_t> mcu_period_ms{UART_MCU_PERIOD_MS};
std::atomic<bool> mcu_silent{false};
std::atomic<bool> mcu_error_show{false};
std::atomic<int> uart_pthread_stop{0};

namespace {
std::mutex send_mutex;
std::atomic<uint32_t> s_last_send_tick_ms{0};
// Print-cycle senders waiting for the line; routine senders yield to them.
std::atomic<int> s_cycle_waiting{0};
std::condition_variable s_send_cv;
thread_local bool t_print_cycle_sender = false;

pthread_t uart_thread;
std::atomic<bool> s_thread_running{false};
// When the main board was last heard on the device's own time (the steady clock): the board
// reports on real time, and a program clock that runs ahead of it (a test's stepped clock) must
// not make it look silent.
std::atomic<uint64_t> s_heard_real_ms{0};
uint64_t real_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u;
}
thread_local bool t_on_rx_thread = false;

// A sender's reopen request, served by the receive thread while the sender holds the lock.
std::atomic<bool> s_reopen_request{false};
std::atomic<bool> s_reopen_done{false};
// A reopen empties the receive buffer; only the receive thread touches it, at a safe point.
std::atomic<bool> s_rx_discard{false};

// The receive thread sleeps on the line and on this wake until its next duty is due: a
// sender's reopen request, a new command to watch for its answer, and the stop are told here.
int rx_wake_fd() {
    static const int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    return fd;
}

void rx_wake() {
    const int fd = rx_wake_fd();
    if (fd < 0) return;
    const uint64_t one = 1;
    ssize_t w = write(fd, &one, sizeof one);  // a full counter wakes the thread all the same
    (void)w;
}

void rx_wake_drain() {
    uint64_t count;
    ssize_t r = read(rx_wake_fd(), &count, sizeof count);
    (void)r;
}

uint32_t now_ms() {
    uint32_t ms = uint32_t(mono_ms());
    return ms ? ms : 1;
}

void mcu_reset_pulse() {
    ss_gpio_export(GPIO_MCU_RESET);
    ss_gpio_set_dir(GPIO_MCU_RESET, 1);
    ss_gpio_set_value(GPIO_MCU_RESET, 0);
    sleep_ms(50);
    ss_gpio_set_value(GPIO_MCU_RESET, 1);
    ss_gpio_unexport(GPIO_MCU_RESET);
}

void *mcu_reset_handler(void *) {
    thread_name_set("mcu-reset");
    mcu_reset_pulse();
    return nullptr;
}

// Caller: the receive thread, or the owner of the send lock while no receive thread runs.
void uart_self_heal_reopen() {
    int old = sUC.mUartID.load();
    log_printf_lvl(LOG_LEVEL_WARN, "[ UART ] self-heal: tcflush+close+reopen (was fd=%d)\n", old);
    sUC.mIsOpen = false;
    if (old >= 0) {
        tcflush(old, TCIOFLUSH);
        close(old);
        sUC.mUartID = -1;
    }
    if (!sUC.mFileName[0]) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ UART ] self-heal: no cached filename, give up\n");
        return;
    }
    std::string path = dev_path(sUC.mFileName);
    int fd = serial_open_raw(path.c_str(), sUC.mBaudRate);
    if (fd < 0) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ UART ] self-heal: reopen(%s) failed: %s\n", path.c_str(),
                       strerror(errno));
        return;
    }
    sUC.mUartID = fd;
    sUC.mIsOpen = true;
    s_rx_discard = true;
    log_printf_lvl(LOG_LEVEL_INFO, "[ UART ] self-heal: reopened fd=%d (%s)\n", fd, path.c_str());
}

// Reopen on behalf of a sender that holds the send lock. The receive thread, woken, does it at
// once; without a receive thread, or on it, it is done here.
bool reopen_for_sender() {
    if (t_on_rx_thread || !s_thread_running.load()) {
        uart_self_heal_reopen();
        return sUC.mIsOpen.load();
    }
    s_reopen_done = false;
    s_reopen_request = true;
    rx_wake();
    uint64_t start = mono_ms();
    while (!s_reopen_done.load()) {
        if (mono_ms() - start >= 1000) {
            // Withdraw the request unless the thread already took it.
            if (s_reopen_request.exchange(false)) {
                log_printf_lvl(
                    LOG_LEVEL_ERROR,
                    "[ UART ] self-heal: receive thread did not answer the reopen request\n");
                return false;
            }
        }
        sleep_ms(1);
    }
    return sUC.mIsOpen.load();
}

// 0, -1 (error, errno in *err) or -2 (no progress for 500 ms).
int uart_write_all(int fd, const BYTE *data, UINT len, int *err) {
    UINT done = 0;
    uint64_t since = mono_ms();
    while (done < len) {
        ssize_t w = write(fd, data + done, len - done);
        if (w > 0) {
            done += UINT(w);
            since = mono_ms();
            continue;
        }
        if (w < 0 && errno != EAGAIN && errno != EINTR) {
            *err = errno;
            return -1;
        }
        if (mono_ms() - since >= UART_WRITE_STALL_MS) {
            *err = w < 0 ? errno : 0;
            return -2;
        }
        sleep_ms(2);
    }
    return 0;
}

struct RxTimers {
    uint64_t last_heartbeat, last_alive_log, last_rx, idle_reported_min, last_reopen, last_look;
};

void periodic_checks(RxTimers &t, uint64_t now, int tid) {
    if (now - t.last_alive_log >= UART_ALIVE_LOG_MS) {
        t.last_alive_log = now;
        log_printf_lvl(LOG_LEVEL_DEBUG, "[ UART ] thread alive - pthread ID: %lu, kernel tid: %d\n",
                       (unsigned long)pthread_self(), tid);
        Main_GetThreadState(tid);
    }
    if (now - t.last_look >= UART_MCU_LOOK_MS) {
        t.last_look = now;
        uart_mcu_look();
    }
    if (now - t.last_heartbeat >= UART_HEARTBEAT_MS) {
        t.last_heartbeat = now;
        uart_heartbeat_check();
    }
}

void idle_report(RxTimers &t, uint64_t now) {
    uint64_t idle = now - t.last_rx;
    uint64_t minutes = idle / UART_IDLE_REPORT_MS;
    if (minutes == 0 || minutes <= t.idle_reported_min) return;
    t.idle_reported_min = minutes;
    int secs = int(idle / 1000);
    if (uart_idle_report_level(idle) == 1)
        log_printf_lvl(LOG_LEVEL_WARN,
                       "[ UART ] RX 链路空转 %ds, 疑似 select 假阳性或对端无响应 (mcu_alive=%d)\n",
                       secs, int(mcu_alive.load()));
    else
        log_printf_lvl(LOG_LEVEL_ERROR, "[ UART ] RX 链路已空转 %ds, 确认断开 (mcu_alive=%d)\n",
                       secs, int(mcu_alive.load()));
}

void rx_got_bytes(RxTimers &t, uint64_t now) {
    t.last_rx = now;
    t.idle_reported_min = 0;
}

// Milliseconds from `now` until `at` (0 when passed).
uint32_t due_in(uint64_t at, uint64_t now) {
    return at <= now ? 0 : uint32_t(std::min<uint64_t>(at - now, UINT32_MAX));
}

// How long the next wait may last: until the sweep, the periodic checks or the idle report.
int rx_wait_ms(const RxTimers &t, uint64_t now) {
    const uint64_t checks =
        std::min({t.last_look + UART_MCU_LOOK_MS, t.last_heartbeat + UART_HEARTBEAT_MS,
                  t.last_alive_log + UART_ALIVE_LOG_MS});
    const uint64_t report = t.last_rx + (t.idle_reported_min + 1) * UART_IDLE_REPORT_MS;
    return int(
        uart_rx_wait_ms(uart_ack_watch_next_due_ms(), due_in(checks, now), due_in(report, now)));
}

// One read and parse. Returns false when the port broke (hang-up or hard read error).
bool rx_read(RxTimers &t) {
    int fd = sUC.mUartID.load();
    pollfd p[2] = {{fd, POLLIN, 0}, {rx_wake_fd(), POLLIN, 0}};
    int r = poll(p, p[1].fd >= 0 ? 2 : 1, rx_wait_ms(t, mono_ms()));
    uint64_t now = mono_ms();
    if (r > 0 && (p[1].revents & POLLIN)) rx_wake_drain();
    if (r <= 0 || !p[0].revents) {
        idle_report(t, now);
        return true;
    }
    if (p[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
        log_printf_lvl(LOG_LEVEL_WARN, "[ UART ] port hung up (revents=0x%x), reopen\n",
                       unsigned(p[0].revents));
        return false;
    }
    sleep_ms(5);  // let the rest of the burst arrive
    if (sUC.mDataBufLen >= UART_RX_BUF_LEN)
        sUC.mDataBufLen = uart_rx_resync(sUC.mDataBufPtr, sUC.mDataBufLen);
    ssize_t n =
        read(fd, sUC.mDataBufPtr + sUC.mDataBufLen, size_t(UART_RX_BUF_LEN - sUC.mDataBufLen));
    rx_got_bytes(t, now);
    if (n < 0 && errno != EAGAIN && errno != EINTR) {
        log_printf_lvl(LOG_LEVEL_WARN, "[ UART ] read failed: %s, reopen\n", strerror(errno));
        return false;
    }
    if (n <= 0) return true;
    mcu_log_frame('R', sUC.mDataBufPtr + sUC.mDataBufLen, int(n));
    sUC.mDataBufLen += int(n);
    int consumed = ProtocolParser_ParseProtocol(sUC.mDataBufPtr, sUC.mDataBufLen);
    if (consumed > sUC.mDataBufLen) consumed = sUC.mDataBufLen;
    if (consumed > 0) {
        memmove(sUC.mDataBufPtr, sUC.mDataBufPtr + consumed, size_t(sUC.mDataBufLen - consumed));
        sUC.mDataBufLen -= consumed;
    }
    return true;
}

void rx_closed_tick(RxTimers &t) {
    uint64_t now = mono_ms();
    if (now - t.last_reopen < UART_REOPEN_MS) return;
    t.last_reopen = now;
    log_printf_lvl(LOG_LEVEL_WARN, "[ UART ] uart not open, retry self-heal reopen (idle %ds)\n",
                   int((now - t.last_rx) / 1000));
    std::lock_guard<std::mutex> lock(send_mutex);
    uart_self_heal_reopen();
    if (sUC.mIsOpen.load()) rx_got_bytes(t, now);
}

void *uart_threadLoop(void *) {
    thread_name_set("uart-rx");
    t_on_rx_thread = true;
    UartContext_SetPrintCycleThread();
    int tid = int(syscall(SYS_gettid));
    sUC.readyToRun();
    uint64_t now = mono_ms();
    RxTimers t{now, now, now, 0, now, now};
    mcu_heard_ms = now;  // the board's silence counts from the link's opening
    s_heard_real_ms = real_ms();
    while (!uart_pthread_stop.load()) {
        periodic_checks(t, mono_ms(), tid);
        if (s_reopen_request.exchange(false)) {
            uart_self_heal_reopen();  // the requesting sender holds the send lock
            s_reopen_done = true;
        }
        if (s_rx_discard.exchange(false)) sUC.mDataBufLen = 0;
        if (sUC.mIsOpen.load()) {
            uart_ack_watch_sweep();
            if (!rx_read(t)) {
                std::lock_guard<std::mutex> lock(send_mutex);
                uart_self_heal_reopen();
                t.last_reopen = mono_ms();
            }
        } else {
            rx_closed_tick(t);
            sleep_ms(5);
        }
    }
    return nullptr;
}

bool start_rx_thread() {
    uart_pthread_stop = 0;
    int rc = pthread_create(&uart_thread, nullptr, uart_threadLoop, nullptr);
    if (rc != 0) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ UART ] create uart thread failed: %s\n", strerror(rc));
        return false;
    }
    s_thread_running = true;
    log_printf_lvl(LOG_LEVEL_INFO, "[ UART ] create uart thread success\n");
    return true;
}
}  // namespace

void mcu_reset(int wait_for_done) {
    if (wait_for_done) {
        mcu_reset_pulse();
        return;
    }
    if (worker_thread_start("board reset", mcu_reset_handler) != 0)
        log_printf_lvl(LOG_LEVEL_ERROR, "[ UART ] mcu_reset thread could not start\n");
}

void UartContext_init() {
    sUC.openUart = openUart;
    sUC.isOpen = isOpen;
    sUC.UartContext_Send = UartContext_Send;
    sUC.readyToRun = readyToRun;
    sUC.UartContext_Close = nullptr;
    sUC.mUartID = -1;
}

bool openUart(const char *pFileName, UINT baudRate) {
    if (s_thread_running.load()) UartContext_Close();
    log_printf_lvl(LOG_LEVEL_INFO, "[ UART ] openUart pFileName = %s, baudRate = %s\n",
                   pFileName ? pFileName : "", serial_baud_name(baudRate));
    snprintf(sUC.mFileName, sizeof sUC.mFileName, "%s", pFileName ? pFileName : "");
    sUC.mBaudRate = baudRate;
    sUC.mDataBufLen = 0;
    s_last_send_tick_ms = 0;
    std::string path = dev_path(sUC.mFileName);
    int fd = serial_open_raw(path.c_str(), baudRate);
    if (fd < 0) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ UART ] open %s failed: %s (retried every 2 s)\n",
                       path.c_str(), strerror(errno));
        sUC.mUartID = -1;
        sUC.mIsOpen = false;
    } else {
        sUC.mUartID = fd;
        sUC.mIsOpen = true;
    }
    if (!start_rx_thread()) sUC.mIsOpen = false;
    log_printf_lvl(LOG_LEVEL_INFO, "[ UART ] openUart mIsOpen = %d\n", int(sUC.mIsOpen.load()));
    return sUC.mIsOpen.load();
}

bool isOpen() {
    return sUC.mIsOpen.load();
}

bool readyToRun() {
    memset(sUC.mDataBufPtr, 0, sizeof sUC.mDataBufPtr);
    sUC.mDataBufLen = 0;
    mcu_log_start();
    return true;
}

void UartContext_SetPrintCycleThread() {
    t_print_cycle_sender = true;
}

namespace {
// Holds the send lock for one frame; a routine sender waits while a print-cycle one is queued.
struct SendSlot {
    std::unique_lock<std::mutex> lock;
    bool cycle;
    SendSlot() : lock(send_mutex, std::defer_lock), cycle(t_print_cycle_sender) {
        if (cycle) {
            s_cycle_waiting.fetch_add(1);
            lock.lock();
            s_cycle_waiting.fetch_sub(1);
        } else {
            // A routine frame never sleeps out the line spacing while holding the line: it
            // waits outside, so a print-cycle frame arriving meanwhile takes the slot first.
            for (;;) {
                lock.lock();
                s_send_cv.wait(lock, [] { return s_cycle_waiting.load() == 0; });
                uint32_t last = s_last_send_tick_ms.load();
                uint32_t elapsed = last ? now_ms() - last : UART_SEND_SPACING_MS;
                if (elapsed >= UART_SEND_SPACING_MS) break;
                lock.unlock();
                sleep_ms(UART_SEND_SPACING_MS - elapsed);
            }
        }
    }
    ~SendSlot() { s_send_cv.notify_all(); }
};
}  // namespace

bool UartContext_Send(const BYTE *data, UINT len) {
    if (!data || len == 0) return false;
    SendSlot slot;
    std::unique_lock<std::mutex> &lock = slot.lock;
    if (!sUC.mIsOpen.load()) return false;
    uint32_t last = s_last_send_tick_ms.load();
    if (last != 0) {
        uint32_t elapsed = now_ms() - last;
        if (elapsed < UART_SEND_SPACING_MS) sleep_ms(UART_SEND_SPACING_MS - elapsed);
    }
    int err = 0;
    int rc = uart_write_all(sUC.mUartID.load(), data, len, &err);
    if (rc == 0) {
        uart_ack_watch_sent(data, int(len));
        rx_wake();  // its answer is now awaited: the receive thread's next sweep may be sooner
        s_last_send_tick_ms = now_ms();
        lock.unlock();
        mcu_log_frame('S', data, int(len));
        return true;
    }
    if (!reopen_for_sender()) {
        log_printf_lvl(LOG_LEVEL_ERROR,
                       "[ UART ] send fail (rc=%d errno=%d %s), self-heal reopen failed\n", rc, err,
                       strerror(err));
    } else {
        int err2 = 0;
        if (uart_write_all(sUC.mUartID.load(), data, len, &err2) == 0) {
            uart_ack_watch_sent(data, int(len));
            rx_wake();
            s_last_send_tick_ms = now_ms();
            lock.unlock();
            log_printf_lvl(LOG_LEVEL_WARN,
                           "[ UART ] send fail (rc=%d errno=%d %s), self-heal OK after reopen\n",
                           rc, err, strerror(err));
            mcu_log_frame('S', data, int(len));
            return true;
        }
        log_printf_lvl(LOG_LEVEL_ERROR,
                       "[ UART ] send fail (rc=%d errno=%d %s), self-heal reopen did not help\n",
                       rc, err, strerror(err));
    }
    s_last_send_tick_ms = now_ms();
    return false;
}

namespace {
// The forced exit's frames, built before any signal can come.
struct ExitFrame {
    BYTE bytes[FRAME_OVERHEAD + 4];
    int len;
};
ExitFrame s_exit_frames[4];
std::atomic<int> s_exit_frame_count{0};
}  // namespace

void uart_exit_put_back_prepare() {
    const BYTE uv_off[1] = {0};
    const BYTE all_axes[4] = {1, 1, 1, 0};
    const BYTE off[4] = {0, 0, 0, 0};
    const struct {
        BoardCmdId id;
        const BYTE *payload;
        int len;
    } kFrames[] = {{BC_SET_EXPOSURE_SWITCH, uv_off, 1},
                   {BC_MOVEMENT_STOPS, all_axes, 4},
                   {BC_FAN_LIGHT, off, 4},
                   {BC_SET_HEAT_SW, off, 4}};
    int n = 0;
    for (const auto &f : kFrames) {
        BYTE frame[FRAME_MAX_LEN];
        int len = board_command_encode(f.id, f.payload, f.len, frame);
        if (len <= 0 || len > int(sizeof s_exit_frames[n].bytes)) continue;
        memcpy(s_exit_frames[n].bytes, frame, size_t(len));
        s_exit_frames[n].len = len;
        ++n;
    }
    s_exit_frame_count = n;
}

int uart_exit_put_back_send() {
    const int fd = sUC.mUartID.load();
    if (fd < 0) return 0;
    int whole = 0;
    const timespec spacing{0, long(UART_SEND_SPACING_MS) * 1000000L};
    for (int i = 0; i < s_exit_frame_count.load(); ++i) {
        // The line's spacing, also after a frame another thread may just have sent.
        nanosleep(&spacing, nullptr);
        const ExitFrame &f = s_exit_frames[i];
        int done = 0;
        // The port does not block: a line that takes nothing more (a board that hung) drops the
        // rest, and the process ends all the same.
        for (int tries = 0; done < f.len && tries < 50; ++tries) {
            ssize_t w = write(fd, f.bytes + done, size_t(f.len - done));
            if (w > 0) {
                done += int(w);
            } else if (w < 0 && errno != EAGAIN && errno != EINTR) {
                break;
            } else {
                const timespec wait{0, 2000000L};
                nanosleep(&wait, nullptr);
            }
        }
        if (done == f.len) ++whole;
    }
    return whole;
}

void UartContext_Close() {
    log_printf_lvl(LOG_LEVEL_INFO, "[ UART ] closeUart mIsOpen: %d...\n", int(sUC.mIsOpen.load()));
    uart_pthread_stop = 1;
    rx_wake();
    if (s_thread_running.exchange(false)) pthread_join(uart_thread, nullptr);
    std::lock_guard<std::mutex> lock(send_mutex);
    int fd = sUC.mUartID.exchange(-1);
    if (fd >= 0) close(fd);
    sUC.mIsOpen = false;
    mcu_heard_ms = 0;
    mcu_period_ms = UART_MCU_PERIOD_MS;
    mcu_log_stop();
    // Until here the receive thread may still have handled the boards' last frames.
    log_printf_lvl(LOG_LEVEL_INFO, "[ UART ] link closed\n");
}

mcu_heard_t mcu_heard_judge(uint64_t now_ms, uint64_t heard_ms, uint64_t period_ms) {
    if (heard_ms == 0 || now_ms <= heard_ms) return MCU_HEARD;
    const uint64_t unheard = now_ms - heard_ms;
    if (unheard >= UART_MCU_SILENT_MS) return MCU_SILENT;
    return unheard > UART_MCU_QUIET_PERIODS * std::max<uint64_t>(period_ms, UART_MCU_PERIOD_MS)
               ? MCU_QUIET
               : MCU_HEARD;
}

uint64_t mcu_period_after(uint64_t period_ms, uint64_t gap_ms) {
    return std::max<uint64_t>({gap_ms, period_ms - period_ms / 8, UART_MCU_PERIOD_MS});
}

void mcu_heard_note(uint64_t now_ms) {
    // Only while the link runs: its close forgets the board, which no link can find silent.
    if (!s_thread_running.load()) return;
    s_heard_real_ms = real_ms();
    const uint64_t before = mcu_heard_ms.exchange(now_ms);
    if (before && now_ms > before)
        mcu_period_ms = mcu_period_after(mcu_period_ms.load(), now_ms - before);
}

namespace {
mcu_heard_t mcu_heard_now() {
    const uint64_t period = mcu_period_ms.load();
    const mcu_heard_t by_program = mcu_heard_judge(mono_ms(), mcu_heard_ms.load(), period);
    // While the link runs, the board must also have been unheard that long on its own time.
    if (by_program == MCU_HEARD || !s_thread_running.load() || mcu_heard_ms.load() == 0)
        return by_program;
    return std::min(by_program, mcu_heard_judge(real_ms(), s_heard_real_ms.load(), period));
}
}  // namespace

bool mcu_unheard() {
    return mcu_silent.load() || mcu_heard_now() != MCU_HEARD;
}

namespace {
// The main board answers nothing. Each silence is told, unless the box of one before still
// stands unanswered. The stop at every look, or a print started meanwhile would run on against
// a board that answers nothing; the next print's start clears it, so a silence while idle cannot
// stop a later print.
void mcu_found_silent() {
    const bool was_silent = mcu_silent.exchange(true);
    PrintingThread_stop = 1;
    if (was_silent) return;
    if (!mcu_error_show.exchange(true)) board_events.mcu_error_box();
    log_printf_lvl(LOG_LEVEL_ERROR, "[ UART ] MCU heartbeat not alive more than %us!!!\n",
                   unsigned(UART_MCU_SILENT_MS / 1000));
    // A screen action that drives the hardware through the board ends as the print does.
    pthread_mutex_lock(&mutex);
    hw_owner_board_silent();
    ui_unlock();
}
}  // namespace

void uart_mcu_look() {
    if (mcu_heard_now() == MCU_SILENT) mcu_found_silent();
}

void uart_heartbeat_check() {
    // No frame in the whole period: silent, whatever the looks found.
    if (!mcu_alive.load())
        mcu_found_silent();
    else if (mcu_heard_now() != MCU_SILENT)
        mcu_silent = false;
    if (mcu_silent.load())
        log_printf_lvl(LOG_LEVEL_ERROR, "[ UART ] MCU heartbeat not alive more than 15s!!!\n");
    if (!heater_alive.load())
        log_printf_lvl(LOG_LEVEL_WARN, "[ UART ] heater heartbeat not alive more than 15s!!!\n");
    mcu_alive = false;
}

int uart_rx_resync(BYTE *buf, int len) {
    int p = board_frame_find_head(buf, 1, len);
    if (p > 0) {
        log_printf_lvl(LOG_LEVEL_WARN,
                       "[ UART ] RX 缓冲满 (%d) 且解析不动, 丢弃前 %d bytes 重新同步到下一个帧头\n",
                       len, p);
        memmove(buf, buf + p, size_t(len - p));
        return len - p;
    }
    log_printf_lvl(LOG_LEVEL_WARN, "[ UART ] RX 缓冲满 (%d) 且找不到帧头, 整段丢弃\n", len);
    return 0;
}

uint32_t uart_rx_wait_ms(uint32_t ack_due_ms, uint32_t checks_due_ms, uint32_t report_due_ms) {
    return std::min({ack_due_ms, checks_due_ms, report_due_ms, UART_HEARTBEAT_MS});
}

int uart_idle_report_level(uint64_t idle_ms) {
    if (idle_ms < UART_IDLE_REPORT_MS) return 0;
    return idle_ms < UART_IDLE_DOWN_MS ? 1 : 2;
}
