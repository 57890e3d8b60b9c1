// Server end of a simulated SPI device: a Unix stream socket at a path, one client at a time
// (a new one may connect after the last left). Each frame is a 4-byte little-endian length N
// and N bytes; the handler's answer, made exactly N bytes long, goes back. Owns one thread
// (accept and serve) and the socket file, removed on stop. The handler runs on that thread.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <thread>
#include <vector>

class FrameSocket {
  public:
    using Handler = std::function<std::vector<uint8_t>(std::span<const uint8_t>)>;
    static constexpr uint32_t kMaxFrame = 16u << 20;  // a longer frame drops the client

    FrameSocket(std::string path, Handler handler);
    ~FrameSocket();
    FrameSocket(const FrameSocket &) = delete;
    FrameSocket &operator=(const FrameSocket &) = delete;

    // Binds (replacing a stale socket file) and starts serving. 0, or -1 on failure.
    int start();
    // Drops the client, joins the thread and removes the socket file. Idempotent.
    void stop();

    // Runs on the socket's thread after each answer went out (before the next frame is read).
    // Set before start().
    void set_after_answer(std::function<void()> after) { after_answer_ = std::move(after); }
    // Called from inside the handler: the client is disconnected instead of answered.
    void hang_up() { hang_up_ = true; }
    // Frames answered so far.
    uint64_t frames() const { return frames_.load(); }
    const std::string &path() const { return path_; }

  private:
    void run();
    void serve(int client);
    bool read_exact(int fd, uint8_t *p, size_t n);

    std::string path_;
    Handler handler_;
    std::function<void()> after_answer_;
    int listen_fd_ = -1;
    int wake_[2] = {-1, -1};  // stop() writes here to end the thread's waits
    std::thread thread_;
    std::atomic<bool> hang_up_{false};
    std::atomic<uint64_t> frames_{0};
};
