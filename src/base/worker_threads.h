// Worker threads that use the boards, the FPGA, a print file or the UI. Each runs on a joinable
// thread recorded here, so the shutdown can wait for every one of them before it closes what they
// use; a finished one is joined at the next start. The exit flag (G_ThreadExitFlag) is what asks a
// worker to leave; from then on nothing new starts. Owns the record and its lock.
#pragma once
#include <cstdint>

// Starts fn(arg) on a recorded thread; `name` (a static text) names it in the shutdown's log.
// Returns 0, the error of pthread_create, or ECANCELED once the exit was asked for.
int worker_thread_start(const char *name, void *(*fn)(void *), void *arg = nullptr);
// Joins every recorded thread, also those that start meanwhile. Threads still running after
// `report_ms` are logged by name, once; the wait goes on (the quit alarm bounds a shutdown).
// Returns the number of threads joined.
int worker_threads_join_all(uint64_t report_ms);
// Recorded threads that have not finished yet; only those started under `name` when one is given.
int worker_threads_running(const char *name = nullptr);
// Sleeps `ms`, ending early once the exit flag is set; false when the exit ended it. On the system
// clock the sleep waits for `thread_exit_request` (a direct store of the flag is seen within a
// second); under another clock it runs through the seam in slices of at most 100 ms.
bool worker_sleep_ms(uint64_t ms);
