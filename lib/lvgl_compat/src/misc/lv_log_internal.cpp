// Inside the toolkit core: warnings go to stderr, one line each, tagged like the program's logs.
#include "lv_log_internal.h"

#include <cstdarg>
#include <cstdio>

namespace lvc {
void log_warn(const char *fmt, ...) {
    char line[256];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    std::fprintf(stderr, "[ lvgl ] %s", line);
}
}  // namespace lvc
