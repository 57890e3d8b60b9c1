// Runs a call that a regression could leave waiting forever (an open of a FIFO) in a forked
// child, so the test fails instead of hanging.
#pragma once
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/child_process.h"  // wait_until

// The child's exit code (what `body` returns), 128 + the signal that ended it, or -1 when it
// had not ended within timeout_ms (it is then killed).
template <class Body>
int exit_code_within(int timeout_ms, Body body) {
    pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) _exit(body());
    int status = 0;
    bool ended = wait_until([&] { return waitpid(pid, &status, WNOHANG) == pid; }, timeout_ms);
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
