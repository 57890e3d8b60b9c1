// Crash capture: the fatal-signal handler that leaves a record in /customer/logs/crash.log,
// copies the log to flash and runs the emergency callbacks; the core-dump settings; and the
// retention and listing of the core files the system script leaves in /mnt.
// Owns the crash state (one atomic, no locks) and the static buffers the handler writes with.
#pragma once
#include <csignal>
#include <ctime>

// Emergency callback run on the crash path: must be signal-safe and must not block.
using crash_deinit_cb_t = void (*)();

struct coredump_entry_t {
    char path[128];  // "/mnt/coredump.process_<pid>.gz", before the device root is applied
    time_t mtime;
};

// Loads the back-trace machinery, resolves the crash-log path and installs the handler for
// SIGSEGV, SIGABRT, SIGFPE, SIGBUS, SIGILL and SIGTRAP. Call first thing at start-up.
void crash_handler_init();
// The build the crash records name (commit and branch; static texts). Start-up, before the
// handler is installed.
void crash_set_build(const char *commit, const char *branch);
// The handler itself (SA_SIGINFO | SA_NODEFER | SA_RESETHAND). Never returns to normal code:
// it re-raises the signal, or returns so a hardware fault re-runs under the default action.
void crash_signal_handler(int sig, siginfo_t *info, void *uctx);
// The hardware's put-back on the crash path (the light off, the plate stopped, nothing heating):
// run first, before the record, whose back-trace and maps take a while. Signal-safe, bounded.
// Set before the handler is installed.
void crash_handler_set_put_back(crash_deinit_cb_t cb);
// Appends an emergency callback; -1 when NULL or 8 are registered already.
int crash_handler_register_deinit(crash_deinit_cb_t cb);
// The fatal signal being handled, 0 while none.
int crash_handler_in_progress();

// Core-size limit 5 MiB and the core pattern "|/etc/core.sh %p" (left alone with a device root).
void Main_ConfigCoredumpFile();
// Deletes all but the five newest core files in /mnt; -1 when the scan or a deletion failed.
int coredump_cleanup_old_files();
// Fills `paths` with the newest `max_count` core files, oldest first; returns how many, or -1
// on bad arguments or a failed scan. The paths are device paths (resolve them with dev_path).
int coredump_list_files(char (*paths)[128], int max_count);
