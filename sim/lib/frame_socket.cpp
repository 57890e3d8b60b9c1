// Framed Unix-socket server of the simulated SPI devices.
#include "lib/frame_socket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

FrameSocket::FrameSocket(std::string path, Handler handler)
    : path_(std::move(path)), handler_(std::move(handler)) {}

FrameSocket::~FrameSocket() {
    stop();
}

int FrameSocket::start() {
    sockaddr_un addr{};
    if (thread_.joinable() || path_.size() >= sizeof addr.sun_path) return -1;
    addr.sun_family = AF_UNIX;
    memcpy(addr.sun_path, path_.c_str(), path_.size() + 1);
    if (pipe2(wake_, O_CLOEXEC) != 0) return -1;
    listen_fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    unlink(path_.c_str());
    if (listen_fd_ < 0 || bind(listen_fd_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
        listen(listen_fd_, 4) != 0) {
        stop();
        return -1;
    }
    thread_ = std::thread([this] { run(); });
    return 0;
}

void FrameSocket::stop() {
    if (thread_.joinable()) {
        char b = 1;
        (void)!write(wake_[1], &b, 1);
        thread_.join();
    }
    if (listen_fd_ >= 0) unlink(path_.c_str());  // only a socket file this server made
    for (int *fd : {&listen_fd_, &wake_[0], &wake_[1]}) {
        if (*fd >= 0) close(*fd);
        *fd = -1;
    }
}

// Waits until `fd` is readable; false when stop() was called.
static bool wait_readable(int fd, int wake) {
    pollfd p[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
    for (;;) {
        int r = poll(p, 2, -1);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0 || (p[1].revents & POLLIN)) return false;
        if (p[0].revents) return true;
    }
}

void FrameSocket::run() {
    while (wait_readable(listen_fd_, wake_[0])) {
        int client = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        serve(client);
        close(client);
    }
}

// Takes what is there first and waits only when nothing is: a block's bytes mostly arrive
// with its length, so the wait's poll is one system call a block less.
bool FrameSocket::read_exact(int fd, uint8_t *p, size_t n) {
    while (n > 0) {
        ssize_t r = recv(fd, p, n, MSG_DONTWAIT);
        if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!wait_readable(fd, wake_[0])) return false;
            continue;
        }
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        p += r;
        n -= size_t(r);
    }
    return true;
}

static bool send_exact(int fd, const uint8_t *p, size_t n) {
    while (n > 0) {
        ssize_t w = send(fd, p, n, MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= size_t(w);
    }
    return true;
}

void FrameSocket::serve(int client) {
    std::vector<uint8_t> frame;
    for (;;) {
        uint8_t head[4];
        if (!read_exact(client, head, sizeof head)) return;
        uint32_t n = uint32_t(head[0]) | uint32_t(head[1]) << 8 | uint32_t(head[2]) << 16 |
                     uint32_t(head[3]) << 24;
        if (n > kMaxFrame) return;
        frame.resize(n);
        if (!read_exact(client, frame.data(), n)) return;
        hang_up_ = false;
        std::vector<uint8_t> answer = handler_(std::span<const uint8_t>(frame));
        if (hang_up_) return;
        answer.resize(n, 0xFF);  // a line nobody drives reads high
        // Counted before the answer goes out, so a client that has its answer sees the count.
        frames_.fetch_add(1);
        if (!send_exact(client, answer.data(), n)) return;
        if (after_answer_) after_answer_();
    }
}
