// The line writer: stamps each line, writes it to standard output and to "/tmp/logs/app.log",
// rotating that file before it passes 6 MiB. Owns g_mutex and the program log descriptor; also
// the signal-safe mark and the toolkit's assertion handler.
#include "base/log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>

#include "base/log_internal.h"
#include "base/dev_path.h"

int g_log_level = 2;

namespace {
constexpr size_t kLineMax = 8191;
constexpr off_t kAppMax = 6 * 1024 * 1024;
constexpr time_t kStampShift = 8 * 3600;  // stamps read as UTC+8 whatever the time zone
constexpr const char *kLogDir = "/tmp/logs";
constexpr const char *kAppLog = "/tmp/logs/app.log";
constexpr const char *kAppLogOld = "/tmp/logs/app.log.1";

std::mutex g_mutex;
// Atomic because the signal-safe mark reads it without the lock.
std::atomic<int> g_fd{-1};
off_t g_offset = 0;
ino_t g_src_ino = 0;
bool g_mkdir_reported = false;
bool g_open_reported = false;
bool g_rename_reported = false;
thread_local bool t_quiet = false;

int format_stamp(char *buf, size_t cap, int level, bool letter) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    time_t shifted = now.tv_sec + kStampShift;
    tm t{};
    gmtime_r(&shifted, &t);
    int ms = static_cast<int>(now.tv_nsec / 1000000);
    if (letter && level >= 0 && level <= 4)
        return snprintf(buf, cap, "[%04d-%02d-%02d %02d:%02d:%02d.%03d][%c] ", t.tm_year + 1900,
                        t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, ms, "EWIDT"[level]);
    return snprintf(buf, cap, "[%04d-%02d-%02d %02d:%02d:%02d.%03d] ", t.tm_year + 1900,
                    t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, ms);
}

// Cuts the line to kLineMax bytes and ends it with the truncation mark. The mark covers the
// end of the message, so its number counts those covered bytes too: it is found by growing
// the mark until its length no longer changes the count (it converges, both only grow).
size_t mark_truncation(char *line, size_t head, size_t msg_len) {
    char mark[64];
    size_t mark_len = 0;
    for (;;) {
        long long dropped =
            static_cast<long long>(msg_len) - static_cast<long long>(kLineMax - head - mark_len);
        int m = snprintf(mark, sizeof mark, "...[+%lld bytes truncated]\n", dropped);
        if (m < 0) return kLineMax;
        if (static_cast<size_t>(m) == mark_len) break;
        mark_len = static_cast<size_t>(m);
    }
    memcpy(line + kLineMax - mark_len, mark, mark_len);
    return kLineMax;
}

int open_app_log() {
    std::string dir = dev_path(kLogDir);
    if (int err = log_make_dir(dir)) log_report_once(&g_mkdir_reported, "mkdir", dir.c_str(), err);
    std::string path = dev_path(kAppLog);
    int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        log_report_once(&g_open_reported, "open", path.c_str(), errno);
        return -1;
    }
    struct stat st {};
    if (fstat(fd, &st) == 0) {
        g_offset = st.st_size;
        g_src_ino = st.st_ino;
    }
    g_fd = fd;
    return 0;
}

// Moves the full log to app.log.1 and starts a new one; when the move fails the log is
// emptied instead, so it still never grows past the limit.
void rotate_app_log() {
    close(g_fd.exchange(-1));
    std::string path = dev_path(kAppLog);
    std::string old = dev_path(kAppLogOld);
    bool renamed = rename(path.c_str(), old.c_str()) == 0;
    if (!renamed) log_report_once(&g_rename_reported, "rename", path.c_str(), errno);
    if (open_app_log() != 0) return;
    if (!renamed && ftruncate(g_fd, 0) == 0) g_offset = 0;
}

void append_line(const char *line, size_t len) {
    std::lock_guard lock(g_mutex);
    if (g_fd < 0 && open_app_log() != 0) return;
    if (g_offset + static_cast<off_t>(len) > kAppMax) rotate_app_log();
    if (g_fd < 0) return;
    ssize_t w = write(g_fd, line, len);
    if (w > 0) g_offset += w;
}

__attribute__((format(printf, 3, 0))) int vlog(int level, bool letter, const char *fmt,
                                               va_list ap) {
    if (t_quiet && level < LOG_LEVEL_DEBUG) level = LOG_LEVEL_DEBUG;
    if (level > g_log_level) return 0;
    char line[kLineMax + 1];
    int head = format_stamp(line, sizeof line, level, letter);
    if (head < 0) return head;
    int n = vsnprintf(line + head, sizeof line - head, fmt, ap);
    if (n < 0) return n;
    size_t len = static_cast<size_t>(head) + static_cast<size_t>(n);
    if (len > kLineMax)
        len = mark_truncation(line, static_cast<size_t>(head), static_cast<size_t>(n));
    fwrite(line, 1, len, stdout);
    append_line(line, len);
    return n;
}
}  // namespace

int log_make_dir(const std::string &dir) {
    if (mkdir(dir.c_str(), 0755) == 0 || errno == EEXIST) return 0;
    if (errno != ENOENT) return errno;
    size_t slash = dir.rfind('/');
    if (slash == 0 || slash == std::string::npos) return ENOENT;
    if (int err = log_make_dir(dir.substr(0, slash))) return err;
    if (mkdir(dir.c_str(), 0755) == 0 || errno == EEXIST) return 0;
    return errno;
}

void log_report_once(bool *done, const char *what, const char *path, int err) {
    if (*done) return;
    *done = true;
    fprintf(stderr, "log_manage: %s %s failed: %s\n", what, path, strerror(err));
}

size_t log_format_u64(char *out, uint64_t v) {
    char rev[20];
    size_t n = 0;
    do {
        rev[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    for (size_t i = 0; i < n; ++i) out[i] = rev[n - 1 - i];
    return n;
}

int log_printf_lvl(int level, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int n = vlog(level, true, fmt, ap);
    va_end(ap);
    return n;
}

int log_printf(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int n = vlog(LOG_LEVEL_INFO, false, fmt, ap);
    va_end(ap);
    return n;
}

void log_mark_raw(const char *tag, int number) {
    int fd = g_fd.load();
    if (fd < 0 || tag == nullptr) return;
    char buf[96 + 1 + 20 + 1];
    size_t len = 0;
    while (len < 96 && tag[len] != '\0') {
        buf[len] = tag[len];
        ++len;
    }
    if (number >= 0) {
        buf[len++] = ' ';
        len += log_format_u64(buf + len, static_cast<uint64_t>(number));
    }
    buf[len++] = '\n';
    ssize_t w = write(fd, buf, len);
    (void)w;  // nothing to do about a failed mark on the crash path
}

void lv_assert_crash() {
    static std::atomic_flag hit = ATOMIC_FLAG_INIT;
    if (!hit.test_and_set()) {
        log_printf_lvl(LOG_LEVEL_ERROR,
                       "[ LV_ASSERT ] assert hit -> flush log and abort (coredump)\n");
        log_flush_persistent();
    }
    abort();
}

log_quiet_scope::log_quiet_scope(bool quiet) : before_(t_quiet) {
    t_quiet = before_ || quiet;
}

log_quiet_scope::~log_quiet_scope() {
    t_quiet = before_;
}

void log_reset() {
    {
        std::lock_guard lock(g_mutex);
        int fd = g_fd.exchange(-1);
        if (fd >= 0) close(fd);
        g_offset = 0;
        g_src_ino = 0;
        g_mkdir_reported = g_open_reported = g_rename_reported = false;
    }
    log_persist_reset();
}
