// The copy of the RAM log to flash: the stream g_app under g_persist_mutex, its state file, the
// flush thread (woken through g_wake_cond or every 60 s; stopped and joined at shutdown) and the
// lock-free crash-time copy. g_persist_mutex is never held together with the line writer's
// g_mutex.
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>

#include "base/log.h"
#include "base/log_internal.h"
#include "base/dev_path.h"
#include "base/fd_write.h"
#include "base/thread_name.h"

namespace {
constexpr size_t kPathMax = 512;
constexpr int64_t kFlashMax = 6 * 1024 * 1024;
constexpr int64_t kCrashKeep = 256 * 1024;
constexpr size_t kCopyPiece = 8192;
constexpr size_t kCrashPiece = 4096;
constexpr int kFlushPeriodS = 60;

// One copy job from a RAM log file to flash. The paths are fixed arrays so that the crash
// path can use them without allocating.
struct persist_stream_t {
    char src[kPathMax];
    char src_old[kPathMax];
    char dst[kPathMax];
    char dst_old[kPathMax];
    char state[kPathMax];
    char state_tmp[kPathMax];
    int64_t dst_max;
    int64_t src_off;
    ino_t src_ino;
    int dst_fd;
    int64_t dst_off;
    int reported;
};

std::mutex g_persist_mutex;
persist_stream_t g_app = {{}, {}, {}, {}, {}, {}, kFlashMax, 0, 0, -1, 0, 0};
// Paths taken from the device root and state file loaded (under g_persist_mutex).
bool g_app_ready = false;
bool g_dst_mkdir_reported = false;

pthread_mutex_t g_wake_mutex = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t g_wake_cond;
int g_wake_req = 0;
bool g_flush_stop = false;  // under g_wake_mutex
std::once_flag g_wake_once;
std::mutex g_thread_mutex;  // the flush thread's start and stop
pthread_t g_flush_thread;
bool g_flush_running = false;

// ---- stream set-up and state file ----

void path_set(char (&out)[kPathMax], const std::string &p) {
    if (p.size() >= kPathMax) {
        fprintf(stderr, "log_manage: path too long: %s\n", p.c_str());
        out[0] = '\0';
        return;
    }
    memcpy(out, p.c_str(), p.size() + 1);
}

void app_paths_set() {
    path_set(g_app.src, dev_path("/tmp/logs/app.log"));
    path_set(g_app.src_old, dev_path("/tmp/logs/app.log.1"));
    path_set(g_app.dst, dev_path("/customer/logs/app.log"));
    path_set(g_app.dst_old, dev_path("/customer/logs/app.log.1"));
    path_set(g_app.state, dev_path("/tmp/logs/.persist_off"));
    path_set(g_app.state_tmp, dev_path("/tmp/logs/.persist_off.tmp"));
}

// Reads one unsigned decimal number starting exactly at *p; false on no digit or overflow.
bool parse_u64(const char **p, uint64_t *out) {
    const char *s = *p;
    if (*s < '0' || *s > '9') return false;
    uint64_t v = 0;
    for (; *s >= '0' && *s <= '9'; ++s) {
        uint64_t d = static_cast<uint64_t>(*s - '0');
        if (v > (UINT64_MAX - d) / 10) return false;
        v = v * 10 + d;
    }
    *out = v;
    *p = s;
    return true;
}

// "<inode> <offset>\n"; anything else leaves the stream as it is.
void state_load(persist_stream_t *s) {
    int fd = open(s->state, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    char buf[64];
    ssize_t n = read(fd, buf, sizeof buf - 1);
    close(fd);
    if (n <= 0) return;
    buf[n] = '\0';
    const char *p = buf;
    uint64_t ino = 0;
    uint64_t off = 0;
    if (!parse_u64(&p, &ino) || *p != ' ') return;
    while (*p == ' ') ++p;
    if (!parse_u64(&p, &off) || off > static_cast<uint64_t>(INT64_MAX)) return;
    s->src_ino = static_cast<ino_t>(ino);
    s->src_off = static_cast<int64_t>(off);
}

// Signal-safe: only system calls and stack buffers.
void state_save(const persist_stream_t *s, ino_t ino, int64_t off) {
    char line[48];
    size_t len = log_format_u64(line, static_cast<uint64_t>(ino));
    line[len++] = ' ';
    len += log_format_u64(line + len, static_cast<uint64_t>(off));
    line[len++] = '\n';
    int fd = open(s->state_tmp, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return;
    bool whole = write(fd, line, len) == static_cast<ssize_t>(len);
    close(fd);
    if (!whole || rename(s->state_tmp, s->state) != 0) unlink(s->state_tmp);
}

void app_prepare() {
    if (g_app_ready) return;
    app_paths_set();
    state_load(&g_app);
    g_app_ready = true;
}

// ---- writing the flash copy ----

int dst_open(persist_stream_t *s, int extra_flags) {
    std::string dir(s->dst);
    dir.erase(std::min(dir.size(), dir.rfind('/')));
    if (int err = log_make_dir(dir))
        log_report_once(&g_dst_mkdir_reported, "mkdir", dir.c_str(), err);
    s->dst_fd = open(s->dst, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | extra_flags, 0644);
    if (s->dst_fd < 0) {
        bool done = s->reported != 0;
        log_report_once(&done, "open", s->dst, errno);
        s->reported = 1;
        return -1;
    }
    struct stat st {};
    s->dst_off = fstat(s->dst_fd, &st) == 0 ? st.st_size : 0;
    return 0;
}

// Moves the full copy to dst_old and starts an empty one; when the move fails the copy is
// emptied instead, so flash use stays bounded.
void dst_rotate(persist_stream_t *s) {
    close(s->dst_fd);
    s->dst_fd = -1;
    bool renamed = rename(s->dst, s->dst_old) == 0;
    dst_open(s, renamed ? 0 : O_TRUNC);
}

void dst_write(persist_stream_t *s, const char *buf, size_t len) {
    if (s->dst_fd < 0 && dst_open(s, 0) != 0) return;
    if (s->dst_off + static_cast<int64_t>(len) > s->dst_max) dst_rotate(s);
    if (s->dst_fd < 0) return;
    ssize_t w = write(s->dst_fd, buf, len);
    if (w > 0) s->dst_off += w;
}

// Copies [off, end) of `fd` to flash; returns the offset read up to. Bytes that flash refused
// still count as read: flash errors lose bytes rather than block the log.
int64_t copy_range(persist_stream_t *s, int fd, int64_t off, int64_t end) {
    char buf[kCopyPiece];
    while (off < end) {
        size_t want = static_cast<size_t>(std::min<int64_t>(kCopyPiece, end - off));
        ssize_t r = pread(fd, buf, want, off);
        if (r <= 0) break;
        dst_write(s, buf, static_cast<size_t>(r));
        off += r;
    }
    return off;
}

void copy_rest_of_old(persist_stream_t *s) {
    int fd = open(s->src_old, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st {};
    if (fstat(fd, &st) == 0 && st.st_size > s->src_off) copy_range(s, fd, s->src_off, st.st_size);
    close(fd);
}

void stream_copy(persist_stream_t *s) {
    int fd = open(s->src, O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd >= 0 && fstat(fd, &st) == 0) {
        if (st.st_ino == s->src_ino) {
            if (st.st_size < s->src_off) s->src_off = 0;  // truncated
        } else {
            if (s->src_ino != 0) copy_rest_of_old(s);  // rotated since the last copy
            s->src_ino = st.st_ino;
            s->src_off = 0;
        }
        s->src_off = copy_range(s, fd, s->src_off, st.st_size);
    }
    if (fd >= 0) close(fd);
    if (s->dst_fd >= 0) fsync(s->dst_fd);
    state_save(s, s->src_ino, s->src_off);
}

// ---- flush thread ----

void wake_init() {
    std::call_once(g_wake_once, [] {
        pthread_condattr_t attr;
        pthread_condattr_init(&attr);
        // Monotonic, so a wall-clock jump (time sync) neither stalls nor hurries the period.
        pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
        pthread_cond_init(&g_wake_cond, &attr);
        pthread_condattr_destroy(&attr);
    });
}

// False when the thread must end.
bool wait_for_wake() {
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += kFlushPeriodS;
    pthread_mutex_lock(&g_wake_mutex);
    while (g_wake_req == 0 && !g_flush_stop) {
        if (pthread_cond_timedwait(&g_wake_cond, &g_wake_mutex, &deadline) == ETIMEDOUT) break;
    }
    g_wake_req = 0;
    bool go_on = !g_flush_stop;
    pthread_mutex_unlock(&g_wake_mutex);
    return go_on;
}

void *flush_thread_main(void *) {
    thread_name_set("log-flush");
    while (wait_for_wake()) log_flush_persistent();
    return nullptr;
}

// ---- crash-time copy: no locks, no allocation, signal-safe calls only ----

char g_crash_buf[kCrashPiece];

bool crash_write_skip(int dst, int64_t skipped) {
    static const char kHead[] = "[crash] skipped ";
    static const char kTail[] = " bytes of backlog\n";
    char line[sizeof kHead + 20 + sizeof kTail];
    size_t len = sizeof kHead - 1;
    memcpy(line, kHead, len);
    len += log_format_u64(line + len, static_cast<uint64_t>(skipped));
    memcpy(line + len, kTail, sizeof kTail - 1);
    len += sizeof kTail - 1;
    return fd_write_all(dst, line, len);
}

// Copies the newest kCrashKeep bytes of [from, end); *reached is the source offset covered.
// False at the first short or failed write.
bool crash_copy_range(int dst, int src, int64_t from, int64_t end, int64_t *reached) {
    *reached = from;
    if (end - from > kCrashKeep) {
        if (!crash_write_skip(dst, end - from - kCrashKeep)) return false;
        from = end - kCrashKeep;
        *reached = from;
    }
    if (lseek(src, from, SEEK_SET) != from) return true;
    while (from < end) {
        size_t want = static_cast<size_t>(std::min<int64_t>(kCrashPiece, end - from));
        ssize_t r = read(src, g_crash_buf, want);
        if (r <= 0) break;
        ssize_t w = write(dst, g_crash_buf, static_cast<size_t>(r));
        if (w > 0) *reached = from + w;
        if (w != r) return false;
        from += r;
    }
    return true;
}
}  // namespace

void log_flush_persistent() {
    std::lock_guard lock(g_persist_mutex);
    app_prepare();
    stream_copy(&g_app);
}

void log_flush_start() {
    std::lock_guard start(g_thread_mutex);
    if (g_flush_running) return;
    {
        std::lock_guard lock(g_persist_mutex);
        app_prepare();
    }
    wake_init();
    pthread_mutex_lock(&g_wake_mutex);
    g_flush_stop = false;
    pthread_mutex_unlock(&g_wake_mutex);
    int rc = pthread_create(&g_flush_thread, nullptr, flush_thread_main, nullptr);
    if (rc != 0) {
        fprintf(stderr, "log_manage: flush thread create failed: %s\n", strerror(rc));
        return;
    }
    g_flush_running = true;
}

void log_flush_stop() {
    std::lock_guard start(g_thread_mutex);
    if (!g_flush_running) return;
    pthread_mutex_lock(&g_wake_mutex);
    g_flush_stop = true;
    pthread_cond_signal(&g_wake_cond);
    pthread_mutex_unlock(&g_wake_mutex);
    pthread_join(g_flush_thread, nullptr);
    g_flush_running = false;
    log_flush_persistent();
}

void log_flush_persistent_async() {
    wake_init();
    pthread_mutex_lock(&g_wake_mutex);
    g_wake_req = 1;
    pthread_cond_signal(&g_wake_cond);
    pthread_mutex_unlock(&g_wake_mutex);
}

void log_flush_persistent_crash() {
    persist_stream_t *s = &g_app;  // read as it is: the crash path takes no lock
    if (s->src[0] == '\0' || s->dst[0] == '\0') return;  // paths not yet known
    int dst = open(s->dst, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    int src = open(s->src, O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (dst < 0 || src < 0 || fstat(src, &st) != 0) {
        if (dst >= 0) close(dst);
        if (src >= 0) close(src);
        return;
    }
    ino_t ino = s->src_ino;
    int64_t off = s->src_off;
    bool ok = true;
    if (st.st_ino != ino) {
        if (ino != 0) {
            int old = open(s->src_old, O_RDONLY | O_CLOEXEC);
            struct stat old_st {};
            if (old >= 0 && fstat(old, &old_st) == 0 && old_st.st_size > off)
                ok = crash_copy_range(dst, old, off, old_st.st_size, &off);
            if (old >= 0) close(old);
        }
        if (ok) {
            ino = st.st_ino;
            off = 0;
        }
    } else if (st.st_size < off) {
        off = 0;
    }
    if (ok) crash_copy_range(dst, src, off, st.st_size, &off);
    fsync(dst);
    close(dst);
    close(src);
    state_save(s, ino, off);
    // Keep the record in step with the state file, so a later flush does not copy again.
    s->src_ino = ino;
    s->src_off = off;
}

void log_persist_reset() {
    std::lock_guard lock(g_persist_mutex);
    if (g_app.dst_fd >= 0) close(g_app.dst_fd);
    g_app.dst_fd = -1;
    g_app.dst_off = 0;
    g_app.src_ino = 0;
    g_app.src_off = 0;
    g_app.reported = 0;
    g_dst_mkdir_reported = false;
    // The crash path needs the paths before any flush has run.
    app_paths_set();
    g_app_ready = false;
}
