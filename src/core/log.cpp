// Minimal line writer (replaced by the full logging unit).
#include "core/log.h"

#include <cstdio>
#include <cstdlib>

// Highest level that is still printed. log_printf passes 2, so its lines appear by default and
// vanish at 1.
int g_log_level = 2;

static int vlog(int level, bool letter, const char *fmt, va_list ap) {
    if (level > g_log_level) return 0;
    char buf[8192];
    // Text beyond 8191 characters is cut, yet n is the full length.
    int n = vsnprintf(buf, sizeof buf, fmt, ap);
    // Level 0 gives E and 2 gives I; callers must pass 0 to 4.
    if (letter) fprintf(stdout, "[%c] ", "EWIDT"[level]);
    fputs(buf, stdout);
    return n;
}
int log_printf_lvl(int level, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int n = vlog(level, true, fmt, ap);
    va_end(ap);
    return n;
}
int log_printf(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int n = vlog(2, false, fmt, ap);
    va_end(ap);
    return n;
}
void log_flush_start() {}
void log_flush_persistent() {}
void log_flush_persistent_async() {}
void log_flush_persistent_crash() {}
void log_mark_raw(const char *, int) {}
void lv_assert_crash() { abort(); }
void log_reset() {}
