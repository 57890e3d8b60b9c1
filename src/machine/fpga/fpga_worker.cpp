// The FPGA worker (see the header). One thread at most runs the queue; a post that finds none
// starts it on the worker record, and the thread ends when it finds the queue empty, under the
// same lock.
#include "machine/fpga/fpga_worker.h"

#include <cerrno>
#include <cstring>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "base/log.h"
#include "base/worker_threads.h"

namespace {

struct Job {
    std::string what;
    std::function<void()> fn;
};

// Never destroyed: a worker still running when a program that did not join it (a test) ends
// must not read a queue the static destructors freed.
struct Queue {
    std::mutex mutex;
    std::deque<Job> jobs;
    bool running = false;  // a worker thread owns the queue
};
Queue &queue() {
    static Queue *q = new Queue;
    return *q;
}

void *worker_loop(void *) {
    for (;;) {
        Job job;
        {
            Queue &q = queue();
            std::lock_guard lock(q.mutex);
            if (q.jobs.empty()) {
                q.running = false;
                return nullptr;
            }
            job = std::move(q.jobs.front());
            q.jobs.pop_front();
        }
        log_printf_lvl(LOG_LEVEL_DEBUG, "[ FPGA worker ] %s\n", job.what.c_str());
        job.fn();
    }
}

}  // namespace

bool fpga_worker_post(const char *what, std::function<void()> job) {
    const char *name = what ? what : "-";
    Queue &q = queue();
    std::lock_guard lock(q.mutex);
    q.jobs.push_back(Job{name, std::move(job)});
    if (q.running) return true;
    // Recorded, so the shutdown joins it before the FPGA link closes.
    int rc = worker_thread_start("fpga worker", worker_loop);
    if (rc != 0) {
        q.jobs.pop_back();
        // At the exit the caller does without it (the exit's put-back blanks the LCD).
        if (rc == ECANCELED)
            log_printf_lvl(LOG_LEVEL_INFO, "[ FPGA worker ] program exiting: %s not queued\n",
                           name);
        else
            log_printf_lvl(LOG_LEVEL_ERROR, "[ FPGA worker ] not started, %s dropped: %s\n", name,
                           strerror(rc));
        return false;
    }
    q.running = true;
    return true;
}

bool fpga_worker_run(const char *what, std::function<void()> job) {
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    bool posted = fpga_worker_post(what, [done, job = std::move(job)] {
        job();
        done->set_value();
    });
    if (posted) finished.wait();
    return posted;
}

bool fpga_worker_busy() {
    Queue &q = queue();
    std::lock_guard lock(q.mutex);
    return q.running;
}
