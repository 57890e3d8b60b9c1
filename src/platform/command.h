// The command runner: every external tool runs through here with an argument vector (no
// shell), its exit status checked and its output captured. Tests install a recording fake.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

struct CommandOptions {
    bool wait = true;             // false: start and return; a detached waiter reaps the child
    size_t max_output = 65536;    // bytes of merged stdout and stderr kept
    unsigned timeout_ms = 30000;  // the child is killed after this; 0 means no limit
};

struct CommandResult {
    int status = -1;     // exit status; -1 not started; 128 + signal when killed by a signal
    std::string output;  // merged stdout and stderr, at most max_output bytes
    bool timed_out = false;
    bool ok() const { return status == 0; }
};

class CommandRunner {
  public:
    virtual ~CommandRunner() = default;
    virtual CommandResult run(const std::vector<std::string> &argv, const CommandOptions &opts) = 0;
};

// Runs argv[0] (searched in PATH) with the given arguments.
CommandResult command_run(const std::vector<std::string> &argv, const CommandOptions &opts = {});
// Installs a runner (tests); nullptr restores the posix_spawn runner.
void command_runner_install(CommandRunner *runner);
