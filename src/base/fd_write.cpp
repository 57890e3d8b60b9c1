/*
 * Calls write(2) repeatedly, moving past the bytes each call took, until the buffer is through or
 * a failure ends it.
 */
#include "base/fd_write.h"

#include <cerrno>
#include <unistd.h>

bool fd_write_all(int fd, const void *data, size_t n, size_t *written) {
    const char *p = static_cast<const char *>(data);
    size_t done = 0;
    bool ok = true;
    // With `n` 0 the loop never runs: true, and errno is untouched.
    while (done < n) {
        ssize_t w = write(fd, p + done, n - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            if (w == 0) errno = ENOSPC;  // nothing taken: the medium is full
            ok = false;
            break;
        }
        done += size_t(w);
    }
    if (written) *written = done;
    return ok;
}
