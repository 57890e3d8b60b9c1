// Board traffic log: RAM file, drain to flash with rotation, 60 s flusher thread. Formatting
// happens before `g_lock` is taken; the drain releases it while it writes to flash.
#include "machine/board/board_traffic_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "base/dev_path.h"
#include "base/fd_write.h"
#include "base/log.h"
#include "base/thread_name.h"
#include "machine/board/board_protocol.h"

namespace {
// Frames go to the RAM file first. The flusher thread, a full RAM file, `mcu_log_flush` and
// `mcu_log_stop` move its content through `mcu_log_drain_locked` and `persist` to the flash file,
// which rotates into the single `.1` copy. The forced exit copies RAM to flash on its own path,
// without `g_lock`.
constexpr const char *kRamPath = "/tmp/logs/mcu.log";
constexpr const char *kFlashPath = "/customer/logs/mcu.log";
constexpr const char *kFlashOldPath = "/customer/logs/mcu.log.1";
// Last position at which `mcu_log_format_line` still begins a byte. A received byte takes 5
// characters, so the text ends at 6140 at most, and newline and terminator bring it to 6142 bytes,
// which the caller's buffer must hold.
constexpr int kLineCut = 6135;
constexpr uint64_t kFlushPeriodMs = 60000;

std::mutex g_lock;
std::atomic<int> g_tmp_fd{-1};  // also read, without the lock, by the forced exit's copy
// Bytes in the RAM file since it was last emptied, under `g_lock`; decides when to drain and how
// much to read.
int g_tmp_size = 0;
bool g_started = false;
std::thread g_flusher;        // started and stopped with the lock free
bool g_flusher_stop = false;  // under g_lock
std::condition_variable g_flusher_wake;
// The forced exit's copy: paths resolved at the start (a signal handler cannot allocate).
char g_flash_path[PATH_MAX];
char g_flash_old_path[PATH_MAX];
char g_copy_buf[4096];

// A path that does not fit becomes empty, which `mcu_log_flush_crash` reads as "not available".
void copy_path(char *dst, const std::string &src) {
    if (src.size() >= PATH_MAX) {
        dst[0] = '\0';
        return;
    }
    memcpy(dst, src.c_str(), src.size() + 1);
}

int stamp(char *out, size_t cap) {
    timeval tv{};
    gettimeofday(&tv, nullptr);
    // Shifting the seconds and then using `gmtime_r` keeps the stamp independent of the system's
    // time zone: 20:30 UTC prints as 04:30 of the next day.
    time_t t = tv.tv_sec + 8 * 3600;  // the board log is always in UTC+8
    tm tmv{};
    gmtime_r(&t, &tmv);
    return snprintf(out, cap, "[%04d-%02d-%02d %02d:%02d:%02d.%03d] ", tmv.tm_year + 1900,
                    tmv.tm_mon + 1, tmv.tm_mday, tmv.tm_hour, tmv.tm_min, tmv.tm_sec,
                    int(tv.tv_usec / 1000));
}

void write_locked(const char *line, int len) {
    if (g_tmp_fd < 0) return;
    ssize_t w = write(g_tmp_fd, line, size_t(len));
    if (w > 0) g_tmp_size += int(w);
}

void empty_ram_locked() {
    if (ftruncate(g_tmp_fd, 0) == 0) {
        // Truncating does not move the write offset; without the seek the next line would land at
        // the old offset, behind a gap of zero bytes.
        lseek(g_tmp_fd, 0, SEEK_SET);
        g_tmp_size = 0;
    }
}

// Runs without `g_lock`, so frames can be logged while flash is slow. Rotation is decided before
// the write, on the current size plus the whole batch, so a batch is not split between the two
// files.
void persist(const std::vector<char> &batch) {
    std::string flash = dev_path(kFlashPath);
    struct stat st {};
    if (stat(flash.c_str(), &st) == 0 &&
        long(st.st_size) + long(batch.size()) > MCU_LOG_FLASH_LIMIT) {
        std::string old = dev_path(kFlashOldPath);
        // `rename` replaces an earlier `.1`, so one old generation is kept. If it fails, the batch
        // is still appended to the current file.
        if (rename(flash.c_str(), old.c_str()) != 0)
            log_printf_lvl(LOG_LEVEL_WARN, "[ MCU LOG ] rotate failed: %s\n", strerror(errno));
    }
    int fd = open(flash.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) {
        log_printf_lvl(LOG_LEVEL_WARN, "[ MCU LOG ] open %s failed: %s\n", flash.c_str(),
                       strerror(errno));
        return;
    }
    size_t done = 0;
    while (done < batch.size()) {
        ssize_t w = write(fd, batch.data() + done, batch.size() - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            log_printf_lvl(LOG_LEVEL_WARN, "[ MCU LOG ] persist write failed: %s\n",
                           strerror(errno));
            break;
        }
        done += size_t(w);
    }
    fsync(fd);
    close(fd);
}

// Called with `lock` held; releases it for the flash work and takes it again.
void mcu_log_drain_locked(std::unique_lock<std::mutex> &lock) {
    if (g_tmp_fd < 0 || g_tmp_size <= 0) return;
    std::vector<char> batch;
    try {
        batch.resize(size_t(g_tmp_size));
    } catch (const std::bad_alloc &) {
        log_printf_lvl(LOG_LEVEL_WARN, "[ MCU LOG ] malloc %ld failed, drop this batch\n",
                       long(g_tmp_size));
        // Emptied even though nothing was saved, so that the RAM file cannot keep growing while
        // memory is short.
        empty_ram_locked();
        return;
    }
    ssize_t got = pread(g_tmp_fd, batch.data(), batch.size(), 0);
    // Copy and truncate happen under the same hold of the lock: a line logged during the flash
    // write goes into the emptied file and waits for the next drain.
    empty_ram_locked();
    lock.unlock();
    if (got > 0) {
        batch.resize(size_t(got));
        persist(batch);
    }
    lock.lock();
}

// Drains every period until stopped. It waits on real time, not on the clock seam, so a test
// clock cannot make it spin.
void mcu_log_flush_thread() {
    thread_name_set("mcu-log");
    std::unique_lock<std::mutex> lock(g_lock);
    while (!g_flusher_stop) {
        // The predicate covers spurious wakeups and a stop set before the wait begins. On a stop
        // the loop ends without draining; `mcu_log_stop` does the last drain after the join.
        g_flusher_wake.wait_for(lock, std::chrono::milliseconds(kFlushPeriodMs),
                                [] { return g_flusher_stop; });
        if (!g_flusher_stop) mcu_log_drain_locked(lock);
    }
}
}  // namespace

// Bytes 72 03 become `R: 0x72 0x03 ` for direction 'R' and `S:72 03 ` for any other, after the
// stamp. A long frame is cut without a mark. Returns the length including the newline, without the
// terminator.
int mcu_log_format_line(char *out, char direction, const uint8_t *bytes, int len) {
    int n = stamp(out, MCU_LOG_LINE_MAX);
    bool rx = direction == 'R';
    n += snprintf(out + n, size_t(MCU_LOG_LINE_MAX - n), rx ? "R: " : "S:");
    for (int i = 0; i < len && n <= kLineCut; ++i)
        n += snprintf(out + n, size_t(MCU_LOG_LINE_MAX - n), rx ? "0x%02x " : "%02x ", bytes[i]);
    out[n++] = '\n';
    out[n] = '\0';
    return n;
}

void mcu_log_start() {
    std::unique_lock<std::mutex> lock(g_lock);
    if (g_started) return;
    std::error_code ec;
    std::filesystem::create_directories(dev_path("/tmp/logs"), ec);
    std::filesystem::create_directories(dev_path("/customer/logs"), ec);
    copy_path(g_flash_path, dev_path(kFlashPath));
    copy_path(g_flash_old_path, dev_path(kFlashOldPath));
    std::string ram = dev_path(kRamPath);
    g_tmp_fd = open(ram.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (g_tmp_fd < 0) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ MCU LOG ] open %s failed: %s (MCU 日志停用)\n",
                       ram.c_str(), strerror(errno));
        // `g_started` stays false, so a later call tries again; until then the negative descriptor
        // makes `mcu_log_frame` drop its lines.
        return;
    }
    g_tmp_size = 0;
    char line[96];
    int n = stamp(line, sizeof line);
    n += snprintf(line + n, sizeof line - size_t(n), "======= [ start ] =======\n");
    write_locked(line, n);
    if (!g_flusher.joinable()) {
        // A preceding `mcu_log_stop` leaves the flag set, and a new thread would end at once.
        g_flusher_stop = false;
        try {
            g_flusher = std::thread(mcu_log_flush_thread);
        } catch (const std::system_error &e) {
            log_printf_lvl(LOG_LEVEL_WARN,
                           "[ MCU LOG ] flush thread 起不来: %s (只会写 /tmp, 不落地)\n", e.what());
        }
    }
    // Set even when the thread could not be created: lines are still taken, and a full RAM file or
    // `mcu_log_flush` still drains them.
    g_started = true;
    lock.unlock();
    log_printf_lvl(LOG_LEVEL_INFO,
                   "[ MCU LOG ] started: %s -> %s (每 %ds 落地, /tmp 上限 %dKB, 落地档上限 %dMB)\n",
                   kRamPath, kFlashPath, 60, 256, 4);
}

void mcu_log_frame(char direction, const uint8_t *bytes, int len) {
    if (!bytes || len <= 0) return;
    char line[MCU_LOG_LINE_MAX + 1];
    int n = mcu_log_format_line(line, direction, bytes, len);
    std::unique_lock<std::mutex> lock(g_lock);
    if (g_tmp_fd < 0) return;
    write_locked(line, n);
    // The thread that fills the RAM file does the flash write itself, so this call can block for a
    // write and an `fsync`.
    if (g_tmp_size >= MCU_LOG_RAM_LIMIT) mcu_log_drain_locked(lock);
}

void mcu_log_flush() {
    std::unique_lock<std::mutex> lock(g_lock);
    mcu_log_drain_locked(lock);
}

// Takes no lock, since the interrupted thread may hold `g_lock`, and allocates nothing: paths and
// buffer are static. The RAM file is left as it is.
void mcu_log_flush_crash() {
    const int src = g_tmp_fd.load();
    if (src < 0 || g_flash_path[0] == '\0') return;
    struct stat ram {};
    if (fstat(src, &ram) != 0 || ram.st_size <= 0) return;
    struct stat flash {};
    if (stat(g_flash_path, &flash) == 0 &&
        long(flash.st_size) + long(ram.st_size) > MCU_LOG_FLASH_LIMIT && g_flash_old_path[0])
        rename(g_flash_path, g_flash_old_path);
    int dst = open(g_flash_path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (dst < 0) return;
    // Bounded by the size read above, so lines added meanwhile are not chased; a read of 0 ends
    // the copy if the file was truncated in between.
    for (off_t off = 0; off < ram.st_size;) {
        ssize_t r = pread(src, g_copy_buf, sizeof g_copy_buf, off);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0 || !fd_write_all(dst, g_copy_buf, size_t(r))) break;
        off += r;
    }
    fsync(dst);
    close(dst);
}

void mcu_log_stop() {
    {
        std::lock_guard<std::mutex> lock(g_lock);
        g_flusher_stop = true;
    }
    g_flusher_wake.notify_all();
    // Joined with the lock free, because the flusher must retake `g_lock` before it can see the
    // flag and return.
    if (g_flusher.joinable()) g_flusher.join();
    mcu_log_flush();
}

void mcu_log_reset() {
    // Must come before the close, as the last drain reads through the descriptor. Clearing
    // `g_started` below is what lets `mcu_log_start` run again.
    mcu_log_stop();
    std::lock_guard<std::mutex> lock(g_lock);
    if (g_tmp_fd >= 0) close(g_tmp_fd);
    g_tmp_fd = -1;
    g_tmp_size = 0;
    g_started = false;
}

std::string mcu_log_describe_line(const std::string &line) {
    size_t at = line.find("] ");
    if (at == std::string::npos || at + 2 >= line.size()) return "not a traffic line";
    char dir = line[at + 2];
    std::vector<uint8_t> bytes;
    // Skips "] ", the direction letter and its colon. `strtoul` in base 16 takes bytes with or
    // without `0x`, so both directions parse alike.
    const char *p = line.c_str() + at + 4;
    while (*p) {
        while (*p == ' ') ++p;
        if (!*p || *p == '\n') break;
        char *end = nullptr;
        unsigned long v = strtoul(p, &end, 16);
        // Text that is not a byte ends the parse; the bytes before it are still described.
        if (end == p || v > 0xFF) break;
        bytes.push_back(uint8_t(v));
        p = end;
    }
    std::string out;
    size_t i = 0;
    char text[160];
    for (int head; (head = board_frame_find_head(bytes.data(), int(i), int(bytes.size()))) >= 0;) {
        i = size_t(head);
        int len = int(bytes.size() - i);
        // Payload length, high byte first, from the frame's third and fourth bytes: 00 05 gives 5,
        // and the frame is cut at 5 + `FRAME_OVERHEAD` so that the next one is described
        // separately. A frame cut short is passed with the bytes it has.
        int n = i + 3 < bytes.size() ? (bytes[i + 2] << 8 | bytes[i + 3]) : 0;
        if (len > n + FRAME_OVERHEAD) len = n + FRAME_OVERHEAD;
        board_frame_describe(bytes.data() + i, len, text, sizeof text);
        if (!out.empty()) out += "; ";
        out += dir == 'R' ? "R " : "S ";
        out += text;
        // Advances by at least one byte, so the search cannot find the same head forever.
        i += size_t(len > 1 ? len : 1);
    }
    return out.empty() ? std::string(dir == 'R' ? "R" : "S") + " no frame" : out;
}
