// Holds the FPGA as a long transaction does (an image waiting at the readiness gate, a reset):
// a thread of its own takes `fpga_lock` and keeps it until released, or until its limit of
// real time passes, so that code that waits for the FPGA fails its test instead of hanging it.
// Header only.
#pragma once
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "machine/fpga/fpga_link.h"

class FpgaHold {
  public:
    explicit FpgaHold(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        std::unique_lock lock(m_);
        thread_ = std::thread([this, limit] {
            std::unique_lock fpga(fpga_lock);
            std::unique_lock held(m_);
            holding_ = true;
            cv_.notify_all();
            cv_.wait_for(held, limit, [this] { return released_; });
            holding_ = false;
        });
        cv_.wait(lock, [this] { return holding_; });
    }
    ~FpgaHold() { release(); }
    FpgaHold(const FpgaHold &) = delete;
    FpgaHold &operator=(const FpgaHold &) = delete;

    // True while the FPGA is still held (not released and the limit not reached).
    bool holding() {
        std::lock_guard lock(m_);
        return holding_;
    }
    // Lets the FPGA go and waits until it is free.
    void release() {
        {
            std::lock_guard lock(m_);
            released_ = true;
            cv_.notify_all();
        }
        if (thread_.joinable()) thread_.join();
    }

  private:
    std::mutex m_;
    std::condition_variable cv_;
    bool holding_ = false;
    bool released_ = false;
    std::thread thread_;
};
