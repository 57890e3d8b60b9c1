// Waits of the simulator threads (see the header).
#include "lib/sim_wait.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

// Both descriptors are non-blocking because wait() reads them until they are empty. One that could
// not be made stays negative, and the other methods check for that or let ppoll skip it.
SimWait::SimWait()
    : wake_fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)),
      notify_fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}

SimWait::~SimWait() {
    if (wake_fd_ >= 0) close(wake_fd_);
    if (notify_fd_ >= 0) close(notify_fd_);
}

bool SimWait::watch(const std::string &path) {
    constexpr uint32_t kMask = IN_MODIFY | IN_CLOSE_WRITE | IN_CREATE | IN_MOVED_TO |
                               IN_MOVED_FROM | IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF;
    return notify_fd_ >= 0 && inotify_add_watch(notify_fd_, path.c_str(), kMask) >= 0;
}

// The eventfd keeps its count until wait() reads it, so a wake that comes before the wait is not
// lost.
void SimWait::wake() {
    uint64_t one = 1;
    // A counter that is full still wakes the waiter.
    if (wake_fd_ >= 0) (void)!write(wake_fd_, &one, sizeof one);
}

int SimWait::wait(int fd, Clock::time_point deadline, const sigset_t *sigmask) {
    // ppoll skips entries with a negative descriptor, so fd == -1 needs no case of its own.
    pollfd p[3] = {{wake_fd_, POLLIN, 0}, {notify_fd_, POLLIN, 0}, {fd, POLLIN, 0}};
    timespec left{}, *timeout = nullptr;
    if (deadline != kNever) {
        auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - Clock::now());
        // A deadline already past becomes a zero timeout: ppoll looks once and returns. 1.5 s left
        // gives tv_sec 1 and tv_nsec 500000000.
        int64_t n = ns.count() > 0 ? int64_t(ns.count()) : 0;
        left.tv_sec = time_t(n / 1000000000);
        left.tv_nsec = long(n % 1000000000);
        timeout = &left;
    }
    if (ppoll(p, 3, timeout, sigmask) <= 0) return 0;
    int got = 0;
    if (p[0].revents & POLLIN) {
        // One read sets the counter back to zero, so several wakes before it end only one wait.
        uint64_t count;
        (void)!read(wake_fd_, &count, sizeof count);
        got |= kWoken;
    }
    if (p[1].revents & POLLIN) {
        // The events only say that something changed; the caller looks itself.
        alignas(inotify_event) char buf[4096];
        // Reads until the queue is empty; events left in it would end the next wait at once.
        while (read(notify_fd_, buf, sizeof buf) > 0) {
        }
        got |= kChanged;
    }
    if (fd >= 0 && (p[2].revents & (POLLIN | POLLHUP | POLLERR))) got |= kInput;
    return got;
}
