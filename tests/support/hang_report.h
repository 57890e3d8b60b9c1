// A test that still runs close to its time limit prints every thread's stack (through gdb,
// when the machine has it) before the test runner kills it: a rare hang under load then leaves
// the stacks in the run's log instead of a bare timeout. Header only; included by the fixtures
// whose tests run the program's threads in the test process.
#pragma once
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace hang_report_detail {

// Seconds before the report: GLINT_HANG_REPORT_S, else 240 (the runner's limit is 300).
inline int report_after_s() {
    const char *v = getenv("GLINT_HANG_REPORT_S");
    int s = v ? atoi(v) : 240;
    return s > 0 ? s : 240;
}

inline void print_stacks(const char *test) {
    fprintf(stderr, "\n[ hang report ] %s still runs after %d s; the stacks of its threads:\n",
            test, report_after_s());
    fflush(stderr);
    const std::string pid = std::to_string(getpid());
    pid_t child = fork();
    if (child == 0) {
        dup2(2, 1);
        execlp("gdb", "gdb", "-nx", "-batch", "-p", pid.c_str(), "-ex", "thread apply all bt",
               static_cast<char *>(nullptr));
        fprintf(stderr, "[ hang report ] gdb could not be run: no stacks\n");
        _exit(127);
    }
    if (child > 0) waitpid(child, nullptr, 0);
    fflush(stderr);
}

// Never destroyed: the watching thread waits on it until the process ends.
struct State {
    std::mutex m;
    std::condition_variable cv;
    std::string name;
    std::chrono::steady_clock::time_point deadline{};
    bool running = false, thread_started = false;
};
inline State &state() {
    static State *s = new State;
    return *s;
}

inline void watch() {
    State &s = state();
    std::unique_lock<std::mutex> lk(s.m);
    for (;;) {
        s.cv.wait(lk, [&] { return s.running; });
        if (s.cv.wait_until(lk, s.deadline, [&] { return !s.running; })) continue;
        std::string name = s.name;
        s.running = false;  // one report per test
        lk.unlock();
        print_stacks(name.c_str());
        lk.lock();
    }
}

class Watch : public ::testing::EmptyTestEventListener {
  public:
    void OnTestStart(const ::testing::TestInfo &info) override {
        State &s = state();
        std::lock_guard<std::mutex> lk(s.m);
        s.name = std::string(info.test_suite_name()) + "." + info.name();
        s.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(report_after_s());
        s.running = true;
        if (!s.thread_started) {
            s.thread_started = true;
            std::thread(watch).detach();
        }
        s.cv.notify_all();
    }
    void OnTestEnd(const ::testing::TestInfo &) override {
        State &s = state();
        std::lock_guard<std::mutex> lk(s.m);
        s.running = false;
        s.cv.notify_all();
    }
};

inline bool install() {
    ::testing::UnitTest::GetInstance()->listeners().Append(new Watch);
    return true;
}
inline const bool installed = install();

}  // namespace hang_report_detail
