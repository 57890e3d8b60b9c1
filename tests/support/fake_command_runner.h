// Recording fake of the command runner: keeps every argument vector and answers from a script.
#pragma once
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/command.h"

// Installs itself as the command runner for its lifetime. The destructor installs nullptr, not the
// runner that was there before, so keep one alive at a time.
class FakeCommandRunner : public CommandRunner {
  public:
    FakeCommandRunner() { command_runner_install(this); }
    ~FakeCommandRunner() override { command_runner_install(nullptr); }

    CommandResult run(const std::vector<std::string> &argv, const CommandOptions &opts) override {
        std::lock_guard<std::mutex> lock(m_);
        calls_.push_back(argv);
        waits_.push_back(opts.wait);
        // The match is on the exact argv[0]: an answer for "cp" does not serve "/bin/cp". A
        // program without an answer gets status 0.
        auto it = script_.find(argv.empty() ? std::string() : argv[0]);
        if (it != script_.end()) return it->second;
        CommandResult ok;
        ok.status = 0;
        return ok;
    }
    // Answer for every later call of `program`.
    void answer(const std::string &program, int exit_status, std::string output = {}) {
        std::lock_guard<std::mutex> lock(m_);
        CommandResult r;
        r.status = exit_status;
        r.output = std::move(output);
        script_[program] = r;
    }
    // Returns a copy made under the lock, so a test can read it while other threads still run
    // commands.
    std::vector<std::vector<std::string>> calls() const {
        std::lock_guard<std::mutex> lock(m_);
        return calls_;
    }
    // Entry i belongs to entry i of calls(), as run() appends to both under one lock.
    std::vector<bool> waits() const {
        std::lock_guard<std::mutex> lock(m_);
        return waits_;
    }
    // Forgets the recorded calls only; scripted answers stay in force.
    void clear() {
        std::lock_guard<std::mutex> lock(m_);
        calls_.clear();
        waits_.clear();
    }

  private:
    mutable std::mutex m_;
    std::vector<std::vector<std::string>> calls_;
    std::vector<bool> waits_;
    std::map<std::string, CommandResult> script_;
};
