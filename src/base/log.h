// Levelled line logging to standard output and the RAM log, with its copy to flash.
// Any thread may log while holding any lock of its own: the log locks are innermost.
#pragma once
#include <cstdarg>

enum {
    LOG_LEVEL_ERROR = 0,
    LOG_LEVEL_WARN = 1,
    LOG_LEVEL_INFO = 2,
    LOG_LEVEL_DEBUG = 3,
    LOG_LEVEL_TRACE = 4,
};

// Highest level written (2: debug and trace lines are dropped).
extern int g_log_level;

// One stamped line "[YYYY-MM-DD hh:mm:ss.mmm][L] message" (wall clock + 8 h). Returns the
// message length, 0 when the level is dropped, or a negative formatting error.
int log_printf_lvl(int level, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
// The same at info level without the level letter.
int log_printf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// Loads the copy state and starts the flush thread (once; again after a stop).
void log_flush_start();
// Stops and joins the flush thread, then copies what is pending (shutdown).
void log_flush_stop();
// Copies the pending log bytes to flash now.
void log_flush_persistent();
// Wakes the flush thread; returns at once.
void log_flush_persistent_async();
// Lock-free, allocation-free copy of the newest pending bytes; only for the crash path.
void log_flush_persistent_crash();
// Signal-safe mark: tag (first 96 chars), " number" when number >= 0, newline.
void log_mark_raw(const char *tag, int number);
// Assertion handler of the toolkit: logs, copies the log to flash and aborts.
[[noreturn]] void lv_assert_crash();

// While alive, the lines the constructing thread logs are written at debug level (dropped at the
// default level): an attempt that repeats the last one's failure is told once, not each time.
// Scopes nest; the thread's former state returns at the end.
class log_quiet_scope {
  public:
    explicit log_quiet_scope(bool quiet);
    ~log_quiet_scope();
    log_quiet_scope(const log_quiet_scope &) = delete;
    log_quiet_scope &operator=(const log_quiet_scope &) = delete;

  private:
    bool before_;
};

// Closes the program log and forgets the copy state, so the next line opens the log anew
// below the current device root (used when the device root changes, as in tests).
void log_reset();
