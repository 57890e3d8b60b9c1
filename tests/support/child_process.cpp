/*
 * Spawns a child process and follows it by pid until its exit has been collected. running() polls
 * without blocking and records the exit in reaped_ and status_; wait() repeats that poll through
 * wait_until. Once reaped_ is set, nothing waits on or signals the pid again, since the system may
 * give the number to another process.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>

extern char **environ;

ChildProcess::ChildProcess(const std::vector<std::string> &argv,
                           const std::vector<std::string> &env, const std::string &log_path) {
    // Entries given here replace inherited ones of the same name (the first match would win).
    auto name_of = [](const std::string &e) { return e.substr(0, e.find('=')); };
    std::vector<std::string> envs;
    for (char **e = environ; *e; ++e) {
        std::string entry(*e);
        bool replaced = false;
        for (const auto &mine : env) replaced |= name_of(mine) == name_of(entry);
        if (!replaced) envs.push_back(entry);
    }
    for (const auto &e : env) envs.push_back(e);
    // These arrays point into the strings of envs and argv, so envs must be complete first: a
    // later push_back could move its strings.
    std::vector<char *> cenv, cargv;
    for (auto &e : envs) cenv.push_back(e.data());
    cenv.push_back(nullptr);
    for (const auto &a : argv) cargv.push_back(const_cast<char *>(a.c_str()));
    cargv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (!log_path.empty()) {
        posix_spawn_file_actions_addopen(&fa, 1, log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                         0644);
        posix_spawn_file_actions_adddup2(&fa, 1, 2);
    }
    // No PATH search happens, so argv[0] must be a path. The error comes back as the result, not
    // in errno.
    int rc = posix_spawn(&pid_, cargv[0], &fa, nullptr, cargv.data(), cenv.data());
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) throw std::runtime_error(std::string("spawn ") + argv[0] + ": " + strerror(rc));
}

ChildProcess::~ChildProcess() {
    if (pid_ > 0 && !reaped_) {
        // SIGKILL cannot be caught, and the waitpid after it leaves no zombie.
        kill(pid_, SIGKILL);
        waitpid(pid_, &status_, 0);
    }
}

bool ChildProcess::running() {
    if (reaped_) return false;
    int st = 0;
    pid_t r = waitpid(pid_, &st, WNOHANG);
    if (r == pid_) {
        reaped_ = true;
        status_ = st;
        return false;
    }
    return true;
}

void ChildProcess::signal(int sig) {
    if (!reaped_) kill(pid_, sig);
}

int ChildProcess::wait(int timeout_ms) {
    if (!wait_until([this] { return !running(); }, timeout_ms)) return -1;
    // This is the raw wait status: on Linux exit code 3 reads 768, so decode it with WEXITSTATUS.
    return status_;
}

bool wait_until_impl(bool (*pred)(void *), void *ctx, int timeout_ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        if (pred(ctx)) return true;
        // One last try counts a condition that came true during the final sleep.
        if (std::chrono::steady_clock::now() >= end) return pred(ctx);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::string build_path(const std::string &rel) {
    return std::string(GLINT_BINARY_DIR) + "/" + rel;
}
