// A clock the test steps: time moves only when the test advances it, so the program's time
// limits count the test's steps, and a loaded machine that starves the test starves the
// program's time with it. A sleep ends when the stepped time reaches its end, never earlier
// on the real clock: a stepper slower than real time would otherwise cut the program's waits
// short of their program time, and the program's timings would depend on the machine's load.
// A sleep on the stepping thread itself moves the time (nobody else would). When the stepper
// has not moved the clock for a while of real time (it waits on a lock the program holds
// while it waits out a limit of its own, or the test waits without stepping), a sleep whose
// real length has passed moves the time itself, so the two cannot wait for each other for
// ever (the idle time grows with the sleep's length, up to a second). Any thread may advance
// it.
#pragma once
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "base/clock.h"

class SteppedClock : public Clock {
  public:
    explicit SteppedClock(uint64_t start_ns) : now_(start_ns) {}
    uint64_t monotonic_ns() override {
        std::lock_guard<std::mutex> lk(m_);
        return now_;
    }
    void sleep_ns(uint64_t ns) override {
        if (std::this_thread::get_id() == stepper_.load()) {
            std::this_thread::sleep_for(std::chrono::nanoseconds(ns));
            advance_ns(ns);
            return;
        }
        auto real_end = std::chrono::steady_clock::now() + std::chrono::nanoseconds(ns);
        // Idle: no step for four times the sleep (at least 20 ms, at most a second), so a short
        // sleep of a phase the test does not step stays short.
        const auto idle = std::clamp(std::chrono::nanoseconds(4 * ns),
                                     std::chrono::nanoseconds(std::chrono::milliseconds(20)),
                                     std::chrono::nanoseconds(std::chrono::seconds(1)));
        std::unique_lock<std::mutex> lk(m_);
        uint64_t end = now_ + ns;
        for (;;) {
            auto idle_from = last_step_ + idle;
            if (cv_.wait_until(lk, std::max(real_end, idle_from), [&] { return now_ >= end; }))
                return;
            auto t = std::chrono::steady_clock::now();
            if (t >= real_end && t >= last_step_ + idle) break;
        }
        now_ = end;
        lk.unlock();
        cv_.notify_all();
    }
    // The thread that steps the clock (its sleeps move the time).
    void set_stepper(std::thread::id id) { stepper_ = id; }
    void advance_ns(uint64_t ns) {
        {
            std::lock_guard<std::mutex> lk(m_);
            now_ += ns;
            last_step_ = std::chrono::steady_clock::now();
        }
        cv_.notify_all();
    }

  private:
    std::mutex m_;
    std::condition_variable cv_;
    uint64_t now_;
    std::chrono::steady_clock::time_point last_step_ = std::chrono::steady_clock::now();
    std::atomic<std::thread::id> stepper_{};
};

// The stepped clock of the test program: never destroyed, since detached program threads may
// still read it after their test. Before each use it is brought level with the system clock,
// so no thread sees time go backwards when it is installed.
inline SteppedClock &test_stepped_clock() {
    static SteppedClock *clock = new SteppedClock(0);
    uint64_t now = mono_ns(), stepped = clock->monotonic_ns();
    if (now > stepped) clock->advance_ns(now - stepped);
    return *clock;
}

// Steps a clock from a thread of its own, `step_ms` of program time for each real millisecond
// it gets to run, and installs it for its life; a starved machine slows the program's time
// with it. Joined on destruction.
class ClockStepper {
  public:
    explicit ClockStepper(int step_ms) : clock_(test_stepped_clock()) {
        clock_install(&clock_);
        thread_ = std::thread([this, step_ms] {
            while (!stop_.load()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                clock_.advance_ns(uint64_t(step_ms) * 1'000'000ull);
            }
        });
    }
    ~ClockStepper() {
        stop_ = true;
        thread_.join();
        clock_install(nullptr);
    }
    ClockStepper(const ClockStepper &) = delete;
    ClockStepper &operator=(const ClockStepper &) = delete;

  private:
    SteppedClock &clock_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};
