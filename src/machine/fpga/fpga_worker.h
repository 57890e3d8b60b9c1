// The FPGA's worker for callers that must not wait for the FPGA (the UI thread above all):
// jobs that show an image or query the FPGA run one after another on a thread of their own,
// in the order they were handed over, so a black image asked for after a white one always
// comes after it. The thread is a recorded worker (joined at shutdown), started when a job
// arrives and ended when the queue is empty; none starts once the exit was asked for. The
// queue is guarded by its own lock, never held while a job runs.
#pragma once
#include <functional>

// Hands `job` to the worker; `what` names it in the log. False (logged) when no worker could
// be started (also once the program is exiting): the job is then dropped.
bool fpga_worker_post(const char *what, std::function<void()> job);
// Runs `job` on the worker after everything handed over before it and waits for it. For
// worker threads only (never the UI thread). False when it could not be handed over.
bool fpga_worker_run(const char *what, std::function<void()> job);
// True while a job is queued or running.
bool fpga_worker_busy();
