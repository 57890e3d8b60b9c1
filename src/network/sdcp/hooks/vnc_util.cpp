// Name rule, path join and the private folder of the UI hooks.
#include "network/sdcp/hooks/vnc_util.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "base/dev_path.h"
#include "base/log.h"

namespace {
// Keeps the hooks' files inside one private folder, held open as a directory descriptor. Names
// must be a single path component, and opening and renaming work relative to that descriptor, so
// the folder has to be opened first; until then both calls fail. The lock covers each use of the
// descriptor, so a close cannot free its number in the middle of a call.
std::mutex s_dir_lock;
int s_dir_fd = -1;
}  // namespace

int vnc_util_is_safe_path(const char *name) {
    if (!name || !*name || name[0] == '-' || strcmp(name, ".") == 0 || strcmp(name, "..") == 0)
        return -1;
    if (strchr(name, '/') || strchr(name, '\\') || strstr(name, "..")) return -1;
    return 0;
}

int vnc_util_path_join(char *out, size_t size, const char *folder, const char *name) {
    if (!out || !folder || !name || size == 0) return -1;
    int n = snprintf(out, size, "%s/%s", folder, name);
    // snprintf returns the length it wanted: "/a" and "b" make 4 characters and need a size of at
    // least 5.
    return n < 0 || size_t(n) >= size ? -1 : 0;
}

int vnc_private_dir_open() {
    std::lock_guard<std::mutex> lk(s_dir_lock);
    if (s_dir_fd >= 0) return 0;
    std::string path = dev_path(VNC_HOOKS_DIR);
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ vnc ] mkdir %s failed: %s\n", VNC_HOOKS_DIR,
                       strerror(errno));
        return -1;
    }
    // Owner and mode are checked on the opened descriptor, not on the path, so the folder checked
    // is the one used later.
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ vnc ] open %s failed: %s\n", VNC_HOOKS_DIR,
                       strerror(errno));
        if (fd >= 0) close(fd);
        return -1;
    }
    if (st.st_uid != geteuid()) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ vnc ] %s belongs to uid %u, not ours: hooks off\n",
                       VNC_HOOKS_DIR, unsigned(st.st_uid));
        close(fd);
        return -1;
    }
    // An existing folder may be more open: 0755 & 077 leaves 055 and is tightened to 0700.
    if ((st.st_mode & 077) != 0 && fchmod(fd, 0700) != 0) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ vnc ] chmod %s failed: %s\n", VNC_HOOKS_DIR,
                       strerror(errno));
        close(fd);
        return -1;
    }
    s_dir_fd = fd;
    return 0;
}

void vnc_private_dir_close() {
    std::lock_guard<std::mutex> lk(s_dir_lock);
    if (s_dir_fd >= 0) close(s_dir_fd);
    s_dir_fd = -1;
}

int vnc_private_open(const char *name, int flags, mode_t mode) {
    if (vnc_util_is_safe_path(name) != 0) {
        errno = EINVAL;
        return -1;
    }
    std::lock_guard<std::mutex> lk(s_dir_lock);
    if (s_dir_fd < 0) {
        // errno is set here because callers print it after a failed open.
        errno = EBADF;
        return -1;
    }
    return openat(s_dir_fd, name, flags | O_NOFOLLOW | O_CLOEXEC, mode);
}

int vnc_private_rename(const char *from, const char *to) {
    if (vnc_util_is_safe_path(from) != 0 || vnc_util_is_safe_path(to) != 0) return -1;
    std::lock_guard<std::mutex> lk(s_dir_lock);
    if (s_dir_fd < 0) return -1;
    return renameat(s_dir_fd, from, s_dir_fd, to);
}
