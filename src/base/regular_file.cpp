// Read-only opens of regular files, for the readers of a stick's and an update's files.
#include "base/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

int regular_file_fd(const std::string &real_path) {
    // Non-blocking: the open of a FIFO waits for a writer that may never come.
    int fd = open(real_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return -1;
    }
    // A regular file's reads do not wait anyway; plain reads for whoever reads it.
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

FILE *regular_file_open(const std::string &real_path, const char *mode) {
    int fd = regular_file_fd(real_path);
    if (fd < 0) return nullptr;
    FILE *f = fdopen(fd, mode);
    if (!f) close(fd);
    return f;
}
