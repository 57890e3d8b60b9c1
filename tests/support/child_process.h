// Runs a program of the build (glintpanel, a simulator) as a child for integration tests and
// stops it by process id when the test ends.
#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

class ChildProcess {
  public:
    // Starts argv with `env` entries ("NAME=value") added to the environment; output goes to
    // `log_path` when given.
    ChildProcess(const std::vector<std::string> &argv, const std::vector<std::string> &env = {},
                 const std::string &log_path = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    pid_t pid() const { return pid_; }
    bool running();
    void signal(int sig);
    // Waits up to timeout_ms for the exit; returns the wait status, or -1 on time-out.
    int wait(int timeout_ms);

  private:
    pid_t pid_ = -1;
    bool reaped_ = false;
    int status_ = 0;
};

// Polls `pred` every 20 ms until it holds or timeout_ms pass (real processes need real time).
template <class Pred>
bool wait_until(Pred pred, int timeout_ms);

bool wait_until_impl(bool (*pred)(void *), void *ctx, int timeout_ms);
template <class Pred>
bool wait_until(Pred pred, int timeout_ms) {
    return wait_until_impl([](void *c) { return (*static_cast<Pred *>(c))(); }, &pred, timeout_ms);
}

// Path of a program built in this build tree (relative to the build folder).
std::string build_path(const std::string &rel);
