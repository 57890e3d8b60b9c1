// Socket framing shared by the SPI device and the configuration-flash driver (desktop runs).
#include "platform/spi_link.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>  // iovec: the length and the bytes in one send
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace {

std::atomic<int> s_limit_ms{SPI_LINK_LIMIT_MS};

// The real time an exchange may still take. Device time, not the program's clock: a test clock
// must not make a live device look hung, nor keep a hung one waiting.
using Deadline = std::chrono::steady_clock::time_point;

// Waits until `fd` is ready for `events`; false with ETIMEDOUT once `until` passed.
bool wait_ready(int fd, short events, Deadline until) {
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now());
        if (left.count() < 0) left = std::chrono::milliseconds(0);
        pollfd p{fd, events, 0};
        int r = poll(&p, 1, int(left.count()));
        if (r > 0) return true;
        if (r < 0 && errno == EINTR) continue;
        if (r == 0) errno = ETIMEDOUT;
        return false;
    }
}

int connect_unix(const std::string &path) {
    sockaddr_un addr{};
    if (path.size() >= sizeof addr.sun_path) {
        errno = ENAMETOOLONG;
        return -1;
    }
    addr.sun_family = AF_UNIX;
    memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    // Not blocking: a device that hung takes no new connection either (its backlog fills with
    // the ones given up), and the caller must not wait for it. EAGAIN then.
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    int rc;
    do {
        rc = connect(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        int saved = errno;
        close(fd);
        errno = saved;
        return -1;
    }
    // The transfers wait with their own limit; other users of the descriptor may block.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

// MSG_NOSIGNAL: a simulator that went away must fail the transfer, not kill the program.
int send_all(int fd, const uint8_t *p, size_t n, Deadline until) {
    while (n > 0) {
        ssize_t w = send(fd, p, n, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (w < 0) {
            if (errno == EINTR) continue;
            if ((errno == EAGAIN || errno == EWOULDBLOCK) && wait_ready(fd, POLLOUT, until))
                continue;
            return -1;
        }
        p += w;
        n -= size_t(w);
    }
    return 0;
}

// The 4-byte length and the frame's bytes, gathered into one send as far as the socket takes
// them; the rest as plain sends.
int send_frame(int fd, const uint8_t (&head)[4], const uint8_t *tx, size_t n, Deadline until) {
    iovec parts[2] = {{const_cast<uint8_t *>(head), sizeof head}, {const_cast<uint8_t *>(tx), n}};
    msghdr msg{};
    msg.msg_iov = parts;
    msg.msg_iovlen = 2;
    ssize_t w;
    for (;;) {
        w = sendmsg(fd, &msg, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (w >= 0) break;
        if (errno == EINTR) continue;
        if ((errno == EAGAIN || errno == EWOULDBLOCK) && wait_ready(fd, POLLOUT, until)) continue;
        return -1;
    }
    size_t sent = size_t(w);
    if (sent < sizeof head) {
        if (send_all(fd, head + sent, sizeof head - sent, until) != 0) return -1;
        sent = sizeof head;
    }
    return send_all(fd, tx + (sent - sizeof head), n - (sent - sizeof head), until);
}

int send_zeros(int fd, size_t n, Deadline until) {
    static const uint8_t zeros[4096] = {};
    while (n > 0) {
        size_t chunk = std::min(n, sizeof zeros);
        if (send_all(fd, zeros, chunk, until) != 0) return -1;
        n -= chunk;
    }
    return 0;
}

int recv_all(int fd, uint8_t *p, size_t n, Deadline until) {
    while (n > 0) {
        ssize_t r = recv(fd, p, n, MSG_DONTWAIT);
        if (r < 0) {
            if (errno == EINTR) continue;
            if ((errno == EAGAIN || errno == EWOULDBLOCK) && wait_ready(fd, POLLIN, until))
                continue;
            return -1;
        }
        if (r == 0) {
            errno = ECONNRESET;
            return -1;
        }
        p += r;
        n -= size_t(r);
    }
    return 0;
}

int recv_drop(int fd, size_t n, Deadline until) {
    uint8_t sink[4096];
    while (n > 0) {
        size_t chunk = std::min(n, sizeof sink);
        if (recv_all(fd, sink, chunk, until) != 0) return -1;
        n -= chunk;
    }
    return 0;
}

}  // namespace

int spi_link_open(const std::string &path) {
    struct stat st {};
    if (stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) return connect_unix(path);
    return open(path.c_str(), O_RDWR | O_CLOEXEC);
}

bool spi_link_is_socket(int fd) {
    struct stat st {};
    return fd >= 0 && fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

void spi_link_set_limit_ms(int ms) {
    s_limit_ms.store(ms > 0 ? ms : SPI_LINK_LIMIT_MS);
}

int spi_link_frame(int fd, const uint8_t *tx, uint8_t *rx, uint32_t n) {
    const Deadline until =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(s_limit_ms.load());
    const uint8_t head[4] = {uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)};
    if (tx) {
        // Length and bytes in one send: the peer wakes once per frame, not twice.
        if (send_frame(fd, head, tx, n, until) != 0) return -1;
    } else if (send_all(fd, head, sizeof head, until) != 0 || send_zeros(fd, n, until) != 0) {
        return -1;
    }
    return rx ? recv_all(fd, rx, n, until) : recv_drop(fd, n, until);
}
