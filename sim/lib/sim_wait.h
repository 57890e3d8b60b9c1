// How a simulator thread waits for work instead of polling: for input on a descriptor, for a
// write to a watched file or folder (inotify: the program writes its output lines in place),
// for a wake from another thread (an eventfd), until a deadline, or for a signal. Owns the
// eventfd and the inotify descriptor; wake() is for any thread, the rest for the one waiting.
#pragma once
#include <signal.h>

#include <chrono>
#include <string>

class SimWait {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr Clock::time_point kNever = Clock::time_point::max();
    // What ended a wait (bits; 0: the deadline passed or a signal came).
    enum : int { kInput = 1, kChanged = 2, kWoken = 4 };

    SimWait();
    ~SimWait();
    SimWait(const SimWait &) = delete;
    SimWait &operator=(const SimWait &) = delete;

    // Watches a file for writes, or a folder for its entries being made, written, closed,
    // moved or removed. False when it cannot (no such path, no inotify): the caller then has to
    // look from time to time.
    bool watch(const std::string &path);
    // Ends the current or the next wait (any thread).
    void wake();
    // Waits until `fd` (-1: none) has input or hangs up, a watched path changed, wake() was
    // called or `deadline` passed; with `sigmask`, it is the signal mask during the wait (a
    // caught signal ends it). Returns the bits of what came.
    int wait(int fd, Clock::time_point deadline, const sigset_t *sigmask = nullptr);

  private:
    int wake_fd_ = -1;
    int notify_fd_ = -1;
};
