// The open-file limit of the process (setrlimit), raised once at start-up.
#include "base/fd_limit.h"

#include <sys/resource.h>

#include <cerrno>
#include <cstring>

#include "base/log.h"

// Lifts the soft open-file limit to the hard one, logs both values, and returns 0, or -1 when the
// limit cannot be read or set.
int fd_limit_raise() {
    rlimit rl{};
    if (getrlimit(RLIMIT_NOFILE, &rl) != 0) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ MAIN ] open-file limit unreadable: %s\n",
                       strerror(errno));
        return -1;
    }
    const unsigned long long soft = rl.rlim_cur, hard = rl.rlim_max;
    if (rl.rlim_cur != rl.rlim_max) {
        // Only the soft value changes; raising it as far as the hard limit needs no special
        // privilege.
        rl.rlim_cur = rl.rlim_max;
        if (setrlimit(RLIMIT_NOFILE, &rl) != 0) {
            log_printf_lvl(LOG_LEVEL_ERROR,
                           "[ MAIN ] open-file limit %llu not raised to %llu: %s\n", soft, hard,
                           strerror(errno));
            return -1;
        }
    }
    log_printf_lvl(LOG_LEVEL_INFO, "[ MAIN ] open-file limit %llu (was %llu)\n", hard, soft);
    return 0;
}
