// Socket framing shared by the SPI device and the configuration-flash driver (desktop runs).
#include "platform/spi_link.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>  // iovec: the length and the bytes in one send
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

int connect_unix(const std::string &path) {
    sockaddr_un addr{};
    if (path.size() >= sizeof addr.sun_path) {
        errno = ENAMETOOLONG;
        return -1;
    }
    addr.sun_family = AF_UNIX;
    memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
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
    return fd;
}

// MSG_NOSIGNAL: a simulator that went away must fail the transfer, not kill the program.
int send_all(int fd, const uint8_t *p, size_t n) {
    while (n > 0) {
        ssize_t w = send(fd, p, n, MSG_NOSIGNAL);
        if (w < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        p += w;
        n -= size_t(w);
    }
    return 0;
}

// The 4-byte length and the frame's bytes, gathered into one send as far as the socket takes
// them; the rest as plain sends.
int send_frame(int fd, const uint8_t (&head)[4], const uint8_t *tx, size_t n) {
    iovec parts[2] = {{const_cast<uint8_t *>(head), sizeof head}, {const_cast<uint8_t *>(tx), n}};
    msghdr msg{};
    msg.msg_iov = parts;
    msg.msg_iovlen = 2;
    ssize_t w;
    do {
        w = sendmsg(fd, &msg, MSG_NOSIGNAL);
    } while (w < 0 && errno == EINTR);
    if (w < 0) return -1;
    size_t sent = size_t(w);
    if (sent < sizeof head) {
        if (send_all(fd, head + sent, sizeof head - sent) != 0) return -1;
        sent = sizeof head;
    }
    return send_all(fd, tx + (sent - sizeof head), n - (sent - sizeof head));
}

int send_zeros(int fd, size_t n) {
    static const uint8_t zeros[4096] = {};
    while (n > 0) {
        size_t chunk = std::min(n, sizeof zeros);
        if (send_all(fd, zeros, chunk) != 0) return -1;
        n -= chunk;
    }
    return 0;
}

int recv_all(int fd, uint8_t *p, size_t n) {
    while (n > 0) {
        ssize_t r = recv(fd, p, n, 0);
        if (r < 0) {
            if (errno == EINTR) continue;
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

int recv_drop(int fd, size_t n) {
    uint8_t sink[4096];
    while (n > 0) {
        size_t chunk = std::min(n, sizeof sink);
        if (recv_all(fd, sink, chunk) != 0) return -1;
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

int spi_link_frame(int fd, const uint8_t *tx, uint8_t *rx, uint32_t n) {
    const uint8_t head[4] = {uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)};
    if (tx) {
        // Length and bytes in one send: the peer wakes once per frame, not twice.
        if (send_frame(fd, head, tx, n) != 0) return -1;
    } else if (send_all(fd, head, sizeof head) != 0 || send_zeros(fd, n) != 0) {
        return -1;
    }
    return rx ? recv_all(fd, rx, n) : recv_drop(fd, n);
}
