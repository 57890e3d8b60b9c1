// File-system space figures below the device root.
#include "platform/storage.h"

#include <sys/statvfs.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/dev_path.h"
#include "base/log.h"

// Asks statvfs about the path below the device root and scales its block counts to bytes for the
// outputs given.
int storage_read(const char *mnt_path, uint64_t *total, uint64_t *used, uint64_t *avail) {
    std::string path = dev_path(mnt_path ? mnt_path : "/mnt");
    struct statvfs st {};
    if (statvfs(path.c_str(), &st) != 0) {
        // Saved first because perror may change errno before strerror uses it.
        int err = errno;
        perror("statvfs failed");
        log_printf_lvl(LOG_LEVEL_WARN, "[storage] statvfs %s failed: %s\n", path.c_str(),
                       strerror(err));
        if (total) *total = 0;
        if (used) *used = 0;
        return -1;
    }
    uint64_t frag = st.f_frsize;
    if (total) *total = frag * st.f_blocks;
    if (used) *used = frag * (st.f_blocks - st.f_bfree);
    // f_bavail leaves out blocks reserved for root, so used plus avail can fall short of total.
    if (avail) *avail = frag * st.f_bavail;
    return 0;
}
