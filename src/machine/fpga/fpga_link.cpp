// FPGA transactions outside the layer stream: version query, readiness check, reset, the
// exposure gate and the full-screen patterns. Every transaction runs under `fpga_lock`; the
// check and the gate take it around each step, never around a nested call.
#include "machine/fpga/fpga_link.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/clock.h"
#include "base/dev_path.h"
#include "base/log.h"
#include "base/thread_name.h"
#include "base/worker_threads.h"
#include "machine/fpga/fpga_image.h"
#include "machine/print/print_file.h"
#include "platform/gpio.h"
#include "platform/spi.h"

// Replaced after a reply has passed the checks in fpga_request_version_locked, so a failed query
// leaves the previous text in place.
SharedText<10> fpga_version;
// Not recursive: functions ending in `_locked` expect the caller to hold it, while fpga_reset and
// fpga_check_ready take it themselves and would deadlock under a caller that already does.
std::mutex fpga_lock;
// A count, not a flag: with two asynchronous resets under way, fpga_wait_reset_idle goes on
// waiting until both threads have taken theirs off.
std::atomic<int> fpga_reset_pending{0};
// Drops to 0 as soon as RESET is released, before the 500 ms settling time, so it clears earlier
// than `fpga_reset_pending` does.
std::atomic<int> fpga_reset_active{0};
std::atomic<uint64_t> fpga_reset_release_ms{0};
// Set when the last readiness attempt failed on TE_OK alone; cleared when a readiness check sees
// TE_OK stable.
std::atomic<int> fpga_te_degraded{0};

namespace {

constexpr uint64_t kReadyTimeoutMs = 3000;
// One reset sleeps 300 + 500 ms, and resets run one after another under `fpga_lock`: three queued
// ones need about 2400 ms and fit, four need 3200 ms and do not.
constexpr uint64_t kResetWaitMs = 3000;
constexpr uint32_t kBlock = 2047;
constexpr size_t kGridChunk = 409600;

// The readiness check's own kept value files, so that a check on another thread never
// closes or reuses the files of a running layer stream. Used under `fpga_lock`.
int g_ready_busy_fd = -1;
int g_ready_error_fd = -1;

bool spi_write(const uint8_t *data, uint32_t len) {
    return spi.Write(data, len, &spi);
}

void log_image_write_failed(uint32_t bytes) {
    log_printf_lvl(LOG_LEVEL_ERROR, "[ FPGA ] image SPI write failed: layer=%d bytes=%u\n",
                   int(VXM_Main_Obj.CurrentLayerNumber), bytes);
}

// 9 is no possible line level, so an unreadable line stands out from 0 and 1 in the log.
uint32_t line_or_9(int gpio) {
    int v = 0;
    return ss_gpio_get_value(gpio, &v) == 0 ? uint32_t(v) : 9u;
}

// Diagnostics only: did the FPGA answer the F2 with a BUSY pulse?
void fpga_log_f2_ack(const char *tag) {
    // Looks about once a millisecond for a 1 and then for a 0. A failed read counts as neither, so
    // a line that stays unreadable ends at the 300 ms limit. The callers hold `fpga_lock` and wait
    // here, but their result does not depend on what is logged.
    uint64_t t0 = mono_ms();
    uint64_t rise = 0;
    bool risen = false;
    for (;;) {
        int v = 0;
        bool read_ok = ss_gpio_get_value(GPIO_FPGA_BUSY, &v) == 0;
        uint64_t now = mono_ms() - t0;
        if (read_ok && v == 1 && !risen) {
            risen = true;
            rise = now == 0 ? 1 : now;
        } else if (read_ok && v == 0 && risen) {
            log_printf_lvl(
                LOG_LEVEL_INFO,
                "[ FPGA F2 ] %s: accepted, busy rise=%llums fall=%llums, ERROR=%u TE_OK=%u\n", tag,
                (unsigned long long)rise, (unsigned long long)(now == 0 ? 1 : now),
                line_or_9(GPIO_FPGA_ERROR), line_or_9(GPIO_FPGA_TE_OK));
            return;
        }
        if (!risen && now > 300) {
            log_printf_lvl(LOG_LEVEL_ERROR,
                           "[ FPGA F2 ] %s: NO busy pulse within 300 ms (F2 not accepted?), "
                           "ERROR=%u TE_OK=%u\n",
                           tag, line_or_9(GPIO_FPGA_ERROR), line_or_9(GPIO_FPGA_TE_OK));
            return;
        }
        // Counted from the start of the watch, not from the rise: a rise at 200 ms leaves about
        // 1300 ms for the fall.
        if (risen && now > 1500) {
            log_printf_lvl(LOG_LEVEL_WARN,
                           "[ FPGA F2 ] %s: busy rose at %llums but did not fall within 1.5 s, "
                           "ERROR=%u TE_OK=%u\n",
                           tag, (unsigned long long)rise, line_or_9(GPIO_FPGA_ERROR),
                           line_or_9(GPIO_FPGA_TE_OK));
            return;
        }
        sleep_ms(1);
    }
}

// One full-panel run at gray 255 (white) or 0 (black) in a single block.
int show_solid(bool white) {
    static const uint8_t f2[2] = {0xF2, 0x00};
    // Zeroed because the head fills 4 bytes and the whole block is sent; the other 2043 go out as
    // zeros.
    uint8_t block[kBlock] = {};
    // Both lead bytes give a four-byte record in rle_record_size (1 + 3). The three bytes after
    // the lead, followed by the lead's zero low nibble, read 0x59BD200 = 94,097,920, which equals
    // 15104 x 6230, so these bytes are tied to the panel size.
    const uint8_t head[4] = {uint8_t(white ? 0xF0 : 0x30), 0x59, 0xBD, 0x20};
    memcpy(block, head, sizeof head);
    // Without its chip select the FPGA takes nothing: a pattern not shown is no success.
    bool ok = fpga_send_data_enable(1);
    // `ok` carries the first failure forward: later writes are skipped, and the log names the
    // write that failed.
    if (ok && !(ok = spi_write(f2, sizeof f2))) log_image_write_failed(2);
    if (ok && !(ok = spi_write(block, kBlock))) log_image_write_failed(kBlock);
    // Runs after a failure as well, so that the chip select is not left low for the next
    // transaction; failing to raise it fails the pattern too.
    if (!fpga_send_data_enable(0)) ok = false;
    if (!ok) return 0;
    fpga_log_f2_ack(white ? "white" : "black");
    return 1;
}

// After a full piece the FPGA may be busy taking it: at most 1000 polls, 10 us apart.
void grid_wait_busy(int busy_fd) {
    // Returns nothing: a BUSY that is not 1, a failed read and the end of the polls all let the
    // caller go on with the next piece. The sleeps add up to at least 10 ms when BUSY stays at 1.
    for (int i = 0; i < 1000; ++i) {
        int v = 0;
        if (ss_gpio_get_value_fd(busy_fd, &v) != 0 || v != 1) return;
        sleep_us(10);
    }
}

// Cuts the file into 2047-byte pieces regardless of how it was read. `fill` outlives a chunk
// because 409600 = 200 x 2047 + 200: the first chunk sends 200 pieces and leaves 200 bytes, which
// the next chunk completes with 1847 more.
int grid_send_file(FILE *f, int busy_fd) {
    std::vector<uint8_t> chunk(kGridChunk);
    uint8_t piece[kBlock];
    uint32_t fill = 0;
    for (;;) {
        size_t got = fread(chunk.data(), 1, chunk.size(), f);
        if (got == 0 && ferror(f)) {
            log_printf_lvl(LOG_LEVEL_ERROR, "[ FPGA ] grid image read failed: %s\n",
                           strerror(errno));
            return 0;
        }
        for (size_t i = 0; i < got;) {
            // Takes the smaller of the room left in the piece and the bytes left in the chunk, so
            // neither buffer is overrun.
            size_t n = std::min<size_t>(kBlock - fill, got - i);
            memcpy(piece + fill, chunk.data() + i, n);
            fill += uint32_t(n);
            i += n;
            if (fill < kBlock) continue;
            if (!spi_write(piece, kBlock)) {
                log_image_write_failed(kBlock);
                return 0;
            }
            fill = 0;
            grid_wait_busy(busy_fd);
        }
        // A short read ends the file. A file of exactly 409600 bytes needs a second read, which
        // returns 0 and ends the loop here.
        if (got < chunk.size()) break;
    }
    // The tail goes out at its own length, without padding and without a BUSY wait, as no piece
    // follows it.
    if (fill > 0 && !spi_write(piece, fill)) {
        log_image_write_failed(fill);
        return 0;
    }
    return 1;
}

// The grid frame's content, sent while the chip select is low. 1 sent, 0 failed.
int send_grid_frame() {
    // F2 goes out before the file is opened, so a missing file returns 0 with the command already
    // sent; show_grid raises the chip select in either case.
    static const uint8_t f2[2] = {0xF2, 0x00};
    if (!spi_write(f2, sizeof f2)) {
        log_image_write_failed(2);
        return 0;
    }
    FILE *f = fopen(dev_path("/mnt/firstprint/Grid_image.bin").c_str(), "rb");
    if (!f) {
        log_printf_lvl(LOG_LEVEL_ERROR, "open fail\n");
        return 0;
    }
    log_printf_lvl(LOG_LEVEL_INFO, "open done\n");
    int rc = 0;
    // A descriptor of its own, closed below, which leaves the kept BUSY files alone. Without it
    // the pieces could not be paced, so none are sent.
    int busy_fd = ss_gpio_open(GPIO_FPGA_BUSY);
    if (busy_fd < 0) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ test ] open /sys/class/gpio/gpio87/value failed: %s\n",
                       strerror(errno));
    } else {
        rc = grid_send_file(f, busy_fd);
        ss_gpio_close(busy_fd);
    }
    fclose(f);
    return rc;
}

int show_grid() {
    // Without its chip select the FPGA takes nothing: a grid not shown is no success.
    int rc = fpga_send_data_enable(1) ? send_grid_frame() : 0;
    if (!fpga_send_data_enable(0)) rc = 0;
    fpga_log_pins("after-grid");
    return rc;
}

void *reset_thread(void *) {
    thread_name_set("fpga-reset");
    fpga_reset();
    // Taken off after fpga_reset has returned, so waiters are held through the settling time too.
    // It pairs with the increment in fpga_reset_async and must run whether or not the reset
    // succeeded.
    fpga_reset_pending.fetch_sub(1);
    return nullptr;
}

}  // namespace

// The caller holds `fpga_lock`, which keeps other transactions from moving the chip select or
// overwriting the shared `readdata` during the exchange.
bool fpga_request_version_locked() {
    static const uint8_t query[4] = {0xF1, 0x00, 0x00, 0x00};
    // Cleared first so that the reply to an earlier transfer cannot pass for this one.
    memset(readdata, 0, sizeof readdata);
    readdata_len = 0;
    int cs_low = fpga_line_write(GPIO_FPGA_CS, 0);
    bool wrote = cs_low == 0 && spi_write(query, sizeof query);
    // Raised even when lowering it or the write failed, so that the FPGA is not left selected.
    int cs_high = fpga_line_write(GPIO_FPGA_CS, 1);
    if (cs_low != 0 || cs_high != 0 || !wrote) {
        log_printf_lvl(
            LOG_LEVEL_WARN,
            "[ FPGA ] version query SPI transaction failed (cs_low=%d, cs_high=%d, write=%d)\n",
            cs_low, cs_high, int(wrote));
        return false;
    }
    if (readdata_len != 4) {
        log_printf_lvl(LOG_LEVEL_WARN, "[ FPGA ] version query response length invalid: %d\n",
                       readdata_len);
        return false;
    }
    uint8_t hi = readdata[2], lo = readdata[3];
    log_printf_lvl(LOG_LEVEL_INFO,
                   "[ FPGA ] version query response: %02x.%02x. readdata_len = %d\n", hi, lo,
                   readdata_len);
    // Two equal bytes of 00 or FF are what a data line stuck at one level would give, so they are
    // no version; 00.01 is accepted.
    if ((hi == 0 && lo == 0) || (hi == 0xFF && lo == 0xFF)) {
        log_printf_lvl(LOG_LEVEL_WARN, "[ FPGA ] version query response invalid: %02x.%02x\n", hi,
                       lo);
        return false;
    }
    char text[8];
    snprintf(text, sizeof text, "%02x.%02x", hi, lo);
    fpga_version.set(text);
    return true;
}

void RequestedVersion() {
    std::lock_guard lock(fpga_lock);
    fpga_request_version_locked();
}

// Returns 1 when ready, 2 when the lines and the version are good but TE_OK is not stable, and 0
// otherwise. The caller holds `fpga_lock` throughout, including the wait for TE_OK, which may take
// about 3 s more.
int fpga_check_ready_locked() {
    uint64_t t0 = mono_ms();
    for (;;) {
        int busy = 0, error = 0;
        if (fpga_line_read(GPIO_FPGA_BUSY, &g_ready_busy_fd, &busy) != 0 ||
            fpga_line_read(GPIO_FPGA_ERROR, &g_ready_error_fd, &error) != 0) {
            log_printf_lvl(LOG_LEVEL_ERROR,
                           "[ FPGA ] readiness check failed: cannot read BUSY/ERROR gpio\n");
            return 0;
        }
        // ERROR is active low: 1 means no error.
        if (busy == 0 && error == 1) {
            bool version_ok = false;
            // A change in this count, not the query's result, tells a transfer that timed out from
            // one with a bad reply; the bad reply is worth up to two more queries.
            const uint64_t hung = spi_timeouts();
            // A query that passed the link's limit is not asked again: it would hang as long.
            for (int q = 0; q < 3 && !version_ok && spi_timeouts() == hung; ++q) {
                if (q > 0) sleep_ms(100);
                version_ok = fpga_request_version_locked();
            }
            if (!version_ok) {
                log_printf_lvl(LOG_LEVEL_ERROR,
                               "[ FPGA ] readiness check failed: no valid version response\n");
                return 0;
            }
            log_printf_lvl(LOG_LEVEL_INFO,
                           "[ FPGA ] readiness check passed: BUSY=0, ERROR=1, version=%s\n",
                           fpga_version.get().c_str());
            if (fpga_wait_teok_stable("readiness")) {
                fpga_te_degraded.store(0);
                return 1;
            }
            fpga_log_pins("readiness/teok-fail");
            return 2;
        }
        // Tested after the lines were read, so they are looked at least once. The limit covers the
        // wait for BUSY and ERROR, not the queries or the TE_OK wait.
        if (mono_ms() - t0 >= kReadyTimeoutMs) {
            log_printf_lvl(LOG_LEVEL_ERROR, "[ FPGA ] readiness check timeout: BUSY=%u, ERROR=%u\n",
                           unsigned(busy), unsigned(error));
            return 0;
        }
        sleep_ms(10);
    }
}

// Must be called without `fpga_lock`: the reset thread needs that lock to finish, so a caller
// holding it would wait out the whole limit.
bool fpga_wait_reset_idle() {
    uint64_t t0 = mono_ms();
    while (fpga_reset_pending.load() != 0) {
        if (mono_ms() - t0 >= kResetWaitMs) {
            log_printf_lvl(LOG_LEVEL_ERROR, "[ FPGA ] async reset did not finish within %ums\n",
                           unsigned(kResetWaitMs));
            return false;
        }
        sleep_ms(1);
    }
    return true;
}

int fpga_check_ready(unsigned max_attempts) {
    if (!fpga_wait_reset_idle()) return 0;
    int last = 0;
    const uint64_t hung = spi_timeouts();
    for (unsigned attempt = 1; attempt <= max_attempts; ++attempt) {
        // An FPGA that let a transfer pass the link's limit does not answer: asking again would
        // only wait out the limit once more.
        if (spi_timeouts() != hung) {
            log_printf_lvl(LOG_LEVEL_ERROR, "[ FPGA ] readiness check: the FPGA does not answer\n");
            return 0;
        }
        if (attempt > 1)
            log_printf_lvl(LOG_LEVEL_WARN, "[ FPGA ] readiness verification failed; retry %u/%u\n",
                           attempt, max_attempts);
        {
            // Held for one attempt at a time, so other transactions can get in between attempts.
            std::lock_guard lock(fpga_lock);
            last = fpga_check_ready_locked();
        }
        if (last == 1) return 1;
    }
    // The last attempt alone decides: results 0, 0, 2 end in degraded mode and return 1, while 2,
    // 2, 0 return 0. With `max_attempts` 0 no check runs and the result is 0.
    if (last == 2) {
        log_printf_lvl(LOG_LEVEL_ERROR,
                       "[ FPGA ] giving up on TE_OK after %u check(s); proceeding in DEGRADED mode "
                       "(test build)\n",
                       max_attempts);
        fpga_te_degraded.store(1);
        return 1;
    }
    log_printf_lvl(LOG_LEVEL_ERROR, "[ FPGA ] FPGA readiness checks exhausted\n");
    return 0;
}

int fpga_reset() {
    std::lock_guard lock(fpga_lock);
    fpga_reset_active.store(1);
    fpga_log_pins("before-reset");
    int low = fpga_line_write(GPIO_FPGA_RESET, 0);
    sleep_ms(300);
    // Tried even when the low write failed, so that the FPGA is not left held in reset. The lock
    // stays held through both sleeps, which keeps transactions away until the FPGA has settled.
    int high = fpga_line_write(GPIO_FPGA_RESET, 1);
    fpga_reset_release_ms.store(mono_ms());
    fpga_reset_active.store(0);
    sleep_ms(500);
    fpga_log_pins("after-release+500ms");
    if (low != 0 || high != 0) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ FPGA ] reset failed: RESET gpio write failed\n");
        return 0;
    }
    return 1;
}

int fpga_reset_async() {
    // Counted before the thread starts, so a caller that waits for idle right after this call
    // cannot miss the reset. A return of 1 means started, not finished.
    fpga_reset_pending.fetch_add(1);
    fpga_reset_active.store(1);
    int rc = worker_thread_start("fpga reset", reset_thread);
    if (rc != 0) {
        fpga_reset_pending.fetch_sub(1);
        fpga_reset_active.store(0);
        log_printf_lvl(LOG_LEVEL_ERROR, "[ FPGA ] async reset thread create failed: %s\n",
                       strerror(rc));
        return 0;
    }
    return 1;
}

int fpga_prepare_exposure() {
    if (!fpga_wait_reset_idle()) return 0;
    fpga_log_pins("before-exposure");
    bool version_ok;
    const uint64_t hung = spi_timeouts();
    {
        // Released before the steps below, because fpga_reset and fpga_check_ready lock it again.
        std::lock_guard lock(fpga_lock);
        version_ok = fpga_request_version_locked();
    }
    // Tested ahead of the version result, so that a timed-out link is not reset or queried again.
    if (spi_timeouts() != hung) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ FPGA ] the FPGA does not answer; block exposure\n");
        return 0;
    }
    if (version_ok) {
        if (fpga_wait_teok_stable("before-exposure")) return 1;
        log_printf_lvl(
            LOG_LEVEL_WARN,
            "[ FPGA ] version OK but TE_OK unstable before exposure; reset and recheck\n");
        int reset_ok = fpga_reset();
        // The recheck is skipped when the reset failed. It can also pass in degraded mode, in
        // which case exposure goes ahead with TE_OK unstable.
        return reset_ok && fpga_check_ready(3) ? 1 : 0;
    }
    log_printf_lvl(LOG_LEVEL_WARN,
                   "[ FPGA ] version unavailable before exposure; recheck readiness\n");
    if (fpga_check_ready(3)) return 1;
    log_printf_lvl(LOG_LEVEL_ERROR, "[ FPGA ] version remains unavailable; block exposure\n");
    return 0;
}

int exposure_lcd_control(int type) {
    if (type < 0 || type > 2) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ FPGA ] unsupported LCD exposure type: %d\n", type);
        return 0;
    }
    // Runs before the lock is taken, since the gate takes `fpga_lock` itself.
    if (!fpga_prepare_exposure()) return 0;
    std::lock_guard lock(fpga_lock);
    // Type 0 shows black, 1 white and 2 the grid.
    return type == 2 ? show_grid() : show_solid(type == 1);
}

void fpga_close_kept_files() {
    std::lock_guard lock(fpga_lock);
    // These descriptors may also be registered with fpga_lines_forget. Setting them to -1 here
    // keeps that call from closing the same number twice, by which time it could belong to another
    // file.
    for (int *fd : {&g_ready_busy_fd, &g_ready_error_fd, &fpga_busy_fd, &fpga_error_fd}) {
        if (*fd >= 0) ss_gpio_close(*fd);
        *fd = -1;
    }
    fpga_busy_wait_forget();
    fpga_lines_forget();
}
