// Bounded steps of the shutdown (see the header). A step's thread holds its own share of the
// step's state, so a step left running finds it still there when it ends.
#include "app/exit_steps.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "base/clock.h"
#include "base/log.h"
#include "base/thread_name.h"

namespace {
uint64_t s_deadline_ms = 0;  // 0: none set, each step has its own bound only
std::atomic<int> s_left{0};

struct Step {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
};
}  // namespace

void exit_steps_begin(uint64_t budget_ms) {
    s_deadline_ms = mono_ms() + budget_ms;
}

uint64_t exit_steps_left_ms() {
    if (s_deadline_ms == 0) return UINT64_MAX;
    uint64_t now = mono_ms();
    return now >= s_deadline_ms ? 0 : s_deadline_ms - now;
}

bool exit_step(const char *name, void (*fn)(), uint64_t bound_ms) {
    auto step = std::make_shared<Step>();
    std::thread t;
    try {
        t = std::thread([step, fn] {
            thread_name_set("exit-step");
            fn();
            {
                std::lock_guard<std::mutex> lk(step->m);
                step->done = true;
            }
            step->cv.notify_all();
        });
    } catch (const std::system_error &e) {
        // No thread to spare: the step runs here, unbounded.
        log_printf_lvl(LOG_LEVEL_WARN, "[ exit ] %s runs unbounded: %s\n", name, e.what());
        fn();
        return true;
    }
    const uint64_t wait_ms = std::max(kExitStepMinMs, std::min(bound_ms, exit_steps_left_ms()));
    const uint64_t end = mono_ms() + wait_ms;
    {
        std::unique_lock<std::mutex> lk(step->m);
        while (!step->done) {
            uint64_t now = mono_ms();
            if (now >= end) break;
            // On the system clock one wait to the end; under a test's clock short slices that
            // watch it.
            uint64_t slice = clock_is_system() ? end - now : 10;
            if (clock_is_system()) {
                step->cv.wait_for(lk, std::chrono::milliseconds(slice));
            } else {
                lk.unlock();
                sleep_ms(slice);
                lk.lock();
            }
        }
        if (step->done) {
            lk.unlock();
            t.join();
            return true;
        }
    }
    t.detach();
    s_left++;
    log_printf_lvl(LOG_LEVEL_WARN,
                   "[ exit ] %s has not ended after %llu ms: left to the process's end\n", name,
                   static_cast<unsigned long long>(wait_ms));
    return false;
}

int exit_steps_left_running() {
    return s_left.load();
}

void exit_steps_note_left(int count) {
    if (count > 0) s_left += count;
}

void exit_steps_reset() {
    s_deadline_ms = 0;
    s_left = 0;
}
