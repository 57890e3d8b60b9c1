// The process time zone and its detection worker: one HTTP/1.0 GET to the geolocation
// service per try, eight tries with growing pauses, the found name queued for the UI thread.
// Owns g_tz_mutex, the service setting (its own lock) and the worker thread (recorded, joined at
// shutdown).
#include "core/timezone.h"

#include <cjson/cJSON.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

#include "base/log.h"
#include "base/worker_threads.h"
#include "base/utils.h"  // G_ThreadExitFlag
#include "base/clock.h"
#include "base/thread_name.h"

// Learns the zone name over plain HTTP on a worker thread and turns it into the process's TZ rule
// later, from another thread. A request claims g_detect_done, snapshots the service address and
// starts detect_worker, which fetches and parses replies until one gives a name, then leaves it in
// g_pending_iana. timezone_apply_pending takes that name, finds its rule in this table and applies
// it, so the worker itself never changes TZ. g_tz_mutex covers the handover; g_workers_active and
// its condition variable let a caller wait for the worker's end. Rules use the POSIX sign: "CST-8"
// is eight hours ahead of UTC.
const tz_entry_t kTzTable[29] = {
    {"UTC", "UTC0"},
    {"Asia/Taipei", "CST-8"},
    {"Asia/Shanghai", "CST-8"},
    {"Asia/Hong_Kong", "HKT-8"},
    {"Asia/Tokyo", "JST-9"},
    {"Asia/Seoul", "KST-9"},
    {"Asia/Singapore", "SGT-8"},
    {"Asia/Bangkok", "ICT-7"},
    {"Asia/Kolkata", "IST-5:30"},
    {"Asia/Manila", "PHT-8"},
    {"Asia/Jakarta", "WIB-7"},
    {"Asia/Dubai", "GST-4"},
    {"Europe/Moscow", "MSK-3"},
    {"Europe/London", "GMT0BST,M3.5.0/1,M10.5.0/2"},
    {"Europe/Berlin", "CET-1CEST,M3.5.0/2,M10.5.0/3"},
    {"Europe/Paris", "CET-1CEST,M3.5.0/2,M10.5.0/3"},
    {"Europe/Amsterdam", "CET-1CEST,M3.5.0/2,M10.5.0/3"},
    {"Europe/Madrid", "CET-1CEST,M3.5.0/2,M10.5.0/3"},
    {"Europe/Rome", "CET-1CEST,M3.5.0/2,M10.5.0/3"},
    {"Europe/Warsaw", "CET-1CEST,M3.5.0/2,M10.5.0/3"},
    {"America/New_York", "EST5EDT,M3.2.0/2,M11.1.0/2"},
    {"America/Toronto", "EST5EDT,M3.2.0/2,M11.1.0/2"},
    {"America/Chicago", "CST6CDT,M3.2.0/2,M11.1.0/2"},
    {"America/Denver", "MST7MDT,M3.2.0/2,M11.1.0/2"},
    {"America/Los_Angeles", "PST8PDT,M3.2.0/2,M11.1.0/2"},
    {"America/Vancouver", "PST8PDT,M3.2.0/2,M11.1.0/2"},
    {"Australia/Sydney", "AEST-10AEDT,M10.1.0/2,M4.1.0/3"},
    {"Pacific/Auckland", "NZST-12NZDT,M9.5.0,M4.1.0/3"},
    {nullptr, nullptr},
};

std::mutex g_tz_mutex;
char g_pending_iana[64];
char g_active_tz[64];
std::atomic<int> g_detect_done{0};

namespace {

// The pauses between eight failed tries are 3, 6, 12, 24, 48, 60 and 60 seconds, 213 in total; the
// last failure is not followed by a pause.
constexpr int kDetectTries = 8;
// Bounds the connect to one address, and later each single send or recv, not the exchange as a
// whole.
constexpr int kIoTimeoutMs = 5000;
constexpr size_t kReplyStart = 4096;
constexpr size_t kReplyMinFree = 1024;
// A time-zone answer is a few dozen bytes; anything this large is not the service.
constexpr size_t kReplyMax = 64 * 1024;
constexpr const char *kDefaultHost = "ip-api.com";
constexpr int kDefaultPort = 80;
constexpr const char *kPath = "/json/?fields=timezone";

struct service_t {
    std::string host;
    int port;
};

std::mutex g_service_mutex;
std::string g_service_host;  // empty: not set by timezone_set_service
// Zero means no port was given, and current_service then asks the environment.
int g_service_port = 0;

std::mutex g_worker_mutex;
std::condition_variable g_worker_cv;
int g_workers_active = 0;  // a counter, so a new worker may start while an old one ends

// Cuts at 63 characters and writes the terminator itself, so `src` may be a view without one.
void copy_name(char (&dst)[64], std::string_view src) {
    size_t n = std::min(src.size(), sizeof dst - 1);
    memcpy(dst, src.data(), n);
    dst[n] = '\0';
}

int env_port() {
    const char *text = getenv("PRINTER_TZ_PORT");
    if (!text || !*text) return kDefaultPort;
    char *end = nullptr;
    errno = 0;
    long v = strtol(text, &end, 10);
    // The whole text must be a number: "80x" stops at the 'x' and is refused, as are 0 and 65536.
    // errno was cleared before the call because strtol sets it on overflow but does not reset it.
    if (errno != 0 || *end != '\0' || v < 1 || v > 65535) {
        log_printf_lvl(LOG_LEVEL_WARN, "[timezone] bad PRINTER_TZ_PORT '%s', using %d\n", text,
                       kDefaultPort);
        return kDefaultPort;
    }
    return int(v);
}

// Host and port fall back separately, so a host set by timezone_set_service can be paired with a
// port from the environment. The result is a private copy: a later change of the service does not
// reach a worker already started.
service_t current_service() {
    service_t s;
    {
        std::lock_guard<std::mutex> lock(g_service_mutex);
        s.host = g_service_host;
        s.port = g_service_port;
    }
    if (s.host.empty()) {
        const char *env_host = getenv("PRINTER_TZ_HOST");
        s.host = (env_host && *env_host) ? env_host : kDefaultHost;
    }
    if (s.port == 0) s.port = env_port();
    return s;
}

void log_socket_error(const char *what, int err) {
    log_printf_lvl(LOG_LEVEL_DEBUG, "[timezone] %s: %s\n", what, strerror(err));
}

// Connects `fd` to `ai` within the I/O time-out; 0 or -1 with errno set.
int connect_bounded(int fd, const addrinfo *ai) {
    // The old flags are kept and put back on success, so that send and recv block again and the
    // socket time-outs apply to them.
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) return -1;
    if (connect(fd, ai->ai_addr, ai->ai_addrlen) != 0) {
        if (errno != EINPROGRESS) return -1;
        pollfd p{fd, POLLOUT, 0};
        int rc;
        do rc = poll(&p, 1, kIoTimeoutMs);
        while (rc < 0 && errno == EINTR);
        // poll reports a time-out by returning 0 without setting errno, which the caller reads for
        // its log.
        if (rc == 0) errno = ETIMEDOUT;
        if (rc <= 0) return -1;
        // A writable socket only says that the attempt has ended; SO_ERROR tells whether it ended
        // in a connection.
        int err = 0;
        socklen_t len = sizeof err;
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return -1;
        if (err != 0) {
            errno = err;
            return -1;
        }
    }
    return fcntl(fd, F_SETFL, flags);
}

void set_io_timeouts(int fd) {
    timeval tv{kIoTimeoutMs / 1000, 0};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

// A connected socket to the service, or -1 after logging why.
int open_service(const service_t &svc) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *list = nullptr;
    std::string port = std::to_string(svc.port);
    if (getaddrinfo(svc.host.c_str(), port.c_str(), &hints, &list) != 0 || !list) {
        log_printf_lvl(LOG_LEVEL_WARN, "[timezone] DNS fail: %s\n", svc.host.c_str());
        return -1;
    }
    int fd = -1;
    int last_err = 0;
    // Tries the resolved addresses in order until one connects, so an unreachable IPv6 address
    // does not keep an IPv4 one from being used.
    for (addrinfo *ai = list; ai && fd < 0; ai = ai->ai_next) {
        fd = socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
        if (fd < 0) {
            last_err = errno;
            continue;
        }
        if (connect_bounded(fd, ai) != 0) {
            // Saved before close, which may overwrite errno.
            last_err = errno;
            close(fd);
            fd = -1;
        }
    }
    freeaddrinfo(list);
    if (fd < 0) {
        log_printf_lvl(LOG_LEVEL_WARN, "[timezone] connect fail: %s\n", svc.host.c_str());
        log_socket_error("last connect error", last_err);
        return -1;
    }
    set_io_timeouts(fd);
    return fd;
}

bool send_all(int fd, const std::string &text) {
    size_t done = 0;
    while (done < text.size()) {
        // send may take only part of the text, hence the offset. MSG_NOSIGNAL turns a connection
        // closed by the peer into an error return; without it SIGPIPE would end the process by
        // default.
        ssize_t n = send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            log_socket_error("send", errno);
            return false;
        }
        done += size_t(n);
    }
    return true;
}

// Reads until the peer closes; the buffer starts at 4 KiB and doubles when less than 1 KiB
// is free, up to kReplyMax.
std::optional<std::string> read_reply(int fd) {
    std::vector<char> buf(kReplyStart);
    size_t len = 0;
    for (;;) {
        // The sizes run 4096, 8192 and so on to 65536, then 65537. That one spare byte is what
        // shows an oversized reply: 65536 bytes still pass, one more is refused. It also keeps the
        // length given to recv above zero, since a zero-length read would look like the peer
        // closing.
        if (buf.size() - len < kReplyMinFree && buf.size() <= kReplyMax)
            buf.resize(std::min(buf.size() * 2, kReplyMax + 1));
        ssize_t n = recv(fd, buf.data() + len, buf.size() - len, 0);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            log_socket_error("recv", errno);
            return std::nullopt;
        }
        len += size_t(n);
        if (len > kReplyMax) {
            log_printf_lvl(LOG_LEVEL_WARN, "[timezone] reply larger than %zu bytes, refused\n",
                           kReplyMax);
            return std::nullopt;
        }
    }
    return std::string(buf.data(), len);
}

std::optional<std::string> fetch_reply(const service_t &svc) {
    int fd = open_service(svc);
    if (fd < 0) return std::nullopt;
    // HTTP/1.0 with "Connection: close" makes the end of the connection the end of the body, which
    // is how read_reply knows it has everything.
    std::string request = std::string("GET ") + kPath + " HTTP/1.0\r\nHost: " + svc.host +
                          "\r\nConnection: close\r\n\r\n";
    std::optional<std::string> reply;
    if (send_all(fd, request)) reply = read_reply(fd);
    close(fd);
    return reply;
}

std::optional<std::string> detect_once(const service_t &svc) {
    std::optional<std::string> reply = fetch_reply(svc);
    if (!reply) return std::nullopt;
    return timezone_parse_reply(*reply);
}

// A name still waiting from an earlier detection is overwritten; only the newest one matters to
// the UI thread.
void queue_zone(const std::string &name) {
    std::lock_guard<std::mutex> lock(g_tz_mutex);
    copy_name(g_pending_iana, name);
    log_printf_lvl(LOG_LEVEL_INFO, "[timezone] detected %s, queued for UI thread\n",
                   g_pending_iana);
}

// The count changes under the mutex, so a waiter cannot miss the wake-up between testing the count
// and going to sleep.
void worker_finished() {
    std::lock_guard<std::mutex> lock(g_worker_mutex);
    --g_workers_active;
    g_worker_cv.notify_all();
}

// Takes ownership of the service_t in `arg`. The loop ends on the first name found, after the last
// try, or when worker_sleep_ms reports that the program is exiting.
void *detect_worker(void *arg) {
    thread_name_set("tz-detect");
    std::unique_ptr<service_t> svc(static_cast<service_t *>(arg));
    log_printf_lvl(LOG_LEVEL_INFO, "[timezone] IP detect start\n");
    bool found = false;
    for (int attempt = 1; attempt <= kDetectTries && !found; ++attempt) {
        if (std::optional<std::string> name = detect_once(*svc)) {
            queue_zone(*name);
            found = true;
        } else if (attempt < kDetectTries) {
            int delay = timezone_retry_delay_s(attempt);
            log_printf_lvl(LOG_LEVEL_WARN, "[timezone] detect failed (%d/%d), retry in %ds\n",
                           attempt, kDetectTries, delay);
            if (!worker_sleep_ms(uint64_t(delay) * 1000u)) break;  // the program is exiting
        }
    }
    // On exit g_detect_done stays 1, so a network-up arriving during shutdown does not start
    // another worker.
    if (!found && !G_ThreadExitFlag.load()) {
        log_printf_lvl(LOG_LEVEL_WARN,
                       "[timezone] give up after %d tries, keep UTC (下次網路重連會再試)\n",
                       kDetectTries);
        // Opens the way for the next request before this worker is counted out. The two may
        // overlap for a moment, which is why the workers are counted and not held as a flag.
        g_detect_done.store(0);
    }
    // Freed before the count drops, because timezone_detect_wait may return as soon as it reaches
    // zero.
    svc.reset();
    worker_finished();
    return nullptr;
}

// tzset makes the C library read the changed variable.
void set_tz(const char *rule) {
    setenv("TZ", rule, 1);
    tzset();
}

}  // namespace

void timezone_init() {
    set_tz("UTC0");
    // The log's stamps keep UTC+8 whatever the zone: the line says so, so the two agree.
    log_printf_lvl(LOG_LEVEL_INFO, "[timezone] init: TZ=UTC0 (default); log times are UTC+8\n");
}

void timezone_request_detect() {
    int expected = 0;
    // The exchange from 0 to 1 lets one caller through when several network-up events come
    // together; the others return at once.
    if (!g_detect_done.compare_exchange_strong(expected, 1)) return;
    {
        // Counted before the thread exists, so a wait right after this call sees the worker, and a
        // quick worker cannot lower the count before it was raised.
        std::lock_guard<std::mutex> lock(g_worker_mutex);
        ++g_workers_active;
    }
    auto *svc = new service_t(current_service());
    int rc = worker_thread_start("timezone detect", detect_worker, svc);
    if (rc != 0) {
        // The worker did not start and so did not take the object; the claim and the count are
        // undone here as well.
        delete svc;
        log_printf_lvl(LOG_LEVEL_WARN, "[timezone] pthread_create fail\n");
        worker_finished();
        g_detect_done.store(0);
        return;
    }
}

void timezone_apply_pending() {
    char name[64];
    {
        std::lock_guard<std::mutex> lock(g_tz_mutex);
        if (g_pending_iana[0] == '\0') return;
        // Taken and cleared in one locked step, so each queued name is handled once, even when it
        // turns out to be unknown. The lookup, tzset and the log then run without the lock.
        copy_name(name, g_pending_iana);
        g_pending_iana[0] = '\0';
    }
    const char *rule = timezone_rule_for(name);
    if (!rule) {
        log_printf_lvl(LOG_LEVEL_WARN, "[timezone] unknown IANA '%s', keep current\n", name);
        return;
    }
    set_tz(rule);
    {
        // Recorded only after the rule is in force, so an unknown name leaves the previous entry
        // standing.
        std::lock_guard<std::mutex> lock(g_tz_mutex);
        copy_name(g_active_tz, name);
    }
    log_printf_lvl(LOG_LEVEL_INFO, "[timezone] applied: %s -> TZ=%s; log times stay UTC+8\n", name,
                   rule);
}

void timezone_set_service(const char *host, int port) {
    std::lock_guard<std::mutex> lock(g_service_mutex);
    g_service_host = host ? host : "";
    // A port outside 1 to 65535 is stored as 0 and so counts as not given.
    g_service_port = (port > 0 && port <= 65535) ? port : 0;
}

bool timezone_detect_running() {
    std::lock_guard<std::mutex> lock(g_worker_mutex);
    return g_workers_active > 0;
}

void timezone_detect_wait() {
    std::unique_lock<std::mutex> lock(g_worker_mutex);
    g_worker_cv.wait(lock, [] { return g_workers_active == 0; });
}

const char *timezone_rule_for(std::string_view iana) {
    for (const tz_entry_t *e = kTzTable; e->iana; ++e)
        if (iana == e->iana) return e->rule;
    return nullptr;
}

int timezone_retry_delay_s(int failed_try) {
    // Keeps the shift count below from going negative. Try 4 gives 3 << 3 = 24 seconds and try 5
    // gives 48.
    if (failed_try < 1) failed_try = 1;
    if (failed_try > 5) return 60;  // 3 << 5 = 96 is past the cap already
    return std::min(3 << (failed_try - 1), 60);
}

std::optional<std::string> timezone_parse_reply(std::string_view reply) {
    size_t head_end = reply.find("\r\n\r\n");
    if (head_end == std::string_view::npos) {
        log_printf_lvl(LOG_LEVEL_WARN, "[timezone] reply of %zu bytes has no header end\n",
                       reply.size());
        return std::nullopt;
    }
    // Skips the four bytes of the blank line. The view has no terminator of its own, hence the
    // parser that takes a length.
    std::string_view body = reply.substr(head_end + 4);
    cJSON *root = cJSON_ParseWithLength(body.data(), body.size());
    if (!root) {
        log_printf_lvl(LOG_LEVEL_WARN, "[timezone] JSON parse fail\n");
        return std::nullopt;
    }
    // Holds its own copy, since cJSON_Delete frees the text that valuestring points to. The cut at
    // 63 characters matches the 64-byte zone buffers.
    std::optional<std::string> name;
    const cJSON *tz = cJSON_GetObjectItemCaseSensitive(root, "timezone");
    if (cJSON_IsString(tz) && tz->valuestring && tz->valuestring[0] != '\0')
        name = std::string(tz->valuestring).substr(0, 63);
    else
        log_printf_lvl(LOG_LEVEL_WARN, "[timezone] no 'timezone' field in response\n");
    cJSON_Delete(root);
    return name;
}
