// The desktop capture backend: the simulator's camera on a Unix stream socket, and the open
// that picks the backend. The wire: every message is a 4-byte little-endian length N and N
// bytes; a request's first byte is its operation, a reply's first byte the operation it answers,
// then a little-endian i32 result (>= 0, or minus an errno value), then its data. Words are
// little-endian u32. Operations: 1 set format (width, height, pixel format -> width, height,
// pixel format, bytes per line, image size), 2 get format (-> the same), 3 set rate (fps),
// 4 get rate (-> numerator, denominator), 5 set control (id, value), 6 request buffers (count
// -> result = granted), 7 stream on, 8 stream off (no reply; a pending dequeue is answered
// with a negative result), 9 dequeue (-> sequence, frame bytes; sent when the next frame is
// due). The buffers the program maps are anonymous memory here; a dequeued frame is copied into
// the oldest queued buffer. Per-descriptor state lives in a table under one lock, also held
// through each request and its reply, so a control set from another thread cannot cut into a
// frame (a frame that arrives during another request is kept for the next dequeue). The
// stream-off and close take no lock, since the crash path uses them. No read waits without
// bound: a reply that does not come within `kReplyMs` fails its call and leaves the link out of
// step, so every later call on that descriptor fails at once (the camera thread reopens it);
// a dequeue whose frame is not there yet fails with EAGAIN, as a V4L2 device that does not block
// does.
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/dev_path.h"
#include "platform/capture.h"

namespace {
enum : uint8_t {
    OP_SET_FORMAT = 1,
    OP_GET_FORMAT = 2,
    OP_SET_RATE = 3,
    OP_GET_RATE = 4,
    OP_SET_CONTROL = 5,
    OP_REQUEST_BUFFERS = 6,
    OP_STREAM_ON = 7,
    OP_STREAM_OFF = 8,
    OP_DEQUEUE = 9,
};
constexpr uint32_t kMaxReply = 64u << 20;
// How long a reply may take to come whole.
constexpr uint64_t kReplyMs = 2000;

struct Buffer {
    void *addr = nullptr;
    uint32_t length = 0;
};

struct Reply {
    uint8_t op = 0;
    int32_t result = 0;
    std::vector<uint8_t> data;
};

struct SockDev {
    uint32_t sizeimage = 0;
    bool dequeue_pending = false;
    bool stashed = false;  // a dequeue answer read during another request
    bool broken = false;   // a reply did not come in time: the link is out of step
    Reply stash;
    std::vector<Buffer> buffers;
    std::deque<uint32_t> queued;
};

std::mutex s_lock;
std::map<int, SockDev> s_devs;

SockDev *dev_of(int fd) {
    auto it = s_devs.find(fd);
    return it == s_devs.end() ? nullptr : &it->second;
}

void put_u32(std::vector<uint8_t> &out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
uint32_t get_u32(const uint8_t *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

bool write_all(int fd, const uint8_t *p, size_t n) {
    while (n > 0) {
        ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= size_t(w);
    }
    return true;
}

// Waits until `fd` has bytes or `end` (program clock) passed: on the system clock in one poll,
// under a test clock in short slices that watch it. False on the time-out (errno ETIMEDOUT).
bool readable_by(int fd, uint64_t end) {
    for (;;) {
        uint64_t now = mono_ms();
        if (now >= end) {
            errno = ETIMEDOUT;
            return false;
        }
        const uint64_t slice_ms = clock_is_system() ? end - now : 10;
        pollfd p{fd, POLLIN, 0};
        int r = ::poll(&p, 1, int(std::min<uint64_t>(end - now, slice_ms)));
        if (r > 0) return true;
        if (r < 0 && errno != EINTR) return false;
    }
}

// Reads `n` bytes that must all have come by `end`.
bool read_all(int fd, uint8_t *p, size_t n, uint64_t end) {
    while (n > 0) {
        if (!readable_by(fd, end)) return false;
        ssize_t r = ::recv(fd, p, n, MSG_DONTWAIT);
        if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        if (r < 0 && errno == EINTR) continue;
        if (r == 0) errno = ECONNRESET;
        if (r <= 0) return false;
        p += r;
        n -= size_t(r);
    }
    return true;
}

bool send_request(int fd, uint8_t op, std::initializer_list<uint32_t> words) {
    std::vector<uint8_t> msg;
    put_u32(msg, uint32_t(1 + 4 * words.size()));
    msg.push_back(op);
    for (uint32_t w : words) put_u32(msg, w);
    return write_all(fd, msg.data(), msg.size());
}

// One whole reply within `kReplyMs`; a reply cut short or too late leaves the link out of step
// (marked in the device's record; `s_lock` held).
bool read_reply(int fd, Reply *r) {
    const uint64_t end = mono_ms() + kReplyMs;
    uint8_t head[4];
    std::vector<uint8_t> body;
    bool ok = read_all(fd, head, 4, end);
    uint32_t n = ok ? get_u32(head) : 0;
    if (ok && (n < 5 || n > kMaxReply)) {
        errno = EPROTO;
        ok = false;
    }
    if (ok) {
        body.resize(n);
        ok = read_all(fd, body.data(), n, end);
    }
    if (!ok) {
        int e = errno;
        if (SockDev *d = dev_of(fd)) d->broken = true;
        errno = e;
        return false;
    }
    r->op = body[0];
    r->result = int32_t(get_u32(&body[1]));
    r->data.assign(body.begin() + 5, body.end());
    return true;
}

// Sends a request and reads its reply, with `s_lock` held; a dequeue answer in between is kept
// for the next dequeue. Returns the reply's result (errno set when negative), or -1 on a broken
// link.
int call_locked(int fd, uint8_t op, std::initializer_list<uint32_t> words, Reply *reply) {
    if (SockDev *d = dev_of(fd); d && d->broken) {
        errno = EIO;
        return -1;
    }
    if (!send_request(fd, op, words)) return -1;
    for (;;) {
        if (!read_reply(fd, reply)) return -1;
        if (reply->op == op) break;
        if (reply->op == OP_DEQUEUE) {
            if (SockDev *d = dev_of(fd)) {
                d->dequeue_pending = false;
                d->stashed = true;
                d->stash = std::move(*reply);
            }
            continue;
        }
        errno = EPROTO;
        return -1;
    }
    if (reply->result < 0) {
        errno = -reply->result;
        return -1;
    }
    return reply->result;
}

int call(int fd, uint8_t op, std::initializer_list<uint32_t> words, Reply *reply) {
    std::lock_guard<std::mutex> lock(s_lock);
    return call_locked(fd, op, words, reply);
}

int format_reply(int fd, const Reply &r, capture_format *fmt) {
    if (r.data.size() < 20) {
        errno = EPROTO;
        return -1;
    }
    *fmt = capture_format{};
    fmt->width = get_u32(&r.data[0]);
    fmt->height = get_u32(&r.data[4]);
    fmt->pixelformat = get_u32(&r.data[8]);
    fmt->bytesperline = get_u32(&r.data[12]);
    fmt->sizeimage = get_u32(&r.data[16]);
    fmt->field = V4L2_FIELD_NONE;
    if (SockDev *d = dev_of(fd)) d->sizeimage = fmt->sizeimage;
    return 0;
}

int sock_set_format(int fd, capture_format *fmt) {
    std::lock_guard<std::mutex> lock(s_lock);
    Reply r;
    if (call_locked(fd, OP_SET_FORMAT, {fmt->width, fmt->height, fmt->pixelformat}, &r) < 0)
        return -1;
    return format_reply(fd, r, fmt);
}

int sock_get_format(int fd, capture_format *fmt) {
    std::lock_guard<std::mutex> lock(s_lock);
    Reply r;
    if (call_locked(fd, OP_GET_FORMAT, {}, &r) < 0) return -1;
    return format_reply(fd, r, fmt);
}

int sock_set_rate(int fd, uint32_t fps) {
    Reply r;
    return call(fd, OP_SET_RATE, {fps}, &r) < 0 ? -1 : 0;
}

int sock_get_rate(int fd, uint32_t *numerator, uint32_t *denominator) {
    Reply r;
    if (call(fd, OP_GET_RATE, {}, &r) < 0) return -1;
    if (r.data.size() < 8) {
        errno = EPROTO;
        return -1;
    }
    *numerator = get_u32(&r.data[0]);
    *denominator = get_u32(&r.data[4]);
    return 0;
}

int sock_set_control(int fd, uint32_t id, int32_t value) {
    Reply r;
    return call(fd, OP_SET_CONTROL, {id, uint32_t(value)}, &r) < 0 ? -1 : 0;
}

int sock_request_buffers(int fd, uint32_t count) {
    std::lock_guard<std::mutex> lock(s_lock);
    Reply r;
    int granted = call_locked(fd, OP_REQUEST_BUFFERS, {count}, &r);
    if (granted < 0) return -1;
    SockDev *d = dev_of(fd);
    if (!d) {
        errno = EBADF;
        return -1;
    }
    d->buffers.assign(size_t(granted), Buffer{});
    d->queued.clear();
    return granted;
}

int sock_query_buffer(int fd, uint32_t index, uint32_t *offset, uint32_t *length) {
    std::lock_guard<std::mutex> lock(s_lock);
    SockDev *d = dev_of(fd);
    if (!d || index >= d->buffers.size() || d->sizeimage == 0) {
        errno = EINVAL;
        return -1;
    }
    *offset = index * d->sizeimage;
    *length = d->sizeimage;
    return 0;
}

void *sock_map(int fd, uint32_t offset, uint32_t length) {
    std::lock_guard<std::mutex> lock(s_lock);
    SockDev *d = dev_of(fd);
    if (!d || d->sizeimage == 0 || offset % d->sizeimage != 0) {
        errno = EINVAL;
        return nullptr;
    }
    uint32_t index = offset / d->sizeimage;
    if (index >= d->buffers.size() || d->buffers[index].addr || length == 0) {
        errno = EINVAL;
        return nullptr;
    }
    void *p = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    d->buffers[index] = Buffer{p, length};
    return p;
}

void sock_unmap(int fd, void *addr, uint32_t length) {
    {
        std::lock_guard<std::mutex> lock(s_lock);
        if (SockDev *d = dev_of(fd))
            for (Buffer &b : d->buffers)
                if (b.addr == addr) b = Buffer{};
    }
    ::munmap(addr, length);
}

int sock_queue(int fd, uint32_t index) {
    std::lock_guard<std::mutex> lock(s_lock);
    SockDev *d = dev_of(fd);
    if (!d || index >= d->buffers.size() || !d->buffers[index].addr ||
        std::find(d->queued.begin(), d->queued.end(), index) != d->queued.end()) {
        errno = EINVAL;
        return -1;
    }
    d->queued.push_back(index);
    return 0;
}

int sock_dequeue(int fd, uint32_t *index, uint32_t *bytesused) {
    std::lock_guard<std::mutex> lock(s_lock);
    SockDev *d = dev_of(fd);
    if (!d) {
        errno = EBADF;
        return -1;
    }
    Reply r;
    if (d->stashed) {
        r = std::move(d->stash);
        d->stashed = false;
    } else if (!d->dequeue_pending || d->broken) {
        errno = d->broken ? EIO : EAGAIN;
        return -1;
    } else {
        // The wait may have woken for another call's reply, read meanwhile: the frame is not
        // here yet, and its request stays asked.
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 0) <= 0) {
            errno = EAGAIN;
            return -1;
        }
        d->dequeue_pending = false;
        if (!read_reply(fd, &r)) return -1;
    }
    if (r.op != OP_DEQUEUE) {
        errno = EPROTO;
        return -1;
    }
    if (r.result < 0) {
        errno = -r.result;
        return -1;
    }
    if (r.data.size() < 4) {
        errno = EPROTO;
        return -1;
    }
    size_t frame = r.data.size() - 4;
    if (d->queued.empty()) {
        errno = EAGAIN;
        return -1;
    }
    uint32_t i = d->queued.front();
    // A frame larger than its buffer is refused whole: nothing is written past the buffer.
    if (frame > d->buffers[i].length) {
        errno = EMSGSIZE;
        return -1;
    }
    d->queued.pop_front();
    memcpy(d->buffers[i].addr, r.data.data() + 4, frame);
    *index = i;
    *bytesused = uint32_t(frame);
    return 0;
}

int sock_stream_on(int fd) {
    Reply r;
    return call(fd, OP_STREAM_ON, {}, &r) < 0 ? -1 : 0;
}

// No lock, no allocation: a write of a fixed message.
int sock_stream_off(int fd) {
    const uint8_t msg[5] = {1, 0, 0, 0, OP_STREAM_OFF};
    return write_all(fd, msg, sizeof msg) ? 0 : -1;
}

// Asks for the next frame when none is asked yet, then waits for the answer: in one poll on the
// system clock (a wake-up per frame), cut into short slices under a test clock, which then runs
// it.
int sock_wait(int fd, int timeout_ms) {
    {
        std::lock_guard<std::mutex> lock(s_lock);
        SockDev *d = dev_of(fd);
        if (!d) {
            errno = EBADF;
            return -1;
        }
        // A link out of step has news at once: the dequeue tells the failure.
        if (d->stashed || d->broken) return 1;
        if (!d->dequeue_pending) {
            d->dequeue_pending = true;
            if (!send_request(fd, OP_DEQUEUE, {})) return 1;  // the dequeue reports the break
        }
    }
    uint64_t end = mono_ms() + uint64_t(std::max(timeout_ms, 0));
    for (;;) {
        uint64_t now = mono_ms();
        const uint64_t slice_ms = clock_is_system() ? end - now : 10;
        int slice = now >= end ? 0 : int(std::min<uint64_t>(end - now, slice_ms));
        pollfd p{fd, POLLIN, 0};
        int r = ::poll(&p, 1, slice);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return -1;
        if (r > 0) return 1;
        if (mono_ms() >= end) return 0;
    }
}

int sock_close(int fd) {
    return ::close(fd);
}

int socket_open(const std::string &path) {
    sockaddr_un a{};
    if (path.size() >= sizeof a.sun_path) {
        errno = ENAMETOOLONG;
        return -1;
    }
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    a.sun_family = AF_UNIX;
    memcpy(a.sun_path, path.c_str(), path.size() + 1);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        int e = errno;
        ::close(fd);
        errno = e;
        return -1;
    }
    std::lock_guard<std::mutex> lock(s_lock);
    // A stale record of an earlier descriptor with this number is dropped with its buffers.
    if (SockDev *old = dev_of(fd))
        for (Buffer &b : old->buffers)
            if (b.addr) ::munmap(b.addr, b.length);
    s_devs[fd] = SockDev{};
    return fd;
}
// The buffers are private anonymous memory of this process (sock_map): zeroing them by
// writing would keep every page of four frame-sized buffers resident for nothing.
void sock_clear(int, void *addr, uint32_t length) {
    capture_clear_anonymous(addr, length);
}

}  // namespace

const capture_ops capture_socket_ops = {
    "socket",         sock_set_format,      sock_get_format,   sock_set_rate,   sock_get_rate,
    sock_set_control, sock_request_buffers, sock_query_buffer, sock_map,        sock_unmap,
    sock_queue,       sock_dequeue,         sock_stream_on,    sock_stream_off, sock_wait,
    sock_close,       sock_clear,
};

void capture_clear_anonymous(void *addr, size_t length) {
    if (length == 0) return;
    if (madvise(addr, length, MADV_DONTNEED) != 0) memset(addr, 0, length);
}

int capture_open(const char *path, const capture_ops **ops) {
    if (!path || !ops) {
        errno = EINVAL;
        return -1;
    }
    std::string real = dev_path(path);
    struct stat st {};
    if (::stat(real.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) {
        int fd = socket_open(real);
        if (fd >= 0) *ops = &capture_socket_ops;
        return fd;
    }
    int fd = capture_v4l2_open(real.c_str());
    if (fd >= 0) *ops = &capture_v4l2_ops;
    return fd;
}
