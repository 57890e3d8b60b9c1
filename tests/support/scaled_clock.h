// A clock that runs `factor` times faster than the wall clock: sleeps are really taken, but
// shortened, and time reads grow faster. For tests of code that waits on a real peer (a
// simulator over a pty) whose own waits would otherwise take seconds.
#pragma once
#include <chrono>
#include <thread>

#include "base/clock.h"

class ScaledClock : public Clock {
  public:
    // `base_ns` is the time it starts from; installing it mid-run with the current time keeps
    // the time the running threads read from going backwards.
    explicit ScaledClock(unsigned factor, uint64_t base_ns = 1'000'000'000ull)
        : factor_(factor), base_(base_ns), start_(now_real()) {}
    uint64_t monotonic_ns() override { return base_ + (now_real() - start_) * factor_; }
    void sleep_ns(uint64_t ns) override {
        std::this_thread::sleep_for(std::chrono::nanoseconds(ns / factor_));
    }

  private:
    static uint64_t now_real() {
        return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count());
    }
    unsigned factor_;
    uint64_t base_;
    uint64_t start_;
};
